/*
 * Describes the expense editor to the shared RecordEditor: its window name, titles, the expense
 * write set, the data manager's expense tables and the expense category picker.
 */
#include "editors/frmEditOutcomingUnit.h"

#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "editors/frmEditCategoriesUnit.h"

const TRecordEditorKind &TfrmEditOutcoming::Kind()
{
    // Built once on first use and shared by every expense editor.
    static const TRecordEditorKind kind{
        QStringLiteral("frmEditOutcoming"),
        QStringLiteral("Расход"),
        QStringLiteral("Новый расход"),
        QStringLiteral("Редактирование расхода"),
        &BookWrites::outcomings,
        &TdmDataManager::tbOutcomings,
        &TdmDataManager::tbOutcomingCategories,
        &TdmDataManager::tbOutcomingSubcategories,
        &TfrmEditCategories::SelectOutcomingCategory,
    };
    return kind;
}

TfrmEditOutcoming::TfrmEditOutcoming(QWidget *parent) : RecordEditor(Kind(), parent) {}
