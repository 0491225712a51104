// The per-account running totals of the records and the period statistics
// made from them: they follow every write and rollback, step aside when they
// cannot be trusted, and never differ from the records.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/AccountTotals.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QtTest>

namespace {
using TestSupport::openBook;
QString cs(const QString &file)
{
    return TestSupport::connectionString(file);
}

// One value is 6e18, below the int64 maximum of about 9.22e18; two make 1.2e19, which is above it.
const qint64 kBig = 6'000'000'000'000'000'000LL; // two of them leave 64 bits

// A book from the creation list with three accounts: "Наличные" (1),
// "Карта" (2) and "Старый счёт" (3), whose currency row is gone; records
// spread over ten years (2016-01-04 to 2025-12-29), some with a time of day.
QString makeBook()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    TestSupport::createBook(file);
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    DbTransaction t(c);
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                             "(2, 'Карта', 50000, 0, 2), (3, 'Старый счёт', 0, 0, 99)"));
    // Makes 522 weekly records: i = 0 falls on 2016-01-04 and i = 521 on 3647 days later,
    // 2025-12-29. Odd i go to INCOMINGS and even i to OUTCOMINGS, accounts cycle 1, 2, 3, and
    // every third record carries 18:30:00.
    for (int i = 0; i < 522; ++i) {
        const QDate day = QDate(2016, 1, 4).addDays(7 * i);
        const QString date = day.toString(Qt::ISODate) + (i % 3 == 0 ? QStringLiteral(" 18:30:00") : QString());
        const char *table = i % 2 ? "INCOMINGS" : "OUTCOMINGS";
        // Values vary from 10000 upwards. i = 1 gives 10000 * (1 + 37) + 1 = 380001 on account 2;
        // i = 0 gives 10000 on account 1.
        c.execute(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES (?, ?, ?, 1, -1)")
                      .arg(QLatin1String(table)),
                  {date, 1 + i % 3, 10000 * (1 + (i * 37) % 101) + i});
    }
    // All the inserts go in one transaction. Without this commit, destroying t would discard them,
    // as the rollback tests below rely on.
    t.commit();
    return file;
}

// The totals as a fresh scan of the records gives them.
AccountTotals::Totals scanned(DbConnection &c, const QString &table)
{
    // Keyed by accountid. GROUP BY yields only accounts that have records, so an account without
    // records is absent rather than 0.
    AccountTotals::Totals sums;
    const DbConnection::Rows rows =
        c.fetchAll(QStringLiteral("SELECT accountid, SUM(cvalue) FROM %1 GROUP BY accountid").arg(table));
    for (const auto &row : rows.rows)
        sums.insert(row[0].toLongLong(), row[1].toLongLong());
    return sums;
}

// Readable in a failure message.
QString describe(const AccountTotals::Totals &t)
{
    QStringList parts;
    // Zero entries are dropped and the parts are sorted as text, so two maps with the same
    // non-zero sums describe identically whatever their order.
    for (auto it = t.cbegin(); it != t.cend(); ++it)
        if (it.value() != 0)
            parts << QStringLiteral("%1:%2").arg(it.key()).arg(qint64(it.value()));
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

// Zero sums do not matter: an account whose records were all removed may keep a 0.
bool sameSums(const AccountTotals::Totals &a, const AccountTotals::Totals &b)
{
    return describe(a) == describe(b);
}

// Empty when both tables' totals are handed out and agree with their records;
// otherwise what differs.
QString totalsAgainstRecords(AccountTotals &totals, DbConnection &c)
{
    // Stops at the first table that differs. totals() giving nothing means the totals are
    // withheld, which counts as a failure here.
    for (const char *table : {"INCOMINGS", "OUTCOMINGS"}) {
        const auto held = totals.totals(QLatin1String(table));
        if (!held)
            return QStringLiteral("%1: no totals").arg(QLatin1String(table));
        const AccountTotals::Totals records = scanned(c, QLatin1String(table));
        if (!sameSums(*held, records))
            return QStringLiteral("%1: %2 / %3").arg(QLatin1String(table), describe(*held), describe(records));
    }
    return QString();
}

// The sum of cvalue of one account's records in [from, end), added up one by
// one beyond 64 bits.
__int128 directSum(DbConnection &c, const QString &table, qint64 account, const QString &from, const QString &end)
{
    // An empty from or end leaves that bound off. Dates compare as text, and the end bound is
    // exclusive.
    QString sql = QStringLiteral("SELECT cvalue FROM %1 WHERE accountid = ?").arg(table);
    QVariantList params{account};
    if (!from.isEmpty()) {
        sql += QStringLiteral(" AND cdate >= ?");
        params << from;
    }
    if (!end.isEmpty()) {
        sql += QStringLiteral(" AND cdate < ?");
        params << end;
    }
    // Kept in __int128 so that sums of values like kBig do not wrap; the caller decides whether
    // the sum fits money.
    __int128 sum = 0;
    for (const auto &row : c.fetchAll(sql, params).rows)
        sum += row[0].toLongLong();
    return sum;
}

// Every account's four figures as the data store shows them, against plain
// sums of the records for the store's period; empty when they agree.
QStringList statisticsMismatches(TdmDataManager &dm, DbConnection &plain)
{
    QStringList found;
    // An invalid PeriodFrom means there is no start. Nothing lies before the period, and the
    // period sum runs from the first record.
    const QString from = dm.PeriodFrom.isValid() ? dm.PeriodFrom.toString(Qt::ISODate) : QString();
    // The exclusive end is one day past PeriodTo. With PeriodTo 2025-12-29 the end is
    // '2025-12-30', and '2025-12-29 18:30:00' sorts before it as text, so a record at a time of
    // day on the last day is counted.
    const QString end = dm.PeriodTo.isValid() ? dm.PeriodTo.addDays(1).toString(Qt::ISODate) : QString();
    DataSet *acc = dm.AccountsTable;
    for (qint64 id : {1, 2, 3}) {
        // locate positions the data set on the account, so the field reads below refer to it.
        if (!acc->locate(id))
            return {QStringLiteral("account %1 missing").arg(id)};
        // The records of an account without a currency row do not count.
        const bool counted = id != 3;
        const struct
        {
            const char *field;
            const char *table;
            bool before;
        } figures[] = {{"in1", "INCOMINGS", true},
                       {"in2", "INCOMINGS", false},
                       {"out1", "OUTCOMINGS", true},
                       {"out2", "OUTCOMINGS", false}};
        for (const auto &f : figures) {
            const QString table = QLatin1String(f.table);
            // in1 and out1 are the sums before PeriodFrom, and in2 and out2 the sums inside the
            // period. Every figure of account 3 is expected to be 0.
            __int128 expected = 0;
            if (counted && f.before)
                expected = from.isEmpty() ? 0 : directSum(plain, table, id, QString(), from);
            else if (counted)
                expected = directSum(plain, table, id, from, end);
            // A sum beyond the money range shows empty.
            const bool fits = AccountTotals::fitsMoney(expected);
            const bool empty = acc->isNull(QLatin1String(f.field));
            const qint64 shown = empty ? 0 : acc->asMoney(QLatin1String(f.field)).units();
            // A mismatch is any of three cases: a value shown where the sum does not fit, an empty
            // field where it does fit, or a shown value that differs from the sum.
            if (empty == fits || (fits && shown != qint64(expected)))
                found << QStringLiteral("account %1 %2: shown %3, records %4")
                             .arg(id)
                             .arg(QLatin1String(f.field), empty ? QStringLiteral("empty") : QString::number(shown),
                                  fits ? QString::number(qint64(expected)) : QStringLiteral("beyond the range"));
        }
    }
    return found;
}

// A macro rather than a function, so that a failing QVERIFY2 returns from the calling test
// function itself.
#define VERIFY_STATISTICS(dm, plain, context)                                                                          \
    do {                                                                                                               \
        const QStringList mismatches_ = statisticsMismatches(dm, plain);                                               \
        QVERIFY2(mismatches_.isEmpty(),                                                                                \
                 qPrintable(QString(context) + QStringLiteral(": ") + mismatches_.join(QStringLiteral("; "))));        \
    } while (false)

// Uses category 1 and subcategory -1 as makeBook does. The caller's connection does the write,
// inside or outside an open transaction.
void addRecord(DbConnection &c, const QString &table, const QString &date, qint64 account, qint64 units)
{
    c.execute(
        QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) VALUES (?, ?, ?, 1, -1)")
            .arg(table),
        {date, account, units});
}

bool hasTempObjects(DbConnection &c)
{
    // temp.sqlite_master lists the connection's temporary schema. SQLite drops those objects when
    // the connection closes, so they never reach the book file.
    return c.scalar(QStringLiteral("SELECT count(*) FROM temp.sqlite_master")).toLongLong() > 0;
}
} // namespace

// Each test builds its own book with makeBook and opens its own connections or data modules.
class TestAccountTotals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }

    void totalsFollowWrites_data();
    void totalsFollowWrites();
    void untrustworthyTotalsAreNotHandedOut_data();
    void untrustworthyTotalsAreNotHandedOut();
    void periodsMatchTheRecords_data();
    void periodsMatchTheRecords();
    void bookWithoutTheRangeIndexes();
    void rolledBackCommandLeavesFiguresAsBefore();
    void recountFromRunningTotals_data();
    void recountFromRunningTotals();
    void clearingTablesSetsTheTotalsAside_data();
    void clearingTablesSetsTheTotalsAside();
    void overflowedTotalsFallBackToExactFigures();
    void readOnlyBookCountsTheRecords();
    void writesOfAnotherConnectionAreSeen();
    void switchingBooksLeavesNoStaleTotals();
};

void TestAccountTotals::totalsFollowWrites_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("commit");
    // Subquery text spliced into the statements so they address the newest income record.
    const QString lastIncome = QStringLiteral("(SELECT MAX(id) FROM INCOMINGS)");
    QTest::newRow("insert") << QStringList{QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES "
                                                          "('2026-01-01', 2, 123456)")}
                            << true;
    // Account 7 has no row in ACCOUNTS; its records must still be summed like any other id.
    QTest::newRow("insert for a new account")
        << QStringList{QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-01', 7, 5)")}
        << true;
    QTest::newRow("update of the value")
        << QStringList{QStringLiteral("UPDATE INCOMINGS SET cvalue = cvalue * 3 + 1 WHERE id = %1").arg(lastIncome)}
        << true;
    // '3 - accountid' swaps accounts 1 and 2 in one statement.
    QTest::newRow("update of the account")
        << QStringList{QStringLiteral("UPDATE INCOMINGS SET accountid = 3 - accountid WHERE accountid IN (1, 2)")}
        << true;
    QTest::newRow("update of account and value together")
        << QStringList{QStringLiteral("UPDATE OUTCOMINGS SET accountid = 1, cvalue = -cvalue WHERE accountid = 2")}
        << true;
    // Moving only the date must leave every per-account sum as it was.
    QTest::newRow("update of the date only")
        << QStringList{QStringLiteral("UPDATE OUTCOMINGS SET cdate = '2010-01-01'")} << true;
    QTest::newRow("delete one") << QStringList{QStringLiteral("DELETE FROM INCOMINGS WHERE id = %1").arg(lastIncome)}
                                << true;
    QTest::newRow("delete every record") << QStringList{QStringLiteral("DELETE FROM INCOMINGS"),
                                                        QStringLiteral("DELETE FROM OUTCOMINGS")}
                                         << true;
    // Three different writes inside one transaction that is then discarded.
    QTest::newRow("rolled back") << QStringList{QStringLiteral(
                                                    "INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES "
                                                    "('2026-01-01', 2, 999)"),
                                                QStringLiteral("UPDATE OUTCOMINGS SET accountid = 2"),
                                                QStringLiteral("DELETE FROM INCOMINGS WHERE accountid = 1")}
                                 << false;
}

void TestAccountTotals::totalsFollowWrites()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, commit);
    const QString file = makeBook();
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    // Follows writes made through c, the same connection it is built on.
    AccountTotals totals(c);
    QString differs = totalsAgainstRecords(totals, c);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    {
        // Scoped to the block so that t is destroyed, rolling back when commit is false, before
        // the check that follows.
        DbTransaction t(c);
        for (const QString &s : std::as_const(statements))
            c.execute(s);
        // Inside the writing transaction the totals already follow.
        differs = totalsAgainstRecords(totals, c);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        if (commit)
            t.commit();
    }
    differs = totalsAgainstRecords(totals, c);
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    // Nothing of it reaches the book file.
    c.close();
    c.open();
    QVERIFY(!hasTempObjects(c));
    // Besides the temporary schema, no object in the main schema may have 'totals' in its name.
    QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '%totals%'")).toLongLong(),
             0LL);
}

void TestAccountTotals::untrustworthyTotalsAreNotHandedOut_data()
{
    QTest::addColumn<QStringList>("statements");
    const QString big = QString::number(kBig);
    // A running total that leaves 64 bits, even when the true one fits again.
    QTest::newRow("running total overflowed") << QStringList{
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-01', 2, %1)").arg(big),
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-02', 2, %1)").arg(big),
        QStringLiteral("DELETE FROM INCOMINGS WHERE cdate = '2026-01-02'")};
    // Two times -kBig is -1.2e19, below the int64 minimum of about -9.22e18.
    QTest::newRow("running total overflowed downwards") << QStringList{
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-01', 2, -%1)").arg(big),
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-02', 2, -%1)").arg(big)};
    // Values another tool wrote that are not whole units.
    QTest::newRow("fraction of a unit") << QStringList{
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-01', 1, 2.5)")};
    QTest::newRow("text") << QStringList{
        QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2026-01-01', 1, 'много')")};
}

void TestAccountTotals::untrustworthyTotalsAreNotHandedOut()
{
    QFETCH(QStringList, statements);
    const QString file = makeBook();
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    AccountTotals totals(c);
    // A fresh book yields trusted totals right away.
    QVERIFY(totals.totals(QStringLiteral("INCOMINGS")));
    for (const QString &s : std::as_const(statements))
        QVERIFY_THROWS_NO_EXCEPTION(c.execute(s)); // the user's write is never refused
    // From here on the INCOMINGS totals stay withheld.
    QVERIFY(!totals.totals(QStringLiteral("INCOMINGS")));
    // The other table's totals are not affected.
    QVERIFY(totals.totals(QStringLiteral("OUTCOMINGS")));

    // A recount made anew from the records is trusted again when it is exact.
    c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE cdate >= '2026-01-01'"));
    // Deleting the offending records does not restore trust on its own; the totals stay withheld
    // until they are reseeded.
    QVERIFY(!totals.totals(QStringLiteral("INCOMINGS")));
    // reseed takes fresh sums of both tables from sumsByAccount.
    totals.reseed(AccountTotals::sumsByAccount(c, QStringLiteral("INCOMINGS"), QString(), {}),
                  AccountTotals::sumsByAccount(c, QStringLiteral("OUTCOMINGS"), QString(), {}));
    const auto again = totals.totals(QStringLiteral("INCOMINGS"));
    QVERIFY(again);
    QVERIFY(sameSums(*again, scanned(c, QStringLiteral("INCOMINGS"))));
}

void TestAccountTotals::periodsMatchTheRecords_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The records run from 2016-01-04 to 2025-12-29.
    QTest::newRow("before the first record") << QDate(2015, 6, 1) << QDate(2015, 6, 30);
    QTest::newRow("early in the history") << QDate(2017, 3, 1) << QDate(2017, 3, 31);
    QTest::newRow("late in the history") << QDate(2024, 6, 1) << QDate(2024, 6, 30);
    QTest::newRow("the last month") << QDate(2025, 12, 1) << QDate(2025, 12, 31);
    QTest::newRow("one day with records at a time of day") << QDate(2025, 12, 29) << QDate(2025, 12, 29);
    QTest::newRow("after the last record") << QDate(2030, 1, 1) << QDate(2030, 1, 31);
    // An invalid date leaves that side of the period open.
    QTest::newRow("from an early day on") << QDate(2017, 3, 1) << QDate();
    QTest::newRow("from a late day on") << QDate(2024, 6, 1) << QDate();
    QTest::newRow("up to an early day") << QDate() << QDate(2017, 3, 31);
    QTest::newRow("up to a late day") << QDate() << QDate(2024, 6, 30);
    QTest::newRow("all the time") << QDate() << QDate();
}

void TestAccountTotals::periodsMatchTheRecords()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    const QString file = makeBook();
    // dm keeps its totals on its own connection. plain is a second connection that sees only
    // committed data.
    auto dm = openBook(file);
    DbConnection plain;
    plain.setConnectionString(cs(file));
    plain.open();
    DbConnection &c = *dm->Connection;

    dm->SetPeriod(from, to);
    VERIFY_STATISTICS(*dm, c, "as opened");

    // Commands write while the totals run: inside and around the period, on
    // both sides of its bounds, moving records between accounts.
    DbTransaction t(c);
    // With an open start, the new records fall on 2020-01-01, inside the history.
    const QString day = (from.isValid() ? from : QDate(2020, 1, 1)).toString(Qt::ISODate);
    addRecord(c, QStringLiteral("INCOMINGS"), day, 2, 777777);
    // 23:59:59 on the first day checks that a time of day keeps a record inside the period.
    addRecord(c, QStringLiteral("OUTCOMINGS"), day + QStringLiteral(" 23:59:59"), 1, 5555);
    // Noon on the last day: the exclusive end, one day later, must still include it.
    addRecord(c, QStringLiteral("INCOMINGS"),
              (to.isValid() ? to : QDate(2020, 1, 1)).toString(Qt::ISODate) + QStringLiteral(" 12:00:00"), 1, 31);
    // 2016-01-01 lies before the first generated record, so it counts before any period that
    // starts later.
    addRecord(c, QStringLiteral("OUTCOMINGS"), QStringLiteral("2016-01-01"), 2, 42);
    // Value changes, moves between accounts and deletes, picked by id so they touch records all
    // over the history.
    c.execute(QStringLiteral("UPDATE INCOMINGS SET cvalue = cvalue + 3 WHERE id % 5 = 0"));
    c.execute(QStringLiteral("UPDATE OUTCOMINGS SET accountid = 2 WHERE id % 7 = 0"));
    c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE id % 11 = 0"));
    // Inside the transaction only c sees the writes, so the check compares against c. After the
    // commit, plain sees them too.
    dm->refreshFigures();
    VERIFY_STATISTICS(*dm, c, "inside the command");
    t.commit();
    dm->refreshFigures();
    VERIFY_STATISTICS(*dm, plain, "after the command");
    // The user's recount agrees and leaves the figures as they are.
    dm->RecalcBalances();
    // RecalcBalances must leave the statistics unchanged.
    VERIFY_STATISTICS(*dm, plain, "after the recount");
    VERIFY_BALANCE_RULE(plain, "after the recount");
}

void TestAccountTotals::bookWithoutTheRangeIndexes()
{
    // A book made elsewhere may lack the indexes: the figures are the same,
    // only read differently.
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // A fresh book has the range indexes on both tables. Dropping one index per table below is
        // enough to take them away.
        QVERIFY(AccountTotals::hasRangeIndexes(c, QStringLiteral("INCOMINGS")));
        QVERIFY(AccountTotals::hasRangeIndexes(c, QStringLiteral("OUTCOMINGS")));
        c.execute(QStringLiteral("DROP INDEX IX_INCOMINGS_ACCOUNT"));
        c.execute(QStringLiteral("DROP INDEX IX_OUTCOMINGS_DATE"));
        QVERIFY(!AccountTotals::hasRangeIndexes(c, QStringLiteral("INCOMINGS")));
        QVERIFY(!AccountTotals::hasRangeIndexes(c, QStringLiteral("OUTCOMINGS")));
    }
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    const std::pair<QDate, QDate> periods[] = {{QDate(2017, 3, 1), QDate(2017, 3, 31)},
                                               {QDate(2025, 12, 1), QDate(2025, 12, 31)},
                                               {QDate(2024, 6, 1), QDate()},
                                               {QDate(), QDate(2024, 6, 30)},
                                               {QDate(), QDate()}};
    for (const auto &[from, to] : periods) {
        dm->SetPeriod(from, to);
        // Each round adds one more record to account 2 on 2024-06-15, so the records pile up. It
        // falls inside the periods that include June 2024, before the December 2025 one, and after
        // the March 2017 one.
        addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2024-06-15"), 2, 99);
        dm->refreshFigures();
        VERIFY_STATISTICS(*dm, c, qPrintable(from.toString(Qt::ISODate) + QLatin1Char('/') + to.toString(Qt::ISODate)));
    }
}

void TestAccountTotals::rolledBackCommandLeavesFiguresAsBefore()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    dm->SetPeriod(QDate(2025, 12, 1), QDate(2025, 12, 31));
    // Joined into one string so that a mismatch shows in the comparison's message.
    const QString before = statisticsMismatches(*dm, c).join(QLatin1Char(';'));
    QCOMPARE(before, QString());
    DataSet *acc = dm->AccountsTable;
    QVERIFY(acc->locate(2));
    // in1 of account 2 is its income before 2025-12-01.
    const qint64 in1 = acc->asMoney(QStringLiteral("in1")).units();
    {
        DbTransaction t(c);
        // 2020-05-05 lies before the period, so it raises in1 by 1000.
        addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-05-05"), 2, 1000);
        dm->refreshFigures();
        QVERIFY(acc->locate(2));
        QCOMPARE(acc->asMoney(QStringLiteral("in1")).units(), in1 + 1000);
    } // not committed
    // The transaction was rolled back, and refreshFigures must not keep the 1000.
    dm->refreshFigures();
    QVERIFY(acc->locate(2));
    QCOMPARE(acc->asMoney(QStringLiteral("in1")).units(), in1);
    VERIFY_STATISTICS(*dm, c, "after the rollback");

    // Totals first made inside a command that is rolled back go with it.
    c.close();
    // Reopening drops the temporary objects, so the next refresh creates the totals inside the
    // transaction.
    c.open();
    {
        DbTransaction t(c);
        addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-05-05"), 2, 1000);
        dm->refreshFigures();
        // These objects were created inside the transaction, so the rollback that discards the
        // records also discards them.
        QVERIFY(hasTempObjects(c));
        // Written after the totals exist, so they track it; both records go with the rollback.
        addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-05-06"), 2, 2000);
    }
    dm->refreshFigures();
    VERIFY_STATISTICS(*dm, c, "after the rollback of the first refresh");
    QVERIFY(acc->locate(2));
    // in1 must be back to its value from before both records, 3000 less than after both.
    QCOMPARE(acc->asMoney(QStringLiteral("in1")).units(), in1);
}

void TestAccountTotals::recountFromRunningTotals_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("trustedAfter");
    const QString big = QString::number(kBig);
    // The writes touch both tables and move OUTCOMINGS records to account 2 while changing their
    // values.
    QTest::newRow("totals kept by the triggers")
        << QStringList{QStringLiteral("DELETE FROM INCOMINGS WHERE id % 4 = 0"),
                       QStringLiteral("UPDATE OUTCOMINGS SET accountid = 2, cvalue = cvalue + 1 WHERE id % 3 = 0"),
                       QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2020-01-01', 1, 55)")}
        << true;
    // The balances still come out exact, from the records, which also make
    // the totals anew.
    QTest::newRow("running total overflowed on the way")
        << QStringList{QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2020-01-01', 2, %1)")
                           .arg(big),
                       QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2020-01-02', 2, %1)")
                           .arg(big),
                       QStringLiteral("DELETE FROM INCOMINGS WHERE cvalue = %1").arg(big)}
        << true;
    // 0.5 is inserted and deleted again, so the records end up whole and the recount can trust
    // them.
    QTest::newRow("a value that is not whole units came and went")
        << QStringList{QStringLiteral(
                           "INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) VALUES ('2020-01-01', 1, 0.5)"),
                       QStringLiteral("DELETE FROM OUTCOMINGS WHERE cvalue = 0.5")}
        << true;
    // 2/3 stays in the table, so totals made from the records are not trusted, and the statistics
    // check below is skipped.
    QTest::newRow("a value that is not whole units stays")
        << QStringList{QStringLiteral(
               "INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) VALUES ('2020-01-01', 1, 2.0E0 / 3)")}
        << false;
}

void TestAccountTotals::recountFromRunningTotals()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, trustedAfter);
    const QString file = makeBook();
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    // A full recount first, so the stored balances start right.
    dm->RecalcBalances();
    dm->SetPeriod(QDate(2025, 12, 1), QDate(2025, 12, 31));
    {
        DbTransaction command(c);
        for (const QString &s : std::as_const(statements))
            c.execute(s);
        // Runs inside the command, before the commit, on the totals tracked through the writes
        // above.
        dm->RecalcStoredBalances(TdmDataManager::Recount::FromRunningTotals);
        command.commit();
    }
    dm->refreshFigures();
    if (trustedAfter) {
        VERIFY_BALANCE_RULE(c, "after the recount");
        VERIFY_STATISTICS(*dm, c, "after the recount");
    }
    // The balances agree with a recount of every record.
    const QVariant balances = c.scalar(QStringLiteral("SELECT group_concat(cur_balance) FROM ACCOUNTS ORDER BY id"));
    // group_concat packs every balance into one value, which is compared before and after a full
    // recount of every record.
    dm->RecalcBalances();
    QCOMPARE(c.scalar(QStringLiteral("SELECT group_concat(cur_balance) FROM ACCOUNTS ORDER BY id")), balances);
    // A fresh AccountTotals on the same connection shows whether the totals are handed out again.
    AccountTotals probe(c);
    QCOMPARE(bool(probe.totals(QStringLiteral("INCOMINGS")) && probe.totals(QStringLiteral("OUTCOMINGS"))),
             trustedAfter);
}

void TestAccountTotals::clearingTablesSetsTheTotalsAside_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back") << false;
}

void TestAccountTotals::clearingTablesSetsTheTotalsAside()
{
    QFETCH(bool, commit);
    const QString file = makeBook();
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    dm->RecalcBalances();
    // Setting the period builds the totals, so temporary objects exist before the command.
    dm->SetPeriod(QDate(2024, 6, 1), QDate(2024, 6, 30));
    QVERIFY(hasTempObjects(c));
    {
        DbTransaction command(c);
        // Drops the running totals before the bulk deletes.
        dm->ForgetRunningTotals();
        // No trigger watches the records while whole tables go.
        QVERIFY(!hasTempObjects(c));
        c.execute(QStringLiteral("DELETE FROM INCOMINGS"));
        c.execute(QStringLiteral("DELETE FROM OUTCOMINGS WHERE accountid = 2"));
        dm->RecalcStoredBalances();
        if (commit)
            command.commit();
    }
    // Reached after both commit and rollback; the figures must match the records either way.
    dm->refreshFigures();
    VERIFY_STATISTICS(*dm, c, "after the clearing");
    VERIFY_BALANCE_RULE(c, "after the clearing");
    // Either way the totals are whole again and follow the next command.
    QVERIFY(hasTempObjects(c));
    // The next write must be tracked. A fresh probe on the same connection has to agree with a
    // scan.
    addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-02-02"), 1, 321);
    AccountTotals probe(c);
    const auto in = probe.totals(QStringLiteral("INCOMINGS"));
    QVERIFY(in);
    QVERIFY(sameSums(*in, scanned(c, QStringLiteral("INCOMINGS"))));
    dm->refreshFigures();
    VERIFY_STATISTICS(*dm, c, "after the next command");
}

void TestAccountTotals::overflowedTotalsFallBackToExactFigures()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    QStringList warnings;
    // Collects the text of every statisticsWarning signal.
    connect(dm.get(), &TdmDataManager::statisticsWarning, this, [&warnings](const QString &t) { warnings << t; });
    dm->SetPeriod(QDate(2025, 12, 1), QDate(2025, 12, 31));
    DataSet *acc = dm->AccountsTable;
    QVERIFY(acc->locate(2));
    // in1 of account 2 is its income before 2025-12-01.
    const qint64 in1 = acc->asMoney(QStringLiteral("in1")).units();

    // The running total of account 2 leaves 64 bits and comes back: the true
    // sums fit, and they are shown exactly.
    addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-01"), 2, kBig);
    addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-02"), 2, kBig);
    // The running total goes in1 + 6e18, then in1 + 1.2e19, which leaves 64 bits, then back to in1
    // + 6e18, which fits. The figure must be exact, not empty, and no warning is raised.
    addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-03"), 2, -kBig);
    dm->refreshFigures();
    QVERIFY(acc->locate(2));
    QVERIFY(!acc->isNull(QStringLiteral("in1")));
    QCOMPARE(acc->asMoney(QStringLiteral("in1")).units(), in1 + kBig);
    VERIFY_STATISTICS(*dm, c, "after the overflow");
    QCOMPARE(warnings, QStringList());

    // A sum before the period that does not fit shows empty, with the warning.
    addRecord(c, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-04"), 2, kBig);
    dm->refreshFigures();
    QVERIFY(acc->locate(2));
    // in1 would now be in1 + 1.2e19, beyond the money range, so the field is null and one warning
    // names the account.
    QVERIFY(acc->isNull(QStringLiteral("in1")));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("доходов до начала периода по счету «Карта»")),
             qPrintable(warnings[0]));
    // in2 covers December 2025 only, so the 2020 records do not touch it and it stays shown.
    QVERIFY(!acc->isNull(QStringLiteral("in2")));

    // Without those records every figure is exact again and the warning goes.
    c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE abs(cvalue) >= ?"), {kBig});
    // abs(cvalue) >= kBig removes all four large records, the -kBig one too. The full recount then
    // clears the warning.
    dm->RecalcBalances();
    VERIFY_STATISTICS(*dm, c, "after the recount");
    QCOMPARE(dm->StatisticsWarning(), QString());
    // A second signal is emitted as the warning clears, while StatisticsWarning returns empty
    // text.
    QCOMPARE(warnings.size(), 2);
}

void TestAccountTotals::readOnlyBookCountsTheRecords()
{
    const QString file = makeBook();
    auto first = openBook(file);
    TdmDataManager second;
    // Answering true when the book is in use leads the second module to open it read-only, as the
    // check below confirms.
    second.OnBookInUse = [](const QString &) { return true; };
    second.DataModuleCreate();
    QVERIFY(second.IsReadOnly());
    for (const QDate &from : {QDate(2017, 3, 1), QDate(2025, 12, 1), QDate()}) {
        second.SetPeriod(from, from.isValid() ? from.addMonths(1).addDays(-1) : QDate());
        VERIFY_STATISTICS(second, *second.Connection, qPrintable(from.toString(Qt::ISODate)));
    }
    // The read-only module leaves no temporary objects; its figures come from counting the
    // records.
    QVERIFY(!hasTempObjects(*second.Connection));
    // The copy that writes is seen by the one that reads.
    first->SetPeriod(QDate(2025, 12, 1), QDate(2025, 12, 31));
    // A write made outside any transaction, so the second module's connection can read it.
    addRecord(*first->Connection, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-01"), 2, 1234);
    second.refreshFigures();
    VERIFY_STATISTICS(second, *second.Connection, "after the other copy wrote");
    second.DataModuleDestroy();
}

void TestAccountTotals::writesOfAnotherConnectionAreSeen()
{
    // Another program (or another connection of this one) writing the book
    // is not seen by the triggers; the totals are made anew.
    const QString file = makeBook();
    auto dm = openBook(file);
    dm->SetPeriod(QDate(2025, 12, 1), QDate(2025, 12, 31));
    // The totals live in dm's connection, and writes through other bypass them.
    QVERIFY(hasTempObjects(*dm->Connection));
    DbConnection other;
    other.setConnectionString(cs(file));
    other.open();
    addRecord(other, QStringLiteral("INCOMINGS"), QStringLiteral("2020-01-01"), 2, 4321);
    other.execute(QStringLiteral("DELETE FROM OUTCOMINGS WHERE accountid = 1 AND cdate < '2019-01-01'"));
    dm->refreshFigures();
    // Checked against other, which sees its own writes.
    VERIFY_STATISTICS(*dm, other, "after another connection wrote");
    // Both sides open means the figures cover every record.
    dm->SetPeriod(QDate(), QDate());
    VERIFY_STATISTICS(*dm, other, "all the time");
}

void TestAccountTotals::switchingBooksLeavesNoStaleTotals()
{
    const QString first = makeBook();
    const QString second = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(second));
        c.open();
        // Doubling incomes and moving them to account 1 makes the second book's figures differ
        // from the first's, so stale totals would show.
        c.execute(QStringLiteral("UPDATE INCOMINGS SET cvalue = cvalue * 2, accountid = 1"));
    }
    auto dm = openBook(first);
    dm->SetPeriod(QDate(2024, 6, 1), QDate(2024, 6, 30));
    VERIFY_STATISTICS(*dm, *dm->Connection, "first book");
    dm->SetDatabaseFile(second);
    VERIFY_STATISTICS(*dm, *dm->Connection, "second book");
    // The first book changes while the other one is open.
    {
        DbConnection c;
        c.setConnectionString(cs(first));
        c.open();
        // Written while dm has the second book open, so any totals kept for the first book would
        // be out of date.
        addRecord(c, QStringLiteral("OUTCOMINGS"), QStringLiteral("2018-02-02"), 2, 8888);
    }
    dm->SetDatabaseFile(first);
    VERIFY_STATISTICS(*dm, *dm->Connection, "first book again");
    // Closed and opened again in place, as restoring and compacting do.
    dm->CloseDataSets();
    {
        DbConnection c;
        c.setConnectionString(cs(first));
        c.open();
        // A delete made while the data sets are closed; reopening must not reuse totals from
        // before it.
        c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE accountid = 2"));
    }
    dm->OpenDataSets();
    VERIFY_STATISTICS(*dm, *dm->Connection, "reopened");
    dm->DataModuleDestroy();
    // The book at rest has nothing of the totals.
    DbConnection c;
    c.setConnectionString(cs(first));
    c.open();
    // The pattern is matched against the stored SQL text of every object in the main schema, not
    // only against names.
    QCOMPARE(c.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%totals%'")).toLongLong(),
             0LL);
}

QTEST_GUILESS_MAIN(TestAccountTotals)
#include "tst_accounttotals.moc"
