// The three grids of the main window: their columns, footers in the main
// currency, colours, keys, popup menus and the selection commands.
#include "mainwindow/frmMainUnit.h"

#include "core/DateUtils.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridColumnMenu.h"
#include "widgets/WaitCursor.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmProcessIndicatorUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QScopeGuard>
#include <QTreeView>
#include <memory>

namespace {
// The two pale backgrounds serve as the record grids' selection and footer colours and as the
// accounts footer colours; the two dark ones colour the accounts grid's income and expense texts.
const QColor kIncomeBack(0xD0, 0xFF, 0xD0);
const QColor kExpenseBack(0xFF, 0xD0, 0xD0);
const QColor kIncomeText(0x00, 0x80, 0x00);
const QColor kExpenseText(0x80, 0x00, 0x00);

// The main currency's short title, read anew before every summary calculation.
QString g_mainShortTitle;
// Without a main currency the rates convert into nothing in particular: the
// totals then show empty rather than a number that means nothing.
bool g_hasMainCurrency = true;

// Refreshes the two globals every summary uses. With no data store or a closed connection the last
// values read stay in force.
void readMainCurrency()
{
    if (!dmDataManager || !dmDataManager->Connection->isOpen())
        return;
    try {
        g_hasMainCurrency = dmDataManager->HasMainCurrency();
        g_mainShortTitle = dmDataManager->GetMainCurrency().ShortTitle;
    } catch (const EAppError &) {
        // After a failed read the totals still show, as bare numbers with no title after them,
        // rather than going empty.
        g_hasMainCurrency = true;
        g_mainShortTitle.clear();
    }
}

// What the accounts footer says when the totals show empty.
QString noMainCurrencyNote(const DBGrid &, const DBGridColumn &)
{
    // An empty text leaves the title's footer cell blank whenever a main currency exists.
    return g_hasMainCurrency ? QString() : QStringLiteral("Итоги: не задана основная валюта");
}

// ",0.00 " + short title; a negative total the same with a leading minus.
QString inMainCurrency(const Money &sum)
{
    // With no main currency every converted total shows empty, not a number.
    if (!g_hasMainCurrency)
        return QString();
    QString text = sum.toDisplayString();
    // With a title T, the text is the sum's display string, a space, then T; an empty title leaves
    // the bare number.
    if (!g_mainShortTitle.isEmpty())
        text += QLatin1Char(' ') + g_mainShortTitle;
    return text;
}

// An amount converted at the rate of the row's account currency.
DBGridColumn::RowValueFn converted(const QString &field)
{
    // Summed over every shown row: the two fields are found by name once per
    // dataset layout, not once per row.
    struct Fields
    {
        // A cache of one dataset layout: the dataset's address and its field count identify it,
        // and -1 marks an index not yet found.
        const DataSet *ds = nullptr;
        int count = -1;
        int scale = -1;
        int amount = -1;
    };
    // The cache sits behind a shared_ptr because the lambda is const and may be copied into the
    // column: every copy then reads and refreshes the same indexes.
    return [field, fields = std::make_shared<Fields>()](const DataSet &ds, int row) {
        // A different dataset, or the same one with another field count, looks both indexes up
        // again; otherwise each row reuses them.
        if (fields->ds != &ds || fields->count != ds.fieldCount()) {
            *fields = {&ds, ds.fieldCount(), ds.fieldIndex(QStringLiteral("scale")), ds.fieldIndex(field)};
        }
        // A layout without either field gives every row an empty Money() and adds nothing from it.
        if (fields->scale < 0 || fields->amount < 0)
            return Money();
        const QVariant scale = ds.value(row, fields->scale);
        // A row with no rate value counts as an empty Money() in the total.
        if (!scale.isValid())
            return Money();
        // A value beyond the money range fails the whole total: a total that
        // left this row out would be wrong.
        return ds.asMoney(row, fields->amount).mulRate(scale.toDouble());
    };
}

// Makes a column's footer the sum of its amounts converted at each row's rate, written in the main
// currency and right-aligned.
void convertedSum(DBGridColumn *col, const QString &field)
{
    col->setSummaryKind(DBGridColumn::skSum);
    col->setRowValue(converted(field));
    col->setSumText(&inMainCurrency);
    col->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// The settings key is the grid's object name, the same key saveGridLayouts writes under.
QByteArray storedLayout(const char *key)
{
    return Settings(Settings::User, QLatin1String(key)).readBinary(QStringLiteral("Layout"));
}
// Deleting, repeating, editing and removing need a book that can be written.
bool bookWritable() { return dmDataManager && dmDataManager->IsBookWritable(); }

} // namespace

// Runs from HookDataManager once the data store exists, so it also runs when createGrids ran
// without one.
void TfrmMain::bindGrids()
{
    // The window exists before the data store: the grids meet their datasets here.
    if (!dmDataManager)
        return;
    dbgAccounts->setDataSet(dmDataManager->AccountsTable);
    dbgIncomings->setDataSet(dmDataManager->tbIncomings);
    dbgOutcomings->setDataSet(dmDataManager->tbOutcomings);
    // The footers are written in the main currency: a change of the
    // currencies may change their texts even where no row shows a new value.
    for (auto sig : {&DataSet::afterOpen, &DataSet::afterRefresh, &DataSet::afterPost, &DataSet::afterDelete,
                     &DataSet::afterClose})
        connect(dmDataManager->CurrenciesTable, sig, this, guarded([this] {
                    // Only the texts are asked for again; beforeCalcSummary then rereads the main
                    // currency before any footer is rebuilt.
                    for (DBGrid *grid : {dbgAccounts, dbgIncomings, dbgOutcomings})
                        grid->footerTextsChanged();
                }));
    // A book opened, closed or read-only changes what the commands may do.
    connect(dmDataManager, &TdmDataManager::bookStateChanged, this, guarded(this, &TfrmMain::updateRecordActions));
    // Both action groups depend on whether the book can be written, so both follow each change of
    // its state.
    connect(dmDataManager, &TdmDataManager::bookStateChanged, this, guarded(this, &TfrmMain::updateSelectionActions));
    // Called once now so the state of a book opened before this binding takes effect without
    // waiting for a signal.
    updateRecordActions();
    updateSelectionActions();
}


// Runs in the constructor after createPanels and createMenus: it needs the panels to hold the
// grids and the popup menus to bind. It runs before ReadSettings.
void TfrmMain::createGrids()
{
    // Shared set-up for the three grids. Focus drives the shading, the comments field gives the
    // preview line, and "+" and "-" inside any grid add records the same way the window's own key
    // handler does.
    auto makeGrid = [this](const char *name, QWidget *panel, const QColor &selection, bool multi) {
        auto *grid = new DBGrid(panel);
        grid->setObjectName(QLatin1String(name));
        grid->setSelectionColor(selection);
        grid->setMultiSelect(multi);
        grid->setFooterVisible(true);
        grid->setPreviewField(QStringLiteral("comments"));
        grid->setPreviewVisible(true);
        panel->layout()->addWidget(grid);
        connect(grid, &DBGrid::focusEntered, this, guarded([this, grid] { dbgGridEnter(grid); }));
        connect(grid, &DBGrid::focusLeft, this, guarded([this, grid] { dbgGridExit(grid); }));
        // Connected before any grid-specific slot, so any later slot on this signal sees the
        // globals already refreshed.
        connect(grid, &DBGrid::beforeCalcSummary, this, guarded([] { readMainCurrency(); }));
        connect(grid, &DBGrid::plusPressed, this, guarded([] {
                    if (dmActionManager)
                        dmActionManager->actAddIncoming->trigger();
                }));
        connect(grid, &DBGrid::minusPressed, this, guarded([] {
                    if (dmActionManager)
                        dmActionManager->actAddOutcoming->trigger();
                }));
        return grid;
    };

    // Accounts.
    dbgAccounts = makeGrid("dbgAccounts", plAccounts, QApplication::palette().color(QPalette::ToolTipBase), false);
    dbgAccounts->setPreviewMaxLines(5);
    // One row per accounts column. A colours value of 1 or 2 picks the income or expense footer
    // and text colour, and converted makes the column a main-currency sum.
    struct AccountColumn {
        const char *name;
        const char *caption;
        const char *field;
        bool visible;
        int colours; // 0 none, 1 income, 2 expense
        bool converted;
    };
    const AccountColumn accountColumns[] = {
        {"colAccounts_Title", "Название", "title", true, 0, false},
        {"colAccounts_Currency", "Валюта", "currency", true, 0, false},
        {"colAccounts_StartBalance", "Начальный баланс", "start_balance", true, 0, true},
        {"colAccounts_CurBalance", "Текущий баланс", "cur_balance", true, 0, true},
        {"colAccounts_StartPeriodBalance", "Баланс на начало периода", "start_period_balance", false, 0, true},
        {"colAccounts_EndPeriodBalance", "Баланс на конец периода", "end_period_balance", false, 0, true},
        {"colAccounts_In1", "Доходов на начало периода", "in1", false, 1, true},
        {"colAccounts_In2", "Доходов за период", "in2", false, 1, true},
        {"colAccounts_Out1", "Расходов на начало периода", "out1", false, 2, true},
        {"colAccounts_Out2", "Расходов за период", "out2", false, 2, true},
        {"colAccounts_Dif", "Сальдо за период", "dif", true, 0, true},
        {"colAccounts_CurBalanceMain", "Текущий баланс в основной валюте", "cur_balance_main", true, 0, false},
    };
    // Every column starts 125 wide; the title is widened below.
    for (const AccountColumn &c : accountColumns) {
        DBGridColumn *col = dbgAccounts->addColumn(QLatin1String(c.name), QString::fromUtf8(c.caption), QLatin1String(c.field));
        col->setVisible(c.visible);
        col->setWidth(125);
        // Converted columns sum their own field multiplied by the row's "scale" value.
        if (c.converted)
            convertedSum(col, QLatin1String(c.field));
        if (c.colours == 1) {
            col->setFooterColor(kIncomeBack);
            col->setTextColor([](const DataSet &, int) { return kIncomeText; });
        } else if (c.colours == 2) {
            col->setFooterColor(kExpenseBack);
            col->setTextColor([](const DataSet &, int) { return kExpenseText; });
        }
    }
    // Summed from the balance and the rate as its cells are made: a row whose
    // value leaves the money range shows empty, and must fail the total
    // rather than count as 0 in it.
    DBGridColumn *main = dbgAccounts->columnByName(QStringLiteral("colAccounts_CurBalanceMain"));
    main->setSummaryKind(DBGridColumn::skSum);
    main->setRowValue(converted(QStringLiteral("cur_balance")));
    main->setSumText(&inMainCurrency);
    main->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The title is the only column wider than the 125 every other accounts column got in the loop.
    DBGridColumn *title = dbgAccounts->columnByName(QStringLiteral("colAccounts_Title"));
    title->setWidth(244);
    // The account's name tells the rows apart: the amounts beside it never squeeze it out.
    title->setWidthPolicy(DBGridColumn::wpNamesRow);
    // The note takes a footer cell only while there is something to say.
    title->setFooterText(&noMainCurrencyNote);
    // Connected after makeGrid's own beforeCalcSummary slot; slots run in connection order, so
    // g_hasMainCurrency is already fresh here. The title gets a custom footer only while there is
    // no main currency, so the note appears then and disappears otherwise.
    connect(dbgAccounts, &DBGrid::beforeCalcSummary, this, guarded([title] {
                const auto kind = g_hasMainCurrency ? DBGridColumn::skNone : DBGridColumn::skCustom;
                // The kind is set only when it differs, so a calculation with nothing changed does
                // not set it again.
                if (title->summaryKind() != kind)
                    title->setSummaryKind(kind);
            }));
    // The accounts open sorted by currency.
    dbgAccounts->columnByName(QStringLiteral("colAccounts_Currency"))->setSortOrder(DBGridColumn::soAscending);

    // Incomes and expenses.
    auto recordGrid = [&](const char *name, QWidget *panel, const QColor &selection, const QString &prefix,
                          const QColor &footer) {
        DBGrid *grid = makeGrid(name, panel, selection, true);
        auto add = [&](const char *suffix, const char *caption, const char *field) {
            return grid->addColumn(prefix + QLatin1String(suffix), QString::fromUtf8(caption), QLatin1String(field));
        };
        DBGridColumn *date = add("Date", "Дата", "cdate");
        date->setSortOrder(DBGridColumn::soAscending);
        date->setWidth(78);
        add("Category", "Категория", "category")->setWidth(110);
        add("Subcategory", "Подкатегория", "subcategory")->setWidth(100);
        add("Account", "Счет", "account")->setWidth(90);
        DBGridColumn *value = add("Value", "Сумма", "cvalue");
        convertedSum(value, QStringLiteral("cvalue"));
        value->setFooterColor(footer);
        value->setWidth(125);
        add("Currency", "Валюта", "currtitle")->setWidth(50);
        return grid;
    };
    // Each record grid uses the same pale colour for its selection and its footer.
    dbgIncomings = recordGrid("dbgIncomings", plIncomings, kIncomeBack, QStringLiteral("colIncomings_"), kIncomeBack);
    dbgOutcomings = recordGrid("dbgOutcomings", plOutcomings, kExpenseBack, QStringLiteral("colOutcomings_"), kExpenseBack);

    // Layouts are restored only once every column exists, so a stored layout finds all the columns
    // it was saved with.
    dbgAccounts->restoreLayout(storedLayout("dbgAccounts"));
    dbgIncomings->restoreLayout(storedLayout("dbgIncomings"));
    dbgOutcomings->restoreLayout(storedLayout("dbgOutcomings"));

    // Keys, double clicks and popup menus.
    auto bind = [this](DBGrid *grid, QAction *edit, QAction *add, const std::function<void()> &remove, QMenu *popup) {
        connect(grid, &DBGrid::enterPressed, edit, &QAction::trigger);
        connect(grid, &DBGrid::doubleClicked, edit, &QAction::trigger);
        connect(grid, &DBGrid::insertPressed, add, &QAction::trigger);
        connect(grid, &DBGrid::deletePressed, this, guarded(remove));
        connect(grid, &DBGrid::contextMenuRequested, popup, guarded([popup](const QPoint &at) { popup->popup(at); }));
    };
    // Without the action manager no keys, clicks or record actions are bound, though the window's
    // own commands below still are.
    if (TdmActionManager *am = dmActionManager) {
        // Accounts remove through their action. The record grids use the window's delete, which
        // also handles several selected rows.
        bind(dbgAccounts, am->actEditAccount, am->actAddAccount, [am] { am->actRemoveAccount->trigger(); }, pmAccounts);
        bind(dbgIncomings, am->actEditIncoming, am->actAddIncoming, [this] { btnDeleteIncomingClick(); }, pmIncomings);
        bind(dbgOutcomings, am->actEditOutcoming, am->actAddOutcoming, [this] { btnDeleteOutcomingClick(); }, pmOutcomings);

        // Moving the current row can make it a group row or no row at all, which changes what edit
        // and remove may act on.
        for (DBGrid *grid : {dbgAccounts, dbgIncomings, dbgOutcomings})
            connect(grid, &DBGrid::currentRecordChanged, this, guarded(this, &TfrmMain::updateRecordActions));
        updateRecordActions();
    }

    // The window's own commands.
    connect(btnIncomingsDelete, &QAction::triggered, this, guarded(this, &TfrmMain::btnDeleteIncomingClick));
    connect(btnOutcomingsDelete, &QAction::triggered, this, guarded(this, &TfrmMain::btnDeleteOutcomingClick));
    connect(btnIncomingsRepeatSelected, &QAction::triggered, this,
            guarded(this, &TfrmMain::miIncomingsRepeatSelectedClick));
    connect(btnOutcomingsRepeatSelected, &QAction::triggered, this,
            guarded(this, &TfrmMain::miOutcomingsRepeatSelectedClick));
    connect(btnIncomingsCopy, &QAction::triggered, this, guarded(this, &TfrmMain::miIncomingsCopyClick));
    connect(btnOutcomingsCopy, &QAction::triggered, this, guarded(this, &TfrmMain::miOutcomingsCopyClick));
    // Only the record grids select several rows; the accounts grid is single-select, so it has no
    // selection actions.
    for (DBGrid *grid : {dbgIncomings, dbgOutcomings})
        connect(grid, &DBGrid::selectionCountChanged, this, guarded(this, &TfrmMain::updateSelectionActions));

    // Links each action and grid panel both ways. An action set to the state it already has emits
    // no toggled, so the echo stops at the action.
    auto toggles = [this](DBGrid *grid, QAction *filtering, QAction *grouping, QAction *columns) {
        connect(filtering, &QAction::toggled, grid, &DBGrid::setFilterVisible);
        connect(grid, &DBGrid::filterVisibleChanged, filtering, &QAction::setChecked);
        connect(grouping, &QAction::toggled, grid, &DBGrid::setGroupPanelVisible);
        connect(grid, &DBGrid::groupPanelVisibleChanged, grouping, &QAction::setChecked);
        connect(columns, &QAction::triggered, grid, &DBGrid::showColumnChooser);
    };
    toggles(dbgAccounts, btnAccountsFiltering, btnAccountsGrouping, btnAccountsCustomizeColumns);
    toggles(dbgIncomings, btnIncomingsFiltering, btnIncomingsGrouping, dxBarButton44);
    toggles(dbgOutcomings, btnOutcomingsFiltering, btnOutcomingsGrouping, dxBarButton46);

    // Sorting, grouping and the shown columns without the mouse: a submenu of
    // each popup, which the Menu key and Shift+F10 open at the current row.
    struct Popup
    {
        DBGrid *grid;
        QMenu *menu;
        QAction *chooser;
    };
    const Popup popups[] = {{dbgAccounts, pmAccounts, btnAccountsCustomizeColumns},
                            {dbgIncomings, pmIncomings, dxBarButton44},
                            {dbgOutcomings, pmOutcomings, dxBarButton46}};
    // The column submenu goes just before the column chooser entry of each popup.
    for (const auto &[grid, popup, chooser] : popups) {
        auto *columns = new DBGridColumnMenu(grid, popup);
        columns->setTitle(QStringLiteral("С&толбцы"));
        popup->insertMenu(chooser, columns);
    }
    // The selection commands start disabled until the grids report a selection.
    updateSelectionActions();
}

// Writes under the keys storedLayout reads; a grid not yet created is skipped.
void TfrmMain::saveGridLayouts()
{
    const std::pair<const char *, DBGrid *> grids[] = {
        {"dbgAccounts", dbgAccounts}, {"dbgIncomings", dbgIncomings}, {"dbgOutcomings", dbgOutcomings}};
    for (const auto &[key, grid] : grids)
        if (grid)
            Settings(Settings::User, QLatin1String(key)).writeBinary(QStringLiteral("Layout"), grid->saveLayout());
}

// Layouts are restored before toggles connects the actions, so the filter and group panels those
// layouts turned on have not yet reached the checkable actions.
void TfrmMain::syncGridToggles()
{
    btnIncomingsFiltering->setChecked(dbgIncomings->isFilterVisible());
    btnIncomingsGrouping->setChecked(dbgIncomings->isGroupPanelVisible());
    btnOutcomingsFiltering->setChecked(dbgOutcomings->isFilterVisible());
    btnOutcomingsGrouping->setChecked(dbgOutcomings->isGroupPanelVisible());
    btnAccountsFiltering->setChecked(dbgAccounts->isFilterVisible());
    btnAccountsGrouping->setChecked(dbgAccounts->isGroupPanelVisible());
}

// Focus is set bottom grid last, so the accounts grid ends up holding it.
void TfrmMain::focusGrids()
{
    dbgOutcomings->view()->setFocus();
    dbgIncomings->view()->setFocus();
    dbgAccounts->view()->setFocus();
    // Focus events arrive later; the two upper grids start shaded now.
    dbgGridExit(dbgOutcomings);
    dbgGridExit(dbgIncomings);
    dbgGridEnter(dbgAccounts);
}

// Runs at binding, on each change of the current row and on each change of the book's state.
void TfrmMain::updateRecordActions()
{
    // Edit, remove and copying into a reference book act on the row the grid
    // shows as current: none while a group row is current or the filter hides
    // every record.
    TdmActionManager *am = dmActionManager;
    if (!am)
        return;
    const bool writable = bookWritable();
    const std::pair<DBGrid *, QList<QAction *>> grids[] = {
        {dbgAccounts, {am->actEditAccount, am->actRemoveAccount}},
        {dbgIncomings, {am->actEditIncoming, am->actRemoveIncoming, am->actAddIncomingToReference}},
        {dbgOutcomings, {am->actEditOutcoming, am->actRemoveOutcoming, am->actAddOutcomingToreference}}};
    // A missing grid, no current record or a read-only book each disable that grid's actions.
    for (const auto &[grid, actions] : grids)
        for (QAction *a : actions)
            a->setEnabled(writable && grid && grid->hasCurrentRecord());
}

// Recomputed on each change of a record grid's selection count and of the book's state.
void TfrmMain::updateSelectionActions()
{
    const bool incomings = dbgIncomings && !dbgIncomings->selectedRows().isEmpty();
    const bool outcomings = dbgOutcomings && !dbgOutcomings->selectedRows().isEmpty();
    // Copying reads; deleting and repeating write.
    const bool writable = bookWritable();
    btnIncomingsCopy->setEnabled(incomings);
    btnOutcomingsCopy->setEnabled(outcomings);
    // Repeating and deleting need both a selection and a writable book; copying needs only the
    // selection.
    for (QAction *a : {btnIncomingsRepeatSelected, btnIncomingsDelete})
        a->setEnabled(incomings && writable);
    for (QAction *a : {btnOutcomingsRepeatSelected, btnOutcomingsDelete})
        a->setEnabled(outcomings && writable);
}

// Entering always unshades, whatever the setting, which is how turning shading off restores the
// grids.
void TfrmMain::dbgGridEnter(DBGrid *grid) { grid->setShaded(false); }

void TfrmMain::dbgGridExit(DBGrid *grid)
{
    // With shading off, leaving a grid changes nothing, so no grid becomes shaded.
    if (!ShadeInactiveGrid)
        return;
    // The column chooser closes together with the shading.
    grid->hideColumnChooser();
    grid->setShaded(true);
}

// --- delete, repeat, copy ------------------------------------------------------------

void TfrmMain::btnDeleteIncomingClick() { deleteSelected(true); }
// Each of these handlers passes true for incomes and false for expenses to the shared worker.
void TfrmMain::btnDeleteOutcomingClick() { deleteSelected(false); }
void TfrmMain::miIncomingsRepeatSelectedClick() { repeatSelected(true); }
void TfrmMain::miOutcomingsRepeatSelectedClick() { repeatSelected(false); }
void TfrmMain::miIncomingsCopyClick() { copySelected(true); }
void TfrmMain::miOutcomingsCopyClick() { copySelected(false); }

// Deletes the selected records of one grid. A single row goes through the remove action; two or
// more are deleted together after one confirmation.
void TfrmMain::deleteSelected(bool incomings)
{
    DBGrid *grid = incomings ? dbgIncomings : dbgOutcomings;
    DataSet *records = grid->dataSet();
    if (!records || !dmDataManager)
        return;
    const QList<int> rows = grid->selectedRows();
    if (rows.isEmpty())
        return;
    // The action works on the current row, so the selected row is made current first.
    if (rows.size() == 1) {
        records->setCurrentRow(rows.first());
        (incomings ? dmActionManager->actRemoveIncoming : dmActionManager->actRemoveOutcoming)->trigger();
        return;
    }
    if (!Prompter::confirm(incomings ? QStringLiteral("Удалить выделенные доходы?")
                                     : QStringLiteral("Удалить выделенные расходы?")))
        return;
    // The ids are read before any write, because the refresh afterwards moves the rows.
    QList<qint64> ids;
    for (int row : rows)
        ids << records->value(row, QStringLiteral("id")).toLongLong();
    // The message waits until the wait cursor's scope has ended, so the error box shows with the
    // normal cursor.
    QString failure;
    {
        WaitCursor wait;
        try {
            // All or none, the balances included: each account moves by the
            // stored amounts of its deleted records in the same transaction.
            DbConnection &c = *dmDataManager->Connection;
            DbTransaction transaction(c);
            BookWrites::removeRecords(c, incomings ? BookWrites::incomings() : BookWrites::outcomings(), ids);
            transaction.commit();
        } catch (const EAppError &e) {
            failure = e.message();
        }
        // The refresh runs whether the delete succeeded or not, so the grid and figures always
        // show what is stored.
        records->refresh();
        dmDataManager->refreshFigures();
    }
    if (!failure.isEmpty())
        Prompter::error((incomings ? QStringLiteral("Доходы не удалены.\n") : QStringLiteral("Расходы не удалены.\n")) + failure);
}

// Adds a copy of each selected record dated WorkDate, with the same account, amount, category and
// subcategory. The copies are written under one transaction and then shown with the grid on its
// last row.
void TfrmMain::repeatSelected(bool incomings)
{
    DBGrid *grid = incomings ? dbgIncomings : dbgOutcomings;
    DataSet *records = grid->dataSet();
    if (!records || !dmDataManager)
        return;
    const QList<int> rows = grid->selectedRows();
    if (rows.isEmpty())
        return;
    // The fields a copy takes from its source row.
    struct Copy {
        Money value;
        qint64 account, category, subcategory;
    };
    QList<Copy> copies;
    // Everything is read before the first insert, since the inserts and refresh move the rows.
    for (int row : rows)
        copies << Copy{records->asMoney(row, QStringLiteral("cvalue")),
                       records->value(row, QStringLiteral("accountid")).toLongLong(),
                       records->value(row, QStringLiteral("categoryid")).toLongLong(),
                       records->value(row, QStringLiteral("subcategoryid")).toLongLong()};

    TfrmProcessIndicator *progress = frmProcessIndicator;
    if (progress) {
        // One step per copy plus one for the final refresh: three rows give a count of 4.
        progress->SetCount(int(copies.size()) + 1);
        progress->SetMessage(incomings ? QStringLiteral("Копирование записей доходов...")
                                       : QStringLiteral("Копирование записей расходов..."));
        progress->show();
    }
    // The scope guard hides the indicator on every way out, including an exception from the
    // writes.
    const auto hideProgress = qScopeGuard([progress] {
        if (progress)
            progress->hide();
    });
    {
        // The grid neither repaints nor follows the table while copying.
        grid->beginUpdate();
        // endUpdate runs even when the outer transaction throws, so the grid never stays frozen.
        const auto resume = qScopeGuard([grid] { grid->endUpdate(); });
        DbConnection &c = *dmDataManager->Connection;
        const BookWrites::RecordBook &book = incomings ? BookWrites::incomings() : BookWrites::outcomings();
        // Each copy with its balance move under a savepoint: one that fails
        // is skipped whole, the rest commit once.
        DbTransaction transaction(c);
        // A copy that fails rolls back only its own savepoint and still advances the progress.
        for (const Copy &copy : std::as_const(copies)) {
            try {
                DbTransaction one(c);
                BookWrites::insertRecord(c, book,
                                         {WorkDate, copy.account, copy.value, copy.category, copy.subcategory});
                one.commit();
            } catch (const EAppError &) {
            }
            if (progress)
                progress->Step();
        }
        // A single commit for all the copies that succeeded.
        transaction.commit();
    }
    // The grid and the figures are refreshed only after the update block has ended.
    records->refresh();
    grid->gotoLastRow();
    dmDataManager->refreshFigures();
    if (progress)
        progress->Step();
}

// Puts the selected rows on the clipboard as tab-separated text. The first line holds the visible
// captions, then comes an empty line, then one line per row, each ending in CRLF. For example, the
// captions "Дата" and "Сумма" with one row give "Дата\tСумма\r\n\r\n" followed by the row's two
// cells and "\r\n".
void TfrmMain::copySelected(bool incomings)
{
    DBGrid *grid = incomings ? dbgIncomings : dbgOutcomings;
    const QList<int> rows = grid->selectedRows();
    if (rows.isEmpty())
        return;
    // Only the visible columns are copied, in the grid's order.
    const QList<int> columns = grid->visibleColumns();
    QStringList captions;
    for (int c : columns)
        captions << grid->column(c)->caption();
    QString text = captions.join(QLatin1Char('\t')) + QStringLiteral("\r\n\r\n");
    for (int row : rows) {
        QStringList cells;
        // selectedRows gives dataset rows; the cell texts are read at the grid's own row for each,
        // as shown on screen.
        const int displayRow = grid->displayRow(row);
        for (int c : columns)
            cells << grid->cellText(displayRow, c);
        text += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    }
    QApplication::clipboard()->setText(text);
}

