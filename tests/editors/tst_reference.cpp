// The reference books: selected templates into records dated at the work
// date, all of them with the recalculation or none; templates naming a
// removed account, category or subcategory skipped and named; removal,
// closing, the grid's order and filter, a read-only book, and the window's
// placement and grid layout kept.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "editors/frmIncomingsReferenceUnit.h"
#include "editors/frmOutcomingsReferenceUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "TestSupport.h"

#include <functional>
#include <memory>
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLockFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeView>
#include <QtTest>

namespace {

// Templates of both books (ids 1-7, alike in both tables). Accounts: 1
// "Наличные" (start 0), 2 "Карта" (start 1000, in dollars). Categories 50
// "Альфа" (subcategory 100 "Один") and 51 "Бета" (subcategory 101 "Два").
// Templates 5, 6 and 7 name a removed account, category and subcategory.
const char *const kTemplates = "(1, 2, 51, 101, 1000000), (2, 2, 50, 100, 2500000), (3, 1, 50, 100, 0), "
                               "(4, 1, 51, 101, -305000), (5, 9, 50, 100, 100000), (6, 1, 77, 100, 200000), "
                               "(7, 1, 50, 999, 300000)";

// Records table of a kind: OUTCOMINGS for expenses, INCOMINGS for incomes; "%1_REFERENCE" applied
// to it names the kind's templates table.
QString recordTable(bool expense)
{
    return expense ? QStringLiteral("OUTCOMINGS") : QStringLiteral("INCOMINGS");
}
// The other kind's table, checked to stay untouched.
QString otherTable(bool expense)
{
    return recordTable(!expense);
}

} // namespace

// Tests the income and expense reference windows against a fresh book per test, driving each modal
// showing through the scripted prompter.
class TestReference : public QObject
{
    Q_OBJECT
private slots:
    // Resources come from the source tree, set once for all tests.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void window_data();
    void window();
    void templatesBecomeRecords_data();
    void templatesBecomeRecords();
    void refusedWriteCreatesNothing_data();
    void refusedWriteCreatesNothing();
    void doubleClickTurnsTheClickedRow_data();
    void doubleClickTurnsTheClickedRow();
    void filteredRowsOnly();
    void removeWithoutQuestion_data();
    void removeWithoutQuestion();
    void closeCreatesNothing_data();
    void closeCreatesNothing();
    void readOnlyBookOffersNoWrites();
    void commandsOpenTheWindow_data();
    void commandsOpenTheWindow();
    void placementAndLayoutKept();

private:
    // The static_cast gives both operands of the conditional a common base type.
    ReferenceWindow *window(bool expense) const
    {
        return expense ? static_cast<ReferenceWindow *>(frmOutcomingsReference) : frmIncomingsReference;
    }
    // The templates dataset of a kind; the tests check it is open only while its window shows.
    DataSet *templates(bool expense) const
    {
        return expense ? dmDataManager->tbOutcomingsReference : dmDataManager->tbIncomingsReference;
    }
    // Shows the window; inside the showing, selects the templates with these
    // ids (none given: the selection as it comes) and runs act.
    int show(bool expense, const QList<qint64> &ids, const std::function<void(ReferenceWindow *)> &act);
    static void select(ReferenceWindow *w, const QList<qint64> &ids);
    QList<qint64> gridIds(ReferenceWindow *w) const;
    // Every record and every balance, to prove a command changed nothing.
    QList<QVariantList> snapshot();
    QList<QVariantList> records(const QString &table);
    // An account's current balance in ten-thousandths.
    qint64 balance(qint64 account)
    {
        return dmDataManager->Connection
            ->scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = ?"), {account})
            .toLongLong();
    }
    QList<qint64> templateIds(bool expense);

    // Path of the book made afresh for each test.
    QString file;
    // Recreated in init, so handlers and recorded messages start empty in every test.
    std::unique_ptr<ScriptedPrompter> prompter;
};

void TestReference::init()
{
    // Each test gets its own temporary file, so one test's writes never reach another.
    file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // The block ends the lifetime of the maker and the direct connection before the data
        // manager opens the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(file));
        c.open();
        // Account 2 starts at 10000000 units, 1000.00, in currency 2; the start and current
        // balances are equal because no records exist yet.
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, comments, start_balance, cur_balance, currencyid) "
                                 "VALUES (2, 'Карта', '', 10000000, 10000000, 2)"));
        // Both kinds get the same categories, subcategories and templates, so every row can run
        // for incomes and expenses with the same numbers.
        for (const char *kind : {"INCOMING", "OUTCOMING"}) {
            c.execute(QStringLiteral("INSERT INTO %1_CATEGORIES (id, title) VALUES (50, 'Альфа'), (51, 'Бета')")
                          .arg(QLatin1String(kind)));
            c.execute(QStringLiteral("INSERT INTO %1_SUBCATEGORIES (id, title, parentid) VALUES (100, 'Один', 50), "
                                     "(101, 'Два', 51)")
                          .arg(QLatin1String(kind)));
            c.execute(QStringLiteral("INSERT INTO %1S_REFERENCE (id, accountId, categoryId, subcategoryId, cvalue) "
                                     "VALUES %2")
                          .arg(QLatin1String(kind), QLatin1String(kTemplates)));
        }
    }
    // The data manager finds the book through this setting.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    prompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    dmDataManager->SetPeriod(QDate(), QDate());
    // A fixed work date; records made from templates carry it, checked as "2024-03-01".
    WorkDate = QDate(2024, 3, 1);
    frmIncomingsReference = new TfrmIncomingsReference();
    frmOutcomingsReference = new TfrmOutcomingsReference();
}

void TestReference::cleanup()
{
    // Torn down in the reverse order of creation.
    delete frmOutcomingsReference;
    frmOutcomingsReference = nullptr;
    delete frmIncomingsReference;
    frmIncomingsReference = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    prompter.reset();
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    // Removes the window placement and grid layout saved by placementAndLayoutKept, so later tests
    // start from defaults.
    for (const char *key :
         {"frmIncomingsReference", "frmOutcomingsReference", "dbgIncomingsReference", "dbgOutcomingsReference"})
        Settings().deleteValue(QLatin1String(key));
    // WorkDate goes back to today.
    WorkDate = QDate::currentDate();
}

int TestReference::show(bool expense, const QList<qint64> &ids, const std::function<void(ReferenceWindow *)> &act)
{
    // Keyed by the window's object name; the lambda holds copies of ids and act because it is
    // stored and only runs inside Execute, whose return value is the window's result.
    prompter->modalHandlers[window(expense)->objectName()] = [this, ids, act](QObject *o) {
        auto *w = qobject_cast<ReferenceWindow *>(o);
        // Empty ids keep the selection the window comes with.
        if (!ids.isEmpty())
            select(w, ids);
        act(w);
        return w->result();
    };
    return window(expense)->Execute();
}

void TestReference::select(ReferenceWindow *w, const QList<qint64> &ids)
{
    DataSet *view = w->Grid->dataSet();
    QItemSelectionModel *sm = w->Grid->view()->selectionModel();
    sm->clearSelection();
    for (qint64 id : ids) {
        // Maps the dataset row to an index in the grid's model, whose order follows the grid's
        // sort; an invalid index means the id is not shown, and the failure names that id.
        const QModelIndex index = w->Grid->model()->indexOfSourceRow(view->rowOfId(id));
        QVERIFY2(index.isValid(), qPrintable(QString::number(id)));
        // Rows selects the whole row, not one cell.
        sm->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

QList<qint64> TestReference::gridIds(ReferenceWindow *w) const
{
    QList<qint64> ids;
    // Walks the display order and maps each row back to the dataset, so the list follows the sort
    // and the filter.
    for (int i = 0; i < w->Grid->rowCount(); ++i)
        ids << w->Grid->dataSet()->value(w->Grid->sourceRow(i), QStringLiteral("id")).toLongLong();
    return ids;
}

QList<QVariantList> TestReference::records(const QString &table)
{
    QList<QVariantList> result;
    // Ordered by id, which is the order the records were written.
    QSqlQuery q = dmDataManager->Connection->query(
        QStringLiteral("SELECT cdate, accountid, categoryid, subcategoryid, cvalue, comments FROM %1 ORDER BY id")
            .arg(table));
    while (q.next())
        result << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)};
    return result;
}

QList<QVariantList> TestReference::snapshot()
{
    QList<QVariantList> s = records(QStringLiteral("INCOMINGS"));
    // The "--" row keeps a record that moved between incomes and expenses from comparing equal.
    s << QVariantList{QStringLiteral("--")} << records(QStringLiteral("OUTCOMINGS"));
    // Balances are added so that a change to any account shows.
    QSqlQuery q = dmDataManager->Connection->query(QStringLiteral("SELECT id, cur_balance FROM ACCOUNTS ORDER BY id"));
    while (q.next())
        s << QVariantList{q.value(0), q.value(1)};
    return s;
}

QList<qint64> TestReference::templateIds(bool expense)
{
    QList<qint64> ids;
    QSqlQuery q =
        dmDataManager->Connection->query(QStringLiteral("SELECT id FROM %1S_REFERENCE ORDER BY id")
                                             .arg(expense ? QLatin1String("OUTCOMING") : QLatin1String("INCOMING")));
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// --- the window ---------------------------------------------------------------

void TestReference::window_data()
{
    QTest::addColumn<bool>("expense");
    QTest::newRow("incomes") << false;
    QTest::newRow("expenses") << true;
}

void TestReference::window()
{
    QFETCH(bool, expense);
    ReferenceWindow *w = window(expense);
    const QString kind = expense ? QStringLiteral("Outcomings") : QStringLiteral("Incomings");
    QCOMPARE(w->objectName(), QStringLiteral("frm%1Reference").arg(kind));
    QCOMPARE(w->windowTitle(), expense ? QStringLiteral("Справочник расходов") : QStringLiteral("Справочник доходов"));
    DBGrid *grid = w->findChild<DBGrid *>(QStringLiteral("dbg%1Reference").arg(kind));
    QVERIFY(grid);
    QVERIFY(grid->isMultiSelect());
    QStringList captions;
    for (DBGridColumn *c : grid->columns())
        captions << c->caption();
    QCOMPARE(captions, (QStringList{"Категория", "Подкатегория", "Счет", "Сумма", "Валюта"}));
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("IPCButton2"))->text(),
             expense ? QStringLiteral("В расходы") : QStringLiteral("В доходы"));
    QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("btnDelete"))->text(), QStringLiteral("Удалить"));
    auto *close = w->findChild<QPushButton *>(QStringLiteral("btnClose"));
    QCOMPARE(close->text(), QStringLiteral("Закрыть"));
    QVERIFY(close->isDefault());

    // While shown: sorted by category (the template without one first), the
    // looked-up columns empty where the row they name is gone, amounts as money.
    QVERIFY(!templates(expense)->isOpen());
    show(expense, {}, [&](ReferenceWindow *) {
        QVERIFY(templates(expense)->isOpen());
        // Sorted by category title: 6 names the removed category 77, so its empty cell comes
        // first, then Альфа (2, 3, 5, 7), then Бета (1, 4).
        QCOMPARE(gridIds(w), (QList<qint64>{6, 2, 3, 5, 7, 1, 4}));
        // Template 5 names account 9, which does not exist: its account column is empty, while its
        // category still shows.
        const int row = grid->displayRow(templates(expense)->rowOfId(5));
        QCOMPARE(grid->cellText(row, 0), QStringLiteral("Альфа"));
        QCOMPARE(grid->cellText(row, 2), QString());
        // Template 7 names subcategory 999, so that column is empty.
        QCOMPARE(grid->cellText(grid->displayRow(templates(expense)->rowOfId(7)), 1), QString());
        // 2500000 units is 250.00, and the currency comes from account 2.
        QCOMPARE(grid->cellText(grid->displayRow(templates(expense)->rowOfId(2)), 3), QStringLiteral("250,00"));
        QCOMPARE(grid->cellText(grid->displayRow(templates(expense)->rowOfId(2)), 4), QStringLiteral("долл."));
        // -305000 units shows as -30.50.
        QCOMPARE(grid->cellText(grid->displayRow(templates(expense)->rowOfId(4)), 3), QStringLiteral("-30,50"));
    });
    // The dataset is closed again after the window.
    QVERIFY(!templates(expense)->isOpen());
}

// --- templates into records ------------------------------------------------------

void TestReference::templatesBecomeRecords_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<QList<qint64>>("selected");
    QTest::addColumn<QList<qint64>>("created"); // templates that became records, in order
    QTest::addColumn<QStringList>("named");     // what the message names; empty: no message
    QTest::addColumn<bool>("closed");
    for (bool expense : {false, true}) {
        const char *k = expense ? "expenses" : "incomes";
        // Selected 1 and 2, created 2 then 1: records follow the grid's order, where 2 (Альфа)
        // comes before 1 (Бета).
        QTest::addRow("%s: two on one account", k)
            << expense << QList<qint64>{1, 2} << QList<qint64>{2, 1} << QStringList() << true;
        QTest::addRow("%s: zero and negative amounts", k)
            << expense << QList<qint64>{3, 4} << QList<qint64>{3, 4} << QStringList() << true;
        QTest::addRow("%s: one of many", k) << expense << QList<qint64>{4} << QList<qint64>{4} << QStringList() << true;
        // Only 1 is usable; one message reports the record created and names the reason each other
        // template was skipped.
        QTest::addRow("%s: removed account, category and subcategory skipped", k)
            << expense << QList<qint64>{1, 5, 6, 7} << QList<qint64>{1}
            << QStringList{"Создано", "[счет удален]", "[категория удалена]", "[подкатегория удалена]"} << true;
        // No record is made: the message says none were created, and the window stays open.
        QTest::addRow("%s: nothing but stale templates", k)
            << expense << QList<qint64>{5} << QList<qint64>{} << QStringList{"не созданы", "[счет удален]"} << false;
    }
}

void TestReference::templatesBecomeRecords()
{
    QFETCH(bool, expense);
    QFETCH(QList<qint64>, selected);
    QFETCH(QList<qint64>, created);
    QFETCH(QStringList, named);
    QFETCH(bool, closed);

    // What each template is: account, category, subcategory, amount.
    QHash<qint64, QVariantList> byId;
    {
        // What each template holds, read before the run.
        QSqlQuery q = dmDataManager->Connection->query(
            QStringLiteral("SELECT id, accountId, categoryId, subcategoryId, cvalue FROM %1_REFERENCE")
                .arg(recordTable(expense)));
        while (q.next())
            byId.insert(q.value(0).toLongLong(), {q.value(1), q.value(2), q.value(3), q.value(4)});
    }
    const QList<QVariantList> other = records(otherTable(expense));
    const QList<qint64> templatesBefore = templateIds(expense);
    const qint64 cash = balance(1);
    const qint64 card = balance(2);

    // The button turns the selection into records.
    const int result = show(expense, selected, [](ReferenceWindow *w) { w->IPCButton2->click(); });

    QList<QVariantList> expected;
    qint64 cashMove = 0, cardMove = 0;
    // Sums the amounts per account: for incomes {1,2}, account 2 moves by 1000000+2500000 =
    // 3500000, to 13500000; for expenses, to 6500000.
    for (qint64 id : created) {
        const QVariantList &t = byId.value(id);
        // Expected record: the work date, then the template's account, category, subcategory and
        // amount.
        expected << QVariantList{QStringLiteral("2024-03-01"), t[0], t[1], t[2], t[3], QVariant()};
        (t[0].toLongLong() == 1 ? cashMove : cardMove) += t[3].toLongLong();
    }
    QList<QVariantList> stored = records(recordTable(expense));
    // Comments stay empty: Null or "" alike.
    for (QVariantList &row : stored)
        if (row[5].toString().isEmpty())
            row[5] = QVariant();
    QCOMPARE(stored.size(), expected.size());
    // Only the first five fields are compared, as strings, because what is read back and what is
    // expected can hold different variant types.
    for (int i = 0; i < stored.size(); ++i)
        for (int f = 0; f < 5; ++f)
            QCOMPARE(stored[i][f].toString(), expected[i][f].toString());
    QCOMPARE(records(otherTable(expense)), other);
    // Incomes raise the balance, expenses lower it.
    const int sign = expense ? -1 : 1;
    QCOMPARE(balance(1), cash + sign * cashMove);
    QCOMPARE(balance(2), card + sign * cardMove);
    VERIFY_BALANCE_RULE(*dmDataManager->Connection, "after the run");
    // The accounts grid shows the new balance; templates are never used up.
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    // The accounts table in memory shows the new balance too.
    QCOMPARE(dmDataManager->AccountsTable->asMoney(QStringLiteral("cur_balance")).units(), card + sign * cardMove);
    QCOMPARE(templateIds(expense), templatesBefore);
    QCOMPARE(result == QDialog::Accepted, closed);
    // The record grid's view lists the new records.
    DataSet *view = expense ? dmDataManager->tbOutcomings : dmDataManager->tbIncomings;
    // The records view lists exactly the created records.
    QCOMPARE(view->recordCount(), created.size());

    if (named.isEmpty()) {
        QVERIFY(prompter->asked.isEmpty());
    } else {
        QCOMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked[0].caption, QStringLiteral("Внимание!"));
        for (const QString &part : named)
            QVERIFY2(prompter->asked[0].text.contains(part), qPrintable(prompter->asked[0].text));
    }
}

void TestReference::refusedWriteCreatesNothing_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<QString>("refusal"); // a trigger's timing and event, or "" for an amount out of range
    for (bool expense : {false, true}) {
        const char *k = expense ? "expenses" : "incomes";
        const QString t = recordTable(expense);
        // The first insert passes and the second is refused, so the rollback must undo a record
        // already written.
        QTest::addRow("%s: second record refused", k)
            << expense << QStringLiteral("BEFORE INSERT ON %1 WHEN (SELECT COUNT(*) FROM %1) >= 1").arg(t);
        // Every balance update is refused.
        QTest::addRow("%s: balance refused", k) << expense << QStringLiteral("BEFORE UPDATE ON ACCOUNTS");
        QTest::addRow("%s: balance out of range", k) << expense << QString();
    }
}

// All or none: the records written before the refusal go with it, the
// balances stay as they were, the failure is told and the window stays.
void TestReference::refusedWriteCreatesNothing()
{
    QFETCH(bool, expense);
    QFETCH(QString, refusal);
    DbConnection &c = *dmDataManager->Connection;
    if (refusal.isEmpty()) {
        // Beyond what a balance can hold, whichever way it moves.
        const qint64 huge = std::numeric_limits<qint64>::max() - 5;
        // With huge = max-5, incomes push account 2 past the largest value by adding 1000000, and
        // expenses push -huge past the smallest.
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET start_balance = ?, cur_balance = ? WHERE id = 2"),
                  {expense ? -huge : huge, expense ? -huge : huge});
    } else {
        // The trigger aborts the refused statement with RAISE.
        c.execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(refusal));
    }
    // Taken after the setup and before the run.
    const QList<QVariantList> before = snapshot();

    // Template 3 is on account 1 and templates 1 and 2 on account 2, so the run writes several
    // records across both accounts.
    const int result = show(expense, {3, 1, 2}, [](ReferenceWindow *w) { w->IPCButton2->click(); });

    QCOMPARE(snapshot(), before);
    QVERIFY(result != QDialog::Accepted);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked[0].caption, QStringLiteral("Ошибка"));
    QVERIFY2(prompter->asked[0].text.startsWith(expense ? QStringLiteral("Расходы не созданы.")
                                                        : QStringLiteral("Доходы не созданы.")),
             qPrintable(prompter->asked[0].text));
    c.execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
}

void TestReference::doubleClickTurnsTheClickedRow_data()
{
    window_data();
}

void TestReference::doubleClickTurnsTheClickedRow()
{
    QFETCH(bool, expense);
    const int result = show(expense, {}, [&](ReferenceWindow *w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTreeView *view = w->Grid->view();
        // Template 2's row is found through its dataset row.
        const QModelIndex index = w->Grid->model()->indexOfSourceRow(templates(expense)->rowOfId(2));
        const QPoint at = view->visualRect(index).center();
        // Clicks at the row's centre, then double-clicks there.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        w->hide();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    const QList<QVariantList> stored = records(recordTable(expense));
    QCOMPARE(stored.size(), 1);
    // 2500000 is template 2's amount, so the clicked row became the record.
    QCOMPARE(stored[0][4].toLongLong(), 2500000);
}

// Filtered rows hidden, "select all" takes only the rows shown.
void TestReference::filteredRowsOnly()
{
    const int result = show(false, {}, [&](ReferenceWindow *w) {
        QVERIFY(w->Grid->isFilterVisible());
        // The filter ignores case: "бЕТ" matches "Бета", leaving 1 and 4.
        w->Grid->setColumnFilter(0, QStringLiteral("бЕТ"));
        QCOMPARE(gridIds(w), (QList<qint64>{1, 4}));
        // selectAll takes only the rows shown.
        w->Grid->selectAll();
        w->IPCButton2->click();
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(records(QStringLiteral("INCOMINGS")).size(), 2);
    // Template 1 adds 1000000 to account 2; template 4 adds -305000 to account 1, which starts at
    // 0.
    QCOMPARE(balance(2), 10000000 + 1000000);
    QCOMPARE(balance(1), -305000);
}

// --- removing and closing -------------------------------------------------------

void TestReference::removeWithoutQuestion_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<bool>("byKey");
    for (bool expense : {false, true}) {
        const char *k = expense ? "expenses" : "incomes";
        QTest::addRow("%s: button", k) << expense << false;
        QTest::addRow("%s: Delete key in the grid", k) << expense << true;
    }
}

void TestReference::removeWithoutQuestion()
{
    QFETCH(bool, expense);
    QFETCH(bool, byKey);
    // A record made from a template earlier stays when the template goes.
    show(expense, {2}, [](ReferenceWindow *w) { w->IPCButton2->click(); });
    // A record made from template 2 before the removal.
    QCOMPARE(records(recordTable(expense)).size(), 1);
    const QList<QVariantList> before = snapshot();

    // Removes 1, 2 and 5, leaving four of the seven rows.
    show(expense, {1, 2, 5}, [&](ReferenceWindow *w) {
        if (byKey)
            QTest::keyClick(w->Grid->view(), Qt::Key_Delete);
        else
            w->btnDelete->click();
        // Gone from the grid at once; the window stays open.
        QCOMPARE(w->Grid->rowCount(), 4);
        // A result of 0 means neither accepted nor rejected yet.
        QCOMPARE(w->result(), 0);
    });
    QCOMPARE(templateIds(expense), (QList<qint64>{3, 4, 6, 7}));
    // The record made from template 2 and every balance stay.
    QCOMPARE(snapshot(), before);
    QVERIFY(prompter->asked.isEmpty());
}

void TestReference::closeCreatesNothing_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<bool>("byKey");
    for (bool expense : {false, true}) {
        const char *k = expense ? "expenses" : "incomes";
        QTest::addRow("%s: Закрыть", k) << expense << false;
        QTest::addRow("%s: Esc", k) << expense << true;
    }
}

void TestReference::closeCreatesNothing()
{
    QFETCH(bool, expense);
    QFETCH(bool, byKey);
    const QList<QVariantList> before = snapshot();
    const int result = show(expense, {1, 2}, [&](ReferenceWindow *w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (byKey)
            QTest::keyClick(w->Grid->view(), Qt::Key_Escape);
        else
            w->btnClose->click();
        // Either way closes the window.
        QVERIFY(!w->isVisible());
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(snapshot(), before);
    // All seven templates remain.
    QCOMPARE(templateIds(expense).size(), 7);
}

// Another copy of the program holds the book: the templates show, nothing
// can be written from here.
void TestReference::readOnlyBookOffersNoWrites()
{
    // A lock file beside the book, held here as another copy of the program would hold it.
    QLockFile other(file + QStringLiteral(".lock"));
    // The datasets close before locking, so reopening meets the lock.
    dmDataManager->CloseDataSets();
    QVERIFY(other.tryLock(0));
    // The book-in-use callback answers true; afterwards the data manager reports the book
    // read-only.
    dmDataManager->OnBookInUse = [](const QString &) { return true; };
    dmDataManager->OpenDataSets();
    QVERIFY(dmDataManager->IsReadOnly());
    // Browsing reads; adding from a reference book writes.
    TdmActionManager actions;
    // Hooked so that the actions' enabled state follows the data manager.
    actions.HookDataManager();
    QVERIFY(actions.actIncomingsReference->isEnabled());
    QVERIFY(actions.actOutcomingReference->isEnabled());
    QVERIFY(!actions.actAddIncomingFromReference->isEnabled());
    QVERIFY(!actions.actAddOutcomingFromReference->isEnabled());
    const QList<QVariantList> before = snapshot();
    show(false, {1, 2}, [&](ReferenceWindow *w) {
        QCOMPARE(w->Grid->rowCount(), 7);
        QVERIFY(!w->IPCButton2->isEnabled());
        QVERIFY(!w->btnDelete->isEnabled());
        // The double-click signal and the Delete key are sent even with the buttons disabled; the
        // snapshot shows they wrote nothing.
        emit w->Grid->doubleClicked();
        QTest::keyClick(w->Grid->view(), Qt::Key_Delete);
    });
    QCOMPARE(snapshot(), before);
    QCOMPARE(templateIds(false).size(), 7);
    QVERIFY(prompter->asked.isEmpty());
    // Closed before unlocking.
    dmDataManager->CloseDataSets();
    other.unlock();
}

// --- commands, placement and layout ----------------------------------------------

void TestReference::commandsOpenTheWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("window");
    QTest::newRow("Справочники / Доходы") << "actIncomingsReference"
                                          << "frmIncomingsReference";
    QTest::newRow("Доходы / Из справочника") << "actAddIncomingFromReference"
                                             << "frmIncomingsReference";
    QTest::newRow("Справочники / Расходы") << "actOutcomingReference"
                                           << "frmOutcomingsReference";
    QTest::newRow("Расходы / Из справочника") << "actAddOutcomingFromReference"
                                              << "frmOutcomingsReference";
}

void TestReference::commandsOpenTheWindow()
{
    QFETCH(QString, action);
    QFETCH(QString, window);
    // The global action manager is made and hooked for each row and deleted at its end.
    dmActionManager = new TdmActionManager();
    dmActionManager->HookDataManager();
    QAction *a = dmActionManager->alMain->action(action);
    QVERIFY(a->isEnabled());
    bool open = false;
    // Answers whichever dialog shows, notes whether its dataset is open, then cancels.
    prompter->anyModal = [&](QObject *o) {
        open = qobject_cast<ReferenceWindow *>(o)->Grid->dataSet()->isOpen();
        return int(Prompter::Cancel);
    };
    a->trigger();
    // Exactly one modal dialog was shown, and it was the expected window.
    QCOMPARE(prompter->modalShown, QStringList{window});
    QVERIFY(open);
    // After cancelling, both datasets are closed.
    QVERIFY(!dmDataManager->tbIncomingsReference->isOpen());
    QVERIFY(!dmDataManager->tbOutcomingsReference->isOpen());
    delete dmActionManager;
    dmActionManager = nullptr;
}

void TestReference::placementAndLayoutKept()
{
    // The first showing changes the size, a column width, and sorts by amount descending.
    show(false, {}, [](ReferenceWindow *w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(700, 420);
        w->Grid->setColumnWidth(2, 170);
        w->Grid->sortByColumn(3, Qt::DescendingOrder);
        w->hide();
    });
    // The window is recreated, so what shows next must come from saved settings.
    delete frmIncomingsReference;
    frmIncomingsReference = new TfrmIncomingsReference();
    show(false, {}, [&](ReferenceWindow *w) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(700, 420));
        QCOMPARE(w->Grid->columnWidth(2), 170);
        QCOMPARE(w->Grid->columnSortOrder(3), DBGridColumn::soDescending);
        // Sorted by descending amount, template 2's 250.00 is the largest of the seven, so it
        // comes first.
        QCOMPARE(gridIds(w).first(), qint64(2));
        w->hide();
    });
}

QTEST_MAIN(TestReference)
#include "tst_reference.moc"
