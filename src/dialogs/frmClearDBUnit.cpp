/*
 * Dialog that empties the tables the user ticks; each check box carries its table name in a
 * property. Toggling some boxes ticks and locks others: currencies lock accounts, accounts lock
 * incomings and outcomings, and each category box locks its subcategories. btnClearClick hands the
 * ticked names to BookFiles::clearTables inside one transaction and re-reads the data store's
 * views of those tables. It then reports a failed transaction or any table that was refused.
 */
#include "dialogs/frmClearDBUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookFiles.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Property on each check box that holds its table name; CheckedTables and the failure report read
// it.
const char *const kTableProperty = "table";

// A box another box checked is locked in its checked state; freed, it keeps the check.
void lockChecked(QCheckBox *box, bool locked)
{
    // setChecked fires the locked box's toggled signal, so locks chain: ticking Currencies ticks
    // Accounts, whose slot then ticks Incomings and Outcomings. Unticking re-enables a box but
    // leaves it ticked, so the chain holds until the user unticks each level.
    if (locked)
        box->setChecked(true);
    box->setEnabled(!locked);
}

// The data store's views of a table, re-read after it was emptied so that open
// grids and lists show it empty.
QList<DataSet *> viewsOf(const QString &table)
{
    // Assumes the data store exists; btnClearClick checks that before calling. An unknown table
    // name gives no views.
    TdmDataManager *dm = dmDataManager;
    if (table == QLatin1String("CURRENCIES"))
        return {dm->CurrenciesTable, dm->qCurrencies};
    if (table == QLatin1String("ACCOUNTS"))
        return {dm->AccountsTable, dm->qAccounts, dm->qAccountsFull};
    if (table == QLatin1String("INCOMINGS"))
        return {dm->tbIncomings};
    if (table == QLatin1String("OUTCOMINGS"))
        return {dm->tbOutcomings};
    if (table == QLatin1String("INCOMING_CATEGORIES"))
        return {dm->tbIncomingCategories};
    if (table == QLatin1String("INCOMING_SUBCATEGORIES"))
        return {dm->tbIncomingSubcategories, dm->qInSubcat};
    if (table == QLatin1String("OUTCOMING_CATEGORIES"))
        return {dm->tbOutcomingCategories};
    if (table == QLatin1String("OUTCOMING_SUBCATEGORIES"))
        return {dm->tbOutcomingSubcategories, dm->qOutSubcat};
    if (table == QLatin1String("INCOMINGS_REFERENCE"))
        return {dm->tbIncomingsReference};
    if (table == QLatin1String("OUTCOMINGS_REFERENCE"))
        return {dm->tbOutcomingsReference};
    return {};
}
} // namespace

TfrmClearDB::TfrmClearDB(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmClearDB"));
    setWindowTitle(QStringLiteral("Очистка базы данных"));
    // Gives a fixed-size frame without the help button; FormCreate then fixes the size itself.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    // The warning in the tooltip colour, as the system's notes look.
    auto *warning = new QFrame(this);
    warning->setObjectName(QStringLiteral("plWarning"));
    warning->setFrameShape(QFrame::StyledPanel);
    warning->setAutoFillBackground(true);
    QPalette tip = warning->palette();
    tip.setColor(QPalette::Window, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::WindowText, tip.color(QPalette::ToolTipText));
    warning->setPalette(tip);
    auto *attention = new QLabel(QStringLiteral("Внимание!"), warning);
    QFont bold = attention->font();
    bold.setBold(true);
    attention->setFont(bold);
    auto *notice = new QLabel(QStringLiteral("После удаления данные невозможно будет восстановить."), warning);
    notice->setWordWrap(true);
    auto *warningLayout = new QVBoxLayout(warning);
    warningLayout->addWidget(attention);
    warningLayout->addWidget(notice);

    auto *group = new QGroupBox(QStringLiteral(" Таблицы для очистки "), this);
    group->setObjectName(QStringLiteral("gbTables"));
    auto *boxes = new QGridLayout(group);
    cbCurrencies = addBox("cbCurrencies", QStringLiteral("Валюты"), QStringLiteral("CURRENCIES"));
    cbAccounts = addBox("cbAccounts", QStringLiteral("Счета"), QStringLiteral("ACCOUNTS"));
    cbIncomings = addBox("cbIncomings", QStringLiteral("Доходы"), QStringLiteral("INCOMINGS"));
    cbOutcomings = addBox("cbOutcomings", QStringLiteral("Расходы"), QStringLiteral("OUTCOMINGS"));
    cbIncomingCategories =
        addBox("cbIncomingCategories", QStringLiteral("Категории доходов"), QStringLiteral("INCOMING_CATEGORIES"));
    cbIncomingSubcategories = addBox("cbIncomingSubcategories", QStringLiteral("Подкатегории доходов"),
                                     QStringLiteral("INCOMING_SUBCATEGORIES"));
    cbOutcomingCategories =
        addBox("cbOutcomingCategories", QStringLiteral("Категории расходов"), QStringLiteral("OUTCOMING_CATEGORIES"));
    cbOutcomingSubcategories = addBox("cbOutcomingSubcategories", QStringLiteral("Подкатегории расходов"),
                                      QStringLiteral("OUTCOMING_SUBCATEGORIES"));
    cbIncomingsReference =
        addBox("cbIncomingsReference", QStringLiteral("Справочник доходов"), QStringLiteral("INCOMINGS_REFERENCE"));
    cbOutcomingsReference =
        addBox("cbOutcomingsReference", QStringLiteral("Справочник расходов"), QStringLiteral("OUTCOMINGS_REFERENCE"));
    // The eight table boxes fill the left column top to bottom; the two reference boxes take the
    // first two rows of the right one.
    const QList<QCheckBox *> left = {cbCurrencies,          cbAccounts,           cbIncomings,
                                     cbOutcomings,          cbIncomingCategories, cbIncomingSubcategories,
                                     cbOutcomingCategories, cbOutcomingSubcategories};
    for (int i = 0; i < left.size(); ++i)
        boxes->addWidget(left[i], i, 0);
    boxes->addWidget(cbIncomingsReference, 0, 1);
    boxes->addWidget(cbOutcomingsReference, 1, 1);
    boxes->setColumnStretch(0, 1);
    boxes->setColumnStretch(1, 1);

    btnClear = new QPushButton(AppIcons::icon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon, QStringLiteral("×")),
                               QStringLiteral("Очистить"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    // Enter never empties tables: only a deliberate press of this button does.
    btnClear->setAutoDefault(false);
    btnClose = new QPushButton(
        AppIcons::icon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton, QStringLiteral("×")),
        QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClear);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(btnClear, &QPushButton::clicked, this, guarded(this, &TfrmClearDB::btnClearClick));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbCurrencies, &QCheckBox::toggled, this, guarded(this, &TfrmClearDB::cbCurrenciesChange));
    connect(cbAccounts, &QCheckBox::toggled, this, guarded(this, &TfrmClearDB::cbAccountsChange));
    connect(cbIncomingCategories, &QCheckBox::toggled, this, guarded(this, &TfrmClearDB::cbIncomingCategoriesChange));
    connect(cbOutcomingCategories, &QCheckBox::toggled, this,
            guarded(this, &TfrmClearDB::cbOutcomingCategoriesChange));

    FormCreate();
}

void TfrmClearDB::FormCreate()
{
    // The dialog is locked to its laid-out size, at least 420 wide.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
    FormPlacement::attach(this, QStringLiteral("frmClearDB"));
}

QCheckBox *TfrmClearDB::addBox(const char *name, const QString &caption, const QString &table)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    box->setProperty(kTableProperty, table);
    // FBoxes keeps creation order, which is the order CheckedTables returns and so the order in
    // which the tables are passed for clearing.
    FBoxes << box;
    return box;
}

// Names of the ticked boxes in creation order; empty when none is ticked.
QStringList TfrmClearDB::CheckedTables() const
{
    QStringList tables;
    for (const QCheckBox *box : FBoxes)
        if (box->isChecked())
            tables << box->property(kTableProperty).toString();
    return tables;
}

void TfrmClearDB::cbCurrenciesChange() { lockChecked(cbAccounts, cbCurrencies->isChecked()); }

void TfrmClearDB::cbAccountsChange()
{
    lockChecked(cbIncomings, cbAccounts->isChecked());
    lockChecked(cbOutcomings, cbAccounts->isChecked());
}

void TfrmClearDB::cbIncomingCategoriesChange()
{
    lockChecked(cbIncomingSubcategories, cbIncomingCategories->isChecked());
}

void TfrmClearDB::cbOutcomingCategoriesChange()
{
    lockChecked(cbOutcomingSubcategories, cbOutcomingCategories->isChecked());
}

void TfrmClearDB::btnClearClick()
{
    // Without a data store there is nothing to clear, and viewsOf needs it.
    if (!dmDataManager)
        return;
    dmDataManager->RequireWritable();
    const QStringList tables = CheckedTables();
    QList<BookFiles::ClearFailure> failures;
    QString failure;
    {
        // The wait cursor lives only for this block, so it is gone before any message box appears.
        WaitCursor wait;
        // The clearing and the balances it moves stand or fall together: each
        // table is cleared under a savepoint of its own, so a refused table
        // is rolled back alone and the others still go.
        try {
            DbTransaction transaction(*dmDataManager->Connection);
            // Triggers on a table keep the engine from emptying it at once.
            dmDataManager->ForgetRunningTotals();
            // Tables refused one by one come back as failures while the rest are cleared. An
            // EAppError from any step in this block skips the commit and is caught into failure
            // instead.
            failures = BookFiles::clearTables(*dmDataManager->Connection, tables);
            // Balances are recalculated inside the same transaction, after the clearing and before
            // the commit.
            dmDataManager->RecalcStoredBalances();
            transaction.commit();
        } catch (const EAppError &e) {
            failure = e.message();
        }
        // Views are re-read whether or not the clearing went through, so they show what the book
        // holds now. Null or closed views are skipped.
        for (const QString &table : tables)
            for (DataSet *view : viewsOf(table))
                if (view && view->isOpen())
                    view->refresh();
        dmDataManager->refreshFigures();
    }
    // A failed transaction is reported alone; any per-table failures are then not listed.
    if (!failure.isEmpty()) {
        Prompter::error(QStringLiteral("Таблицы не очищены.\n") + failure);
        return;
    }
    // A full success shows no message.
    if (failures.isEmpty())
        return;
    QString text = QStringLiteral("Не все выбранные таблицы очищены:");
    for (const BookFiles::ClearFailure &f : std::as_const(failures)) {
        QString caption = f.table;
        // Each failure is named by its box caption, and a table without a matching box keeps its
        // raw name. For example, a failure on OUTCOMINGS gives the line «Расходы»: reason.
        for (const QCheckBox *box : std::as_const(FBoxes))
            if (box->property(kTableProperty).toString() == f.table)
                caption = box->text();
        text += QStringLiteral("\n\n«%1»: %2").arg(caption, f.reason);
    }
    Prompter::error(text);
}
