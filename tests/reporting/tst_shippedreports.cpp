// Every report shipped with the program runs on a generated book, and the
// sums it prints equal sums taken independently from the book.
#include "core/Money.h"
#include "core/Paths.h"
#include "store/dmDataManagerUnit.h"
#include "store/ReportQuery.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportPainter.h"
#include "ReportBook.h"
#include "TestSupport.h"

#include <algorithm>
#include <memory>
#include <QDir>
#include <QMap>
#include <QtTest>

namespace {
// Sum of amounts each converted through its rate and rounded, as the main window does.
struct Converted
{
    // Units are accumulated as integers. Each amount is converted before it is added, so rounding
    // happens record by record, and converting the plain grand total once could come out a few
    // units different.
    qint64 units = 0;
    void add(qint64 amount, double rate) { units += Money::fromUnits(amount).mulRate(rate).units(); }
};

// Compares only the first ten characters of cdate. A record stored as '2024-07-15 18:30:00'
// therefore compares as '2024-07-15' and still falls inside a period that ends that day. The
// caller must bind :a and :b, as independent does.
QString inPeriod(const char *alias)
{
    return QStringLiteral("substr(%1.cdate, 1, 10) BETWEEN :a AND :b").arg(QLatin1String(alias));
}
} // namespace

// Runs the shipped report definitions against one generated book that is opened once, and checks
// the printed figures against sums queried directly through the same connection.
class TestShippedReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Undoes the resource directory that initTestCase pointed at the source tree.
    void cleanupTestCase() { Paths::setResourceDir(QString()); }

    void everyDefinitionRuns_data();
    void everyDefinitionRuns();
    void recordListsSumTheirPeriod_data();
    void recordListsSumTheirPeriod();
    void accountsSumTheirBalances();
    void categoriesSumPerCategoryWithShares();
    void monthsSumIncomeExpenseAndSaldo();
    void turnoverEndsAtTheCurrentBalance();
    void largestExpensesAreTheLargest();
    void hundredsOfMillionsAreShownWhole_data();
    void hundredsOfMillionsAreShownWhole();

private:
    std::unique_ptr<PreparedReport> run(const QString &definition, const QDate &from, const QDate &to);
    Converted independent(const QString &sql);

    // Every test shares this book, so a test that writes must leave the data as it found it.
    // hundredsOfMillionsAreShownWhole does this with a transaction it never commits.
    std::unique_ptr<TdmDataManager> FData;
    // The default period for most tests is July 2024 to March 2025, nine calendar months.
    const QDate FFrom{2024, 7, 1};
    const QDate FTo{2025, 3, 31};
};

// A generated book is connected before OpenDataSets, so every test reads the same records.
void TestShippedReports::initTestCase()
{
    TestSupport::setUpEnvironment();
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    FData = std::make_unique<TdmDataManager>();
    FData->Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(1500)));
    FData->OpenDataSets();
}

// Runs a definition without any dialog. The prepare hook records the template path from the
// definition's frf entry, and askPeriod answers with the given dates and accepts. Returns null
// when the query yields no rows, so callers can check that a report was produced at all.
std::unique_ptr<PreparedReport> TestShippedReports::run(const QString &definition, const QDate &from, const QDate &to)
{
    QString templateFile;
    TdmDataManager::ReportHooks hooks;
    // Captured by reference because MakeReport calls prepare, and the path is only read afterwards
    // when the PreparedReport is built.
    hooks.prepare = [&templateFile](const ReportDefinition &d) { templateFile = ReportQuery::reportsDir() + d.frf; };
    hooks.askPeriod = [from, to](const QString &, QDate &f, QDate &t) {
        f = from;
        t = to;
        return true;
    };
    TdmDataManager::ReportRun r = FData->MakeReport(definition, hooks);
    if (r.data.rows.empty())
        return nullptr;
    return std::make_unique<PreparedReport>(templateFile, ReportTable{r.data.columns, std::move(r.data.rows)},
                                            ReportContext{r.definition.title, r.from, r.to, QDate(2026, 1, 1)});
}

// Expects a two-column query, amount first and rate second. It binds :a and :b to FFrom and FTo as
// ISO dates and adds every row through Converted.
Converted TestShippedReports::independent(const QString &sql)
{
    Converted sum;
    QSqlQuery q = FData->Connection->query(sql, QVariantMap{{QStringLiteral(":a"), FFrom.toString(Qt::ISODate)},
                                                            {QStringLiteral(":b"), FTo.toString(Qt::ISODate)}});
    while (q.next())
        sum.add(q.value(0).toLongLong(), q.value(1).toDouble());
    return sum;
}

void TestShippedReports::everyDefinitionRuns_data()
{
    QTest::addColumn<QString>("definition");
    // Sorted by name so the data rows come in a stable order.
    const QStringList files = QDir(TestSupport::sourceResourceDir() + QStringLiteral("reports"))
                                  .entryList({QStringLiteral("*.rep")}, QDir::Files, QDir::Name);
    // A wrong resource path would give no rows at all, so at least seven definitions are required.
    QVERIFY(files.size() >= 7);
    for (const QString &f : files)
        QTest::newRow(qPrintable(f)) << f;
}

void TestShippedReports::everyDefinitionRuns()
{
    QFETCH(QString, definition);
    const auto report = run(definition, FFrom, FTo);
    QVERIFY(report);
    const ReportLayout &layout = report->layout();
    QVERIFY(layout.pageCount() >= 1);
    // Every page has its items, none of them an unformatted field.
    for (int p = 0; p < layout.pageCount(); ++p) {
        const auto items = layout.pageItems(p);
        QVERIFY(!items.empty());
        for (const auto &item : items)
            QVERIFY2(!item.text.contains(QLatin1Char('[')), qPrintable(item.text));
    }
    // The last page must carry the page footer with both numbers equal to the page count. With
    // three pages that is 'Страница 3 из 3'; %1 appears twice and a single arg fills both.
    const auto last = layout.pageItems(layout.pageCount() - 1);
    QVERIFY(std::any_of(last.begin(), last.end(), [&](const auto &item) {
        return item.text == QStringLiteral("Страница %1 из %1").arg(layout.pageCount());
    }));
}

void TestShippedReports::recordListsSumTheirPeriod_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("table");
    // Each row pairs a definition with the table whose records it lists. The category report lists
    // expense records too.
    QTest::newRow("incomes") << "incomings.rep"
                             << "INCOMINGS";
    QTest::newRow("expenses") << "outcomings.rep"
                              << "OUTCOMINGS";
    QTest::newRow("expenses by category") << "expenses_by_category.rep"
                                          << "OUTCOMINGS";
}

void TestShippedReports::recordListsSumTheirPeriod()
{
    QFETCH(QString, definition);
    QFETCH(QString, table);
    const auto report = run(definition, FFrom, FTo);
    // Sums each record of the table dated within FFrom..FTo, converted by its account's currency
    // scale. A zero sum would make the total comparison meaningless, hence the check below.
    const Converted expected =
        independent(QStringLiteral("SELECT r.cvalue, c.scale FROM %1 r JOIN ACCOUNTS a ON a.id = r.accountid "
                                   "JOIN CURRENCIES c ON c.id = a.currencyid WHERE %2")
                        .arg(table, inPeriod("r")));
    QVERIFY(expected.units != 0);
    QCOMPARE(report->layout().total(QStringLiteral("value_main")), QVariant(qlonglong(expected.units)));
    // The report must have one table row per record in the period. The count uses positional
    // parameters instead of the named ones.
    QCOMPARE(
        qint64(report->layout().table().rows.size()),
        FData->Connection
            ->scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE substr(cdate, 1, 10) BETWEEN ? AND ?").arg(table),
                     {FFrom.toString(Qt::ISODate), FTo.toString(Qt::ISODate)})
            .toLongLong());
}

void TestShippedReports::accountsSumTheirBalances()
{
    // Balances have no period, so askPeriod hands over invalid dates.
    const auto report = run(QStringLiteral("accounts.rep"), {}, {});
    // ':a <> :b' uses both placeholders that independent binds. FFrom and FTo differ, so the
    // condition holds and every account is summed.
    const Converted expected = independent(QStringLiteral(
        "SELECT a.cur_balance, c.scale FROM ACCOUNTS a JOIN CURRENCIES c ON c.id = a.currencyid WHERE :a <> :b"));
    QCOMPARE(report->layout().total(QStringLiteral("cur_main")), QVariant(qlonglong(expected.units)));
}

void TestShippedReports::categoriesSumPerCategoryWithShares()
{
    const auto report = run(QStringLiteral("expenses_by_category.rep"), FFrom, FTo);
    // Builds the expected sums per category title the way independent does, but keyed by the
    // title.
    QMap<QString, Converted> expected;
    QSqlQuery q = FData->Connection->query(
        QStringLiteral("SELECT k.title, r.cvalue, c.scale FROM OUTCOMINGS r JOIN ACCOUNTS a ON a.id = r.accountid "
                       "JOIN CURRENCIES c ON c.id = a.currencyid JOIN OUTCOMING_CATEGORIES k ON k.id = r.categoryid "
                       "WHERE %1")
            .arg(inPeriod("r")),
        QVariantMap{{QStringLiteral(":a"), FFrom.toString(Qt::ISODate)},
                    {QStringLiteral(":b"), FTo.toString(Qt::ISODate)}});
    while (q.next())
        expected[q.value(0).toString()].add(q.value(1).toLongLong(), q.value(2).toDouble());
    // groupTotals returns key and sum pairs. The group count must equal the number of categories
    // that have records, and each group's sum is looked up by its key as a title.
    const auto groups = report->layout().groupTotals(0, QStringLiteral("value_main"));
    QCOMPARE(groups.size(), expected.size());
    for (const auto &[key, sum] : groups)
        QCOMPARE(sum.toLongLong(), expected.value(key.toString()).units);
    // The shares printed on the category lines add up to about 100 %.
    double shares = 0;
    for (int p = 0; p < report->layout().pageCount(); ++p)
        for (const auto &item : report->layout().pageItems(p))
            if (item.style->font.bold() && item.text.endsWith(QStringLiteral(" %")) && item.rect.width() < 30 &&
                item.style->fill.isValid())
                shares += QLocale().toDouble(item.text.chopped(2));
    QVERIFY2(qAbs(shares - 100.0) < 0.5, qPrintable(QString::number(shares)));
}

void TestShippedReports::monthsSumIncomeExpenseAndSaldo()
{
    const auto report = run(QStringLiteral("monthly_summary.rep"), FFrom, FTo);
    // Income and expense over the period, each converted record by record.
    const Converted income =
        independent(QStringLiteral("SELECT r.cvalue, c.scale FROM INCOMINGS r JOIN ACCOUNTS a ON a.id = r.accountid "
                                   "JOIN CURRENCIES c ON c.id = a.currencyid WHERE %1")
                        .arg(inPeriod("r")));
    const Converted expense =
        independent(QStringLiteral("SELECT r.cvalue, c.scale FROM OUTCOMINGS r JOIN ACCOUNTS a ON a.id = r.accountid "
                                   "JOIN CURRENCIES c ON c.id = a.currencyid WHERE %1")
                        .arg(inPeriod("r")));
    const ReportLayout &layout = report->layout();
    QCOMPARE(layout.total(QStringLiteral("income_main")).toLongLong(), income.units);
    QCOMPARE(layout.total(QStringLiteral("expense_main")).toLongLong(), expense.units);
    // Saldo is income minus expense; for example, 500 of income and 320 of expense give 180.
    QCOMPARE(layout.total(QStringLiteral("saldo_main")).toLongLong(), income.units - expense.units);
    // One group per month with records, keyed by 'yyyy-MM' text, and the first group is the start
    // month.
    const auto months = layout.groupTotals(0, QStringLiteral("saldo_main"));
    QCOMPARE(months.size(), 9); // July 2024 to March 2025
    QCOMPARE(months.first().first.toString(), QStringLiteral("2024-07"));
}

void TestShippedReports::turnoverEndsAtTheCurrentBalance()
{
    // Over the whole history the end of the period is the current balance,
    // and the start is the start balance.
    const auto report = run(QStringLiteral("account_turnover.rep"), QDate(2000, 1, 1), QDate(2030, 1, 1));
    // Rows are matched to accounts by their title below, so each title must identify one account
    // row.
    const ReportTable &t = report->layout().table();
    for (const auto &row : t.rows) {
        const QVariant balance =
            FData->Connection->scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE title = ?"),
                                      {row.at(t.column(QStringLiteral("title")))});
        const QVariant start =
            FData->Connection->scalar(QStringLiteral("SELECT start_balance FROM ACCOUNTS WHERE title = ?"),
                                      {row.at(t.column(QStringLiteral("title")))});
        QCOMPARE(row.at(t.column(QStringLiteral("end_sum"))).toLongLong(), balance.toLongLong());
        QCOMPARE(row.at(t.column(QStringLiteral("start_sum"))).toLongLong(), start.toLongLong());
    }
    // The converted end balances of all accounts must add up to end_main. The WHERE uses the bound
    // placeholders as in accountsSumTheirBalances.
    const Converted expected = independent(QStringLiteral(
        "SELECT a.cur_balance, c.scale FROM ACCOUNTS a JOIN CURRENCIES c ON c.id = a.currencyid WHERE :a <> :b"));
    QCOMPARE(report->layout().total(QStringLiteral("end_main")).toLongLong(), expected.units);
}

void TestShippedReports::largestExpensesAreTheLargest()
{
    const auto report = run(QStringLiteral("largest_expenses.rep"), FFrom, FTo);
    // Every expense of the period is converted on its own, sorted in descending order through
    // reverse iterators, and the 50 largest are summed.
    std::vector<qint64> all;
    QSqlQuery q = FData->Connection->query(
        QStringLiteral("SELECT r.cvalue, c.scale FROM OUTCOMINGS r JOIN ACCOUNTS a ON a.id = r.accountid "
                       "JOIN CURRENCIES c ON c.id = a.currencyid WHERE %1")
            .arg(inPeriod("r")),
        QVariantMap{{QStringLiteral(":a"), FFrom.toString(Qt::ISODate)},
                    {QStringLiteral(":b"), FTo.toString(Qt::ISODate)}});
    while (q.next())
        all.push_back(Money::fromUnits(q.value(0).toLongLong()).mulRate(q.value(1).toDouble()).units());
    std::sort(all.rbegin(), all.rend());
    // With 50 records or fewer, the report could list them all, and the check would prove nothing
    // about which ones it chose.
    QVERIFY(all.size() > 50);
    qint64 top = 0;
    for (int i = 0; i < 50; ++i)
        top += all[i];
    QCOMPARE(report->layout().table().rows.size(), size_t(50));
    QCOMPARE(report->layout().total(QStringLiteral("value_main")).toLongLong(), top);
}

void TestShippedReports::hundredsOfMillionsAreShownWhole_data()
{
    // Same rows as everyDefinitionRuns: every shipped definition.
    everyDefinitionRuns_data();
}

void TestShippedReports::hundredsOfMillionsAreShownWhole()
{
    QFETCH(QString, definition);
    DbConnection &c = *FData->Connection;
    // For this test only: every table of the period sums to about 987 million
    // in the main currency, the accounts hold about 300 million each.
    DbTransaction t(c);
    // The transaction t is never committed, so these changes go when it is destroyed, and the
    // report on the same connection still sees them. A scale of 1 makes conversion keep amounts
    // unchanged, so the totals printed are the raw units.
    c.execute(QStringLiteral("UPDATE CURRENCIES SET scale = 1"));
    for (const QString table : {QStringLiteral("INCOMINGS"), QStringLiteral("OUTCOMINGS")}) {
        const qint64 count =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE substr(cdate, 1, 10) BETWEEN ? AND ?").arg(table),
                     {FFrom.toString(Qt::ISODate), FTo.toString(Qt::ISODate)})
                .toLongLong();
        QVERIFY(count > 0);
        // Every record gets the same value, rounded down to a multiple of 100. With 400 records,
        // 9876543219876 / 400 = 24691358049, then / 100 * 100 = 24691358000, and 400 of them make
        // 9876543200000.
        c.execute(QStringLiteral("UPDATE %1 SET cvalue = ?").arg(table),
                  {qlonglong(9876543219876LL / count / 100) * 100});
    }
    // Each account gets a distinct start balance. cur_balance is then rederived from it and the
    // new record values, with COALESCE giving 0 for an account without records.
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET start_balance = 3000000000000 + id * 1234567891"));
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = start_balance"
                             " + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = ACCOUNTS.id), 0)"
                             " - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = ACCOUNTS.id), 0)"));
    const auto report = run(definition, FFrom, FTo);
    QVERIFY(report);
    const ReportLayout &layout = report->layout();
    QStringList hundredsOfMillions;
    // The preview "По ширине" in a window 800 pixels wide, and the PDF file.
    for (const double dotsPerMm : {736 / layout.reportTemplate().pageSizeMm().width(), 600 / 25.4}) {
        // 600 / 25.4 is 600 dots per inch expressed per millimetre, about 23.6. 736 divided by the
        // page width fits the page to the preview.
        for (int page = 0; page < layout.pageCount(); ++page) {
            const auto items = layout.pageItems(page);
            // shownTexts describes each item as drawn at that density, in the same order as
            // pageItems, so index i matches. Only figures are checked.
            const auto shown = ReportPainter::shownTexts(layout, page, dotsPerMm);
            QCOMPARE(shown.size(), items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                if (!items[i].figure)
                    continue;
                QCOMPARE(shown[i].text, items[i].text);
                // A scale other than 1 means the painter shrank the text to fit its box.
                QVERIFY2(
                    shown[i].scale == 1,
                    qPrintable(
                        QStringLiteral("\"%1\" is drawn smaller (%2) to fit").arg(items[i].text).arg(shown[i].scale)));
                // A positive figure whose text holds exactly two no-break spaces (U+00A0) is
                // counted as a hundreds-of-millions figure. At least one must appear, which shows
                // the enlarged values reached the pages.
                if (items[i].text.count(QChar(0xA0)) == 2 && !items[i].text.startsWith(QLatin1Char('-')))
                    hundredsOfMillions << items[i].text;
            }
        }
    }
    QVERIFY2(!hundredsOfMillions.isEmpty(), "no total of hundreds of millions in the report");
}

QTEST_MAIN(TestShippedReports)
#include "tst_shippedreports.moc"
