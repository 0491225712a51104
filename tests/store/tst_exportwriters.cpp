// The export files: Windows-1251 bytes, the CSV delimiter and bracket rules,
// the XML layout and escapes, values in the user's locale, the period on the
// tables that have a date, and files replaced only when whole.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "store/ExportWriters.h"
#include "LocalTimeCount.h"
#include "TestSupport.h"

#include <memory>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

namespace {

// An encoder independent of the one under test: the ICU converter.
QByteArray cp1251(const QString &text)
{
    // Expected bytes are built from text whose unmappable characters are already written as "?" or
    // as references, so this encoder's own handling of such characters never affects a result.
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// The column order of INCOMINGS as the writer emits it, matching the column list inserted in
// initTestCase; it is split on commas to give the header cells.
const QString kHeader = QStringLiteral("id,cdate,accountid,cvalue,categoryid,subcategoryid,comments");

// The incomes of the fixture as CSV cells (the emoji one comes out as "?").
const QList<QStringList> kIncomings = {
    {"1", "01.03.2006", "1", "1234,5", "2", "-1", "A & B < C"},
    {"2", "31.03.2006 14:05:09", "2", "0,0005", "1", "3", ""},
    {"3", "01.04.2006", "1", "-1", "1", "-1", QStringLiteral("строка 1\r\nстрока \"2\"")},
    {"4", "28.02.2006", "1", "1000000000", "1", "-1", QStringLiteral("эмодзи ?")},
};

// The file of the fixture's incomes; the memo with a line break and quotes
// is written as memoCell says, every other value between the brackets.
QString csvText(const QString &delimiter, const QString &bracket, const QString &memoCell)
{
    // Example: with delimiter ";" and bracket "'", the first income becomes
    // '1';'01.03.2006';'1';'1234,5';'2';'-1';'A & B < C' followed by CRLF.
    QString text;
    // A cell is recognised as the memo by comparing its value with the third income's comment, so
    // no other cell may hold that exact text.
    auto line = [&](const QStringList &cells) {
        QStringList quoted;
        for (const QString &c : cells)
            quoted << (c == kIncomings[2][6] ? memoCell : bracket + c + bracket);
        // Every line ends with CRLF, the last one too, so the expected file ends with a line
        // break.
        text += quoted.join(delimiter) + QStringLiteral("\r\n");
    };
    // The header row gets the same brackets as the data rows, for example "id","cdate",... with
    // the defaults.
    line(kHeader.split(QLatin1Char(',')));
    for (const QStringList &row : kIncomings)
        line(row);
    return text;
}

// Reads CSV as a spreadsheet does (RFC 4180): a quoted field may hold the
// delimiter, line breaks and doubled quotes.
QList<QStringList> readCsv(const QString &text, QChar delimiter)
{
    // Starts with one open record so the first field has somewhere to go; each CRLF outside quotes
    // closes a record and opens the next.
    QList<QStringList> records{QStringList()};
    QString field;
    // Quotes only switch this flag and are never kept, so text before an opening quote stays in
    // the field and the quoted part is appended to it.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote and i skips the second, so "5""
            // экран" reads as 5" экран.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += c, ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == delimiter) {
            // The delimiter ends the field only outside quotes; inside quotes it is kept, which is
            // how "Кофе, ..." stays one cell.
            records.last() << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Only a CR followed by LF ends a record; a lone CR or LF outside quotes is kept in
            // the field.
            records.last() << field;
            field.clear();
            records << QStringList();
            ++i;
        } else {
            field += c;
        }
    }
    // The written text ends with CRLF, which leaves an empty record after the last row; it is
    // dropped here.
    if (records.last().isEmpty() && field.isEmpty())
        records.removeLast();
    return records;
}

// Works on raw bytes and needs ids written without a bracket, since a quoted id would not parse as
// a number; period() clears the bracket for this.
QStringList exportedIds(const QByteArray &csv)
{
    // The memo's own line break starts a line that holds no id.
    QStringList ids;
    // Splitting on LF leaves CR at each line's end, but only the text before the first comma is
    // looked at.
    const QList<QByteArray> lines = csv.split('\n');
    // Starting at one skips the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        bool number = false;
        const QByteArray first = lines.at(i).split(',').first();
        // The empty piece after the final line break and the line the memo's own break starts do
        // not parse as numbers, so they add no id.
        first.toLongLong(&number);
        if (number)
            ids << QString::fromLatin1(first);
    }
    return ids;
}

} // namespace

// Slots run once each in declaration order around initTestCase and cleanupTestCase, all sharing
// one open database; a test that changes fixture rows puts them back through a scope guard or a
// DELETE so the tests after it see the same data.
class TestExportWriters : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Destroying the connection after the last test closes the database.
    void cleanupTestCase() { FDb.reset(); }

    void encoderMatchesCodePage();
    // Each _data slot declares columns and rows; the matching test runs once per row and reads
    // them with QFETCH.
    void encoderKeepsEveryCharacterCounted_data();
    void encoderKeepsEveryCharacterCounted();
    void valueTexts_data();
    void valueTexts();
    void csvBytes_data();
    void csvBytes();
    void csvReadsBackIntoItsColumns();
    void csvQuoting_data();
    void csvQuoting();
    void datesKeepTheirDayInEveryTimeZone_data();
    void datesKeepTheirDayInEveryTimeZone();
    void datesNeedNoTimeZoneLookUp();
    void xmlBytes();
    void emptyResultXml();
    void period_data();
    void period();
    void cancelKeepsEarlierFile();
    void unwritableFileThrows();

private:
    // Valid only between initTestCase and cleanupTestCase, while FDb holds a connection.
    DbConnection &db() { return *FDb; }
    std::unique_ptr<DbConnection> FDb;
    // The paths joined here show that the folders from makeTempDir end with a separator.
    QString FDir;
};

void TestExportWriters::initTestCase()
{
    // Resource lookups point at the source tree before the database is created.
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    FDir = TestSupport::makeTempDir();
    const QString file = FDir + QStringLiteral("book.db");
    {
        // The data manager lives only in this block; the connection shared by all tests is opened
        // after it is gone.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    FDb = std::make_unique<DbConnection>();
    FDb->setConnectionString(TestSupport::connectionString(file));
    FDb->open();
    // Clearing first leaves exactly the two currencies, ids 1 and 2, that xmlBytes and period
    // expect.
    db().execute(QStringLiteral("DELETE FROM CURRENCIES"));
    // The second currency has the fractional scale 92.5 and a NULL short title, which come out as
    // 92,5 and an empty element in the XML.
    db().execute(QStringLiteral("INSERT INTO CURRENCIES (id, title, scale, code, main, shorttitle) VALUES "
                                "(1, 'Рубль', 1, 'RUB', 1, 'р.'), (2, 'Доллар США', 92.5, 'USD', 0, NULL)"));
    // Money is stored as whole numbers scaled by 10000: 12345000 gives 1234,5, 5 gives 0,0005,
    // -10000 gives -1; row 2 has a time on the last day of March, row 4 falls in February, and the
    // bound memos carry CRLF, quotes and an emoji outside the code page.
    db().execute(
        QStringLiteral("INSERT INTO INCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                       "VALUES (1, '2006-03-01', 1, 12345000, 2, -1, 'A & B < C'), "
                       "(2, '2006-03-31 14:05:09', 2, 5, 1, 3, NULL), (3, '2006-04-01', 1, -10000, 1, -1, ?), "
                       "(4, '2006-02-28', 1, 10000000000000, 1, -1, ?)"),
        {QStringLiteral("строка 1\r\nстрока \"2\""), QStringLiteral("эмодзи \U0001F600")});
}

void TestExportWriters::encoderMatchesCodePage()
{
    QStringDecoder decoder("windows-1251");
    QVERIFY(decoder.isValid());
    // Every one of the 256 bytes is decoded alone and must give exactly one UTF-16 unit.
    for (int b = 0; b < 256; ++b) {
        const QString decoded = decoder.decode(QByteArray(1, char(b)));
        QCOMPARE(decoded.size(), 1);
        const char32_t c = decoded.at(0).unicode();
        // Below 0x80 a byte that decodes to itself is still checked, so byteOf must map ASCII to
        // itself.
        if (c == 0xFFFD || (b >= 0x80 && c == char32_t(b)))
            continue; // unassigned byte: nothing maps to it
        QCOMPARE(Cp1251Encoder::byteOf(c), b);
    }
    // byteOf answers -1 for a character with no byte in the code page.
    QCOMPARE(Cp1251Encoder::byteOf(U'\u00E9'), -1); // é is not in the code page
}

// Each row gives the mode, the input, the exact bytes and how many characters had to be replaced.
void TestExportWriters::encoderKeepsEveryCharacterCounted_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("replaced");
    const int q = Cp1251Encoder::QuestionMark;
    const int ref = Cp1251Encoder::CharacterReference;
    // Ё and № are in the code page, so the independent encoder gives the expected bytes and
    // nothing is counted.
    QTest::newRow("Cyrillic, Ё and №") << q << QStringLiteral("Ёжик №1") << cp1251(QStringLiteral("Ёжик №1")) << 0;
    QTest::newRow("euro sign") << q << QStringLiteral("5 €") << QByteArray("5 \x88") << 0;
    // The emoji is one code point in two UTF-16 units, yet gives one "?" and one count.
    QTest::newRow("emoji as ?") << q << QStringLiteral("a\U0001F600b") << QByteArray("a?b") << 1;
    // The reference holds the decimal code point of the whole pair, not of its two surrogates.
    QTest::newRow("emoji as reference") << ref << QStringLiteral("a\U0001F600b") << QByteArray("a&#128512;b") << 1;
    QTest::newRow("two outside as references") << ref << QStringLiteral("é中") << QByteArray("&#233;&#20013;") << 2;
    // A lone surrogate has no code point to reference, so even in reference mode it becomes "?"
    // and counts once.
    QTest::newRow("lone surrogate as ?") << ref << QString(QChar(0xD83D)) << QByteArray("?") << 1;
}

void TestExportWriters::encoderKeepsEveryCharacterCounted()
{
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(int, replaced);
    // The mode travels through the table as an int and is cast back to the enum here.
    Cp1251Encoder enc{Cp1251Encoder::Unmappable(mode)};
    QCOMPARE(enc.encode(text), bytes);
    // The count is read from the same encoder after a single encode call, so it covers this row's
    // text only.
    QCOMPARE(enc.replacedCount(), qsizetype(replaced));
}

void TestExportWriters::valueTexts_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    // Money kinds divide by 10000 and drop trailing zeros: 1230000 gives 123.
    QTest::newRow("money whole") << "cvalue" << QVariant(qlonglong(1230000)) << "123";
    // 123456789 / 10000 is 12345,6789, shown with a comma as the decimal separator.
    QTest::newRow("money four decimals") << "start_balance" << QVariant(qlonglong(123456789)) << "12345,6789";
    // -12345670000 / 10000 is -1234567, written with no thousands separators.
    QTest::newRow("money negative, no grouping") << "cur_balance" << QVariant(qlonglong(-12345670000)) << "-1234567";
    // 1234567890123456789 / 10000 is 123456789012345.6789, kept to 15 significant digits and
    // rounded to 123456789012346.
    QTest::newRow("money beyond 15 digits")
        << "cvalue" << QVariant(qlonglong(1234567890123456789)) << "123456789012346";
    QTest::newRow("date only") << "cdate" << QVariant(QStringLiteral("2006-03-01")) << "01.03.2006";
    // A time of midnight is dropped, so this matches the date-only row; the next row shows kindOf
    // ignores the column name's case.
    QTest::newRow("date at midnight") << "cdate" << QVariant(QStringLiteral("2006-03-01 00:00:00")) << "01.03.2006";
    QTest::newRow("date with time") << "CDATE" << QVariant(QStringLiteral("2006-03-01 09:05:07"))
                                    << "01.03.2006 09:05:07";
    QTest::newRow("yes") << "main" << QVariant(qlonglong(1)) << "True";
    QTest::newRow("no") << "main" << QVariant(qlonglong(0)) << "False";
    QTest::newRow("fraction, general format") << "scale" << QVariant(12345.678) << "12345,678";
    QTest::newRow("fraction, whole") << "scale" << QVariant(1.0) << "1";
    QTest::newRow("key") << "accountid" << QVariant(qlonglong(-1)) << "-1";
    // The formatter leaves text untouched, spaces, semicolon and quotes included; quoting belongs
    // to the writer.
    QTest::newRow("text as stored") << "title" << QVariant(QStringLiteral(" a;\"b\" ")) << " a;\"b\" ";
    // A null value gives empty text for both money and date kinds.
    QTest::newRow("null money") << "cvalue" << QVariant() << "";
    QTest::newRow("null date") << "cdate" << QVariant() << "";
}

void TestExportWriters::valueTexts()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    ExportValueFormatter f;
    // The kind is chosen from the column name alone, then the value is formatted for that kind.
    QCOMPARE(f.text(ExportValueFormatter::kindOf(column), value), text);
}

void TestExportWriters::csvBytes_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("bracket");
    QTest::addColumn<QString>("expected");
    // The memo "строка 1\r\nстрока "2"": a quote that is the bracket is
    // doubled; without a bracket its quote and line break put it in quotes.
    const QString doubled = QStringLiteral("\"строка 1\r\nстрока \"\"2\"\"\"");
    // With the defaults the memo's quotes match the bracket and are doubled.
    QTest::newRow("defaults") << ","
                              << "\"" << csvText(QStringLiteral(","), QStringLiteral("\""), doubled);
    // The option text "/t" stands for a tab, as the tab in the expected text shows.
    QTest::newRow("tab, no bracket") << "/t"
                                     << "" << csvText(QStringLiteral("\t"), QString(), doubled);
    // An apostrophe bracket leaves the memo's quotes and line break as they are; the memo is only
    // wrapped in apostrophes.
    QTest::newRow("semicolon, apostrophe")
        << ";"
        << "'" << csvText(QStringLiteral(";"), QStringLiteral("'"), QStringLiteral("'строка 1\r\nстрока \"2\"'"));
    // An empty delimiter runs the cells together, yet the memo is still put in quotes.
    QTest::newRow("nothing between") << ""
                                     << "" << csvText(QString(), QString(), doubled);
    // A delimiter and bracket of two characters are written whole.
    QTest::newRow("long texts") << "||"
                                << "<<"
                                << csvText(QStringLiteral("||"), QStringLiteral("<<"),
                                           QStringLiteral("<<строка 1\r\nстрока \"2\"<<"));
}

void TestExportWriters::csvBytes()
{
    QFETCH(QString, delimiter);
    QFETCH(QString, bracket);
    QFETCH(QString, expected);
    DataExport::Options o;
    o.delimiter = delimiter;
    o.bracket = bracket;
    const QString path =
        TestSupport::makeTempDir() + DataExport::fileName(QStringLiteral("INCOMINGS"), DataExport::Csv);
    // fileName lower-cases the table name and adds the format's extension.
    QVERIFY(path.endsWith(QLatin1String("/incomings.csv")));
    const DataExport::Result r = DataExport::exportTable(db(), QStringLiteral("INCOMINGS"), {}, o, path);
    // The whole file is compared byte for byte with the expected text encoded to the code page.
    QCOMPARE(TestSupport::readAll(path), cp1251(expected));
    QCOMPARE(r.rows, qint64(4));
    // Only the emoji in the fourth income needed replacing.
    QCOMPARE(r.replaced, qsizetype(1)); // the emoji, as "?"
}

void TestExportWriters::csvReadsBackIntoItsColumns()
{
    // A memo with a comma and quotes, as a person writes one.
    db().execute(QStringLiteral("UPDATE INCOMINGS SET comments = ? WHERE id = 1"),
                 {QStringLiteral("Кофе, \"Ромашка\" и чай")});
    // The guard puts the fixture memo back even if a check below stops the test early; later tests
    // expect 'A & B < C'.
    const auto restore = qScopeGuard(
        [this] { db().execute(QStringLiteral("UPDATE INCOMINGS SET comments = 'A & B < C' WHERE id = 1")); });
    const QString path = TestSupport::makeTempDir() + QStringLiteral("incomings.csv");
    // Empty options give the defaults, a comma and a double-quote bracket.
    DataExport::exportTable(db(), QStringLiteral("INCOMINGS"), {}, {}, path);
    QStringDecoder decoder("windows-1251");
    const QList<QStringList> records = readCsv(decoder.decode(TestSupport::readAll(path)), QLatin1Char(','));
    QList<QStringList> expected{kHeader.split(QLatin1Char(','))};
    expected << kIncomings;
    // Index 1 is the income with id 1, since index 0 holds the header.
    expected[1][6] = QStringLiteral("Кофе, \"Ромашка\" и чай");
    QCOMPARE(records, expected);
}

void TestExportWriters::csvQuoting_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("bracket");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line");
    QTest::newRow("comma and quotes between quotes") << ","
                                                     << "\""
                                                     << "Кофе, \"Ромашка\""
                                                     << "\"Кофе, \"\"Ромашка\"\"\"";
    QTest::newRow("plain value between quotes") << ","
                                                << "\""
                                                << "abc"
                                                << "\"abc\"";
    // With ";" as delimiter a comma is plain text, so the value stays bare.
    QTest::newRow("no bracket: plain value bare") << ";"
                                                  << ""
                                                  << "a,b"
                                                  << "a,b";
    QTest::newRow("no bracket: delimiter quoted") << ";"
                                                  << ""
                                                  << "a;b"
                                                  << "\"a;b\"";
    // A value holding the tab delimiter is quoted even without a bracket.
    QTest::newRow("no bracket: tab quoted") << "/t"
                                            << ""
                                            << "a\tb"
                                            << "\"a\tb\"";
    QTest::newRow("no bracket: line break quoted") << ","
                                                   << ""
                                                   << "a\nb"
                                                   << "\"a\nb\"";
    // Without a bracket a quote forces double quotes around the value and is itself doubled.
    QTest::newRow("no bracket: quote doubled") << ","
                                               << ""
                                               << "5\" экран"
                                               << "\"5\"\" экран\"";
    QTest::newRow("apostrophe bracket doubled") << ";"
                                                << "'"
                                                << "it's"
                                                << "'it''s'";
    QTest::newRow("apostrophe bracket keeps quotes") << ";"
                                                     << "'"
                                                     << "say \"hi\""
                                                     << "'say \"hi\"'";
    // An empty value is still wrapped in the bracket.
    QTest::newRow("empty value") << ","
                                 << "\""
                                 << ""
                                 << "\"\"";
}

// One column, one cell: only the row's bytes are compared, each row ending with CRLF.
void TestExportWriters::csvQuoting()
{
    QFETCH(QString, delimiter);
    QFETCH(QString, bracket);
    QFETCH(QString, value);
    QFETCH(QString, line);
    DataExport::Options o;
    o.delimiter = delimiter;
    o.bracket = bracket;
    DataExport::Writer writer(o);
    QByteArray header;
    // The header is written into its own buffer and never checked.
    writer.header(header, {QStringLiteral("comments")});
    QByteArray row;
    writer.row(row, {QVariant(value)});
    QCOMPARE(row, cp1251(line + QStringLiteral("\r\n")));
}

void TestExportWriters::datesKeepTheirDayInEveryTimeZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("text");
    // São Paulo moved its clocks from midnight to one o'clock on 4 November
    // 2018: that midnight never happened there, but the record's day did.
    QTest::newRow("day whose midnight a clock change skips") << QByteArray("America/Sao_Paulo") << "2018-11-04"
                                                             << "04.11.2018";
    QTest::newRow("time a clock change skips") << QByteArray("America/Sao_Paulo") << "2018-11-04 00:30:00"
                                               << "04.11.2018 00:30:00";
    QTest::newRow("ordinary day") << QByteArray("Europe/Moscow") << "2026-12-13"
                                  << "13.12.2026";
    QTest::newRow("ordinary time") << QByteArray("Europe/Moscow") << "2026-12-13 23:59:59"
                                   << "13.12.2026 23:59:59";
}

void TestExportWriters::datesKeepTheirDayInEveryTimeZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, stored);
    QFETCH(QString, text);
    // The check looks at the usual tz database folder on Unix-like systems; without the zone the
    // row is skipped rather than failed.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        QSKIP("time-zone data not installed");
    // TZ is saved before changing it; an empty earlier value is treated as unset when it is
    // restored.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", zone);
    const auto restore = qScopeGuard([&before] {
        if (before.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", before);
    });
    ExportValueFormatter f;
    // The DateTime kind is used directly, without going through a column name.
    QCOMPARE(f.text(ExportValueFormatter::DateTime, QVariant(stored)), text);
}

void TestExportWriters::datesNeedNoTimeZoneLookUp()
{
    // The test needs the counting hook to be active, or a count of zero would prove nothing.
    QVERIFY(TestSupport::localTimeLookupsCounted());
    const QString path = TestSupport::makeTempDir() + QStringLiteral("incomings.csv");
    // The counter is reset right before the export so only its own lookups are counted.
    TestSupport::localTimeLookups() = 0;
    DataExport::exportTable(db(), QStringLiteral("INCOMINGS"), {}, {}, path);
    QCOMPARE(TestSupport::localTimeLookups(), 0);
    // Row 2's date and time are in the file, so dates were written with no time-zone lookup.
    QVERIFY(TestSupport::readAll(path).contains("\"31.03.2006 14:05:09\""));
}

void TestExportWriters::xmlBytes()
{
    DataExport::Options o;
    o.format = DataExport::Xml;
    const QString path =
        TestSupport::makeTempDir() + DataExport::fileName(QStringLiteral("CURRENCIES"), DataExport::Xml);
    QVERIFY(path.endsWith(QLatin1String("/currencies.xml")));
    // The title gets <, > and & to escape and a banknote emoji outside the code page.
    db().execute(QStringLiteral("UPDATE CURRENCIES SET title = 'Доллар <США> & \U0001F4B5' WHERE id = 2"));
    const auto restore = qScopeGuard(
        [this] { db().execute(QStringLiteral("UPDATE CURRENCIES SET title = 'Доллар США' WHERE id = 2")); });
    const DataExport::Result r = DataExport::exportTable(db(), QStringLiteral("CURRENCIES"), {}, o, path);
    // Two-space indents, CRLF after every line, True and False for the boolean, 92,5 for the scale
    // and an empty element for the NULL short title.
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n"
                                            "<records>\r\n"
                                            "  <record>\r\n"
                                            "    <id>1</id>\r\n"
                                            "    <title>Рубль</title>\r\n"
                                            "    <scale>1</scale>\r\n"
                                            "    <code>RUB</code>\r\n"
                                            "    <main>True</main>\r\n"
                                            "    <shorttitle>р.</shorttitle>\r\n"
                                            "  </record>\r\n"
                                            "  <record>\r\n"
                                            "    <id>2</id>\r\n"
                                            "    <title>Доллар &lt;США&gt; &amp; &#128181;</title>\r\n"
                                            "    <scale>92,5</scale>\r\n"
                                            "    <code>USD</code>\r\n"
                                            "    <main>False</main>\r\n"
                                            "    <shorttitle></shorttitle>\r\n"
                                            "  </record>\r\n"
                                            "</records>\r\n");
    QCOMPARE(TestSupport::readAll(path), cp1251(expected));
    // The emoji kept as a character reference still counts as one replacement.
    QCOMPARE(r.replaced, qsizetype(1)); // kept, as a reference
}

void TestExportWriters::emptyResultXml()
{
    DataExport::Options o;
    o.format = DataExport::Xml;
    const QString path = TestSupport::makeTempDir() + QStringLiteral("incomings.xml");
    // A period in 2030 matches no income, yet the declaration and an empty root element are still
    // written.
    DataExport::exportTable(db(), QStringLiteral("INCOMINGS"), {QDate(2030, 1, 1), QDate(2030, 12, 31)}, o, path);
    QCOMPARE(TestSupport::readAll(path),
             QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n<records>\r\n</records>\r\n"));
}

void TestExportWriters::period_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("select");
    // The upper test is strict, yet row 2 at 14:05:09 on the last day is included, so the bound
    // passed must lie after that whole day.
    const QString dated = QStringLiteral("SELECT *   FROM INCOMINGS WHERE (cdate >= ?) and  (cdate < ?)");
    QTest::newRow("March, both ends and a time on the last day")
        << "INCOMINGS" << QDate(2006, 3, 1) << QDate(2006, 3, 31) << QStringList{"1", "2"} << dated;
    // A period of one day, with from equal to to, still includes that day.
    QTest::newRow("one day") << "INCOMINGS" << QDate(2006, 4, 1) << QDate(2006, 4, 1) << QStringList{"3"} << dated;
    QTest::newRow("no period") << "INCOMINGS" << QDate() << QDate() << QStringList{"1", "2", "3", "4"}
                               << "SELECT *   FROM INCOMINGS";
    // CURRENCIES has no date column, so the period is ignored and both rows come out.
    QTest::newRow("a table without dates is whole") << "CURRENCIES" << QDate(2006, 3, 1) << QDate(2006, 3, 31)
                                                    << QStringList{"1", "2"} << "SELECT *   FROM CURRENCIES";
}

void TestExportWriters::period()
{
    QFETCH(QString, table);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, ids);
    QFETCH(QString, select);
    const DataExport::Period p{from, to};
    // The filter is asked for only when the period is set and the table has the period column.
    QCOMPARE(DataExport::buildSelect(table, p.isSet() && DataExport::hasPeriodColumn(db(), table)), select);
    DataExport::Options o;
    // Without a bracket the ids are bare numbers, which exportedIds needs.
    o.bracket.clear();
    const QString path = TestSupport::makeTempDir() + QStringLiteral("out.csv");
    DataExport::exportTable(db(), table, p, o, path);
    QCOMPARE(exportedIds(TestSupport::readAll(path)), ids);
}

void TestExportWriters::cancelKeepsEarlierFile()
{
    DbConnection &c = db();
    {
        // 5000 rows in one transaction give the export enough rows to be stopped halfway.
        DbTransaction t(c);
        for (int i = 0; i < 5000; ++i)
            c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) VALUES ('2007-01-01', 1, ?)"),
                      {qlonglong(i)});
        t.commit();
    }
    const QString dir = TestSupport::makeTempDir();
    const QString path = dir + QStringLiteral("outcomings.csv");
    // The earlier file must survive an export that does not finish.
    TestSupport::writeFile(path, "earlier export\r\n");
    qint64 asked = 0;
    const DataExport::Result r =
        DataExport::exportTable(c, QStringLiteral("OUTCOMINGS"), {}, {}, path, [&](qint64 done, qint64 total) {
            asked = done;
            return done < total / 2;
        });
    QVERIFY(r.cancelled);
    // The callback was called at least once and stopped before the last row.
    QVERIFY(asked > 0 && asked < 5000);
    QCOMPARE(TestSupport::readAll(path), QByteArray("earlier export\r\n"));
    // Hidden files are listed too, so a leftover dot-named partial file would show up here.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"outcomings.csv"});
    // Removing the added rows leaves OUTCOMINGS empty for any later test.
    c.execute(QStringLiteral("DELETE FROM OUTCOMINGS"));
}

void TestExportWriters::unwritableFileThrows()
{
    // A folder stands where the file should go.
    const QString dir = TestSupport::makeTempDir();
    // A folder with the file's name makes writing the file impossible.
    QVERIFY(QDir(dir).mkdir(QStringLiteral("currencies.csv")));
    try {
        DataExport::exportTable(db(), QStringLiteral("CURRENCIES"), {}, {}, dir + QStringLiteral("currencies.csv"));
        QFAIL("no failure");
    } catch (const EInOutError &e) {
        // The error message must name the file that could not be written.
        QVERIFY2(e.message().contains(QLatin1String("currencies.csv")), qPrintable(e.message()));
    }
    // The failed export leaves the folder in place.
    QVERIFY(QFileInfo(dir + QStringLiteral("currencies.csv")).isDir());
}

QTEST_GUILESS_MAIN(TestExportWriters)
#include "tst_exportwriters.moc"
