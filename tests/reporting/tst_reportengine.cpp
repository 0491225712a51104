// The report engine: templates read with their errors located, the page
// model (bands over rows into pages, group sums, page numbers), named data
// sets, and the PDF file.
#include "core/AppErrors.h"
#include "core/Money.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportLayout.h"
#include "reporting/ReportPainter.h"
#include "reporting/ReportTemplate.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Ten rows in three groups; every band is tall so that three pages result.
const char *const kFixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<report page="A4" top="12" bottom="12" left="15" right="12">
  <band type="title" height="20"><text w="100">Заголовок</text></band>
  <band type="pageheader" height="10"><text w="100">Шапка [g]</text></band>
  <group column="g">
    <band type="groupheader" height="15"><text w="100">Группа [g]</text></band>
    <band type="groupfooter" height="15"><text w="150">[g]: [SUM(amount):money] ([COUNT()]) [SHARE(amount)]</text></band>
  </group>
  <band type="detail" height="40"><text w="100">[LINE#]. [name] [amount:money]</text></band>
  <band type="summary" height="20"><text w="100">Итого [SUM(amount):money] из [COUNT()]</text></band>
  <band type="pagefooter" height="10"><text w="100">Страница [PAGE#] из [TOTALPAGES]</text></band>
</report>
)";

// Builds the ten rows the fixture is laid out over: amounts are (i + 1) × 12345 in
// ten-thousandths, so row r0 holds 12345 and shows as "1,23", and row r1 holds 24690 and shows as
// "2,47".
ReportTable fixtureRows()
{
    ReportTable t;
    t.columns = {QStringLiteral("g"), QStringLiteral("name"), QStringLiteral("amount")};
    // One letter per row gives four rows in group A and three each in B and C. The rows are
    // already sorted by g, so each group is one unbroken run.
    const char *groups = "AAAABBBCCC";
    for (int i = 0; i < 10; ++i)
        t.rows.push_back({QString(QLatin1Char(groups[i])), QStringLiteral("r%1").arg(i), qlonglong(i + 1) * 12345});
    return t;
}

// Every test that calls this gets a fresh layout of the same fixture. The context values are never
// used by any field in kFixture, so they do not show up in any expected text.
ReportLayout fixtureLayout()
{
    return ReportLayout(
        ReportTemplate::parse(kFixture, QStringLiteral("fixture.xml")), fixtureRows(),
        ReportContext{QStringLiteral("Тест"), QDate(2025, 1, 1), QDate(2025, 1, 31), QDate(2026, 1, 2)});
}

// Texts come out in the order pageItems returns them. The page tests compare whole lists, so that
// order is part of what they check.
QStringList texts(const ReportLayout &layout, int page)
{
    QStringList result;
    for (const ReportLayout::Item &item : layout.pageItems(page))
        result << item.text;
    return result;
}
} // namespace

// QtTest runs these private slots in the order they are declared. Each *_data slot supplies the
// rows for the slot of the same name that follows it.
class TestReportEngine : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test, so every test sees the environment TestSupport prepares.
    void initTestCase() { TestSupport::setUpEnvironment(); }

    void bandsFlowIntoPages();
    void groupHeadingKeepsItsFirstRow_data();
    void groupHeadingKeepsItsFirstRow();
    void figuresAreShownWhole_data();
    void figuresAreShownWhole();
    void groupSumsAndShares();
    void itemsSitInsideTheirPage();
    void templateErrorsNameFileAndLine_data();
    void templateErrorsNameFileAndLine();
    void missingTemplateIsReported();
    void formats_data();
    void formats();
    void conversionRoundsEachRow();
    void namedDataSetReplacesTheQueryRows();
    void failedReloadKeepsThePages();
    void pdfHoldsEveryPage();
    void pdfThatCannotBeWrittenLeavesNoFile();
};

void TestReportEngine::bandsFlowIntoPages()
{
    // A4 is 297 mm high; with 12 mm margins at top and bottom, 273 mm remain for bands.
    const ReportLayout layout = fixtureLayout();
    QCOMPARE(layout.pageCount(), 3);
    // A group header that does not fit with its first row moves to the next
    // page together with it; the page header repeats, the footer counts pages.
    QCOMPARE(texts(layout, 0), (QStringList{"Заголовок", "Шапка A", "Группа A", "1. r0 1,23", "2. r1 2,47",
                                            "3. r2 3,70", "4. r3 4,94", "A: 12,35 (4) 18,2 %", "Страница 1 из 3"}));
    // The page header's [g] takes the group of the page's first row, B here. Group C's header fits
    // with two rows, 255 mm of bands so far. A third 40 mm row would pass 273 mm, so r9 goes to
    // page 3.
    QCOMPARE(texts(layout, 1),
             (QStringList{"Шапка B", "Группа B", "5. r4 6,17", "6. r5 7,41", "7. r6 8,64", "B: 22,22 (3) 32,7 %",
                          "Группа C", "8. r7 9,88", "9. r8 11,11", "Страница 2 из 3"}));
    // The summary follows the last group footer. 678975 ten-thousandths show as "67,90", and the
    // three shares add up to 100 %.
    QCOMPARE(texts(layout, 2),
             (QStringList{"Шапка C", "10. r9 12,35", "C: 33,33 (3) 49,1 %", "Итого 67,90 из 10", "Страница 3 из 3"}));
}

void TestReportEngine::groupHeadingKeepsItsFirstRow_data()
{
    // Each row gives the group part of the template, the detail band's height, and a pattern for
    // headings that may stand last on a page.
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<double>("detail");
    // The heading a page may end in: one with nothing of its group beneath.
    QTest::addColumn<QString>("mayEnd");
    // Heights that are no divisors of the page, so that over many groups a
    // heading meets every distance from the page's bottom.
    QTest::newRow("a heading over rows")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                         </group>)")
        << 9.0 << QString();
    // Here a group heading is followed by the footers of its subgroups instead of by rows.
    QTest::newRow("a heading over subgroup totals, rows not printed")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                           <group column="s"><band type="groupfooter" height="9"><text w="90">F [s]</text></band>
                           </group></group>)")
        << 0.0 << QString();
    QTest::newRow("two headings over rows")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                           <group column="s"><band type="groupheader" height="7"><text w="90">H [s]</text></band>
                           </group></group>)")
        << 9.0 << QString();
    QTest::newRow("two headings over subgroup totals")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                           <group column="s"><band type="groupheader" height="7"><text w="90">H [s]</text></band>
                             <band type="groupfooter" height="9"><text w="90">F [s]</text></band>
                           </group></group>)")
        << 0.0 << QString();
    // Headings that carry their group's sums, and nothing else of the group printed.
    QTest::newRow("headings alone, rows not printed")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                         </group>)")
        << 0.0 << QStringLiteral("^H g\\d+$");
    QTest::newRow("two headings alone, rows not printed")
        << QByteArray(R"(<group column="g"><band type="groupheader" height="13"><text w="90">H [g]</text></band>
                           <group column="s"><band type="groupheader" height="7"><text w="90">H [s]</text></band>
                           </group></group>)")
        << 0.0 << QStringLiteral("^H g\\d+s\\d+$");
}

void TestReportEngine::groupHeadingKeepsItsFirstRow()
{
    QFETCH(QByteArray, groups);
    QFETCH(double, detail);
    QFETCH(QString, mayEnd);
    // Page header 8 mm, the row's groups, the detail, summary 11 mm and page footer 8 mm. The
    // footer text is just the page number, so it never starts with "H ".
    const QByteArray xml = R"(<report page="A4" top="12" bottom="12">
        <band type="pageheader" height="8"><text w="90">P</text></band>)" +
                           groups + R"(<band type="detail" height=")" + QByteArray::number(detail) +
                           R"("><text w="90">D [s]</text></band>
        <band type="summary" height="11"><text w="90">S</text></band>
        <band type="pagefooter" height="8"><text w="90">[PAGE#]</text></band></report>)";
    ReportTable t;
    t.columns = {QStringLiteral("g"), QStringLiteral("s")};
    // Groups of one to five subgroups of one to three rows.
    for (int g = 0; g < 60; ++g)
        for (int s = 0; s <= g % 5; ++s)
            for (int r = 0; r <= (g + s) % 3; ++r)
                t.rows.push_back({QStringLiteral("g%1").arg(g), QStringLiteral("g%1s%2").arg(g).arg(s)});
    // An empty context is enough, since this template uses no context fields.
    const ReportLayout layout(ReportTemplate::parse(xml, QStringLiteral("groups.xml")), t, {});
    // More than three pages ensures many headings meet a page break somewhere.
    QVERIFY(layout.pageCount() > 3);
    // The 0.01 mm margin absorbs floating-point error in rectangles that end exactly on the
    // content edge.
    const QRectF content = layout.reportTemplate().contentRectMm().adjusted(-0.01, -0.01, 0.01, 0.01);
    QStringList headings;
    for (int page = 0; page < layout.pageCount(); ++page) {
        const QStringList shown = texts(layout, page);
        for (const ReportLayout::Item &item : layout.pageItems(page))
            QVERIFY2(content.contains(item.rect),
                     qPrintable(QStringLiteral("page %1: %2 runs off the page").arg(page + 1).arg(item.text)));
        // The page footer ends the page; what comes before it is no heading
        // that has something of its group beneath.
        QVERIFY2(shown.size() >= 3, qPrintable(shown.join(QLatin1String(" | "))));
        // The last item is the page footer, so the one before it is the last real band on the
        // page.
        const QString end = shown.at(shown.size() - 2);
        QVERIFY2(!end.startsWith(QLatin1String("H ")) ||
                     (!mayEnd.isEmpty() && QRegularExpression(mayEnd).match(end).hasMatch()),
                 qPrintable(QStringLiteral("page %1 ends in %2").arg(page + 1).arg(end)));
        // Only outer headings are counted. Subgroup headings such as "H g3s1" contain an 's' and
        // are left out.
        for (const QString &text : shown)
            if (text.startsWith(QLatin1String("H g")) && !text.contains(QLatin1Char('s')))
                headings << text;
    }
    // Every heading printed once, in order.
    QCOMPARE(headings.size(), 60);
    QCOMPARE(headings.first(), QStringLiteral("H g0"));
    QCOMPARE(headings.last(), QStringLiteral("H g59"));
    // The summary closes the report, after every heading.
    const QStringList last = texts(layout, layout.pageCount() - 1);
    // The summary must sit directly above the last page's footer and appear once in the report.
    QCOMPARE(last.value(last.size() - 2), QStringLiteral("S"));
    QCOMPARE(last.count(QStringLiteral("S")), 1);
}

void TestReportEngine::figuresAreShownWhole_data()
{
    // Each row is a resolution in device dots per millimetre. For example, 96 / 25.4 is about 3.78
    // and 1200 / 25.4 is about 47.2.
    QTest::addColumn<double>("dotsPerMm");
    // The preview's page "По ширине" at windows 800 and 1000 pixels wide, the
    // PDF file, a printer.
    QTest::newRow("preview 800 px") << (800 - 64) / 210.0;
    QTest::newRow("preview 1000 px") << (1000 - 64) / 210.0;
    QTest::newRow("preview at 100 %") << 96 / 25.4;
    QTest::newRow("pdf") << 600 / 25.4;
    QTest::newRow("printer 1200 dpi") << 1200 / 25.4;
}

void TestReportEngine::figuresAreShownWhole()
{
    QFETCH(double, dotsPerMm);
    // A date in a box it just fits, a grand total far wider than its box, and
    // a name too long for its own.
    const QByteArray xml = R"(<report page="A4" font="DejaVu Sans" size="8.5">
        <band type="detail" height="5">
          <text w="19">[d:date]</text>
          <text x="19" w="20">[name]</text>
        </band>
        <band type="summary" height="6"><text x="40" w="20" align="right" bold="1">[SUM(a):money]</text></band>
        </report>)";
    ReportTable t;
    t.columns = {QStringLiteral("d"), QStringLiteral("name"), QStringLiteral("a")};
    // 1860544931234 ten-thousandths show as "186 054 493,12". Adding 1 from the second row keeps
    // the same text, since ,1235 still rounds to ,12.
    t.rows.push_back(
        {QStringLiteral("2025-12-14"), QStringLiteral("Продукты и хозяйственные товары"), qlonglong(1860544931234)});
    t.rows.push_back({QStringLiteral("2025-12-28"), QStringLiteral("Кафе"), qlonglong(1)});
    const ReportLayout layout(ReportTemplate::parse(xml, QStringLiteral("fit.xml")), t, {});
    const std::vector<ReportLayout::Item> items = layout.pageItems(0);
    // The test expects one shown text per layout item, in the same order, as rendered at this
    // resolution.
    const std::vector<ReportPainter::ShownText> shown = ReportPainter::shownTexts(layout, 0, dotsPerMm);
    QCOMPARE(shown.size(), items.size());
    QStringList seen;
    for (size_t i = 0; i < items.size(); ++i) {
        seen << shown[i].text;
        // Figures are never cut: what is drawn must equal the layout's full text.
        if (items[i].figure) {
            QCOMPARE(shown[i].text, items[i].text);
        }
        // Only the grand total, whose text starts with "186", may be drawn shrunk below scale 1.
        // Every other item, the cut name included, keeps its full size at every resolution.
        QCOMPARE(shown[i].scale < 1, items[i].text.startsWith(QLatin1String("186")));
    }
    // Names are still cut to their box, the same on every device.
    const QString cut = QStringLiteral("Продукт…");
    // ISO dates show as day.month.year. The money text uses no-break spaces (U+00A0) between digit
    // groups.
    QCOMPARE(seen, (QStringList{"14.12.2025", cut, "28.12.2025", "Кафе",
                                QStringLiteral("186 054 493,12").replace(QLatin1Char(' '), QChar(0xA0))}));
}

void TestReportEngine::groupSumsAndShares()
{
    const ReportLayout layout = fixtureLayout();
    // The whole total is 12345 × 55 = 678975.
    QCOMPARE(layout.total(QStringLiteral("amount")), QVariant(qlonglong(678975)));
    const auto groups = layout.groupTotals(0, QStringLiteral("amount"));
    QCOMPARE(groups.size(), 3);
    // A: 12345 × (1 + 2 + 3 + 4) = 123450. B: 12345 × (5 + 6 + 7) = 222210. C: 12345 × (8 + 9 +
    // 10) = 333315.
    QCOMPARE(groups[0], (QPair<QVariant, QVariant>(QStringLiteral("A"), qlonglong(123450))));
    QCOMPARE(groups[1], (QPair<QVariant, QVariant>(QStringLiteral("B"), qlonglong(222210))));
    QCOMPARE(groups[2], (QPair<QVariant, QVariant>(QStringLiteral("C"), qlonglong(333315))));
    // A text column has no total, so the result is an invalid QVariant rather than zero.
    QVERIFY(!layout.total(QStringLiteral("name")).isValid());
}

void TestReportEngine::itemsSitInsideTheirPage()
{
    const ReportLayout layout = fixtureLayout();
    const QRectF page(QPointF(0, 0), layout.reportTemplate().pageSizeMm());
    const QRectF content = layout.reportTemplate().contentRectMm();
    for (int p = 0; p < layout.pageCount(); ++p) {
        // Starts below any possible top, so the first item on each page always passes.
        double lastTop = -1;
        for (const ReportLayout::Item &item : layout.pageItems(p)) {
            // Every item must lie within the margins, with 0.01 mm tolerance, and within the paper
            // itself.
            QVERIFY2(content.adjusted(-0.01, -0.01, 0.01, 0.01).contains(item.rect),
                     qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(item.text)));
            QVERIFY(page.contains(item.rect));
            // Each fixture band holds a single text, so each item must start at or below the
            // previous item's bottom.
            QVERIFY2(item.rect.top() >= lastTop, "bands overlap or run backwards");
            // Subtracting 0.001 mm lets the next band start exactly where this one ended despite
            // rounding.
            lastTop = item.rect.bottom() - 0.001;
        }
    }
}

void TestReportEngine::templateErrorsNameFileAndLine_data()
{
    // Each row gives the broken template, the line the error must be reported on, and a fragment
    // the message must contain.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what");
    QTest::newRow("not well-formed XML") << QByteArray("<report>\n<band type=\"detail\" height=\"5\">\n</report>") << 3
                                         << "XML";
    QTest::newRow("an unknown element")
        << QByteArray("<report>\n<band type=\"detail\" height=\"5\">\n<image/>\n</band>\n</report>") << 3 << "image";
    QTest::newRow("a field written wrong")
        << QByteArray("<report>\n<band type=\"detail\" height=\"5\">\n<text>[SUM()]</text>\n</band>\n</report>") << 3
        << "[SUM()]";
    // A column is checked against fixtureRows' columns. That is why the layout, not only the
    // parse, is built inside the try block.
    QTest::newRow("a column the data lacks")
        << QByteArray("<report>\n<band type=\"detail\" height=\"5\">\n<text>[nosuch]</text>\n</band>\n</report>") << 3
        << "nosuch";
    QTest::newRow("a group on a column the data lacks")
        << QByteArray("<report>\n<group column=\"nosuch\">\n</group>\n</report>") << 2 << "nosuch";
    QTest::newRow("a group band outside a group")
        << QByteArray("<report>\n<band type=\"groupfooter\" height=\"5\"/>\n</report>") << 2 << "group";
    // 400 mm is more than the 273 mm an A4 page leaves between default margins.
    QTest::newRow("a band taller than the page")
        << QByteArray("<report>\n<band type=\"detail\" height=\"400\"/>\n</report>") << 2 << "страниц";
    QTest::newRow("a size that is no number")
        << QByteArray("<report>\n<band type=\"detail\" height=\"five\"/>\n</report>") << 2 << "five";
}

void TestReportEngine::templateErrorsNameFileAndLine()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, line);
    QFETCH(QString, what);
    try {
        // Either the parse or the layout may throw; the test only requires that one of them does.
        ReportLayout layout(ReportTemplate::parse(xml, QStringLiteral("/x/broken.xml")), fixtureRows(), {});
        QFAIL("a broken template was used");
    } catch (const EReportError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("/x/broken.xml")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("строка %1:").arg(line)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(what), qPrintable(e.message()));
    }
}

void TestReportEngine::missingTemplateIsReported()
{
    // The file is never written, so loading it has to fail. The message must name the full path.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("none.xml");
    try {
        ReportTemplate::load(file);
        QFAIL("a missing template loaded");
    } catch (const EReportError &e) {
        QVERIFY2(e.message().contains(file), qPrintable(e.message()));
    }
}

void TestReportEngine::formats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    // -12345678905 ten-thousandths is -1234567.8905, shown with two decimals and grouped
    // thousands.
    QTest::newRow("money from ten-thousandths") << QVariant(qlonglong(-12345678905)) << "money"
                                                << "-1 234 567,89";
    // 50 ten-thousandths is 0.005, exactly half a hundredth, which rounds up to 0,01.
    QTest::newRow("money rounds halves away from zero") << QVariant(qlonglong(50)) << "money"
                                                        << "0,01";
    // The time part is dropped; only the date is shown.
    QTest::newRow("date from ISO text with time") << QVariant(QStringLiteral("2006-03-19 18:30:00")) << "date"
                                                  << "19.03.2006";
    QTest::newRow("month from year-month") << QVariant(QStringLiteral("2025-03")) << "month"
                                           << "Март 2025";
    QTest::newRow("percent") << QVariant(12.345) << "percent"
                             << "12,3 %";
    // An empty format still groups the digits of an integer.
    QTest::newRow("plain integer") << QVariant(qlonglong(1234567)) << ""
                                   << "1 234 567";
    // A value is shown as is, even when it looks like a field.
    QTest::newRow("plain text stays") << QVariant(QStringLiteral("[x]")) << ""
                                      << "[x]";
    // A null value shows as empty even when a format is given.
    QTest::newRow("Null shows nothing") << QVariant() << "money"
                                        << "";
}

void TestReportEngine::formats()
{
    QFETCH(QVariant, value);
    QFETCH(QString, format);
    QFETCH(QString, text);
    // No-break spaces are turned back into ordinary ones, so the expected texts above can be
    // written with plain spaces.
    QCOMPARE(ReportLayout::formatValue(value, format).replace(QChar(0xA0), QLatin1Char(' ')), text);
}

void TestReportEngine::conversionRoundsEachRow()
{
    // Each amount is converted and rounded on its own, as the main window
    // does, and the sum adds the rounded amounts exactly.
    const QByteArray xml = "<report><convert name=\"main\" amount=\"a\" rate=\"r\"/>"
                           "<band type=\"summary\" height=\"5\"><text>[SUM(main)]</text></band></report>";
    ReportTable t;
    t.columns = {QStringLiteral("a"), QStringLiteral("r")};
    // Here 10000 × 0.00005 = 0.5 units and 30000 × 0.00005 = 1.5 units; rounding to even gives 0
    // and 2.
    t.rows.push_back({qlonglong(10000), 0.00005});   // 0.5 units: to even, 0
    t.rows.push_back({qlonglong(30000), 0.00005});   // 1.5 units: to even, 2
    t.rows.push_back({qlonglong(1234567), 78.2267}); // 9657.4591...
    // A row with a null rate adds nothing to the sum.
    t.rows.push_back({qlonglong(5), QVariant()});    // no rate: no value
    const ReportLayout layout(ReportTemplate::parse(xml, QStringLiteral("c.xml")), t, {});
    // The third term is rounded by Money itself, so the expectation follows the same rule as the
    // engine.
    const qint64 expected = 0 + 2 + Money::fromUnits(1234567).mulRate(78.2267).units();
    QCOMPARE(layout.total(QStringLiteral("main")), QVariant(qlonglong(expected)));
}

void TestReportEngine::namedDataSetReplacesTheQueryRows()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("named.xml");
    // The dataset attribute names the rows the template wants instead of the rows passed in.
    TestSupport::writeFile(file, "<report dataset=\"frdsAccountsTable\">\n"
                                 "<band type=\"detail\" height=\"5\"><text>[title]</text></band>\n</report>\n");
    QStringList asked;
    // The source records every name it is asked for, so the test can check it is called once with
    // the template's name.
    const auto source = [&asked](const QString &name) {
        asked << name;
        ReportTable t;
        t.columns = {QStringLiteral("title")};
        t.rows.push_back({QStringLiteral("Наличные")});
        return t;
    };
    PreparedReport report(file, fixtureRows(), {}, source);
    QCOMPARE(asked, QStringList{QStringLiteral("frdsAccountsTable")});
    // Only the source's single row is shown; fixtureRows plays no part in the layout.
    QCOMPARE(texts(report.layout(), 0), QStringList{QStringLiteral("Наличные")});

    // The template is rewritten in the same file, and the next PreparedReport reads it when
    // constructed.
    TestSupport::writeFile(file, "<report dataset=\"frdsNoSuch\">\n</report>\n");
    const auto none = [](const QString &name) -> ReportTable {
        throw EReportError(QStringLiteral("набора данных \"%1\" нет").arg(name));
    };
    // The source's error reaches the caller out of the PreparedReport constructor.
    QVERIFY_THROWS_EXCEPTION(EReportError, PreparedReport(file, fixtureRows(), {}, none));
}

void TestReportEngine::failedReloadKeepsThePages()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("t.xml");
    TestSupport::writeFile(file, kFixture);
    // Built from the fixture file, this report has the three pages checked in bandsFlowIntoPages.
    PreparedReport report(file, fixtureRows(), {});
    QCOMPARE(report.layout().pageCount(), 3);
    TestSupport::writeFile(file,
                           "<report>\n<band type=\"detail\" height=\"5\"><text>[nosuch]</text></band>\n</report>");
    try {
        report.reload();
        QFAIL("a broken template replaced the pages");
    } catch (const EReportError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("строка 2")), qPrintable(e.message()));
    }
    // The failed reload must leave the earlier layout untouched.
    QCOMPARE(report.layout().pageCount(), 3);
    TestSupport::writeFile(file, "<report><band type=\"detail\" height=\"5\"><text>[name]</text></band></report>");
    report.reload();
    // Ten 5 mm rows need 50 mm, so the fixed template fits on one page.
    QCOMPARE(report.layout().pageCount(), 1);
}

void TestReportEngine::pdfHoldsEveryPage()
{
    const ReportLayout layout = fixtureLayout();
    const QString file = TestSupport::makeTempDir() + QStringLiteral("report.pdf");
    ReportPainter::writePdf(layout, file);
    const QByteArray pdf = TestSupport::readAll(file);
    QVERIFY(pdf.startsWith("%PDF-"));
    // The character after "/Type /Page" must be a newline, CR or space. That keeps "/Type /Pages"
    // from being counted, so there must be exactly three page objects.
    QCOMPARE(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), qsizetype(3));
    // The picture of a page has text on it where the layout put text.
    const QImage image = ReportPainter::pageImage(layout, 0, 4.0);
    // At 4 dots per mm, A4's 210 × 297 mm becomes 840 × 1188 pixels.
    QCOMPARE(image.size(), QSize(840, 1188));
    // The title's box: left margin 15 mm, top margin 12 mm, text 100 mm wide, band 20 mm high, all
    // times 4.
    const QRect title = QRect(15 * 4, 12 * 4, 100 * 4, 20 * 4);
    bool ink = false;
    // Both loops stop at the first pixel darker than mid-grey.
    for (int y = title.top(); y < title.bottom() && !ink; ++y)
        for (int x = title.left(); x < title.right() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
    QVERIFY(ink);
}

void TestReportEngine::pdfThatCannotBeWrittenLeavesNoFile()
{
    const QString dir = TestSupport::makeTempDir();
    // The folder does not exist and is not created, so the write must fail.
    const QString file = dir + QStringLiteral("no/such/folder/report.pdf");
    QVERIFY_THROWS_EXCEPTION(EInOutError, ReportPainter::writePdf(fixtureLayout(), file));
    // The failure must not leave even an empty file behind.
    QVERIFY(!QFileInfo::exists(file));
}

// Supplies main() for the test. The .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestReportEngine)
#include "tst_reportengine.moc"
