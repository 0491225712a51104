// The main window's grids over a small book: footers converted into the
// main currency, keys, enabling by selection, deleting, repeating and
// copying selected records, shading, and the popup menus from the keyboard.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridColumnMenu.h"
#include "widgets/DBGridFooter.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTreeView>
#include <QtTest>

namespace {
qint64 scalar(const QString &sql, const QVariantList &params = {})
{
    return dmDataManager->Connection->scalar(sql, params).toLongLong();
}

// Selects whole rows by their position in the view's model, so the numbers are display rows and
// not record ids. The old selection is cleared first. Each row is also made current with NoUpdate,
// which leaves the selection alone, so the last row in the list ends up as the current one.
void selectDisplayRows(DBGrid *grid, const QList<int> &rows)
{
    QItemSelectionModel *sel = grid->view()->selectionModel();
    sel->clearSelection();
    for (int r : rows) {
        const QModelIndex i = grid->view()->model()->index(r, 0);
        sel->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    }
}
} // namespace

// Each test gets a fresh book from init() and a freshly started application, and cleanup() shuts
// it down again. Tests therefore never see records, triggers or rates left behind by another test;
// only the values written to Settings carry over.
class TestMainGrids : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void footersInMainCurrency();
    void footerThatCannotBeComputedSaysSo();
    void enablingBySelection();
    void editActsOnTheShownRecord_data();
    void editActsOnTheShownRecord();
    void popupFromKeyboard_data();
    void popupFromKeyboard();
    void columnCommandsFromPopup();
    void deleteSeveral();
    void repeatSelected();
    void selectionCommandsAllOrNothing_data();
    void selectionCommandsAllOrNothing();
    void copyToClipboard();
    void shadingFollowsFocus();
    void layoutKept();

private:
    void start();
    void stop();
    // Path of the temporary database file made in init(); start() writes its connection string
    // into the settings.
    QString FBook;
    AppStartup *FApp = nullptr;
    // Collects the prompts the application shows in the `asked` list and answers them from
    // `answers`, so delete confirmations and error messages can be checked without a dialog.
    ScriptedPrompter *FPrompter = nullptr;
};

// The connection string must be in the settings before Startup() runs, so the application opens
// the temporary book and not whatever was configured before.
void TestMainGrids::start()
{
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(FBook));
    FApp = new AppStartup;
    FApp->Startup();
}

// The null check lets cleanup() call this after a test has already stopped and restarted the
// application (layoutKept), or when start() never ran. The pointer is reset so a second call does
// nothing.
void TestMainGrids::stop()
{
    if (FApp)
        FApp->Shutdown();
    delete FApp;
    FApp = nullptr;
}

// Amounts are stored with four decimal places, so 1000000 is 100.00 and 500000 is 50.00. The
// incomes are written straight into the table and the balances are set by hand, and no balance
// logic runs. Every record is dated today so it falls inside the "this month" period.
void TestMainGrids::init()
{
    // Two accounts: 100.00 in roubles (rate 1) and 10.00 in a currency at rate 30.
    FBook = TestSupport::makeTempDir() + QStringLiteral("grids.db");
    {
        // The schema comes from the same code the application uses to create a book; the default
        // accounts it adds are deleted next so only the two known accounts remain.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(FBook)));
        // This connection lives in its own block and closes before start() opens the same file
        // through the application.
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(FBook));
        c.open();
        c.execute(QStringLiteral("DELETE FROM ACCOUNTS"));
        c.execute(QStringLiteral("UPDATE CURRENCIES SET scale = 30 WHERE id = 2"));
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(1, 'Кошелёк', 0, 1000000, 1), (2, 'Валютный', 0, 100000, 2)"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid, comments) VALUES "
                                 "(?, 1, 500000, 1, 1, 'зарплата'), (?, 1, 500000, 2, 4, NULL), (?, 2, 100000, 1, 1, NULL)"),
                  {today, today, today});
    }
    Settings().writeInteger(QStringLiteral("Period"), 2); // this month
    // A custom range left over from an earlier run would otherwise narrow the period and hide
    // today's records.
    Settings().deleteValue(QStringLiteral("PeriodFrom"));
    Settings().deleteValue(QStringLiteral("PeriodTo"));
    FPrompter = new ScriptedPrompter;
    start();
}

void TestMainGrids::cleanup()
{
    stop();
    delete FPrompter;
    FPrompter = nullptr;
}

// Account totals: 100.00 × 1 + 10.00 × 30 = 400.00. Income totals: the two 50.00 incomes on
// account 1 plus 10.00 × 30 on account 2 give 50 + 50 + 300 = 400.00. Both are shown in the main
// currency's pattern.
void TestMainGrids::footersInMainCurrency()
{
    DBGrid *acc = frmMain->dbgAccounts;
    QCOMPARE(acc->rowCount(), 2);
    const int cur = acc->columns().indexOf(acc->columnByName(QStringLiteral("colAccounts_CurBalance")));
    // 100 × 1 + 10 × 30.
    QCOMPARE(acc->footerText(cur), QStringLiteral("400,00 руб."));
    const int main = acc->columns().indexOf(acc->columnByName(QStringLiteral("colAccounts_CurBalanceMain")));
    QCOMPARE(acc->footerText(main), QStringLiteral("400,00 руб."));

    DBGrid *in = frmMain->dbgIncomings;
    const int value = in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Value")));
    QCOMPARE(in->footerText(value), QStringLiteral("400,00 руб."));

    // A new rate reaches the records through the account they belong to:
    // 100 × 1 + 10 × 40.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET scale = 40 WHERE id = 2"));
    // Only the currencies table is refreshed, and the expected totals change anyway, so the
    // footers of both grids follow the rate through the account.
    dmDataManager->CurrenciesTable->refresh();
    QCOMPARE(in->footerText(value), QStringLiteral("500,00 руб."));
    QCOMPARE(acc->footerText(main), QStringLiteral("500,00 руб."));

    // The pattern follows the main currency as it is now.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET shorttitle = 'р.' WHERE main = 1"));
    // A change to the currency's short title alone is not expected to show until the cached
    // summary is dropped by hand.
    in->invalidateSummary();
    QCOMPARE(in->footerText(value), QStringLiteral("500,00 р."));
}

// A rate that takes an account's value out of the money range (a book may
// hold one from before rates were checked) fails every total the account
// takes part in: the footer says so instead of leaving the account out.
void TestMainGrids::footerThatCannotBeComputedSaysSo()
{
    DBGrid *acc = frmMain->dbgAccounts;
    DBGrid *in = frmMain->dbgIncomings;
    const int main = acc->columns().indexOf(acc->columnByName(QStringLiteral("colAccounts_CurBalanceMain")));
    const int value = in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Value")));
    // The footer is found by its object name to read the failed state directly, apart from the
    // "###" text.
    auto *accFooter = static_cast<DBGridFooter *>(acc->findChild<QWidget *>(QStringLiteral("footer")));
    QVERIFY(accFooter);
    QVERIFY(!accFooter->isSumFailed(main));

    // 10.00 at this rate is far beyond any amount.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET scale = 999999999999999 WHERE id = 2"));
    dmDataManager->CurrenciesTable->refresh();
    QCOMPARE(acc->footerText(main), QStringLiteral("###"));
    QCOMPARE(in->footerText(value), QStringLiteral("###"));
    QVERIFY(accFooter->isSumFailed(main));
    QVERIFY(!DBGridFooter::failedText().isEmpty());

    // A sane rate again: the totals are back.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET scale = 30 WHERE id = 2"));
    dmDataManager->CurrenciesTable->refresh();
    QCOMPARE(acc->footerText(main), QStringLiteral("400,00 руб."));
    QCOMPARE(in->footerText(value), QStringLiteral("400,00 руб."));
    QVERIFY(!accFooter->isSumFailed(main));
}

// QTRY_VERIFY runs the event loop until the button state changes. The checks after it do not wait
// again, because by then the same update has run. The repeat button is only checked when nothing
// is selected.
void TestMainGrids::enablingBySelection()
{
    DBGrid *in = frmMain->dbgIncomings;
    in->clearSelection();
    QTRY_VERIFY(!frmMain->btnIncomingsDelete->isEnabled());
    QVERIFY(!frmMain->btnIncomingsRepeatSelected->isEnabled());
    QVERIFY(!frmMain->btnIncomingsCopy->isEnabled());
    selectDisplayRows(in, {0});
    QTRY_VERIFY(frmMain->btnIncomingsDelete->isEnabled());
    QVERIFY(frmMain->btnIncomingsCopy->isEnabled());
}

// Each row names a grid, a column to filter and group by, the edit, remove and copy-to-reference
// actions, and the reference table that a copy would add to. Accounts have no copy action or
// reference table, so both are empty.
void TestMainGrids::editActsOnTheShownRecord_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("reference");
    QTest::newRow("incomes") << "dbgIncomings"
                             << "colIncomings_Category"
                             << "actEditIncoming"
                             << "actRemoveIncoming"
                             << "actAddIncomingToReference"
                             << "INCOMINGS_REFERENCE";
    QTest::newRow("expenses") << "dbgOutcomings"
                              << "colOutcomings_Category"
                              << "actEditOutcoming"
                              << "actRemoveOutcoming"
                              << "actAddOutcomingToreference"
                              << "OUTCOMINGS_REFERENCE";
    QTest::newRow("accounts") << "dbgAccounts"
                              << "colAccounts_Title"
                              << "actEditAccount"
                              << "actRemoveAccount"
                              << ""
                              << "";
}

void TestMainGrids::editActsOnTheShownRecord()
{
    QFETCH(QString, grid);
    QFETCH(QString, column);
    QFETCH(QString, edit);
    QFETCH(QString, remove);
    QFETCH(QString, copy);
    QFETCH(QString, reference);
    auto *g = frmMain->findChild<DBGrid *>(grid);
    QVERIFY(g);
    // gotoLastRow() makes the new expense current, so hasCurrentRecord() holds below.
    if (grid == QLatin1String("dbgOutcomings")) {
        // The book has no expense yet: one to act on.
        dmDataManager->Connection->execute(
            QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                           "VALUES (?, 1, 10000, 3, 4)"),
            {QDate::currentDate().toString(Qt::ISODate)});
        dmDataManager->tbOutcomings->refresh();
        g->gotoLastRow();
    }
    // Copying into a reference book follows the same rule as editing and removing.
    QList<QAction *> actions = {dmActionManager->alMain->action(edit), dmActionManager->alMain->action(remove)};
    if (!copy.isEmpty())
        actions << dmActionManager->alMain->action(copy);
    // Returns the names of the enabled actions in list order, so it can be compared directly with
    // `all`.
    const auto enabled = [&actions] {
        QStringList on;
        for (QAction *a : std::as_const(actions))
            if (a->isEnabled())
                on << a->objectName();
        return on;
    };
    QStringList all;
    for (QAction *a : std::as_const(actions))
        all << a->objectName();
    // With no reference table the count is always 0, so the unchanged-count check below passes
    // trivially for accounts.
    const auto templates = [&reference] {
        return reference.isEmpty() ? 0 : scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(reference));
    };
    const qint64 templatesBefore = templates();
    const int col = g->columns().indexOf(g->columnByName(column));
    QVERIFY(col >= 0);
    QVERIFY(g->hasCurrentRecord());
    QCOMPARE(enabled(), all);

    // A filter typed to hide every record leaves nothing to act on.
    g->setFilterVisible(true);
    // The filter box is found by the "edFilter_" prefix followed by the column's name, and it
    // exists only after setFilterVisible(true).
    auto *box = g->findChild<QLineEdit *>(QStringLiteral("edFilter_") + column);
    QVERIFY(box);
    box->setText(QStringLiteral("такого текста нет"));
    QVERIFY(!g->hasCurrentRecord());
    QCOMPARE(enabled(), QStringList());
    // Triggering the disabled copy action here must not add a reference record or ask anything;
    // both are checked after the group step.
    for (QAction *a : std::as_const(actions))
        if (a->objectName() == copy)
            a->trigger();
    box->clear();
    QCOMPARE(enabled(), all);

    // A group row current: nothing to act on, also after the book's state
    // was announced again; ungrouped, the commands return.
    g->setGroupPanelVisible(true);
    QVERIFY(g->groupByColumn(col));
    // With the grid grouped by the column, display row 0 is a group header, not a record.
    g->view()->setCurrentIndex(g->view()->model()->index(0, 0));
    QVERIFY(!g->hasCurrentRecord());
    QCOMPARE(enabled(), QStringList());
    // Announcing the book's state again is one more chance for the actions to be enabled wrongly;
    // they must stay off while a group row is current.
    emit dmDataManager->bookStateChanged();
    QCOMPARE(enabled(), QStringList());
    for (QAction *a : std::as_const(actions))
        if (a->objectName() == copy)
            a->trigger();
    QCOMPARE(templates(), templatesBefore);
    QVERIFY(FPrompter->asked.isEmpty());
    g->ungroupAll();
    // Ungrouping must leave a record current again, or the actions would stay disabled.
    QVERIFY(g->hasCurrentRecord());
    QCOMPARE(enabled(), all);
}

// A key of 0 means no key press is sent; a keyboard-reason context-menu event is sent instead.
void TestMainGrids::popupFromKeyboard_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("incomes, Menu key") << "dbgIncomings"
                                       << "pmIncomings" << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("incomes, Shift+F10") << "dbgIncomings"
                                        << "pmIncomings" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("accounts, Shift+F10") << "dbgAccounts"
                                         << "pmAccounts" << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    // What the platform sends for the Menu key where it makes one of its own.
    QTest::newRow("incomes, keyboard context event") << "dbgIncomings"
                                                     << "pmIncomings" << 0 << int(Qt::NoModifier);
}

void TestMainGrids::popupFromKeyboard()
{
    QFETCH(QString, grid);
    QFETCH(QString, popup);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    auto *g = frmMain->findChild<DBGrid *>(grid);
    auto *menu = frmMain->findChild<QMenu *>(popup);
    QVERIFY(g && menu);
    // The window has to be shown so the row has a visual rectangle and the menu can open.
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    g->gotoLastRow();
    const QRect row = g->view()->visualRect(g->view()->currentIndex());
    QVERIFY(row.isValid());
    // The row rectangle is moved into global coordinates, because the signal carries a global
    // point.
    const QRect rowAt(g->view()->viewport()->mapToGlobal(row.topLeft()), row.size());
    QVERIFY(!menu->isVisible());
    QSignalSpy asked(g, &DBGrid::contextMenuRequested);

    if (key) {
        QTest::keyClick(g->view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    } else {
        // The event's position (5,5) is near the view's corner and not on the current row, so the
        // later check shows that a keyboard request opens the menu at the current row and ignores
        // the position the event carries.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), g->view()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(g->view(), &event);
    }
    QTRY_VERIFY(menu->isVisible());
    // At the current row, wherever the pointer is.
    QCOMPARE(asked.size(), 1);
    const QPoint at = asked.first().first().toPoint();
    QVERIFY2(rowAt.contains(at), qPrintable(QStringLiteral("%1,%2 outside %3,%4 %5x%6")
                                                .arg(at.x())
                                                .arg(at.y())
                                                .arg(rowAt.x())
                                                .arg(rowAt.y())
                                                .arg(rowAt.width())
                                                .arg(rowAt.height())));
    // The menu is closed first so the next check can see that F10 alone does not open it again.
    menu->close();
    // Only these keys: F10 alone does nothing here.
    QTest::keyClick(g->view(), Qt::Key_F10);
    QVERIFY(!menu->isVisible());
}

void TestMainGrids::columnCommandsFromPopup()
{
    DBGrid *in = frmMain->dbgIncomings;
    // The layout is kept for the next start: put back as found.
    const QList<TDBGridSortKey> sorted = in->sortKeys();
    // The scope guard runs even when a QVERIFY returns early. It shows every column and puts back
    // the sort order, so the saved layout does not leak into later starts.
    const auto restore = qScopeGuard([in, sorted] {
        for (int c = 0; c < in->columnCount(); ++c)
            in->setColumnVisible(c, true);
        in->setSortKeys(sorted);
    });
    auto *columns = frmMain->pmIncomings->findChild<DBGridColumnMenu *>();
    QVERIFY(columns);
    QVERIFY(frmMain->pmIncomings->actions().contains(columns->menuAction()));
    // The menu is filled again through aboutToShow before each search, so the checks and enabled
    // states match the grid at that moment. '&' mnemonic marks are removed before the caption is
    // compared.
    const auto entry = [](QMenu *menu, const QString &caption) -> QAction * {
        emit menu->aboutToShow();
        for (QAction *a : menu->actions())
            if (QString(a->text()).remove(QLatin1Char('&')) == caption)
                return a;
        return nullptr;
    };
    const int value = in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Value")));
    const int account = in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Account")));
    const int currency = in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Currency")));

    // Sorting: the order shows as a check, and can be taken away.
    in->sortByColumn(in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Date"))), Qt::AscendingOrder);
    // The column menu updates its own actions on aboutToShow; without this signal the clear-sort
    // action could show an old state.
    emit columns->aboutToShow();
    QVERIFY(columns->clearSortAction()->isEnabled());
    QAction *byValue = entry(columns->sortDescendingMenu(), QStringLiteral("Сумма"));
    QVERIFY(byValue);
    QVERIFY(!byValue->isChecked());
    byValue->trigger();
    QCOMPARE(in->columnSortOrder(value), DBGridColumn::soDescending);
    QCOMPARE(in->sortKeys().size(), 1);
    QVERIFY(entry(columns->sortDescendingMenu(), QStringLiteral("Сумма"))->isChecked());
    QVERIFY(!entry(columns->sortAscendingMenu(), QStringLiteral("Сумма"))->isChecked());
    // Clearing removes every sort key, not just the one set from the menu.
    columns->clearSortAction()->trigger();
    QVERIFY(in->sortKeys().isEmpty());

    // Grouping opens the group panel; ungrouping shows the column again.
    QAction *byAccount = entry(columns->groupMenu(), QStringLiteral("Счет"));
    QVERIFY(byAccount);
    byAccount->trigger();
    QVERIFY(in->isGroupPanelVisible());
    QVERIFY(frmMain->btnIncomingsGrouping->isChecked());
    QCOMPARE(in->groupedColumns(), QList<int>{account});
    // A grouped column is offered neither for grouping nor in the shown-columns list while it is
    // grouped.
    QVERIFY(!entry(columns->groupMenu(), QStringLiteral("Счет")));
    QVERIFY(!entry(columns->columnsMenu(), QStringLiteral("Счет")));
    emit columns->aboutToShow();
    QVERIFY(columns->ungroupAction()->isEnabled());
    columns->ungroupAction()->trigger();
    QVERIFY(in->groupedColumns().isEmpty());
    QVERIFY(in->isColumnVisible(account));

    // Shown columns: a check each, the last one stays.
    QAction *currencyShown = entry(columns->columnsMenu(), QStringLiteral("Валюта"));
    QVERIFY(currencyShown && currencyShown->isChecked());
    currencyShown->trigger();
    QVERIFY(!in->isColumnVisible(currency));
    QVERIFY(!entry(columns->columnsMenu(), QStringLiteral("Валюта"))->isChecked());
    entry(columns->columnsMenu(), QStringLiteral("Валюта"))->trigger();
    QVERIFY(in->isColumnVisible(currency));
    // Hides every shown column except Сумма, so the next check sees the one column that must stay.
    for (int c : in->visibleColumns())
        if (c != value)
            in->setColumnVisible(c, false);
    QCOMPARE(in->visibleColumns(), QList<int>{value});
    QAction *last = entry(columns->columnsMenu(), QStringLiteral("Сумма"));
    // The last shown column stays checked and disabled, so it cannot be hidden. With one column
    // left, grouping by it is not offered either.
    QVERIFY(last->isChecked() && !last->isEnabled());
    emit columns->aboutToShow();
    QVERIFY(!columns->groupMenu()->menuAction()->isEnabled());
}

// The first attempt is answered No, and nothing is deleted. The rows are selected again before the
// second attempt, which does not rely on the selection surviving the refusal.
void TestMainGrids::deleteSeveral()
{
    DBGrid *in = frmMain->dbgIncomings;
    selectDisplayRows(in, {0, 2});
    FPrompter->answers = {Prompter::No};
    frmMain->btnDeleteIncomingClick();
    QCOMPARE(FPrompter->asked.last().text, QStringLiteral("Удалить выделенные доходы?"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")), 3LL);

    selectDisplayRows(in, {0, 2});
    FPrompter->answers = {Prompter::Yes};
    frmMain->btnDeleteIncomingClick();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")), 1LL);
    QCOMPARE(in->rowCount(), 1);
    VERIFY_BALANCE_RULE(*dmDataManager->Connection, QString());
    // Account 1 goes from 1000000 to 500000, so exactly one of its two 500000 incomes was among
    // the deleted rows: deleting both would leave 0 and deleting neither would leave 1000000.
    QCOMPARE(scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = 1")), 500000LL);
}

void TestMainGrids::repeatSelected()
{
    // Copies are dated with WorkDate, which is set to today so the date check below can match
    // them.
    WorkDate = QDate::currentDate();
    // A copy the database refuses is skipped; the others are saved once.
    dmDataManager->Connection->execute(QStringLiteral(
        "CREATE TRIGGER refuse_second BEFORE INSERT ON INCOMINGS WHEN NEW.categoryid = 2 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    DBGrid *in = frmMain->dbgIncomings;
    selectDisplayRows(in, {0, 1, 2});
    QCOMPARE(in->selectedRows().size(), 3);
    frmMain->miIncomingsRepeatSelectedClick();
    // Three rows are selected and the trigger refuses the copy with category 2, so two copies are
    // saved: 3 + 2 = 5.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")), 5LL);
    // Two originals had no comment; with the two copies this gives 4. So the copy of the
    // 'зарплата' income is saved without its comment.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS WHERE comments IS NULL AND cdate = ?"),
                    {WorkDate.toString(Qt::ISODate)}),
             4LL);
    QCOMPARE(in->rowCount(), 5);
    VERIFY_BALANCE_RULE(*dmDataManager->Connection, QString());
    // Only the copy of the category-1 income lands on account 1: 1000000 + 500000 = 1500000. The
    // account-2 copy does not touch account 1.
    QCOMPARE(scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = 1")), 1500000LL);
    QVERIFY(FPrompter->asked.isEmpty());
}

// Each row creates a trigger that refuses one write partway through the command. The whole command
// must then leave the book exactly as it was.
void TestMainGrids::selectionCommandsAllOrNothing_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QString>("trigger");
    // The records are written first; the balance moves come after them in
    // the same transaction.
    QTest::newRow("delete, balance refused after the deletions") << false << "BEFORE UPDATE ON ACCOUNTS";
    QTest::newRow("delete, second deletion refused") << false << "BEFORE DELETE ON INCOMINGS WHEN OLD.categoryid = 2";
    QTest::newRow("repeat, balance refused after each copy") << true << "BEFORE UPDATE ON ACCOUNTS";
}

void TestMainGrids::selectionCommandsAllOrNothing()
{
    QFETCH(bool, repeat);
    QFETCH(QString, trigger);
    DbConnection &c = *dmDataManager->Connection;
    // The trigger is named `refuse` in every row, so it is dropped at the end; a leftover trigger
    // would make the next data row's CREATE fail.
    c.execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger));
    // Takes a snapshot of every income's id, account and amount and every account's balances as
    // text. Comparing two snapshots checks both the records and the balances in one step.
    auto book = [&c] {
        QStringList rows;
        QSqlQuery q = c.query(QStringLiteral("SELECT id, accountid, cvalue FROM INCOMINGS UNION ALL "
                                             "SELECT id, cur_balance, start_balance FROM ACCOUNTS"));
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') +
                        q.value(2).toString();
        return rows;
    };
    const QStringList before = book();
    DBGrid *in = frmMain->dbgIncomings;
    selectDisplayRows(in, {0, 1, 2});
    FPrompter->answers = {Prompter::Yes};
    if (repeat)
        frmMain->miIncomingsRepeatSelectedClick();
    else
        frmMain->btnDeleteIncomingClick();

    QCOMPARE(book(), before);
    // A depth of 0 shows that the refused command did not leave an open transaction behind.
    QCOMPARE(c.transactionDepth(), 0);
    VERIFY_BALANCE_RULE(c, QString());
    QCOMPARE(in->rowCount(), 3);
    if (!repeat) {
        // Two prompts: the delete confirmation, answered Yes, and then the error saying the
        // incomes were not deleted. Repeating asks for no confirmation, so its prompts are not
        // checked.
        QCOMPARE(FPrompter->asked.size(), 2);
        QCOMPARE(FPrompter->asked[1].caption, QStringLiteral("Ошибка"));
        QVERIFY(FPrompter->asked[1].text.startsWith(QStringLiteral("Доходы не удалены.")));
    }
    c.execute(QStringLiteral("DROP TRIGGER refuse"));
}

void TestMainGrids::copyToClipboard()
{
    DBGrid *in = frmMain->dbgIncomings;
    selectDisplayRows(in, {0});
    frmMain->miIncomingsCopyClick();
    const QString text = QApplication::clipboard()->text();
    // Lines end with CR LF. The header with the column captions comes first, then an empty line,
    // then one line for each selected record, and the text ends with a line break.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines[0], QStringLiteral("Дата\tКатегория\tПодкатегория\tСчет\tСумма\tВалюта"));
    QCOMPARE(lines[1], QString());
    // A 500000 income is shown as 50,00 between tabs, in the grid's display format.
    QVERIFY2(lines[2].contains(QStringLiteral("\t50,00\t")), qPrintable(lines[2]));
    QVERIFY(text.endsWith(QStringLiteral("\r\n")));
}

void TestMainGrids::shadingFollowsFocus()
{
    // Leaving the accounts grid and entering the incomes grid is called directly, with no real
    // focus change. With shading on, only the grid that lost focus is shaded.
    frmMain->ShadeInactiveGrid = true;
    frmMain->dbgGridExit(frmMain->dbgAccounts);
    frmMain->dbgGridEnter(frmMain->dbgIncomings);
    QVERIFY(frmMain->dbgAccounts->isShaded());
    QVERIFY(!frmMain->dbgIncomings->isShaded());
    // With shading turned off, leaving a grid does not shade it.
    frmMain->ShadeInactiveGrid = false;
    frmMain->dbgGridExit(frmMain->dbgIncomings);
    QVERIFY(!frmMain->dbgIncomings->isShaded());
}

void TestMainGrids::layoutKept()
{
    DBGrid *out = frmMain->dbgOutcomings;
    const int category = out->columns().indexOf(out->columnByName(QStringLiteral("colOutcomings_Category")));
    out->setColumnVisible(category, false);
    out->setColumnWidth(0, 150);
    // A full stop and start saves the layout on shutdown and reads it back from the settings on
    // startup.
    stop();
    start();
    // The grid is looked up again through frmMain after the restart, so the checks read the grid
    // the new start built.
    out = frmMain->dbgOutcomings;
    QVERIFY(!out->isColumnVisible(category));
    QCOMPARE(out->columnWidth(0), 150);
}

QTEST_MAIN(TestMainGrids)
#include "tst_maingrids.moc"
