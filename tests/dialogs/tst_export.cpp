// The export wizard: its pages and buttons, the folder choice, which files an
// export writes and where, the period on the tables that have a date, and
// choices that cannot work told before anything is written.
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DateEdit.h"
#include "dialogs/frmExportUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

namespace {

// Collects the first field of every quoted data row of a CSV export, with the quotes removed, so a
// test can compare which record ids were written. For "\"id\",...\n\"2\",...\n\"3\",...\n" it
// gives {"2", "3"}. Only the first comma-separated piece is read, so commas inside later fields do
// not matter.
QStringList ids(const QByteArray &csv)
{
    QStringList result;
    const QList<QByteArray> lines = csv.split('\n');
    // The loop starts at 1 to skip the header row. The startsWith check drops the empty piece that
    // follows the final newline, and any line that does not begin a quoted record.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines.at(i).startsWith('"'))
            result << QString::fromLatin1(lines.at(i).split(',').first()).remove(QLatin1Char('"'));
    return result;
}

} // namespace

// Each test gets its own book, data manager and dialog from init, and cleanup destroys them. The
// scripted prompter answers file choosers and modal runs, and records every message the dialog
// shows.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void startsOnFirstPageWithDefaults();
    void buttonsWalkThePages();
    void formatChoiceShowsItsPage();
    void folderButton();
    void exportWritesCheckedTablesAndCloses_data();
    void exportWritesCheckedTablesAndCloses();
    void periodLimitsOnlyDatedTables();
    void typedPeriod_data();
    void typedPeriod();
    void typedPeriodExported();
    void xmlFormat();
    void choicesThatCannotWorkWriteNothing_data();
    void choicesThatCannotWorkWriteNothing();
    void characterOutsideCodePageWarns();
    void choicesKeptToNextShowing();
    void fileErrorsAreToldNotFatal_data();
    void fileErrorsAreToldNotFatal();

private:
    // Created in init before the dialog and reset last in cleanup. Tests script its fileAnswers
    // and modalHandlers and read its asked list.
    std::unique_ptr<ScriptedPrompter> FPrompter;
    // Also stored in the global frmExport, so code that reaches the dialog through the global sees
    // this instance. Cleanup clears both pointers together.
    TfrmExport *FDlg = nullptr;
    QString FBook;
};

void TestExport::init()
{
    // The book lives in a fresh temporary folder for each test, so files exported by one test can
    // never show up in another test's listing.
    FBook = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // The block scope destroys this maker and connection before the data manager under test
        // opens the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(FBook)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(FBook));
        c.open();
        // The four incomings straddle March 2006: the day before, the first day, the last second
        // of the last day, and the day after. A 1–31 March period must therefore keep ids 2 and 3
        // only. Row 3's comment carries the two escaped characters that
        // characterOutsideCodePageWarns expects to be counted.
        c.execute(
            QStringLiteral("INSERT INTO INCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                           "VALUES (1, '2006-02-28', 1, 10000, 1, -1, NULL), "
                           "(2, '2006-03-01', 1, 20000, 1, -1, NULL), "
                           "(3, '2006-03-31 23:59:59', 1, 30000, 1, -1, ?), "
                           "(4, '2006-04-01', 1, 40000, 1, -1, NULL)"),
            {QStringLiteral("чай \U0001F375 и кофе \U00002615")});
    }
    // The stored connection string points at the new book, so DataModuleCreate below opens it.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(FBook));
    FPrompter = std::make_unique<ScriptedPrompter>();
    // The global data manager is set up before the dialog is constructed, and it is deleted after
    // the dialog in cleanup.
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    FDlg = frmExport = new TfrmExport();
}

void TestExport::cleanup()
{
    // Teardown runs in the reverse order of init: dialog first, then the data manager, then the
    // prompter.
    delete FDlg;
    FDlg = frmExport = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    FPrompter.reset();
}

void TestExport::startsOnFirstPageWithDefaults()
{
    QCOMPARE(FDlg->windowTitle(), QStringLiteral("Экспорт данных"));
    // The close-button hint must be absent, so the wizard is not closed from its title bar.
    QVERIFY(!(FDlg->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(FDlg->pcPages->currentIndex(), 0);
    // The count includes cbPeriod. The "every table" data row takes all the other boxes as table
    // boxes.
    QCOMPARE(FDlg->findChildren<QCheckBox *>().size(), 11);
    for (QCheckBox *b : FDlg->findChildren<QCheckBox *>())
        QVERIFY2(!b->isChecked(), qPrintable(b->objectName()));
    // dateOf yields an invalid QDate for an empty field. This is how "no date" is told apart
    // everywhere in these tests.
    QVERIFY(!TfrmExport::dateOf(FDlg->editPeriodFrom).isValid());
    QVERIFY(!TfrmExport::dateOf(FDlg->editPeriodTo).isValid());
    QVERIFY(FDlg->rbCSV->isChecked());
    QCOMPARE(FDlg->editDelimeter->text(), QStringLiteral(","));
    QCOMPARE(FDlg->editBracket->text(), QStringLiteral("\""));
    QVERIFY(FDlg->editDirectory->text().isEmpty());
}

void TestExport::buttonsWalkThePages()
{
    // One button press and the page and button states expected after it. A null press checks the
    // state before anything is pressed.
    struct Step
    {
        QPushButton *press;
        int page;
        bool prev, next, done;
    };
    FDlg->FormShow();
    // Page 0 has Prev disabled and Next shown. Page 2, the last, hides Next and shows Export.
    // Going back restores the earlier states exactly.
    const QList<Step> steps = {
        {nullptr, 0, false, true, false},       {FDlg->btnNext, 1, true, true, false},
        {FDlg->btnNext, 2, true, false, true},  {FDlg->btnPrev, 1, true, true, false},
        {FDlg->btnNext, 2, true, false, true},  {FDlg->btnPrev, 1, true, true, false},
        {FDlg->btnPrev, 0, false, true, false},
    };
    for (const Step &s : steps) {
        if (s.press)
            s.press->click();
        QCOMPARE(FDlg->pcPages->currentIndex(), s.page);
        QCOMPARE(FDlg->btnPrev->isEnabled(), s.prev);
        // isVisibleTo is used because the dialog itself is never shown here. It answers whether
        // the button would be visible once the dialog is.
        QCOMPARE(FDlg->btnNext->isVisibleTo(FDlg), s.next);
        QCOMPARE(FDlg->btnExport->isVisibleTo(FDlg), s.done);
    }
    // Every showing starts over on the first page.
    FDlg->btnNext->click();
    FDlg->btnNext->click();
    FDlg->FormShow();
    QCOMPARE(FDlg->pcPages->currentIndex(), 0);
    QVERIFY(!FDlg->btnPrev->isEnabled());
    QVERIFY(!FDlg->btnExport->isVisibleTo(FDlg));
}

void TestExport::formatChoiceShowsItsPage()
{
    // The parameters stack follows the chosen format. Each of its pages is identified by its
    // windowTitle.
    FDlg->rbXML->click();
    QCOMPARE(FDlg->pcParams->currentWidget()->windowTitle(), QStringLiteral("XML"));
    FDlg->rbCSV->click();
    QCOMPARE(FDlg->pcParams->currentWidget()->windowTitle(), QStringLiteral("CSV"));
    // The delimiter field must sit on the CSV page, not only be reachable somewhere in the dialog.
    QVERIFY(FDlg->pcParams->currentWidget()->isAncestorOf(FDlg->editDelimeter));
}

void TestExport::folderButton()
{
    // Answers are used in order. The second, empty answer acts as a cancelled chooser and must
    // leave the folder text as it was.
    FPrompter->fileAnswers = {QStringLiteral("/tmp/export"), QString()};
    FDlg->editDirectoryButton->trigger();
    QCOMPARE(FDlg->editDirectory->text(), QStringLiteral("/tmp/export"));
    FDlg->editDirectoryButton->trigger(); // cancelled: the text stays
    QCOMPARE(FDlg->editDirectory->text(), QStringLiteral("/tmp/export"));
}

void TestExport::exportWritesCheckedTablesAndCloses_data()
{
    // Each row gives the boxes to check, whether the folder is typed with its trailing separator,
    // and the exact sorted list of files expected.
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("slash");
    QTest::addColumn<QStringList>("files");
    // File names are the lower-cased table name plus .csv, listed in name order because entryList
    // sorts with QDir::Name.
    QTest::newRow("two tables") << QStringList{"cbIncomings", "cbCurrencies"} << false
                                << QStringList{"currencies.csv", "incomings.csv"};
    QTest::newRow("folder ending with a slash")
        << QStringList{"cbIncomingsReference"} << true << QStringList{"incomings_reference.csv"};
    QStringList all;
    QStringList allFiles;
    // The expected files come from DataExport::tableOrder and are sorted to match entryList's
    // order.
    for (const QString &t : DataExport::tableOrder())
        allFiles << t.toLower() + QStringLiteral(".csv");
    // A throwaway dialog is built only to read its box names, so the every-table row follows
    // whatever boxes the dialog has.
    const TfrmExport boxes;
    for (QCheckBox *b : boxes.findChildren<QCheckBox *>())
        if (b->objectName() != QLatin1String("cbPeriod"))
            all << b->objectName();
    allFiles.sort();
    QTest::newRow("every table") << all << false << allFiles;
}

void TestExport::exportWritesCheckedTablesAndCloses()
{
    QFETCH(QStringList, checked);
    QFETCH(bool, slash);
    QFETCH(QStringList, files);
    // makeTempDir returns a path ending in a separator, as init's dir + "book.db" relies on. A
    // false slash strips it with chopped(1), and the export must land in the same folder either
    // way.
    const QString dir = TestSupport::makeTempDir();
    for (const QString &b : checked)
        FDlg->findChild<QCheckBox *>(b)->setChecked(true);
    FDlg->editDirectory->setText(slash ? dir : dir.chopped(1));
    // Execute runs the dialog modally through the prompter, and this handler plays the user. It
    // walks to the last page, presses Export, and reports Ok only if the dialog accepted.
    FPrompter->modalHandlers[QStringLiteral("frmExport")] = [this](QObject *) {
        FDlg->btnNext->click();
        FDlg->btnNext->click();
        FDlg->btnExport->click();
        return FDlg->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(FDlg->Execute(), int(Prompter::Ok));
    // QDir::Hidden is included so that even a stray hidden file would break the exact list
    // comparison.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    // The destination joins the folder and the lower-cased table name with exactly one separator,
    // whether or not the folder text ended in one.
    QCOMPARE(FDlg->destinationOf(QStringLiteral("INCOMINGS")), dir + QStringLiteral("incomings.csv"));
}

void TestExport::periodLimitsOnlyDatedTables()
{
    const QString dir = TestSupport::makeTempDir();
    FDlg->cbIncomings->setChecked(true);
    FDlg->cbCurrencies->setChecked(true);
    FDlg->cbPeriod->setChecked(true);
    TfrmExport::setDateOf(FDlg->editPeriodFrom, QDate(2006, 3, 1));
    TfrmExport::setDateOf(FDlg->editPeriodTo, QDate(2006, 3, 31));
    FDlg->editDirectory->setText(dir);
    // The upper bound is strict, and row 3 at 23:59:59 on the 31st must still be exported while
    // row 4 on 1 April is not. So the second parameter has to fall after that evening and no later
    // than 1 April.
    QCOMPARE(FDlg->BuildSelect(QStringLiteral("INCOMINGS")),
             QStringLiteral("SELECT *   FROM INCOMINGS WHERE (cdate >= ?) and  (cdate < ?)"));
    // Tables without a date take no WHERE clause even while the period is on. The doubled blanks
    // in both strings are compared verbatim.
    QCOMPARE(FDlg->BuildSelect(QStringLiteral("CURRENCIES")), QStringLiteral("SELECT *   FROM CURRENCIES"));
    // Export is pressed without walking the pages, so the export itself does not depend on the
    // page that is showing.
    FDlg->btnExport->click();
    QCOMPARE(FDlg->result(), int(QDialog::Accepted));
    // Both ends, the last day's evening included; the currencies whole.
    QCOMPARE(ids(TestSupport::readAll(dir + QStringLiteral("incomings.csv"))), (QStringList{"2", "3"}));
    // Currencies ids 1–3 come from the book that CreateDatabase made, not from init's inserts, and
    // all of them are exported.
    QCOMPARE(ids(TestSupport::readAll(dir + QStringLiteral("currencies.csv"))), (QStringList{"1", "2", "3"}));
}

void TestExport::typedPeriod_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("expected"); // null: refused, the field stays empty
    for (const char *field : {"editPeriodFrom", "editPeriodTo"}) {
        QTest::addRow("%s: full date", field) << field << "01.11.2026" << QDate(2026, 11, 1);
        QTest::addRow("%s: digits only", field) << field << "01112026" << QDate(2026, 11, 1);
        QTest::addRow("%s: short forms", field) << field << "1.11.26" << QDate(2026, 11, 1);
        // A year before 1900 is refused: the field stays empty and one out-of-range message is
        // shown. Each row is run once for each period field.
        QTest::addRow("%s: before 1900", field) << field << "01.11.1752" << QDate();
    }
}

// The period fields start empty; a date typed into one and Tab is taken.
void TestExport::typedPeriod()
{
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QDate, expected);
    auto *edit = FDlg->findChild<DateEdit *>(field);
    FDlg->cbPeriod->setChecked(true);
    // The window is shown, exposed and activated so that key clicks and Tab move real focus.
    // Leaving the field by Tab is what makes it take the typed text.
    FDlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(FDlg));
    QApplication::setActiveWindow(FDlg);
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(edit, keys);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(TfrmExport::dateOf(edit), expected);
    if (expected.isValid()) {
        QVERIFY(FPrompter->asked.isEmpty());
        // An accepted date is written back in dd.MM.yyyy form, so "1.11.26" and "01112026" both
        // end up reading "01.11.2026".
        QCOMPARE(edit->text(), expected.toString(QStringLiteral("dd.MM.yyyy")));
    } else {
        // A refusal produces exactly one message, and its text names the out-of-range case.
        QCOMPARE(FPrompter->asked.size(), 1);
        QVERIFY(FPrompter->asked.first().text.contains(QStringLiteral("вне допустимого диапазона")));
    }
}

// "Экспорт" pressed while the last date is still being typed takes it too.
void TestExport::typedPeriodExported()
{
    const QString dir = TestSupport::makeTempDir();
    FDlg->cbIncomings->setChecked(true);
    FDlg->cbPeriod->setChecked(true);
    FDlg->editDirectory->setText(dir);
    FDlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(FDlg));
    QApplication::setActiveWindow(FDlg);
    FDlg->editPeriodFrom->setFocus(Qt::TabFocusReason);
    // The From date is completed with Tab. The To date below is left mid-edit with no Tab, so the
    // export itself has to read the unfinished text.
    QTest::keyClicks(FDlg->editPeriodFrom, QStringLiteral("01032006"));
    QTest::keyClick(FDlg->editPeriodFrom, Qt::Key_Tab);
    FDlg->editPeriodTo->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(FDlg->editPeriodTo, QStringLiteral("31.03.2006"));
    FDlg->btnExport->click();
    QCOMPARE(FDlg->result(), int(QDialog::Accepted));
    QCOMPARE(ids(TestSupport::readAll(dir + QStringLiteral("incomings.csv"))), (QStringList{"2", "3"}));
}

void TestExport::xmlFormat()
{
    const QString dir = TestSupport::makeTempDir();
    FDlg->cbAccounts->setChecked(true);
    FDlg->rbXML->click();
    FDlg->editDirectory->setText(dir);
    FDlg->btnExport->click();
    // With XML chosen, only the .xml file is written and no CSV file appears beside it.
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"accounts.xml"});
    // The title is matched as raw bytes, so the file's text encoding is checked along with its
    // content.
    QVERIFY(TestSupport::readAll(dir + QStringLiteral("accounts.xml"))
                .contains("<title>\xcd\xe0\xeb\xe8\xf7\xed\xfb\xe5</title>"));
    QVERIFY(FPrompter->asked.isEmpty()); // nothing is said on success
}

void TestExport::choicesThatCannotWorkWriteNothing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("period");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("told");
    const QDate d1(2006, 3, 1), d2(2006, 3, 31);
    // Each row makes one choice that cannot work and gives the fragment of the single warning
    // expected. "<dir>" is replaced by the test's fresh folder.
    QTest::newRow("no box checked") << "" << false << QDate() << QDate() << "<dir>"
                                    << "Отметьте данные";
    QTest::newRow("period without its end") << "cbIncomings" << true << d1 << QDate() << "<dir>"
                                            << "обе даты";
    QTest::newRow("period without dates") << "cbIncomings" << true << QDate() << QDate() << "<dir>"
                                          << "обе даты";
    QTest::newRow("period backwards") << "cbIncomings" << true << d2 << d1 << "<dir>"
                                      << "позже";
    // A folder field holding only blanks counts as empty, so the folder text is trimmed before
    // this check.
    QTest::newRow("empty folder") << "cbIncomings" << false << QDate() << QDate() << "  "
                                  << "Укажите папку";
    // This names a subfolder of the fresh folder that is never created.
    QTest::newRow("missing folder") << "cbIncomings" << false << QDate() << QDate() << "<dir>missing"
                                    << "не найдена";
}

void TestExport::choicesThatCannotWorkWriteNothing()
{
    QFETCH(QString, box);
    QFETCH(bool, period);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, folder);
    QFETCH(QString, told);
    const QString dir = TestSupport::makeTempDir();
    if (!box.isEmpty())
        FDlg->findChild<QCheckBox *>(box)->setChecked(true);
    FDlg->cbPeriod->setChecked(period);
    TfrmExport::setDateOf(FDlg->editPeriodFrom, from);
    TfrmExport::setDateOf(FDlg->editPeriodTo, to);
    FDlg->editDirectory->setText(QString(folder).replace(QStringLiteral("<dir>"), dir));
    // The result is reset to 0 so that a 0 after the click proves the dialog did not accept.
    FDlg->setResult(0);
    FDlg->btnExport->click();
    QCOMPARE(FDlg->result(), 0); // the window stays open
    // AllEntries with NoDotAndDotDot means that not even a subfolder may be created before the
    // warning.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QVERIFY2(FPrompter->asked[0].text.contains(told), qPrintable(FPrompter->asked[0].text));
}

// The two characters in row 3's comment cannot be written in the export's encoding. The export
// still completes and gives one warning that counts them for incomings.csv and does not name
// currencies.csv, which has none.
void TestExport::characterOutsideCodePageWarns()
{
    const QString dir = TestSupport::makeTempDir();
    FDlg->cbIncomings->setChecked(true);
    FDlg->cbCurrencies->setChecked(true);
    FDlg->editDirectory->setText(dir);
    FDlg->btnExport->click();
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QVERIFY2(FPrompter->asked[0].text.contains(QLatin1String("incomings.csv: 2")),
             qPrintable(FPrompter->asked[0].text));
    QVERIFY(!FPrompter->asked[0].text.contains(QLatin1String("currencies.csv")));
    // Each unwritable character appears as "?" in the quoted comment field, matched here as raw
    // bytes.
    QVERIFY(TestSupport::readAll(dir + QStringLiteral("incomings.csv"))
                .contains("\"\xf7\xe0\xe9 ? \xe8 \xea\xee\xf4\xe5 ?\""));
}

// Choices made in one showing survive the next FormShow. Only the page goes back to the first one.
void TestExport::choicesKeptToNextShowing()
{
    FDlg->cbOutcomings->setChecked(true);
    FDlg->rbXML->click();
    FDlg->editDelimeter->setText(QStringLiteral(";"));
    FDlg->editDirectory->setText(QStringLiteral("/tmp"));
    TfrmExport::setDateOf(FDlg->editPeriodFrom, QDate(2006, 1, 2));
    // Moving off page 0 first means FormShow's page reset runs in the same pass that must leave
    // the other choices alone.
    FDlg->btnNext->click();
    FDlg->FormShow();
    QVERIFY(FDlg->cbOutcomings->isChecked());
    QVERIFY(FDlg->rbXML->isChecked());
    QCOMPARE(FDlg->editDelimeter->text(), QStringLiteral(";"));
    QCOMPARE(FDlg->editDirectory->text(), QStringLiteral("/tmp"));
    QCOMPARE(TfrmExport::dateOf(FDlg->editPeriodFrom), QDate(2006, 1, 2));
}

void TestExport::fileErrorsAreToldNotFatal_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("folder without the right to write") << true << QStringList{"Нет прав на запись в папку"};
    // The second file's place is taken by a folder: the first file is there.
    QTest::newRow("a folder in a file's place")
        << false << QStringList{"Не удалось записать файл", "incomings.csv» — это папка", "incomings_reference.csv"};
}

void TestExport::fileErrorsAreToldNotFatal()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, told);
    QString dir;
    if (readOnlyFolder) {
        // unwritableDir returns an empty string when no folder on this machine refuses new files,
        // and then the row is skipped.
        dir = TestSupport::unwritableDir();
        if (dir.isEmpty())
            QSKIP("no folder here refuses new files");
    } else {
        dir = TestSupport::makeTempDir();
        // A folder named incomings.csv sits where that export file would be written, so writing it
        // fails.
        QVERIFY(QDir(dir).mkdir(QStringLiteral("incomings.csv")));
    }
    // A real error handler is installed and the catcher watches for its fatal dialog. A file error
    // that reached the global handler would show up there, and VERIFY_NO_FATAL_DIALOG would fail.
    TErrorHandler handler;
    FatalDialogCatcher fatal;
    FDlg->cbIncomings->setChecked(true);
    FDlg->cbIncomingsReference->setChecked(true);
    FDlg->editDirectory->setText(dir);
    FDlg->setResult(0);
    FDlg->btnExport->click();
    VERIFY_NO_FATAL_DIALOG(fatal);
    QCOMPARE(FDlg->result(), 0); // the window stays open for another folder
    QCOMPARE(FPrompter->asked.size(), 1);
    // Every expected fragment must appear in the one message shown.
    for (const QString &part : told)
        QVERIFY2(FPrompter->asked[0].text.contains(part), qPrintable(FPrompter->asked[0].text));
    // The message must not contain "будет прекращено", so the failure is reported as an ordinary
    // problem and not as a stop.
    QVERIFY(!FPrompter->asked[0].text.contains(QStringLiteral("будет прекращено")));
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
