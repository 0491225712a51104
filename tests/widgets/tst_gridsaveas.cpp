// Saving a grid: the dialog's types and the extension rules, and the four
// files, each holding every row the grid holds in its shown columns, in
// display order, with the texts the cells show (the spreadsheet with real
// numbers and dates).
#include "core/AppErrors.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/GridSaveAs.h"
#include "LocalTimeCount.h"
#include "TestSupport.h"

#include <memory>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTreeView>
#include <QtTest>
#include <QXmlStreamReader>

namespace {

// Each test gets a fresh income book in a temporary database, shown in a DBGrid with five
// captioned columns. Each test then drives GridSaveAs through its save dialog, answered by a
// ScriptedPrompter handler, or calls its static write for one of four kinds. Every file written is
// compared with shownCells. The delimited text is encoded in windows-1251 with quoted cells, the
// xlsx is unpacked with the external unzip tool, and the web page and XML document are read back.
// The prompter records each message, so tests also check what the user is told about renamed
// files, lost characters and failed writes.
const QString kNbsp(QChar(0x00A0));
const QString kEmoji = QStringLiteral("\U0001F600");
// A comment as people write them: a comma, quotes, a second line.
const QString kCoffee = QStringLiteral("Кофе, \"Ромашка\"\nи чай");

// The cells as the grid shows them, one list per record in the book's order.
QList<QStringList> shownCells()
{
    // The amounts are the inserted cvalue divided by ten thousand, with a non-breaking space
    // between thousands and a comma before the cents. For example, 12345000 shows as 1 234,50 and
    // -5000 shows as -0,50. The second record is stored with a time of day, but only its day is
    // shown.
    return {
        {"01.03.2006", "Зарплата", "Наличные", "1" + kNbsp + "234,50", "A & B < C \"q\""},
        {"02.03.2006", "Премии", "Наличные", "-0,50", "эмодзи " + kEmoji},
        {"03.03.2006", "Подработка", "Наличные", "123" + kNbsp + "456" + kNbsp + "789,00", kCoffee},
    };
}
// The captions are in the order addColumn gives them. The expected column lists in the data rows
// are indexes into this list and into each shownCells row.
const QStringList kCaptions = {"Дата", "Категория", "Счет", "Сумма", "Комментарий"};

// The expected texts replace the emoji with ? before calling this, so the comparison does not
// depend on how this encoder treats characters the code page lacks.
QByteArray cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// With -p, unzip writes the member to standard output. A run past 30 seconds or a non-zero exit
// gives an empty array, which the spreadsheet test turns into a skip when the tool is absent.
QByteArray unzipped(const QString &archive, const QString &member)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return {};
    return unzip.readAllStandardOutput();
}

} // namespace

// init builds a new database, data manager, window, grid and GridSaveAs for every test function
// and data row, and cleanup releases them. The grid and GridSaveAs are made with FWindow as
// parent.
class TestGridSaveAs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typeAndExtension_data();
    void typeAndExtension();
    void dialogKeepsTypeAndExtension();
    void delimitedText_data();
    void delimitedText();
    void textWithoutCodePageCharactersWarns();
    void spreadsheetReadsBackAsNumbers();
    void webPageEscaped();
    void xmlDocumentHoldsShownTexts();
    void unwritableFileThrows();
    void unwritableFolderIsToldNotFatal();
    void delimitedTextReadsBackIntoItsColumns();
    void datesNeedNoTimeZoneLookUp_data();
    void datesNeedNoTimeZoneLookUp();

private:
    // Answers the next save dialog with this type and this name in FDir
    // (or in dir).
    void answerDialog(int type, const QString &name, const QString &dir = QString());

    // Dialogs shown modally are answered by handlers keyed by object name. Each message shown is
    // kept in asked and each modal in modalShown, for the tests to inspect.
    std::unique_ptr<ScriptedPrompter> FPrompter;
    std::unique_ptr<TdmDataManager> FDm;
    std::unique_ptr<QWidget> FWindow;
    GridSaveAs *FSaveAs = nullptr;
    DBGrid *FGrid = nullptr;
    // Names are appended to this string directly, so it must end with a separator. It is a folder
    // of its own, apart from the database's, so entryList sees only saved files.
    QString FDir;
};

void TestGridSaveAs::initTestCase()
{
    // Runs once for the whole run, before the first init.
    Paths::setResourceDir(TestSupport::sourceResourceDir());
}

void TestGridSaveAs::init()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // The maker and connection are scoped, so the database file is created and filled and both
        // are closed before the data manager opens it.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(file));
        c.open();
        // The three amounts cover a thousands separator, a negative value below one and nine
        // integer digits. The last two comments are bound as parameters so the emoji and the line
        // break reach the database unchanged.
        c.execute(
            QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                           "VALUES ('2006-03-01', 1, 12345000, 1, -1, 'A & B < C \"q\"'), "
                           "('2006-03-02 10:00:00', 1, -5000, 2, -1, ?), "
                           "('2006-03-03', 1, 1234567890000, 3, -1, ?)"),
            {QStringLiteral("эмодзи ") + kEmoji, kCoffee});
    }
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    FPrompter = std::make_unique<ScriptedPrompter>();
    FDm = std::make_unique<TdmDataManager>();
    FDm->DataModuleCreate();
    // Every test expects all three inserted records in the grid after this call.
    FDm->SetPeriod(QDate(), QDate());

    FWindow = std::make_unique<QWidget>();
    FGrid = new DBGrid(FWindow.get());
    // Each column's object name is what columnByName and the data rows use to find it.
    FGrid->setObjectName(QStringLiteral("dbgIncomings"));
    FGrid->addColumn(QStringLiteral("colDate"), kCaptions[0], QStringLiteral("cdate"));
    FGrid->addColumn(QStringLiteral("colCategory"), kCaptions[1], QStringLiteral("category"));
    FGrid->addColumn(QStringLiteral("colAccount"), kCaptions[2], QStringLiteral("account"));
    FGrid->addColumn(QStringLiteral("colValue"), kCaptions[3], QStringLiteral("cvalue"));
    FGrid->addColumn(QStringLiteral("colComments"), kCaptions[4], QStringLiteral("comments"));
    // Multiple selection lets delimitedText select several rows. The file written still holds
    // every row, selected or not.
    FGrid->setMultiSelect(true);
    FGrid->setDataSet(FDm->tbIncomings);
    FSaveAs = new GridSaveAs(FWindow.get());
    FDir = TestSupport::makeTempDir();
}

void TestGridSaveAs::cleanup()
{
    // The window goes first because it deletes the grid, which is bound to FDm->tbIncomings,
    // before the data manager that owns that data set is released.
    FWindow.reset();
    FDm.reset();
    FPrompter.reset();
}

void TestGridSaveAs::answerDialog(int type, const QString &name, const QString &dir)
{
    // This replaces any earlier handler for SaveDialog and runs each time that dialog is shown
    // modally. Returning Cancel for anything that is not a QFileDialog leaves no file written.
    FPrompter->modalHandlers[QStringLiteral("SaveDialog")] = [this, type, name, dir](QObject *dialog) {
        auto *d = qobject_cast<QFileDialog *>(dialog);
        if (!d)
            return int(Prompter::Cancel);
        // As the user does: pick the type, then type the name.
        const QString filter = GridSaveAs::fileTypes().value(type - 1);
        d->selectNameFilter(filter);
        // The signal is emitted by hand so GridSaveAs sees the type change the way it would when
        // the user picks it.
        emit d->filterSelected(filter);
        d->selectFile((dir.isEmpty() ? FDir : dir) + name);
        return int(Prompter::Ok);
    };
}

// The type numbers follow fileTypes, and the rows with no extension show each type's own: 1 gives
// .xlsx, 2 gives .htm, 3 gives .csv and 4 gives .xml. The start column is compared with the first
// bytes of the file written.
void TestGridSaveAs::typeAndExtension_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // empty: no file
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("no extension, text type") << 3 << "march"
                                             << "march.csv" << QByteArray("\xc4\xe0\xf2\xe0,");
    QTest::newRow("capital TXT") << 1 << "march.TXT"
                                 << "march.TXT" << QByteArray("\xc4\xe0\xf2\xe0,");
    // A dot inside the name is not taken as an extension here, so the whole name is kept and .csv
    // is added.
    QTest::newRow("a dot in the name gets the type's extension") << 3 << "Доходы 05.2026"
                                                                 << "Доходы 05.2026.csv" << QByteArray("\xc4\xe0\xf2\xe0,");
    QTest::newRow("another program's extension is replaced") << 3 << "march.doc"
                                                             << "march.csv" << QByteArray("\xc4\xe0\xf2\xe0,");
    QTest::newRow("another program's extension, spreadsheet") << 1 << "march.ODS"
                                                              << "march.xlsx" << QByteArray("PK\x03\x04");
    QTest::newRow("no extension, spreadsheet") << 1 << "march"
                                               << "march.xlsx" << QByteArray("PK\x03\x04");
    // Typing .xls under the text type still writes a workbook with the .xlsx extension. Its start
    // is the same as the spreadsheet rows'.
    QTest::newRow("typed .xls gets a workbook named so") << 3 << "march.xls"
                                                         << "march.xlsx" << QByteArray("PK\x03\x04");
    QTest::newRow("typed .xls with the spreadsheet type") << 1 << "march.xls"
                                                          << "march.xlsx" << QByteArray("PK\x03\x04");
    QTest::newRow("no extension, web page") << 2 << "march"
                                            << "march.htm" << QByteArray("<!DOCTYPE html>");
    // Under type 4, whose bare name gives .xml, a typed .html is kept and the file is written as a
    // web page.
    QTest::newRow("html") << 4 << "march.html"
                          << "march.html" << QByteArray("<!DOCTYPE html>");
    QTest::newRow("no extension, XML") << 4 << "march"
                                       << "march.xml" << QByteArray("<?xml");
}

void TestGridSaveAs::typeAndExtension()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, start);
    answerDialog(type, typed);
    const QString saved = FSaveAs->Save(FGrid, QStringLiteral("Сохранить доходы как..."));
    // Exactly one modal is shown, and it is the save dialog.
    QCOMPARE(FPrompter->modalShown, QStringList{"SaveDialog"});
    QCOMPARE(FSaveAs->SaveDialog()->windowTitle(), QStringLiteral("Сохранить доходы как..."));
    const QStringList files = QDir(FDir).entryList(QDir::Files);
    if (written.isEmpty()) {
        QVERIFY(saved.isEmpty());
        QVERIFY2(files.isEmpty(), qPrintable(files.join(' ')));
        QVERIFY(FPrompter->asked.isEmpty()); // and nothing said
        return;
    }
    QCOMPARE(files, QStringList{written});
    QCOMPARE(saved, FDir + written);
    QVERIFY(TestSupport::readAll(FDir + written).startsWith(start));
    // A name other than the one typed is told, naming the file written.
    const bool renamed = written != typed && !written.startsWith(typed + QLatin1Char('.'));
    QStringList told;
    for (const ScriptedPrompter::Asked &a : FPrompter->asked)
        told << a.text;
    if (renamed) {
        QVERIFY2(told.join(' ').contains(QDir::toNativeSeparators(FDir + written)), qPrintable(told.join(' ')));
        // No message may name the typed path followed by the closing quote mark placed around file
        // names; only the file actually written is named.
        QVERIFY(!told.join(' ').contains(QDir::toNativeSeparators(FDir + typed) + QStringLiteral("»")));
    }
}

void TestGridSaveAs::dialogKeepsTypeAndExtension()
{
    QCOMPARE(FSaveAs->SaveDialog()->objectName(), QStringLiteral("SaveDialog"));
    QCOMPARE(FSaveAs->SaveDialog()->acceptMode(), QFileDialog::AcceptSave);
    // Before any type is chosen, the dialog's default suffix is the one for type 1.
    QCOMPARE(FSaveAs->SaveDialog()->defaultSuffix(), QStringLiteral("xlsx"));
    // The loop ends on 1, so a return to the first type is checked as well.
    for (int type : {2, 3, 4, 1}) {
        FSaveAs->SaveDialogTypeChange(type);
        QCOMPARE(FSaveAs->SaveDialog()->defaultSuffix(), GridSaveAs::defaultExtension(type));
    }
    // Zero, five and negative indexes all fall back to the xlsx suffix.
    for (int outside : {0, 5, -1}) {
        FSaveAs->SaveDialogTypeChange(outside);
        QCOMPARE(FSaveAs->SaveDialog()->defaultSuffix(), QStringLiteral("xlsx"));
    }
    // The type chosen once is the type of the next showing.
    answerDialog(2, QStringLiteral("a"));
    FSaveAs->Save(FGrid, QStringLiteral("Сохранить доходы как..."));
    // This handler picks no filter, so b is written as b.htm only if the dialog keeps type 2 from
    // the first save.
    FPrompter->modalHandlers[QStringLiteral("SaveDialog")] = [this](QObject *dialog) {
        qobject_cast<QFileDialog *>(dialog)->selectFile(FDir + QStringLiteral("b"));
        return int(Prompter::Ok);
    };
    FSaveAs->Save(FGrid, QStringLiteral("Сохранить счета как..."));
    QCOMPARE(QDir(FDir).entryList(QDir::Files), (QStringList{"a.htm", "b.htm"}));
}

void TestGridSaveAs::delimitedText_data()
{
    QTest::addColumn<QStringList>("hide"); // column objectNames
    QTest::addColumn<QStringList>("moveFirst");
    QTest::addColumn<int>("selected"); // rows selected before saving
    QTest::addColumn<QString>("groupBy");
    QTest::addColumn<QList<int>>("columns"); // expected, indexes into the captions
    QTest::addColumn<QList<int>>("rows");    // expected, indexes into the records
    const QList<int> inOrder = {0, 1, 2};
    // Selecting one row does not limit the output; all three records are still expected.
    QTest::newRow("every column, one row selected")
        << QStringList() << QStringList() << 1 << "" << QList<int>{0, 1, 2, 3, 4} << inOrder;
    QTest::newRow("hidden column left out")
        << QStringList{"colAccount"} << QStringList() << 0 << "" << QList<int>{0, 1, 3, 4} << inOrder;
    // colCategory is hidden, then colComments is moved to the front. The display order becomes
    // comments, date, account, amount, which is {4, 0, 2, 3}.
    QTest::newRow("moved columns in display order")
        << QStringList{"colCategory"} << QStringList{"colComments"} << 2 << "" << QList<int>{4, 0, 2, 3} << inOrder;
    // The grouped column shows in its group rows: it leads, and the rows
    // come group by group (Зарплата, Подработка, Премии).
    QTest::newRow("grouped column first, rows by group")
        << QStringList() << QStringList() << 0 << "colCategory" << QList<int>{1, 0, 2, 3, 4} << QList<int>{0, 2, 1};
}

void TestGridSaveAs::delimitedText()
{
    QFETCH(QStringList, hide);
    QFETCH(QStringList, moveFirst);
    QFETCH(int, selected);
    QFETCH(QString, groupBy);
    QFETCH(QList<int>, columns);
    QFETCH(QList<int>, rows);
    // Grouping is set up before hiding or moving columns. groupByColumn's result is checked so a
    // failed grouping stops the row.
    if (!groupBy.isEmpty()) {
        FGrid->setGroupPanelVisible(true);
        QVERIFY(FGrid->groupByColumn(FGrid->columnByName(groupBy)->index()));
    }
    for (const QString &name : hide)
        QVERIFY(FGrid->setColumnVisible(FGrid->columnByName(name)->index(), false));
    for (const QString &name : moveFirst) {
        QHeaderView *h = FGrid->header();
        // moveSection works on visual positions, so the logical index from columnByName is
        // converted with visualIndex first.
        h->moveSection(h->visualIndex(FGrid->columnByName(name)->index()), 0);
    }
    // The selection is cleared, then the first selected rows are chosen whole. selectedRows
    // confirms the count before saving.
    FGrid->clearSelection();
    for (int r = 0; r < selected; ++r)
        FGrid->view()->selectionModel()->select(FGrid->model()->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(FGrid->selectedRows().size(), selected);

    const QString path = FDir + QStringLiteral("grid.csv");
    // write returns 1 here. The shown texts hold exactly one character the code page lacks, the
    // emoji, and the warning checked in textWithoutCodePageCharactersWarns also reports 1.
    QCOMPARE(GridSaveAs::write(*FGrid, path, GridSaveAs::DelimitedText), qsizetype(1));

    QStringList captions;
    for (int c : columns)
        captions << kCaptions[c];
    // The captions line is unquoted and is followed by an empty line, and every line ends in CRLF.
    // Each data cell is quoted with its quotes doubled, so A & B < C "q" is written as "A & B < C
    // ""q""".
    QString expected = captions.join(',') + QStringLiteral("\r\n\r\n");
    for (int r : rows) {
        QStringList row = shownCells().at(r);
        row[4].replace(kEmoji, QStringLiteral("?"));
        QStringList cells;
        for (int c : columns)
            cells << QLatin1Char('"') + QString(row[c]).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                         QLatin1Char('"');
        expected += cells.join(',') + QStringLiteral("\r\n");
    }
    // The comparison is byte for byte against the windows-1251 encoding, so the code page, the
    // line ends and the quoting must all match.
    QCOMPARE(TestSupport::readAll(path), cp1251(expected));
}

void TestGridSaveAs::textWithoutCodePageCharactersWarns()
{
    // Saving as text with the .txt name must show exactly one warning, and its text must carry the
    // count of lost characters, ": 1.".
    answerDialog(3, QStringLiteral("grid.txt"));
    FSaveAs->Save(FGrid, QStringLiteral("Сохранить доходы как..."));
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QVERIFY2(FPrompter->asked[0].text.contains(QLatin1String(": 1.")), qPrintable(FPrompter->asked[0].text));
    // The other kinds keep every character and say nothing.
    answerDialog(2, QStringLiteral("grid.htm"));
    FSaveAs->Save(FGrid, QStringLiteral("Сохранить доходы как..."));
    QCOMPARE(FPrompter->asked.size(), 1);
}

void TestGridSaveAs::spreadsheetReadsBackAsNumbers()
{
    const QString path = FDir + QStringLiteral("grid.xlsx");
    GridSaveAs::write(*FGrid, path, GridSaveAs::Spreadsheet);
    const QString sheet = QString::fromUtf8(unzipped(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    const QByteArray styles = unzipped(path, QStringLiteral("xl/styles.xml"));
    // An empty sheet only skips when no unzip binary exists at that path. Otherwise a missing
    // sheet or styles part fails the test.
    if (sheet.isEmpty() && !QFile::exists(QStringLiteral("/usr/bin/unzip")))
        QSKIP("unzip is not installed");
    QVERIFY(!sheet.isEmpty() && !styles.isEmpty());

    // Each cell's style index and value.
    QHash<QString, QPair<int, QString>> cells;
    // Each match captures the cell reference, the optional s style index and the raw inner XML. A
    // cell without s gives toInt of an empty string, 0, the first style. The lazy .*? stops at the
    // cell's own </c>.
    const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+[0-9]+)\"(?: s=\"([0-9]+)\")?[^>]*>(.*?)</c>"));
    for (const QRegularExpressionMatch &m : cell.globalMatch(sheet))
        cells.insert(m.captured(1), {m.captured(2).toInt(), m.captured(3)});
    // The number format of each style index.
    QList<int> formatOf;
    QHash<int, QString> formatCodes;
    // numFmt elements map custom format ids to their codes. The xf elements inside cellXfs are
    // listed in order, so a cell's s value indexes formatOf.
    QXmlStreamReader xml(styles);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("numFmt"))
            formatCodes.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                               xml.attributes().value(QLatin1String("formatCode")).toString());
        // The name is checked on both start and end tokens, so inCellXfs is true only between
        // <cellXfs> and </cellXfs>. This keeps xf elements from other lists out of formatOf.
        if (xml.name() == QLatin1String("cellXfs"))
            inCellXfs = xml.isStartElement();
        if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf"))
            formatOf << xml.attributes().value(QLatin1String("numFmtId")).toInt();
    }
    auto numberAt = [&](const QString &ref) { return cells.value(ref).second; };
    auto formatAt = [&](const QString &ref) {
        const int id = formatOf.value(cells.value(ref).first);
        // Built-in format 4 of the spreadsheet standard is #,##0.00 and has no numFmt element, so
        // it is mapped here.
        return id == 4 ? QStringLiteral("#,##0.00") : formatCodes.value(id);
    };

    // numberAt returns the raw inner XML. Text cells are checked with contains because their text
    // sits inside further elements, while numbers are compared whole: 1 234,50 must be written as
    // 1234.5.
    QVERIFY2(numberAt("A1").contains(QStringLiteral("Дата")), qPrintable(numberAt("A1")));
    QVERIFY(numberAt("E1").contains(QStringLiteral("Комментарий")));
    QCOMPARE(numberAt("D2"), QStringLiteral("<v>1234.5</v>"));
    QCOMPARE(numberAt("D3"), QStringLiteral("<v>-0.5</v>"));
    QCOMPARE(numberAt("D4"), QStringLiteral("<v>123456789</v>"));
    for (const char *ref : {"D2", "D3", "D4"})
        QCOMPARE(formatAt(QLatin1String(ref)), QStringLiteral("#,##0.00"));
    QCOMPARE(numberAt("A2"), QStringLiteral("<v>38777</v>")); // 1 March 2006
    QCOMPARE(numberAt("A3"), QStringLiteral("<v>38778</v>")); // its day, as the grid shows it
    QCOMPARE(formatAt(QStringLiteral("A2")), QStringLiteral("dd.mm.yyyy"));
    QVERIFY(numberAt("B2").contains(QStringLiteral("Зарплата")));
    QVERIFY(numberAt("E2").contains(QStringLiteral("A &amp; B &lt; C")));
    QVERIFY(numberAt("E3").contains(kEmoji));
    // There is no fifth row, just the captions and three records. Unlike the delimited text, there
    // is no blank line after the captions.
    QVERIFY(!cells.contains(QStringLiteral("A5")));
}

void TestGridSaveAs::webPageEscaped()
{
    const QString path = FDir + QStringLiteral("grid.htm");
    GridSaveAs::write(*FGrid, path, GridSaveAs::WebPage);
    const QString page = QString::fromUtf8(TestSupport::readAll(path));
    QVERIFY(page.contains(QLatin1String("<meta charset=\"utf-8\">")));
    QVERIFY(page.contains(
        QStringLiteral("<th>Дата</th><th>Категория</th><th>Счет</th><th>Сумма</th><th>Комментарий</th>")));
    QVERIFY(page.contains(QLatin1String("<td>A &amp; B &lt; C &quot;q&quot;</td>")));
    // Amount cells carry class n and keep the non-breaking space as the grid shows it.
    QVERIFY(page.contains(QStringLiteral("<td class=\"n\">123") + kNbsp + QStringLiteral("456")));
    QVERIFY(page.contains(kEmoji));
    // Four rows means the caption row plus the three records.
    QCOMPARE(page.count(QLatin1String("<tr>")), 4);
}

void TestGridSaveAs::xmlDocumentHoldsShownTexts()
{
    // With the account column hidden, the XML must leave out both its caption and its cells.
    FGrid->setColumnVisible(FGrid->columnByName(QStringLiteral("colAccount"))->index(), false);
    const QString path = FDir + QStringLiteral("grid.xml");
    GridSaveAs::write(*FGrid, path, GridSaveAs::XmlDocument);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QStringList columns;
    QList<QStringList> rows;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // readElementText consumes the element up to its end tag, so the loop resumes after it.
        if (xml.name() == QLatin1String("column"))
            columns << xml.readElementText();
        else if (xml.name() == QLatin1String("row"))
            rows << QStringList();
        else if (xml.name() == QLatin1String("cell"))
            rows.last() << xml.readElementText();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(columns, (QStringList{"Дата", "Категория", "Сумма", "Комментарий"}));
    QList<QStringList> expected;
    for (const QStringList &row : shownCells())
        expected << QStringList{row[0], row[1], row[3], row[4]};
    QCOMPARE(rows, expected);
}

void TestGridSaveAs::unwritableFileThrows()
{
    const QString path = FDir + QStringLiteral("taken.csv");
    // A folder at the file's path makes opening it for writing fail. Each kind must throw
    // EInOutError and leave the folder in place.
    QVERIFY(QDir(FDir).mkdir(QStringLiteral("taken.csv")));
    for (GridSaveAs::Kind kind :
         {GridSaveAs::Spreadsheet, GridSaveAs::WebPage, GridSaveAs::DelimitedText, GridSaveAs::XmlDocument}) {
        QVERIFY_THROWS_EXCEPTION(EInOutError, GridSaveAs::write(*FGrid, path, kind));
        QVERIFY(QFileInfo(path).isDir());
    }
}

void TestGridSaveAs::unwritableFolderIsToldNotFatal()
{
    const QString dir = TestSupport::unwritableDir();
    if (dir.isEmpty())
        QSKIP("no folder here refuses new files");
    // As the main window runs it: through the slot guard, to the error handler.
    TErrorHandler handler;
    FatalDialogCatcher fatal;
    for (int type : {1, 2, 3, 4}) {
        FPrompter->asked.clear();
        answerDialog(type, QStringLiteral("march"), dir);
        // guarded returns a callable that is invoked at once, so the exception from Save goes the
        // same route as in the main window.
        guarded([this] { FSaveAs->Save(FGrid, QStringLiteral("Сохранить доходы как...")); })();
        VERIFY_NO_FATAL_DIALOG(fatal);
        QCOMPARE(FPrompter->asked.size(), 1);
        QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
        const QString text = FPrompter->asked[0].text;
        // The message names the full path with the type's default extension, and the folder with
        // its path cleaned, for example without a trailing separator.
        QVERIFY2(text.contains(QStringLiteral("Не удалось записать файл «%1»")
                                   .arg(QDir::toNativeSeparators(dir + QStringLiteral("march.") +
                                                                 GridSaveAs::defaultExtension(type)))),
                 qPrintable(text));
        QVERIFY2(
            text.contains(
                QStringLiteral("Нет прав на запись в папку «%1»").arg(QDir::toNativeSeparators(QDir::cleanPath(dir)))),
            qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("будет прекращено")));
    }
}

void TestGridSaveAs::delimitedTextReadsBackIntoItsColumns()
{
    // Read as a spreadsheet reads CSV: quoted fields keep their commas,
    // doubled quotes and line breaks.
    const QString path = FDir + QStringLiteral("grid.csv");
    GridSaveAs::write(*FGrid, path, GridSaveAs::DelimitedText);
    QStringDecoder decoder("windows-1251");
    const QString text = decoder.decode(TestSupport::readAll(path));
    QList<QStringList> records{QStringList()};
    QString field;
    bool quoted = false;
    // next returns a null QChar past the end, so a quote or CR at the last position never matches
    // a following character.
    const auto next = [&text](qsizetype i) { return i + 1 < text.size() ? text.at(i + 1) : QChar(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes, a doubled quote stands for one quote and both characters are consumed.
        if (quoted && c == QLatin1Char('"') && next(i) == QLatin1Char('"'))
            field += c, ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(','))
            records.last() << field, field.clear();
        else if (!quoted && c == QLatin1Char('\r') && next(i) == QLatin1Char('\n'))
            records.last() << field, field.clear(), records << QStringList(), ++i;
        else
            field += c;
    }
    // The final CRLF opens an empty record, which is dropped here.
    records.removeLast();
    // The blank line after the captions parses as one record holding one empty field.
    QList<QStringList> expected{kCaptions, QStringList{QString()}};
    for (QStringList row : shownCells()) {
        row[4].replace(kEmoji, QStringLiteral("?"));
        expected << row;
    }
    QCOMPARE(records, expected);
}

void TestGridSaveAs::datesNeedNoTimeZoneLookUp_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("spreadsheet") << int(GridSaveAs::Spreadsheet);
    QTest::newRow("web page") << int(GridSaveAs::WebPage);
    QTest::newRow("delimited text") << int(GridSaveAs::DelimitedText);
    QTest::newRow("XML document") << int(GridSaveAs::XmlDocument);
}

void TestGridSaveAs::datesNeedNoTimeZoneLookUp()
{
    QFETCH(int, kind);
    // The test relies on local-time lookups being counted in this build; if they are not, it fails
    // here.
    QVERIFY(TestSupport::localTimeLookupsCounted());
    // The path has no extension, so the kind given to write decides the format.
    const QString path = FDir + QStringLiteral("grid");
    // The counter is reset just before write, so only the lookups made while writing count.
    TestSupport::localTimeLookups() = 0;
    GridSaveAs::write(*FGrid, path, GridSaveAs::Kind(kind));
    // The spreadsheet library dates the workbook itself, once.
    QVERIFY2(TestSupport::localTimeLookups() <= 1, qPrintable(QString::number(TestSupport::localTimeLookups())));
}

QTEST_MAIN(TestGridSaveAs)
#include "tst_gridsaveas.moc"
