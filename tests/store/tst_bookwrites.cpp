// The store's writes: every balance move by its exact signed amount (seen
// through a trigger that logs each change of a balance), records and
// accounts written with their balances, all-or-nothing under a refused
// statement, names trimmed.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/BookWrites.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {
// Money is stored as integer units with four decimal places here, so 100'0000 units is the
// starting amount of 100 named below.
constexpr qint64 kStart2 = 100'0000;
// Account 2: start 100, incomes 1500 and 30, expense 200.
constexpr qint64 kCur2 = kStart2 + 1500'0000 + 30'0000 - 200'0000;
} // namespace

// Each test function runs on its own new database file built in init and dropped in cleanup, so
// rows changed by one data row never reach the next.
class TestBookWrites : public QObject
{
    Q_OBJECT
private slots:
    // Runs once for the whole run, before the first init creates a database, so database creation
    // reads its resources from the source tree.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void recordMovesItsAccount_data();
    void recordMovesItsAccount();
    void insertRecord_data();
    void insertRecord();
    void removeRecordMovesStoredAmount_data();
    void removeRecordMovesStoredAmount();
    void removeRecordsMovesEachAccountOnce_data();
    void removeRecordsMovesEachAccountOnce();
    void refusedStatementLeavesBookUnchanged_data();
    void refusedStatementLeavesBookUnchanged();
    void balanceOutOfRangeRefused();
    void accountWrites_data();
    void accountWrites();
    void accountWritesRefused_data();
    void accountWritesRefused();
    void removeCategoryTakesSubcategories();
    void cleanName_data();
    void cleanName();

private:
    // Valid only between init and cleanup, because FDb is null outside them.
    DbConnection &db() { return *FDb; }
    // Reads the first column of the first row as a 64-bit integer; used for counts and single
    // stored values.
    qint64 scalar(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params).toLongLong(); }
    qint64 balance(qint64 account)
    {
        return scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = ?"), {account});
    }
    QList<qint64> takeBalanceLog();
    QStringList snapshot();

    // The test owns the connection; cleanup destroys it.
    std::unique_ptr<DbConnection> FDb;
};

void TestBookWrites::init()
{
    // A new temporary directory for every run keeps the book of one data row out of the next.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // The maker lives in its own scope, so it is gone before the test's own connection opens
        // the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    FDb = std::make_unique<DbConnection>();
    FDb->setConnectionString(TestSupport::connectionString(file));
    FDb->open();
    DbConnection &c = db();
    // Removes any accounts the created database holds, so ids 1 and 2 are the only accounts and
    // the balance sums below are exact.
    c.execute(QStringLiteral("DELETE FROM ACCOUNTS"));
    // Account 1 starts at zero, so a later balance equals the sum of its moves. Account 2 carries
    // kStart2 and kCur2.
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                             "(1, 'Наличные', 0, 0, 1), (2, 'Карта', ?, ?, 2)"),
              {kStart2, kCur2});
    // Values are in units: 15000000 is the income of 1500 and 300000 is the income of 30. The
    // expense below, 2000000, is 200.
    c.execute(QStringLiteral("INSERT INTO INCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid) VALUES "
                             "(1, '2024-01-10', 2, 15000000, 1, 2), (2, '2024-01-12', 2, 300000, 1, 2)"));
    c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid) VALUES "
                             "(1, '2024-01-11', 2, 2000000, 1, 1)"));
    // The trigger appends one row of account and signed difference for each row whose cur_balance
    // is updated. Tests can therefore check both the amount and the number of balance statements.
    c.execute(QStringLiteral("CREATE TABLE balance_log (n INTEGER PRIMARY KEY, account INTEGER, delta INTEGER)"));
    c.execute(QStringLiteral(
        "CREATE TRIGGER log_balance AFTER UPDATE OF cur_balance ON ACCOUNTS BEGIN "
        "INSERT INTO balance_log (account, delta) VALUES (NEW.id, NEW.cur_balance - OLD.cur_balance); END"));
    // Checks the seeded book first, so a later failure of the same check points at the write under
    // test, not at the setup.
    VERIFY_BALANCE_RULE(c, QStringLiteral("before"));
}

void TestBookWrites::cleanup()
{
    // Destroying the connection here lets the next init open a fresh one on its own file.
    FDb.reset();
}

// Returns the log flattened as account, delta, account, delta in write order, for example {2,
// -15000000}. It then empties the table, so each check sees only the moves since the last call.
QList<qint64> TestBookWrites::takeBalanceLog()
{
    QList<qint64> log;
    QSqlQuery q = db().query(QStringLiteral("SELECT account, delta FROM balance_log ORDER BY n"));
    while (q.next())
        log << q.value(0).toLongLong() << q.value(1).toLongLong();
    // Ends the read on balance_log before the DELETE on the same table runs.
    q.finish();
    db().execute(QStringLiteral("DELETE FROM balance_log"));
    return log;
}

// Renders every income, expense and account row as one '|'-joined line, with "--" closing each
// table. Two snapshots are then equal only if no row of those tables changed.
QStringList TestBookWrites::snapshot()
{
    QStringList rows;
    for (const char *sql :
         {"SELECT id, accountid, cvalue FROM INCOMINGS ORDER BY id",
          "SELECT id, accountid, cvalue FROM OUTCOMINGS ORDER BY id",
          "SELECT id, title, start_balance, cur_balance, currencyid, comments FROM ACCOUNTS ORDER BY id"}) {
        QSqlQuery q = db().query(QLatin1String(sql));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            rows << cells.join(QLatin1Char('|'));
        }
        rows << QStringLiteral("--");
    }
    return rows;
}

// --- balance moves ------------------------------------------------------------

void TestBookWrites::recordMovesItsAccount_data()
{
    // For an income, entering raises the balance and leaving lowers it. For an expense the signs
    // are swapped, so every row moves by the same 12.3456 with a different sign.
    QTest::addColumn<bool>("expense");
    QTest::addColumn<bool>("enters");
    QTest::addColumn<qint64>("delta");
    QTest::newRow("income enters") << false << true << qint64(12'3456);
    QTest::newRow("income leaves") << false << false << qint64(-12'3456);
    QTest::newRow("expense enters") << true << true << qint64(-12'3456);
    QTest::newRow("expense leaves") << true << false << qint64(12'3456);
}

void TestBookWrites::recordMovesItsAccount()
{
    QFETCH(bool, expense);
    QFETCH(bool, enters);
    QFETCH(qint64, delta);
    const BookWrites::RecordBook &book = expense ? BookWrites::outcomings() : BookWrites::incomings();
    // 12'3456 units is 12.3456.
    const Money amount = Money::fromUnits(12'3456);
    if (enters)
        BookWrites::recordEnters(db(), book, 1, amount);
    else
        BookWrites::recordLeaves(db(), book, 1, amount);
    // Exactly one balance statement, on account 1. Because that account starts at 0, its stored
    // balance must equal delta itself.
    QCOMPARE(takeBalanceLog(), (QList<qint64>{1, delta}));
    QCOMPARE(balance(1), delta);
    // The books are told apart by their table names only.
    QCOMPARE(&BookWrites::book(expense ? QStringLiteral("outcomings") : QStringLiteral("INCOMINGS")), &book);
    // Any table other than the two record tables is refused with EDatabaseError.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, BookWrites::book(QStringLiteral("ACCOUNTS")));
}

void TestBookWrites::insertRecord_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<qint64>("units");
    QTest::newRow("income") << false << qint64(250'0000);
    QTest::newRow("expense") << true << qint64(250'0000);
    QTest::newRow("negative income") << false << qint64(-1);
    QTest::newRow("zero expense") << true << qint64(0);
}

void TestBookWrites::insertRecord()
{
    QFETCH(bool, expense);
    QFETCH(qint64, units);
    // Fields follow the column order the query below checks: date, account 2, amount, category 3,
    // subcategory 4.
    const BookWrites::RecordBook &book = expense ? BookWrites::outcomings() : BookWrites::incomings();
    // The insert and its balance move are committed together through one transaction.
    DbTransaction transaction(db());
    const qint64 id = BookWrites::insertRecord(db(), book, {QDate(2024, 4, 1), 2, Money::fromUnits(units), 3, 4});
    transaction.commit();

    QSqlQuery q = db().query(
        QStringLiteral("SELECT cdate, accountid, cvalue, categoryid, subcategoryid, comments FROM %1 WHERE id = ?")
            .arg(book.table),
        {id});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("2024-04-01"));
    QCOMPARE(q.value(1).toLongLong(), 2);
    QCOMPARE(q.value(2).toLongLong(), units);
    QCOMPARE(q.value(3).toLongLong(), 3);
    QCOMPARE(q.value(4).toLongLong(), 4);
    // No comment was passed, so the column must stay NULL rather than hold an empty string.
    QVERIFY(q.value(5).isNull());
    q.finish();
    // No statement for a zero amount.
    const QList<qint64> log = units ? QList<qint64>{2, expense ? -units : units} : QList<qint64>{};
    QCOMPARE(takeBalanceLog(), log);
    VERIFY_BALANCE_RULE(db(), QString());
}

void TestBookWrites::removeRecordMovesStoredAmount_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QList<qint64>>("log");
    // Removing income 1 takes its stored 1500 back off account 2. Removing expense 1 returns its
    // 200. A missing id moves nothing.
    QTest::newRow("income of 1500") << false << qint64(1) << QList<qint64>{2, -1500'0000};
    QTest::newRow("expense of 200") << true << qint64(1) << QList<qint64>{2, 200'0000};
    QTest::newRow("no such income") << false << qint64(99) << QList<qint64>{};
}

void TestBookWrites::removeRecordMovesStoredAmount()
{
    QFETCH(bool, expense);
    QFETCH(qint64, id);
    QFETCH(QList<qint64>, log);
    const BookWrites::RecordBook &book = expense ? BookWrites::outcomings() : BookWrites::incomings();
    DbTransaction transaction(db());
    // removeRecord reports whether a row was deleted; a non-empty expected log stands for that
    // here.
    QCOMPARE(BookWrites::removeRecord(db(), book, id), !log.isEmpty());
    transaction.commit();
    QCOMPARE(takeBalanceLog(), log);
    // In every case no row with that id remains.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(book.table), {id}), 0);
    VERIFY_BALANCE_RULE(db(), QString());
}

void TestBookWrites::removeRecordsMovesEachAccountOnce_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<qint64>>("log");
    // Incomes 1 and 2 of account 2 must produce a single move of -(1500 + 30) = -1530'0000, not
    // two statements.
    QTest::newRow("two incomes of one account") << false << QList<qint64>{1, 2} << 2 << QList<qint64>{2, -1530'0000};
    // Id 77 does not exist, so only income 2 goes: one record and -30'0000.
    QTest::newRow("with an id already gone") << false << QList<qint64>{2, 77} << 1 << QList<qint64>{2, -30'0000};
    QTest::newRow("an expense") << true << QList<qint64>{1} << 1 << QList<qint64>{2, 200'0000};
    // Neither id exists, so account 2 is not touched and the count is 0.
    QTest::newRow("nothing left to remove") << true << QList<qint64>{5, 6} << 0 << QList<qint64>{};
}

void TestBookWrites::removeRecordsMovesEachAccountOnce()
{
    QFETCH(bool, expense);
    QFETCH(QList<qint64>, ids);
    QFETCH(int, removed);
    QFETCH(QList<qint64>, log);
    // A second account's record among them moves that account on its own.
    db().execute(QStringLiteral("INSERT INTO %1 (id, cdate, accountid, cvalue, categoryid, subcategoryid) "
                                "VALUES (50, '2024-02-01', 1, 70000, 1, 1)")
                     .arg(expense ? QStringLiteral("OUTCOMINGS") : QStringLiteral("INCOMINGS")));
    BookWrites::recordEnters(db(), expense ? BookWrites::outcomings() : BookWrites::incomings(), 1, Money::fromInt(7));
    takeBalanceLog();
    ids << 50;
    // Removing record 50 moves account 1 back by 7: -7'0000 for an income, +7'0000 for an expense.
    // The test expects that move before account 2's.
    log = QList<qint64>{1, expense ? 7'0000 : -7'0000} + log;

    DbTransaction transaction(db());
    // The count includes record 50, hence removed + 1.
    QCOMPARE(BookWrites::removeRecords(db(), expense ? BookWrites::outcomings() : BookWrites::incomings(), ids),
             removed + 1);
    transaction.commit();
    QCOMPARE(takeBalanceLog(), log);
    VERIFY_BALANCE_RULE(db(), QString());
}

void TestBookWrites::refusedStatementLeavesBookUnchanged_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("several");
    // The first two rows refuse either the row deletion or the balance update of a single removal.
    QTest::newRow("one removal, deletion refused") << "BEFORE DELETE ON INCOMINGS" << false;
    QTest::newRow("one removal, balance refused") << "BEFORE UPDATE ON ACCOUNTS" << false;
    // WHEN OLD.id = 2 lets record 1 go and refuses record 2, so a partly deleted book would remain
    // if the failure were not rolled back.
    QTest::newRow("several, second deletion refused") << "BEFORE DELETE ON INCOMINGS WHEN OLD.id = 2" << true;
    // Every row is deleted before the balances move.
    QTest::newRow("several, balance refused after the deletions") << "BEFORE UPDATE ON ACCOUNTS" << true;
}

void TestBookWrites::refusedStatementLeavesBookUnchanged()
{
    QFETCH(QString, trigger);
    QFETCH(bool, several);
    // RAISE(ABORT, 'refused') makes the statement fail with that text, which must come through in
    // the EDatabaseError message.
    db().execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger));
    const QStringList before = snapshot();
    try {
        // The transaction is left uncommitted when the exception leaves this block. The checks
        // below expect no open transaction and an unchanged book.
        DbTransaction transaction(db());
        if (several)
            BookWrites::removeRecords(db(), BookWrites::incomings(), {1, 2});
        else
            BookWrites::removeRecord(db(), BookWrites::incomings(), 1);
        transaction.commit();
        // Reached only if nothing threw.
        QFAIL("the refusal did not come through");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("refused")), qPrintable(e.message()));
    }
    QVERIFY(!db().inTransaction());
    QCOMPARE(snapshot(), before);
    // An empty log means no balance update survived, since log rows written inside the failed
    // transaction go with it.
    QCOMPARE(takeBalanceLog(), QList<qint64>{});
    VERIFY_BALANCE_RULE(db(), QString());
}

void TestBookWrites::balanceOutOfRangeRefused()
{
    // Puts account 1 five units below Money::max, so a move of 6 crosses the limit and a move of 5
    // just reaches it.
    db().execute(QStringLiteral("UPDATE ACCOUNTS SET start_balance = ?, cur_balance = ? WHERE id = 1"),
                 {Money::max().units() - 5, Money::max().units() - 5});
    takeBalanceLog();
    // Both an entering income and a leaving expense add 6. Both must throw EMoneyError before any
    // balance statement, so the log stays empty.
    QVERIFY_THROWS_EXCEPTION(EMoneyError,
                             BookWrites::recordEnters(db(), BookWrites::incomings(), 1, Money::fromUnits(6)));
    QVERIFY_THROWS_EXCEPTION(EMoneyError,
                             BookWrites::recordLeaves(db(), BookWrites::outcomings(), 1, Money::fromUnits(6)));
    QCOMPARE(takeBalanceLog(), QList<qint64>{});
    // Exactly 5 reaches Money::max and is accepted: the upper limit is inclusive.
    BookWrites::recordEnters(db(), BookWrites::incomings(), 1, Money::fromUnits(5));
    QCOMPARE(balance(1), Money::max().units());
    // The stored value must stay an SQLite integer, not a real, so amounts near the limit keep
    // every unit.
    QCOMPARE(db().scalar(QStringLiteral("SELECT typeof(cur_balance) FROM ACCOUNTS WHERE id = 1")).toString(),
             QStringLiteral("integer"));
}

// --- accounts ---------------------------------------------------------------------

void TestBookWrites::accountWrites_data()
{
    QTest::addColumn<qint64>("id"); // 0: a new account
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("current"); // stored afterwards

    // A new account's current balance equals its start, as it has no records yet.
    QTest::newRow("new") << qint64(0) << "Сейф" << qint64(1500'0000) << qint64(1500'0000);
    // The padded title is stored trimmed. A negative start of -5 units is accepted.
    QTest::newRow("new, padded title") << qint64(0) << "  Сейф\t" << qint64(-5) << qint64(-5);
    // Raising account 2's start from 100 to 150 shifts its current balance by the same 50: 1430 +
    // 50 = 1480.
    QTest::newRow("start raised") << qint64(2) << "Карта" << qint64(150'0000) << kCur2 + 50'0000;
    // Lowering the start from 100 to -100 shifts the current balance down by 200: 1430 - 200 =
    // 1230.
    QTest::newRow("start lowered below zero") << qint64(2) << "Карта" << qint64(-100'0000) << kCur2 - 200'0000;
    // Only the title changes, so both balances stay as seeded.
    QTest::newRow("start unchanged") << qint64(2) << "Карта банка" << kStart2 << kCur2;
}

void TestBookWrites::accountWrites()
{
    QFETCH(qint64, id);
    QFETCH(QString, title);
    QFETCH(qint64, start);
    QFETCH(qint64, current);
    const BookWrites::AccountValues values{title, 3, Money::fromUnits(start), QStringLiteral("примечание")};
    DbTransaction transaction(db());
    if (id)
        BookWrites::updateAccount(db(), id, values);
    else
        id = BookWrites::insertAccount(db(), values);
    transaction.commit();

    QSqlQuery q = db().query(
        QStringLiteral("SELECT title, currencyid, start_balance, cur_balance, comments FROM ACCOUNTS WHERE id = ?"),
        {id});
    QVERIFY(q.next());
    // Titles are compared trimmed, covering the padded row.
    QCOMPARE(q.value(0).toString(), title.trimmed());
    QCOMPARE(q.value(1).toLongLong(), 3);
    QCOMPARE(q.value(2).toLongLong(), start);
    QCOMPARE(q.value(3).toLongLong(), current);
    QCOMPARE(q.value(4).toString(), QStringLiteral("примечание"));
    q.finish();
    const std::optional<BookWrites::AccountValues> read = BookWrites::readAccount(db(), id);
    QVERIFY(read);
    QCOMPARE(read->title, title.trimmed());
    QCOMPARE(read->currency, 3);
    QCOMPARE(read->startBalance, Money::fromUnits(start));
    QCOMPARE(read->comments, QStringLiteral("примечание"));
    // An id with no account yields an empty optional rather than an error.
    QVERIFY(!BookWrites::readAccount(db(), 4242));
    VERIFY_BALANCE_RULE(db(), QString());
}

void TestBookWrites::accountWritesRefused_data()
{
    QTest::addColumn<qint64>("id"); // 0: a new account
    QTest::addColumn<QString>("title");
    QTest::addColumn<qint64>("start");
    // A title that is blank after trimming is refused as well as an empty one.
    QTest::newRow("new, blank title") << qint64(0) << " \t " << qint64(0);
    QTest::newRow("change, empty title") << qint64(2) << "" << qint64(0);
    QTest::newRow("change of an account gone") << qint64(42) << "Карта" << qint64(0);
    // With a start of Money::max, the current balance would be max + 1330'0000 units, past the
    // money range.
    QTest::newRow("balance would leave the money range") << qint64(2) << "Карта" << Money::max().units();
}

void TestBookWrites::accountWritesRefused()
{
    QFETCH(qint64, id);
    QFETCH(QString, title);
    QFETCH(qint64, start);
    const QStringList before = snapshot();
    const BookWrites::AccountValues values{title, 1, Money::fromUnits(start), QString()};
    try {
        DbTransaction transaction(db());
        if (id)
            BookWrites::updateAccount(db(), id, values);
        else
            BookWrites::insertAccount(db(), values);
        transaction.commit();
        QFAIL("the write was not refused");
    } catch (const EAppError &e) {
        QVERIFY(!e.message().isEmpty());
    }
    // The refused write must leave every income, expense and account row exactly as before.
    QCOMPARE(snapshot(), before);
}

// --- categories and names ---------------------------------------------------------

void TestBookWrites::removeCategoryTakesSubcategories()
{
    // Picks the parent of any existing expense subcategory. The created database must hold at
    // least one, as the check below asserts.
    const qint64 parent = scalar(QStringLiteral("SELECT parentid FROM OUTCOMING_SUBCATEGORIES LIMIT 1"));
    const qint64 others =
        scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMING_SUBCATEGORIES WHERE parentid <> ?"), {parent});
    QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMING_SUBCATEGORIES WHERE parentid = ?"), {parent}) > 0);
    {
        DbTransaction transaction(db());
        BookWrites::removeCategory(db(), QStringLiteral("OUTCOMING_CATEGORIES"),
                                   QStringLiteral("OUTCOMING_SUBCATEGORIES"), parent);
        transaction.commit();
    }
    // The category row, all its subcategories, and no other subcategory must be gone.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMING_CATEGORIES WHERE id = ?"), {parent}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMING_SUBCATEGORIES WHERE parentid = ?"), {parent}), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMING_SUBCATEGORIES")), others);
    // Only the category tables.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, BookWrites::removeCategory(db(), QStringLiteral("ACCOUNTS"),
                                                                        QStringLiteral("OUTCOMING_SUBCATEGORIES"), 1));
}

void TestBookWrites::cleanName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("clean");
    // Whitespace-only input becomes empty, including a line break and the no-break space U+00A0.
    // Inner runs of spaces are kept as typed.
    QTest::newRow("spaces") << "   "
                            << "";
    QTest::newRow("tabs") << "\t\t"
                          << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("line break and no-break space") << "\n\u00a0"
                                                   << "";
    QTest::newRow("leading and trailing spaces") << "  Еда  "
                                                 << "Еда";
    QTest::newRow("inner spaces kept") << "\tДом  и сад "
                                       << "Дом  и сад";
}

void TestBookWrites::cleanName()
{
    QFETCH(QString, typed);
    QFETCH(QString, clean);
    QCOMPARE(BookWrites::cleanName(typed), clean);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestBookWrites)
#include "tst_bookwrites.moc"
