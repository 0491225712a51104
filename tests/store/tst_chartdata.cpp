// The chart figures against a computation of their own: records read one by
// one, summed per account currency and converted as the grids convert them.
#include "core/DateUtils.h"
#include "store/ChartData.h"
#include "store/DbConnection.h"
#include "../reporting/ReportBook.h"
#include "TestSupport.h"

#include <QHash>
#include <QtTest>

namespace {

// Sums per group of the records in [from, to], each record converted at its
// account currency's rate as the grids' footers convert it.
QHash<qint64, Money> expectedByGroup(DbConnection &c, const QString &table, const QString &groupField,
                                     const QDate &from, const QDate &to, qint64 parent)
{
    // The query only joins each record to its account's currency, so every row carries the scale
    // it is converted at. The date and parent filters are applied record by record in the loop
    // below.
    QSqlQuery q =
        c.query(QStringLiteral("SELECT r.%1, r.categoryid, r.cdate, r.cvalue, cur.scale FROM %2 r, "
                               "ACCOUNTS a, CURRENCIES cur WHERE a.id = r.accountid AND cur.id = a.currencyid")
                    .arg(groupField, table));
    QHash<qint64, Money> result;
    while (q.next()) {
        // Only the first ten characters are parsed, the yyyy-MM-dd part, so anything stored after
        // the date does not make the day invalid.
        const QDate day = QDate::fromString(q.value(2).toString().left(10), Qt::ISODate);
        // An invalid bound leaves that side of the period open, and two invalid bounds count every
        // record. For example, with 2024-05-01 to 2024-05-31, a record of 2024-06-01 is skipped.
        if ((from.isValid() && day < from) || (to.isValid() && day > to))
            continue;
        // A negative parent takes records of every category. Otherwise only that category's
        // records are summed, grouped by the given field, such as the subcategory for a
        // drill-down.
        if (parent >= 0 && q.value(1).toLongLong() != parent)
            continue;
        // Each record is converted by its own currency's scale before it joins its group's sum.
        // The per-group sums are then the figures the chart must match exactly.
        result[q.value(0).toLongLong()] += Money::fromUnits(q.value(3).toLongLong()).mulRate(q.value(4).toDouble());
    }
    return result;
}

// This is the account's balance at the start of the given day, in its own currency: start_balance
// plus incomings minus outcomings dated strictly before that day.
Money accountBalanceBefore(DbConnection &c, qint64 account, const QDate &day)
{
    const QString before = DateUtils::toIso(day);
    // COALESCE keeps an account with no records before the day at its starting balance. Without
    // it, the SUM of no rows would make the whole expression NULL.
    const QVariant v = c.scalar(
        QStringLiteral("SELECT start_balance + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = ? "
                       "AND cdate < ?), 0) - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = ? AND "
                       "cdate < ?), 0) FROM ACCOUNTS WHERE id = ?"),
        {account, before, account, before, account});
    return moneyFromVariant(v);
}

} // namespace

class TestChartData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void figuresMatchRecords_data();
    void figuresMatchRecords();
    void smallSharesGatherIntoOther();
    void allTimeBalanceEndsAtTheGridsBalance();
    void recordsTooLargeToRoundOneByOne();

private:
    QString FFile;
    DbConnection FConnection;
};

// The book built here is shared by every row of figuresMatchRecords and by the all-time balance
// check. The tests that insert their own records make separate books, so the shared figures stay
// fixed.
void TestChartData::initTestCase()
{
    TestSupport::setUpEnvironment();
    FFile = ReportBook::make(400);
    FConnection.setConnectionString(TestSupport::connectionString(FFile));
    FConnection.open();
}

void TestChartData::figuresMatchRecords_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<bool>("empty");
    QTest::newRow("a month") << QDate(2024, 5, 1) << QDate(2024, 5, 31) << false;
    QTest::newRow("a year") << QDate(2025, 1, 1) << QDate(2025, 12, 31) << false;
    QTest::newRow("a period across months") << QDate(2024, 11, 17) << QDate(2025, 2, 9) << false;
    QTest::newRow("all time") << QDate() << QDate() << false;
    // This period lies after all of the book's records, so no slice may exist and every sum must
    // be zero.
    QTest::newRow("empty period") << QDate(2030, 1, 1) << QDate(2030, 3, 31) << true;
}

void TestChartData::figuresMatchRecords()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(bool, empty);
    DbConnection &c = FConnection;

    for (const auto kind : {ChartData::Kind::Incomings, ChartData::Kind::Outcomings}) {
        const QString table =
            kind == ChartData::Kind::Incomings ? QStringLiteral("INCOMINGS") : QStringLiteral("OUTCOMINGS");
        // categoryShares may gather small categories into one Other slice. The expected figures
        // are per category, so the loop below takes that slice apart before comparing.
        const ChartData::Shares shares = ChartData::categoryShares(c, kind, from, to);
        QCOMPARE(shares.slices.isEmpty(), empty);
        const QHash<qint64, Money> expected = expectedByGroup(c, table, QStringLiteral("categoryid"), from, to, -1);
        Money total;
        for (const Money &m : expected)
            total += m;
        QCOMPARE(shares.total, total);
        QHash<qint64, Money> got;
        for (const ChartData::Slice &s : shares.slices) {
            // The Other slice's members are unpacked, so every category is checked on its own
            // amount, whichever categories were merged.
            if (s.id == ChartData::Slice::OtherId) {
                for (const ChartData::Slice &m : s.members)
                    got[m.id] = m.amount;
            } else {
                got[s.id] = s.amount;
            }
        }
        // Comparing the hashes also requires the same keys, so no category may be missing from the
        // chart or added to it.
        QCOMPARE(got, expected);
        // The drill-down of the largest slice: its subcategories.
        if (!empty) {
            const qint64 top = shares.slices.first().id;
            const ChartData::Shares sub = ChartData::categoryShares(c, kind, from, to, top);
            const QHash<qint64, Money> subExpected =
                expectedByGroup(c, table, QStringLiteral("subcategoryid"), from, to, top);
            Money subTotal;
            for (const Money &m : subExpected)
                subTotal += m;
            QCOMPARE(sub.total, subTotal);
            // The subcategory sums must add back up to the parent category's own sum, so the
            // drill-down loses no record of that category.
            QCOMPARE(sub.total, expected.value(top));
        }
    }

    const QList<ChartData::Month> months = ChartData::months(c, from, to);
    // For all time, the months run from January 2024 to December 2025, the span of the shared
    // book's records.
    if (!from.isValid()) {
        QCOMPARE(months.first().month, QDate(2024, 1, 1));
        QCOMPARE(months.last().month, QDate(2025, 12, 1));
    } else if (from.addMonths(2) > to.addDays(1)) {
        QCOMPARE(months.size(), 12);
        QCOMPARE(months.last().month, QDate(to.year(), to.month(), 1));
    } else {
        QCOMPARE(months.first().month, QDate(from.year(), from.month(), 1));
    }
    for (const ChartData::Month &m : months) {
        // The month's last day: 2024-02-01 gives 2024-02-29.
        const QDate end = m.month.addMonths(1).addDays(-1);
        Money in;
        for (const Money &v :
             expectedByGroup(c, QStringLiteral("INCOMINGS"), QStringLiteral("accountid"), m.month, end, -1))
            in += v;
        Money out;
        for (const Money &v :
             expectedByGroup(c, QStringLiteral("OUTCOMINGS"), QStringLiteral("accountid"), m.month, end, -1))
            out += v;
        QCOMPARE(m.incomings, in);
        QCOMPARE(m.outcomings, out);
        QCOMPARE(m.saldo(), in - out);
    }

    const ChartData::Balances balances = ChartData::balances(c, from, to);
    QCOMPARE(balances.accounts.size(), 3);
    // For all time the points start at the first day of the book's records.
    QCOMPARE(balances.points.first(), from.isValid() ? from : QDate(2024, 1, 1));
    for (int i = 0; i < balances.points.size(); ++i) {
        // The first point stands before the period's first day, the others after their day.
        const QDate before = i == 0 ? balances.points[i] : balances.points[i].addDays(1);
        Money total;
        for (const ChartData::AccountLine &line : balances.accounts) {
            const double scale = c.scalar(QStringLiteral("SELECT cur.scale FROM ACCOUNTS a JOIN CURRENCIES cur ON "
                                                         "cur.id = a.currencyid WHERE a.id = ?"),
                                          {line.id})
                                     .toDouble();
            // Each account's balance is summed in its own currency and converted once at that
            // currency's scale. The line must equal it exactly.
            const Money expected = accountBalanceBefore(c, line.id, before).mulRate(scale);
            QCOMPARE(line.values[i], expected);
            total += expected;
        }
        // The total line is the sum of the accounts' converted lines at each point.
        QCOMPARE(balances.total[i], total);
    }
}

void TestChartData::smallSharesGatherIntoOther()
{
    // Main-currency records: 100 in one category, 1.5 and 1 in two others
    // (both below 2 %), 3 in a fourth (above 2 %), a refund that nets to 0.
    const QString file = ReportBook::make(0);
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(file));
    c.open();
    // Every record goes to account 1 on 2025-03-10 with subcategory -1, meaning none. Units are
    // ten-thousandths, so 15000 is 1.5.
    auto add = [&](int category, qint64 units) {
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2025-03-10', 1, ?, ?, -1)"),
                  {units, category});
    };
    add(1, 1000000);
    add(2, 15000);
    add(3, 10000);
    add(4, 30000);
    add(5, 20000);
    add(5, -20000);
    const ChartData::Shares s =
        ChartData::categoryShares(c, ChartData::Kind::Outcomings, QDate(2025, 3, 1), QDate(2025, 3, 31));
    // 1000000 + 15000 + 10000 + 30000 + 20000 - 20000 = 1055000. Category 5 nets to zero and gets
    // no slice, which leaves three slices.
    QCOMPARE(s.total, Money::fromUnits(1055000));
    QCOMPARE(s.slices.size(), 3);
    QCOMPARE(s.slices[0].id, 1);
    QCOMPARE(s.slices[1].id, 4);
    QCOMPARE(s.slices[2].id, ChartData::Slice::OtherId);
    QCOMPARE(s.slices[2].title, QStringLiteral("Прочее"));
    // Against a total of 105.5, 1.5 is about 1.42 % and 1 is about 0.95 %, so both gather into
    // Other: 15000 + 10000 = 25000. The 3 in category 4 is about 2.84 % and stays a slice of its
    // own.
    QCOMPARE(s.slices[2].amount, Money::fromUnits(25000));
    QCOMPARE(s.slices[2].members.size(), 2);

    // Drilled in: records without a subcategory and those on the placeholder
    // "-" subcategory are one slice.
    const QVariant dash =
        c.scalar(QStringLiteral("SELECT id FROM OUTCOMING_SUBCATEGORIES WHERE parentid = 1 AND title = '-'"));
    // The placeholder subcategory must exist in a fresh book; otherwise the drill-down below would
    // not test the merge.
    QVERIFY(dash.isValid());
    c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                             "VALUES ('2025-03-11', 1, 5000, 1, ?)"),
              {dash});
    const ChartData::Shares sub =
        ChartData::categoryShares(c, ChartData::Kind::Outcomings, QDate(2025, 3, 1), QDate(2025, 3, 31), 1);
    QCOMPARE(sub.slices.size(), 1);
    QCOMPARE(sub.slices[0].title, QStringLiteral("Без подкатегории"));
    // The 1000000 without a subcategory and the 5000 on "-" make the one slice: 1005000.
    QCOMPARE(sub.total, Money::fromUnits(1005000));

    // A single small slice keeps its own name.
    c.execute(QStringLiteral("DELETE FROM OUTCOMINGS WHERE categoryid = 3"));
    const ChartData::Shares one =
        ChartData::categoryShares(c, ChartData::Kind::Outcomings, QDate(2025, 3, 1), QDate(2025, 3, 31));
    // With category 3 gone, only category 2 (1.5 of 104.5, about 1.44 %) is below 2 %, and it
    // stays a slice of its own after 1 and 4.
    QCOMPARE(one.slices.size(), 3);
    QCOMPARE(one.slices.last().id, 2);
}

void TestChartData::allTimeBalanceEndsAtTheGridsBalance()
{
    // The accounts grid shows cur_balance converted per account; the all-time
    // line ends there.
    const ChartData::Balances b = ChartData::balances(FConnection, QDate(), QDate());
    const DbConnection::Rows rows = FConnection.fetchAll(QStringLiteral(
        "SELECT a.id, a.cur_balance, cur.scale FROM ACCOUNTS a JOIN CURRENCIES cur ON cur.id = a.currencyid"));
    Money total;
    for (const auto &row : rows.rows)
        total += moneyFromVariant(row[1]).mulRate(row[2].toDouble());
    // The last point of the all-time line must equal the sum of each account's cur_balance
    // converted at its currency's scale.
    QCOMPARE(b.total.last(), total);
}

void TestChartData::recordsTooLargeToRoundOneByOne()
{
    // A record whose amount times the rate's digits leaves 64 bits: the sums
    // are converted per account currency instead, and nothing fails.
    const QString file = ReportBook::make(0);
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(file));
    c.open();
    // Converting this amount alone must not fail, and neither must adding 150 to it before
    // conversion.
    const qint64 huge = qint64(20000000000000); // two billion, in ten-thousandths
    for (const qint64 units : {huge, qint64(150)})
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2025-03-10', 2, ?, 1, -1)"),
                  {units});
    const double rate = c.scalar(QStringLiteral("SELECT scale FROM CURRENCIES WHERE id = 2")).toDouble();
    // The expected figure converts the sum of both records once. It matches only if the chart sums
    // per account currency before converting.
    const Money expected = Money::fromUnits(huge + 150).mulRate(rate);
    const ChartData::Shares s = ChartData::categoryShares(c, ChartData::Kind::Incomings, QDate(), QDate());
    QCOMPARE(s.total, expected);
    const QList<ChartData::Month> m = ChartData::months(c, QDate(2025, 3, 1), QDate(2025, 3, 31));
    // A one-month period widens to twelve months ending in March 2025, so the last month holds
    // both records.
    QCOMPARE(m.last().incomings, expected);
}

QTEST_GUILESS_MAIN(TestChartData)
#include "tst_chartdata.moc"
