/*
 * Describes the expense reference book to the shared ReferenceWindow: window, grid and column
 * names, the action caption, its write set and tables, and the messages shown after creating
 * expenses.
 */
#include "editors/frmOutcomingsReferenceUnit.h"

#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"

const TReferenceKind &TfrmOutcomingsReference::Kind()
{
    static const TReferenceKind kind{
        QStringLiteral("frmOutcomingsReference"),
        QStringLiteral("Справочник расходов"),
        QStringLiteral("dbgOutcomingsReference"),
        QStringLiteral("colOutcomingsReference_"),
        QStringLiteral("В расходы"),
        &BookWrites::outcomingsReference,
        &TdmDataManager::tbOutcomingsReference,
        &TdmDataManager::tbOutcomings,
        QStringLiteral("Создано расходов: %1."),
        QStringLiteral("Расходы не созданы."),
    };
    return kind;
}

TfrmOutcomingsReference::TfrmOutcomingsReference(QWidget *parent) : ReferenceWindow(Kind(), parent)
{
    // Exposes the base window's grid under this form's own name, so code using that name reaches
    // the shared grid.
    dbgOutcomingsReference = Grid;
}
