/*
 * Describes the income reference book to the shared ReferenceWindow: window, grid and column
 * names, the action caption, its write set and tables, and the messages shown after creating
 * incomes.
 */
#include "editors/frmIncomingsReferenceUnit.h"

#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"

const TReferenceKind &TfrmIncomingsReference::Kind()
{
    static const TReferenceKind kind{
        QStringLiteral("frmIncomingsReference"),
        QStringLiteral("Справочник доходов"),
        QStringLiteral("dbgIncomingsReference"),
        QStringLiteral("colIncomingsReference_"),
        QStringLiteral("В доходы"),
        &BookWrites::incomingsReference,
        &TdmDataManager::tbIncomingsReference,
        &TdmDataManager::tbIncomings,
        QStringLiteral("Создано доходов: %1."),
        QStringLiteral("Доходы не созданы."),
    };
    return kind;
}

TfrmIncomingsReference::TfrmIncomingsReference(QWidget *parent) : ReferenceWindow(Kind(), parent)
{
    // Exposes the base window's grid under this form's own name.
    dbgIncomingsReference = Grid;
}
