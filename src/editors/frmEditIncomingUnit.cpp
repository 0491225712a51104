/*
 * Describes the income editor to the shared RecordEditor: its window name, titles, the income
 * write set, the data manager's income tables and the income category picker.
 */
#include "editors/frmEditIncomingUnit.h"

#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "editors/frmEditCategoriesUnit.h"

const TRecordEditorKind &TfrmEditIncoming::Kind()
{
    // Built once on first use and shared by every income editor.
    static const TRecordEditorKind kind{
        QStringLiteral("frmEditIncoming"),
        QStringLiteral("Доход"),
        QStringLiteral("Новый доход"),
        QStringLiteral("Редактирование дохода"),
        &BookWrites::incomings,
        &TdmDataManager::tbIncomings,
        &TdmDataManager::tbIncomingCategories,
        &TdmDataManager::tbIncomingSubcategories,
        &TfrmEditCategories::SelectIncomingCategory,
    };
    return kind;
}

TfrmEditIncoming::TfrmEditIncoming(QWidget *parent) : RecordEditor(Kind(), parent) {}
