// Spreading a grid's width over its columns, apart from any widget: amounts
// and the texts naming a row stay whole, the other columns give way or share
// the spare width.
#include "widgets/DBGridSizer.h"

#include <numeric>
#include <QtTest>

Q_DECLARE_METATYPE(std::vector<DBGridFitColumn>)

namespace {
DBGridFitColumn text(int preferred, int wanted = 0, int minimum = 40)
{
    return {preferred, 0, wanted, minimum, false};
}
DBGridFitColumn amount(int preferred, int needed, int wanted = 0)
{
    return {preferred, needed, std::max(needed, wanted), 0, true};
}
// A column naming its row: a date, an account's title.
DBGridFitColumn name(int preferred, int needed, int minimum = 40)
{
    return {preferred, needed, needed, minimum, false, true};
}
int sum(const std::vector<int> &v)
{
    return std::accumulate(v.begin(), v.end(), 0);
}
} // namespace

class TestDBGridSizer : public QObject
{
    Q_OBJECT
private slots:
    void fit_data();
    void fit();
};

void TestDBGridSizer::fit_data()
{
    QTest::addColumn<std::vector<DBGridFitColumn>>("columns");
    QTest::addColumn<int>("available");
    QTest::addColumn<std::vector<int>>("expected");
    // The record grids as set up: date, category, subcategory, account, amount, currency.
    const std::vector<DBGridFitColumn> records = {text(78, 60), text(110, 90),       text(100, 110),
                                                  text(90, 50), amount(125, 96, 70), text(50, 70)};
    QTest::newRow("exactly the designed widths") << records << 553 << std::vector<int>{78, 110, 100, 90, 125, 50};
    // Narrower: the amount gives what it has beyond its text, then the widest
    // text columns are cut to a common width; the short currency stays.
    QTest::newRow("narrow: text gives way") << records << 400 << std::vector<int>{64, 64, 63, 63, 96, 50};
    QTest::newRow("narrower than the minimums: amount still whole")
        << records << 100 << std::vector<int>{40, 40, 40, 40, 96, 40};
    // An amount set narrower than its text gets what the text needs.
    QTest::newRow("amount set too narrow")
        << std::vector<DBGridFitColumn>{text(100), amount(40, 96)} << 196 << std::vector<int>{100, 96};
    // Wide: first each column up to what shows it all, then the text columns share the rest.
    QTest::newRow("wide: the width is used")
        << std::vector<DBGridFitColumn>{text(100, 150), amount(100, 96, 230)} << 600 << std::vector<int>{370, 230};
    QTest::newRow("wide: a set amount width stays")
        << std::vector<DBGridFitColumn>{text(100), amount(300, 96, 120)} << 1000 << std::vector<int>{700, 300};
    QTest::newRow("only amounts share the spare width")
        << std::vector<DBGridFitColumn>{amount(100, 90), amount(100, 90)} << 300 << std::vector<int>{150, 150};
    QTest::newRow("no columns") << std::vector<DBGridFitColumn>{} << 300 << std::vector<int>{};

    // The same grid with its date naming the rows, set narrower than its text.
    const std::vector<DBGridFitColumn> dated = {name(78, 85), text(110, 90),       text(100, 110),
                                                text(90, 50), amount(125, 96, 70), text(50, 70)};
    QTest::newRow("date set too narrow gets its text")
        << std::vector<DBGridFitColumn>{name(60, 85), text(100)} << 185 << std::vector<int>{85, 100};
    // The amount gives its blank room, then the texts describing the row; the
    // date stays whole.
    QTest::newRow("narrow: the date stays whole") << dated << 400 << std::vector<int>{85, 57, 56, 56, 96, 50};
    // Narrower than the date, the amount and the minimums: the rows scroll
    // rather than cut the date or the amount.
    QTest::newRow("narrower than the minimums: date and amount still whole")
        << dated << 200 << std::vector<int>{85, 40, 40, 40, 96, 40};
    // An account list with its statistics: every amount and the name whole.
    QTest::newRow("many amounts: the name stays whole")
        << std::vector<DBGridFitColumn>{name(244, 180),   text(125, 60),    amount(125, 110),
                                        amount(125, 110), amount(125, 110), amount(125, 110)}
        << 650 << std::vector<int>{180, 40, 110, 110, 110, 110};
}

void TestDBGridSizer::fit()
{
    QFETCH(std::vector<DBGridFitColumn>, columns);
    QFETCH(int, available);
    QFETCH(std::vector<int>, expected);
    const std::vector<int> widths = DBGridSizer::fit(columns, available);
    QCOMPARE(widths, expected);
    int floor = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const DBGridFitColumn &c = columns[i];
        const bool keeps = c.whole || c.namesRow;
        floor += keeps ? std::max(c.preferred, c.needed) : std::min(c.minimum, c.preferred);
        if (keeps)
            QVERIFY(widths[i] >= c.needed);
    }
    // The columns fill the width exactly whenever they can.
    if (floor <= available && !columns.empty())
        QCOMPARE(sum(widths), available);
}

QTEST_APPLESS_MAIN(TestDBGridSizer)
#include "tst_dbgridsizer.moc"
