// The report run as the user meets it: the period dialog, the preview with
// its save, edit and print, the message for no rows, and the report menus.
#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "core/Paths.h"
#include "store/dmDataManagerUnit.h"
#include "store/ReportQuery.h"
#include "widgets/DateEdit.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportPainter.h"
#include "reporting/ReportTemplateEditor.h"
#include "reporting/ReportView.h"
#include "dialogs/frmReportFilterUnit.h"
#include "dialogs/frmReportPreviewUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/ReportMenus.h"
#include "ReportBook.h"
#include "TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace {
// Collects the text of every layout item on the page the preview currently shows, in the order
// pageItems returns them. The checks below take the first entry as the report title, so
// frmReportPreview must hold a prepared report when this is called.
QStringList pageTexts()
{
    QStringList texts;
    const ReportLayout &layout = frmReportPreview->Report()->layout();
    for (const auto &item : layout.pageItems(frmReportPreview->frPreview->currentPage()))
        texts << item.text;
    return texts;
}
} // namespace

// Qt Test runs initTestCase once, then init, one test slot and cleanup for each slot and each data
// row, then cleanupTestCase. The data manager and both report forms are the globals MakeReport
// works through, so they live for the whole run; the prompter and error handler are rebuilt for
// every slot.
class TestReportWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void filterDatesFollowEachOther_data();
    void filterDatesFollowEachOther();
    void filterWritesBackOnlyOnOk();
    void runShowsThePreview();
    void periodWithoutRowsIsTold();
    void cancelledPeriodShowsNothing();
    void missingPiecesFailTheRun_data();
    void missingPiecesFailTheRun();
    void reportButtonWithoutDefinitionTellsTheErrorHandler();
    void previewSavesPdf();
    void previewShowsDatesWhole_data();
    void previewShowsDatesWhole();
    void pageKeysTurnPagesWhereverTheFocusIs_data();
    void pageKeysTurnPagesWhereverTheFocusIs();
    void pdfIntoAFolderWithoutRightsIsTold();
    void editedTemplateIsShownAgain();
    void brokenEditIsKeptOnlyWhenAsked_data();
    void brokenEditIsKeptOnlyWhenAsked();
    void restoreBringsTheShippedTemplateBack();
    void brokenOwnReportIsToldPlainly_data();
    void brokenOwnReportIsToldPlainly();
    void brokenEditOfAnAddedReportIsNotKept();
    void closingWithUnsavedChangesAsks_data();
    void closingWithUnsavedChangesAsks();
    void printDialogCancelPrintsNothing();
    void menusListReportsByTitleAndGroup();
    void menusListTheUsersOwnReports();

private:
    // One pass through the template editor: original is the shipped template before the run, saved
    // the user's copy afterwards (empty when none was written), shipped the shipped file
    // afterwards, and before and after the preview's page texts on either side of the editor.
    struct TemplateEdit
    {
        QString file; // the user's copy
        QByteArray original, saved, shipped;
        QStringList before, after;
    };
    TemplateEdit editAccountsTemplate(const QString &from, const QString &to);

    // Root of the temporary resource folder; "reports/" is appended to it directly, so it must end
    // with a separator.
    QString FResources;
    // Copies of the shipped definitions, SQL and templates. Slots that rename or write files here
    // undo it themselves, because cleanup clears only the user's folder.
    QString FReports;
    // Answers dialogs and message boxes for the current slot: modalHandlers is keyed by the
    // dialog's object name, answers queues the replies to questions, asked and modalShown record
    // what came up.
    ScriptedPrompter *FPrompter = nullptr;
    TErrorHandler *FHandler = nullptr;
    // The what() text of every exception that reaches the handler; an empty list means no failure
    // got there.
    QStringList FErrors;
};

void TestReportWindows::initTestCase()
{
    // Copies the shipped reports into a fresh folder and points the resource dir at it, so edits,
    // renames and deletions never touch the source tree.
    TestSupport::setUpEnvironment();
    FResources = TestSupport::makeTempDir();
    FReports = FResources + QStringLiteral("reports/");
    QDir().mkpath(FReports);
    const QDir shipped(TestSupport::sourceResourceDir() + QStringLiteral("reports"));
    // A failed copy stops initTestCase, and with it every test slot.
    for (const QString &f : shipped.entryList(QDir::Files))
        QVERIFY(QFile::copy(shipped.filePath(f), FReports + f));
    Paths::setResourceDir(FResources);
    // The data manager is opened on a book built by ReportBook::make before the two forms are
    // created.
    dmDataManager = new TdmDataManager();
    dmDataManager->Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(600)));
    dmDataManager->OpenDataSets();
    frmReportFilter = new TfrmReportFilter();
    frmReportPreview = new TfrmReportPreview();
}

void TestReportWindows::init()
{
    // New for each slot, so handlers, queued answers and the asked and modalShown lists never
    // carry over from one slot to the next.
    FPrompter = new ScriptedPrompter();
    FHandler = new TErrorHandler(this);
    // LogOnly keeps the handler from showing dialogs; the slots that check what the user sees
    // switch it off.
    FHandler->LogOnly = true;
    FErrors.clear();
    // Each exception's text is stored so that slots can check whether a failure reached the
    // handler and what it named.
    FHandler->OnException = [this](QObject *, const std::exception &e) { FErrors << QString::fromUtf8(e.what()); };
    // The period the filter dialog proposes; runShowsThePreview expects exactly these two dates.
    dmDataManager->PeriodFrom = QDate(2025, 3, 1);
    dmDataManager->PeriodTo = QDate(2025, 3, 31);
}

void TestReportWindows::cleanup()
{
    // Removes the user's reports folder, so a template edit or own report made by one slot cannot
    // change the next.
    QDir(ReportQuery::userReportsDir()).removeRecursively();
    delete FHandler;
    FHandler = nullptr;
    delete FPrompter;
    FPrompter = nullptr;
}

void TestReportWindows::cleanupTestCase()
{
    // Deleted in the reverse order of their creation in initTestCase.
    delete frmReportPreview;
    frmReportPreview = nullptr;
    delete frmReportFilter;
    frmReportFilter = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    // An empty resource dir undoes the setResourceDir call made in initTestCase.
    Paths::setResourceDir(QString());
}

void TestReportWindows::filterDatesFollowEachOther_data()
{
    // editStart picks the start or the end editor, date is what is set there, and from and to are
    // the period Execute must write back.
    QTest::addColumn<bool>("editStart");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // The period shown is 10.03.2006 to 20.03.2006.
    QTest::newRow("start after the end moves the end")
        << true << QDate(2006, 3, 25) << QDate(2006, 3, 25) << QDate(2006, 3, 25);
    // Setting the end to 05.03, before the start of 10.03, pulls the start to 05.03 as well.
    QTest::newRow("end before the start moves the start")
        << false << QDate(2006, 3, 5) << QDate(2006, 3, 5) << QDate(2006, 3, 5);
    // 15.03 lies inside 10.03 to 20.03, so the end stays at 20.03.
    QTest::newRow("start inside the period moves nothing else")
        << true << QDate(2006, 3, 15) << QDate(2006, 3, 15) << QDate(2006, 3, 20);
}

void TestReportWindows::filterDatesFollowEachOther()
{
    QFETCH(bool, editStart);
    QFETCH(QDate, date);
    // Runs in place of the modal dialog; setting the date lets the dialog's own date rules act
    // before Ok is returned.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [&](QObject *) {
        (editStart ? frmReportFilter->editFrom : frmReportFilter->editTo)->setDate(date);
        return int(Prompter::Ok);
    };
    QDate from(2006, 3, 10), to(2006, 3, 20);
    // from and to are passed by reference and are written back only because the handler returns
    // Ok.
    QVERIFY(frmReportFilter->Execute(QStringLiteral("Отчет"), from, to));
    QTEST(from, "from");
    QTEST(to, "to");
}

void TestReportWindows::filterWritesBackOnlyOnOk()
{
    QCOMPARE(frmReportFilter->windowTitle(), QStringLiteral("Настройки отчета"));
    // Changes the start date and then cancels: the change must not reach the caller's variables.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [](QObject *) {
        frmReportFilter->editFrom->setDate(QDate(2006, 1, 2));
        return int(Prompter::Cancel);
    };
    QDate from(2006, 3, 13), to(2006, 3, 19);
    QVERIFY(!frmReportFilter->Execute(QStringLiteral("Расходы за период"), from, to));
    // The report title is put into lbReport before the dialog runs, so it is there even when the
    // user cancels.
    QCOMPARE(frmReportFilter->lbReport->text(), QStringLiteral("Расходы за период"));
    QVERIFY(frmReportFilter->lbReport->font().bold());
    QCOMPARE(from, QDate(2006, 3, 13));
    QCOMPARE(to, QDate(2006, 3, 19));
}

void TestReportWindows::runShowsThePreview()
{
    QStringList proposed;
    // Records what the filter proposes: the period set in init and the report title.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [&proposed](QObject *) {
        proposed << frmReportFilter->editFrom->date().toString(Qt::ISODate)
                 << frmReportFilter->editTo->date().toString(Qt::ISODate) << frmReportFilter->lbReport->text();
        return int(Prompter::Ok);
    };
    int pages = 0;
    // Reads the page count while the preview is up, then jumps to the last page; pages are counted
    // from zero, so the last one is pages - 1.
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&pages](QObject *) {
        pages = frmReportPreview->frPreview->pageCount();
        frmReportPreview->frPreview->btnLastPage->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("outcomings.rep"));
    QCOMPARE(proposed, (QStringList{"2025-03-01", "2025-03-31", "Расходы за период"}));
    QVERIFY(pages >= 1);
    QCOMPARE(frmReportPreview->windowTitle(), QStringLiteral("Предварительный просмотр"));
    QCOMPARE(frmReportPreview->btnSaveReport->text(), QStringLiteral("Сохранить..."));
    QCOMPARE(frmReportPreview->btnEditReport->text(), QStringLiteral("Редактировать..."));
    QCOMPARE(frmReportPreview->btnPrintReport->text(), QStringLiteral("Печать..."));
    QCOMPARE(frmReportPreview->btnCancel->text(), QStringLiteral("Закрыть"));
    QCOMPARE(frmReportPreview->frPreview->currentPage(), pages - 1);
    // A painted page leaves a pixmap on the page label.
    QVERIFY(!frmReportPreview->frPreview->pageLabel()->pixmap().isNull());
    // A run that has rows shows no message box at all.
    QVERIFY(FPrompter->asked.isEmpty());
}

void TestReportWindows::periodWithoutRowsIsTold()
{
    // All of 1990 is expected to give the query no rows, so one warning comes up with the
    // application title instead of the preview.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [](QObject *) {
        frmReportFilter->editFrom->setDate(QDate(1990, 1, 1));
        frmReportFilter->editTo->setDate(QDate(1990, 12, 31));
        return int(Prompter::Ok);
    };
    MakeReport(QStringLiteral("incomings.rep"));
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].text, QStringLiteral("Данные для формирования отчета отсутствуют!"));
    QCOMPARE(FPrompter->asked[0].caption, AppInfo::title());
    QCOMPARE(FPrompter->asked[0].icon, Prompter::Warning);
    QVERIFY(!FPrompter->modalShown.contains(QStringLiteral("frmReportPreview")));
}

void TestReportWindows::cancelledPeriodShowsNothing()
{
    MakeReport(QStringLiteral("outcomings.rep")); // the scripted filter cancels
    // The filter is the only modal shown; without its Ok no query runs and no preview follows.
    QCOMPARE(FPrompter->modalShown, QStringList{QStringLiteral("frmReportFilter")});
    QVERIFY(FPrompter->asked.isEmpty());
}

void TestReportWindows::missingPiecesFailTheRun_data()
{
    // definition is the file that is run, text what is written into it (empty: nothing is
    // written), and named the file the error must name.
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("no definition file") << "nosuch.rep" << QByteArray() << "nosuch.rep";
    // The definition exists, but its FRF line names a template that does not exist.
    QTest::newRow("no template file") << "t1.rep"
                                      << QByteArray("TITLE=T\nSQL=accounts.sql\nFRF=gone.xml\nCONFIG=PERIOD\n")
                                      << "gone.xml";
    // The SQL file is given as template, so the template cannot be read; the error must come
    // before the period dialog.
    QTest::newRow("a broken template, before any question")
        << "t2.rep" << QByteArray("TITLE=T\nSQL=accounts.sql\nFRF=accounts.sql\nCONFIG=PERIOD\n") << "accounts.sql";
}

void TestReportWindows::missingPiecesFailTheRun()
{
    QFETCH(QString, definition);
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    // The nosuch.rep row writes nothing, so there the definition itself is missing.
    if (!text.isEmpty())
        TestSupport::writeFile(FReports + definition, text);
    // MakeReport must throw EAppError; returning normally fails the row.
    try {
        MakeReport(definition);
        QFAIL("the run went on");
    } catch (const EAppError &e) {
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
    }
    // Each failure comes before any dialog is shown.
    QVERIFY(FPrompter->modalShown.isEmpty());
    // Written definitions sit in the shared reports folder, which cleanup does not clear.
    QFile::remove(FReports + definition);
}

void TestReportWindows::reportButtonWithoutDefinitionTellsTheErrorHandler()
{
    // Moves incomings.rep away while the action stays enabled; the action passes the failure to
    // the error handler instead of letting it leave trigger.
    QVERIFY(QFile::rename(FReports + QStringLiteral("incomings.rep"), FReports + QStringLiteral("incomings.off")));
    TdmActionManager actions;
    QVERIFY(actions.actIncomingsReport->isEnabled());
    actions.actIncomingsReport->trigger();
    // Renamed back before any comparison, since a failing QCOMPARE returns at once and would leave
    // the report missing for later slots.
    QVERIFY(QFile::rename(FReports + QStringLiteral("incomings.off"), FReports + QStringLiteral("incomings.rep")));
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors[0].contains(QStringLiteral("incomings.rep")), qPrintable(FErrors[0]));
    QVERIFY(FPrompter->modalShown.isEmpty());
}

void TestReportWindows::previewSavesPdf()
{
    // The answer has no extension; the saved file is expected at target plus ".pdf".
    const QString target = TestSupport::makeTempDir() + QStringLiteral("счета");
    // Queued answer to the save-file question that the save button asks.
    FPrompter->fileAnswers << target;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [](QObject *) {
        frmReportPreview->btnSaveReport->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    QVERIFY(FErrors.isEmpty());
    // A PDF file begins with "%PDF-".
    QVERIFY(TestSupport::readAll(target + QStringLiteral(".pdf")).startsWith("%PDF-"));
}

void TestReportWindows::previewShowsDatesWhole_data()
{
    // Window widths in pixels; 696 is the designed size of the preview.
    QTest::addColumn<int>("width");
    QTest::newRow("designed size") << 696;
    QTest::newRow("800 px") << 800;
    QTest::newRow("1000 px") << 1000;
    QTest::newRow("1280 px") << 1280;
}

// At fit-to-width zoom, every text that reads as a whole date must be painted in full at each
// window width.
void TestReportWindows::previewShowsDatesWhole()
{
    QFETCH(int, width);
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [](QObject *) { return int(Prompter::Ok); };
    QStringList dates, shownDates;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&](QObject *) {
        ReportView *view = frmReportPreview->frPreview;
        view->cbZoom->setCurrentIndex(0); // "По ширине"
        // Resizing, showing and processing events lets layout and repaint run before the pixmap is
        // read.
        frmReportPreview->resize(width, 600);
        frmReportPreview->show();
        QCoreApplication::processEvents();
        // The page as painted on the screen, at the resolution it was painted at.
        const QPixmap page = view->pageLabel()->pixmap();
        const ReportLayout &layout = frmReportPreview->Report()->layout();
        // Pixmap width in device-independent pixels divided by the page width in millimetres: an
        // 840-pixel pixmap at ratio 2 for a 210 mm page gives 420 / 210 = 2 dots per mm.
        const double dotsPerMm = page.width() / page.devicePixelRatio() / layout.reportTemplate().pageSizeMm().width();
        const std::vector<ReportLayout::Item> items = layout.pageItems(view->currentPage());
        // shownTexts gives, for each item, the text as painted at that scale; it is indexed in
        // step with items, and at() throws if it is shorter.
        const std::vector<ReportPainter::ShownText> shown =
            ReportPainter::shownTexts(layout, view->currentPage(), dotsPerMm);
        // Matches exactly dd.mm.yyyy, so cut dates and other texts are not collected as dates.
        const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
        for (size_t i = 0; i < items.size(); ++i)
            if (date.match(items[i].text).hasMatch()) {
                dates << items[i].text;
                shownDates << shown.at(i).text;
            }
        frmReportPreview->hide();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("outcomings.rep"));
    // More than ten dates make sure the page really held dates to compare.
    QVERIFY(dates.size() > 10);
    QCOMPARE(shownDates, dates);
}

void TestReportWindows::pageKeysTurnPagesWhereverTheFocusIs_data()
{
    // focus is the objectName of the widget given focus, typed the keys sent to it, and before the
    // zero-based page expected once the typed number is confirmed.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("before");
    QTest::newRow("page area") << "scrollPage"
                               << "" << 0;
    // "3" names the third page, index 2, and Return confirms it.
    QTest::newRow("page number typed and confirmed") << "editPage"
                                                     << "3\n"
                                                     << 2;
    // Without Return the first reading is still page 0, yet the page keys count from index 2, as
    // the expected list shows.
    QTest::newRow("page number typed, not confirmed") << "editPage"
                                                      << "3" << 2;
    QTest::newRow("zoom box") << "cbZoom"
                              << "" << 0;
    QTest::newRow("next page button") << "btnNextPage"
                                      << "" << 0;
    QTest::newRow("close button") << "btnCancel"
                                  << "" << 0;
}

void TestReportWindows::pageKeysTurnPagesWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(QString, typed);
    QFETCH(int, before);
    // Two years of records: many pages.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [](QObject *) {
        frmReportFilter->editFrom->setDate(QDate(2024, 1, 1));
        frmReportFilter->editTo->setDate(QDate(2025, 12, 31));
        return int(Prompter::Ok);
    };
    QList<int> pages;
    QWidget *focused = nullptr;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&](QObject *) {
        ReportView *view = frmReportPreview->frPreview;
        frmReportPreview->show();
        // Key clicks reach the focused widget only once the preview is the active window.
        QApplication::setActiveWindow(frmReportPreview);
        // An early Cancel leaves focused null, which fails the check after the run.
        if (!QTest::qWaitForWindowActive(frmReportPreview))
            return int(Prompter::Cancel);
        auto *target = frmReportPreview->findChild<QWidget *>(focus);
        if (!target)
            return int(Prompter::Cancel);
        target->setFocus();
        // The widget that really holds focus, which must be the one named by focus.
        focused = QApplication::focusWidget();
        if (!typed.isEmpty()) {
            // Selects the shown page number so the typed digits replace it; every row with typed
            // text focuses editPage.
            view->editPage->selectAll();
            // A digit's Qt key code equals its character code, and '\n' is sent as Return.
            for (const QChar c : typed)
                QTest::keyClick(target, c == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key(c.unicode()));
        }
        pages << view->currentPage();
        // Down, Down, Up: from page p the recorded pages are p+1, p+2 and p+1.
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) {
            QTest::keyClick(target, key);
            pages << view->currentPage();
        }
        frmReportPreview->hide();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("outcomings.rep"));
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), focus);
    // More than five pages, so two PageDown presses are never stopped by the last page.
    QVERIFY(frmReportPreview->frPreview->pageCount() > 5);
    // Traced: page area gives {0, 1, 2, 1}, typed "3\n" gives {2, 3, 4, 3}, and typed "3" alone
    // gives {0, 3, 4, 3}.
    QCOMPARE(pages, (QList<int>{typed.endsWith(QLatin1Char('\n')) ? before : 0, before + 1, before + 2, before + 1}));
}

void TestReportWindows::pdfIntoAFolderWithoutRightsIsTold()
{
    const QString dir = TestSupport::unwritableDir();
    // An empty path means no folder on this machine refuses writing.
    if (dir.isEmpty())
        QSKIP("no folder here refuses new files");
    // The handler shows messages again; fatal watches for a fatal-error dialog, which must not
    // come up, while one ordinary message captioned "Ошибка" must.
    FHandler->LogOnly = false;
    FatalDialogCatcher fatal;
    FPrompter->fileAnswers << dir + QStringLiteral("счета.pdf");
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [](QObject *) {
        frmReportPreview->btnSaveReport->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    VERIFY_NO_FATAL_DIALOG(fatal);
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
    QVERIFY2(FPrompter->asked[0].text.contains(QStringLiteral("Нет прав на запись в папку")),
             qPrintable(FPrompter->asked[0].text));
}

// Runs the accounts report, replaces `from` by `to` in its template through
// the preview's editor and saves it: the edit goes to the user's folder and
// the shipped template stays as it came.
TestReportWindows::TemplateEdit TestReportWindows::editAccountsTemplate(const QString &from, const QString &to)
{
    TemplateEdit edit;
    // The path in the user's folder where the editor's save must write; the shipped file is only
    // read.
    edit.file = ReportQuery::userReportsDir() + QStringLiteral("accounts.xml");
    edit.original = TestSupport::readAll(FReports + QStringLiteral("accounts.xml"));
    // Runs when the preview's edit button opens the editor: replaces every occurrence of from with
    // to and saves.
    FPrompter->modalHandlers[QStringLiteral("frmReportTemplateEditor")] = [&](QObject *) {
        ReportTemplateEditor *editor = frmReportPreview->TemplateEditor;
        QString text = editor->editTemplate->toPlainText();
        text.replace(from, to);
        editor->editTemplate->setPlainText(text);
        editor->btnSaveTemplate->click();
        return int(Prompter::Ok);
    };
    // Reads the page texts, opens the editor (the handler above runs inside the click), then reads
    // them again to see whether the preview was redrawn.
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&](QObject *) {
        edit.before = pageTexts();
        frmReportPreview->btnEditReport->click();
        edit.after = pageTexts();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    // Both files are read after the run, once the save has happened.
    edit.saved = TestSupport::readAll(edit.file);
    edit.shipped = TestSupport::readAll(FReports + QStringLiteral("accounts.xml"));
    return edit;
}

void TestReportWindows::editedTemplateIsShownAgain()
{
    // Replaces the title placeholder by a fixed text.
    const TemplateEdit edit = editAccountsTemplate(QStringLiteral(">[REPORT_TITLE]<"), QStringLiteral(">Мои счета<"));
    QVERIFY(FErrors.isEmpty());
    // The shipped template gives the title "Счета"; after the save the first text is the new one.
    QCOMPARE(edit.before.first(), QStringLiteral("Счета"));
    QCOMPARE(edit.after.first(), QStringLiteral("Мои счета"));
    QVERIFY(edit.saved.contains(">Мои счета<"));
    QCOMPARE(edit.shipped, edit.original);
    // The next run uses the user's copy.
    QStringList shown;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&shown](QObject *) {
        shown = pageTexts();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    QCOMPARE(shown.value(0), QStringLiteral("Мои счета"));
}

void TestReportWindows::brokenEditIsKeptOnlyWhenAsked_data()
{
    // The reply to the question whether to keep a template that fails to load.
    QTest::addColumn<int>("answer");
    QTest::newRow("not kept") << int(Prompter::No);
    QTest::newRow("kept on the user's word") << int(Prompter::Yes);
}

void TestReportWindows::brokenEditIsKeptOnlyWhenAsked()
{
    QFETCH(int, answer);
    FPrompter->answers << answer;
    // Renaming "[title]" to "[titel]" makes the template name a column the query lacks.
    const TemplateEdit edit = editAccountsTemplate(QStringLiteral("[title]"), QStringLiteral("[titel]"));
    // The failure is told with file and line before anything is written, and
    // the pages shown stay those of the last good template.
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].icon, Prompter::Warning);
    QCOMPARE(FPrompter->asked[0].buttons, Prompter::YesNo);
    QVERIFY2(FPrompter->asked[0].text.contains(edit.file), qPrintable(FPrompter->asked[0].text));
    // The first "[title]" lies on line count-of-newlines-before-it + 1; with 12 newlines before it
    // the message must say "строка 13".
    const int line = edit.original.left(edit.original.indexOf("[title]")).count('\n') + 1;
    QVERIFY2(FPrompter->asked[0].text.contains(QStringLiteral("строка %1").arg(line)),
             qPrintable(FPrompter->asked[0].text));
    // The preview keeps the pages of the last good template.
    QCOMPARE(edit.after, edit.before);
    QCOMPARE(edit.shipped, edit.original);
    QVERIFY(FErrors.isEmpty());
    // Answered No, nothing is written to the user's folder.
    if (answer == Prompter::No) {
        QVERIFY(!QFile::exists(edit.file));
        return;
    }
    QVERIFY(edit.saved.contains("[titel]"));

    // The report does not stay broken: its next run offers the shipped template back.
    FPrompter->asked.clear();
    // Yes accepts the offer to go back to the shipped template.
    FPrompter->answers = {int(Prompter::Yes)};
    QStringList shown;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&shown](QObject *) {
        shown = pageTexts();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    QCOMPARE(FPrompter->asked.size(), 1);
    QVERIFY2(FPrompter->asked[0].text.contains(QStringLiteral("Восстановить исходный")),
             qPrintable(FPrompter->asked[0].text));
    QVERIFY(FErrors.isEmpty());
    // Restoring deletes the user's copy, and the pages come from the shipped template again.
    QVERIFY(!QFile::exists(edit.file));
    QCOMPARE(shown.value(0), QStringLiteral("Счета"));
}

void TestReportWindows::restoreBringsTheShippedTemplateBack()
{
    // An edit kept earlier in the user's folder takes the shipped one's place.
    const QString own = ReportQuery::userReportsDir() + QStringLiteral("accounts.xml");
    // The shipped bytes, compared later with the restored text and with the shipped file.
    const QByteArray shipped = TestSupport::readAll(FReports + QStringLiteral("accounts.xml"));
    QDir().mkpath(ReportQuery::userReportsDir());
    // The kept edit differs from the shipped template only in its title.
    TestSupport::writeFile(own, QByteArray(shipped).replace(">[REPORT_TITLE]<", ">Мои счета<"));
    bool enabled = false;
    QString restored;
    FPrompter->modalHandlers[QStringLiteral("frmReportTemplateEditor")] = [&](QObject *) {
        ReportTemplateEditor *editor = frmReportPreview->TemplateEditor;
        // With a user copy in place, the restore button is expected to be enabled.
        enabled = editor->btnRestoreTemplate->isEnabled();
        // Queued before the click, because the restore asks for confirmation and takes this Yes.
        FPrompter->answers << int(Prompter::Yes);
        editor->btnRestoreTemplate->click();
        restored = editor->editTemplate->toPlainText();
        return int(Prompter::Ok);
    };
    QStringList before, after;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&](QObject *) {
        before = pageTexts();
        frmReportPreview->btnEditReport->click();
        after = pageTexts();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    QVERIFY(FErrors.isEmpty());
    QVERIFY(enabled);
    QCOMPARE(before.value(0), QStringLiteral("Мои счета"));
    QCOMPARE(after.value(0), QStringLiteral("Счета"));
    // The editor then holds the shipped template byte for byte as UTF-8.
    QCOMPARE(restored.toUtf8(), shipped);
    QVERIFY(!QFile::exists(own));
    QCOMPARE(TestSupport::readAll(FReports + QStringLiteral("accounts.xml")), shipped);
}

void TestReportWindows::brokenOwnReportIsToldPlainly_data()
{
    QTest::addColumn<QString>("definition"); // in the user's folder
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QByteArray>("templateText"); // empty: no such template anywhere
    // The reply to the question offering to switch the report off.
    QTest::addColumn<int>("answer");
    // Read from the source tree rather than FReports, so the row data never depends on another
    // slot.
    const QByteArray good = TestSupport::readAll(TestSupport::sourceResourceDir() + "reports/accounts.xml");
    const QByteArray missingColumn = QByteArray(good).replace("[title]", "[titel]");
    // Cut-off XML, answered No: the definition stays where it is.
    QTest::newRow("added report, template that cannot be read, kept")
        << "own.rep"
        << "own.xml" << QByteArray("<report><band type=") << int(Prompter::No);
    QTest::newRow("added report, template naming a missing column, switched off")
        << "own.rep"
        << "own.xml" << missingColumn << int(Prompter::Yes);
    // FRF names gone.xml, and no template text is written.
    QTest::newRow("added report naming no template, switched off") << "own.rep"
                                                                   << "gone.xml" << QByteArray() << int(Prompter::Yes);
    // The user's accounts.rep takes the shipped one's place and points at its own broken template.
    QTest::newRow("shipped report replaced by an own one, switched off")
        << "accounts.rep"
        << "mine.xml" << missingColumn << int(Prompter::Yes);
}

void TestReportWindows::brokenOwnReportIsToldPlainly()
{
    QFETCH(QString, definition);
    QFETCH(QString, templateName);
    QFETCH(QByteArray, templateText);
    QFETCH(int, answer);
    const QString own = ReportQuery::userReportsDir();
    QDir().mkpath(own);
    // Each definition has GROUP=ACCOUNTS and no CONFIG line.
    TestSupport::writeFile(own + definition,
                           "TITLE=Мой отчет\nGROUP=ACCOUNTS\nSQL=accounts.sql\nFRF=" + templateName.toUtf8() + "\n");
    if (!templateText.isEmpty())
        TestSupport::writeFile(own + templateName, templateText);
    // The handler shows messages again, so a failure that slipped through would come up as a
    // dialog.
    FHandler->LogOnly = false;
    FatalDialogCatcher fatal;
    FPrompter->answers << answer;
    // Run as the menu runs it: a failure goes to the error handler.
    guarded([&definition] { MakeReport(definition); })();

    // An ordinary message naming the template, and the way out offered.
    VERIFY_NO_FATAL_DIALOG(fatal);
    // The failure ends as a question to the user, never in OnException.
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    QVERIFY(!FPrompter->modalShown.contains(QStringLiteral("frmReportPreview")));
    QCOMPARE(FPrompter->asked.size(), 1);
    const ScriptedPrompter::Asked asked = FPrompter->asked[0];
    QCOMPARE(asked.caption, QStringLiteral("Шаблон отчета"));
    QCOMPARE(asked.buttons, Prompter::YesNo);
    QVERIFY2(asked.text.contains(templateName), qPrintable(asked.text));
    QVERIFY2(asked.text.contains(QStringLiteral("Отключить")), qPrintable(asked.text));
    // Yes renames the definition to its name plus ".off"; No leaves it as it was.
    QCOMPARE(QFile::exists(own + definition), answer != Prompter::Yes);
    QCOMPARE(QFile::exists(own + definition + QStringLiteral(".off")), answer == Prompter::Yes);
    if (answer != Prompter::Yes)
        return;
    // definitionFiles no longer lists the switched-off file.
    const QStringList listed = ReportQuery::definitionFiles();
    QVERIFY2(!listed.contains(own + definition), qPrintable(listed.join('\n')));

    // Switched off, the report runs as shipped where there is a shipped one.
    FPrompter->asked.clear();
    QStringList shown;
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [&shown](QObject *) {
        shown = pageTexts();
        return int(Prompter::Cancel);
    };
    // Only accounts.rep has a shipped definition; running it then shows the shipped template's
    // title.
    if (QFile::exists(FReports + definition)) {
        guarded([&definition] { MakeReport(definition); })();
        VERIFY_NO_FATAL_DIALOG(fatal);
        QCOMPARE(shown.value(0), QStringLiteral("Счета"));
    }
}

void TestReportWindows::brokenEditOfAnAddedReportIsNotKept()
{
    // A report of the user's own, without a shipped template to go back to.
    const QString own = ReportQuery::userReportsDir();
    QDir().mkpath(own);
    // No CONFIG line; the final run below shows the preview and nothing else.
    TestSupport::writeFile(own + QStringLiteral("own.rep"), "TITLE=Мой отчет\nSQL=accounts.sql\nFRF=own.xml\n");
    const QByteArray good = TestSupport::readAll(FReports + QStringLiteral("accounts.xml"));
    // Starts from a valid template, a copy of the shipped accounts.xml.
    TestSupport::writeFile(own + QStringLiteral("own.xml"), good);
    QString status;
    FPrompter->modalHandlers[QStringLiteral("frmReportTemplateEditor")] = [&](QObject *) {
        ReportTemplateEditor *editor = frmReportPreview->TemplateEditor;
        editor->editTemplate->setPlainText(
            editor->editTemplate->toPlainText().replace(QStringLiteral("[title]"), QStringLiteral("[titel]")));
        FPrompter->answers << int(Prompter::Yes); // were it asked whether to keep it anyway
        editor->btnSaveTemplate->click();
        // The status line is read right after the save.
        status = editor->lbStatus->text();
        return int(Prompter::Ok);
    };
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [](QObject *) {
        frmReportPreview->btnEditReport->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("own.rep"));
    QVERIFY(FErrors.isEmpty());
    // Told, not asked: the template stays as it was, and the report still runs.
    QCOMPARE(FPrompter->asked.size(), 1);
    // OkOnly: the user is told, not asked, and the queued Yes stays unused.
    QCOMPARE(FPrompter->asked[0].buttons, Prompter::OkOnly);
    QVERIFY2(FPrompter->asked[0].text.contains(QStringLiteral("не сохранен")), qPrintable(FPrompter->asked[0].text));
    QCOMPARE(status, QStringLiteral("Не сохранен: содержит ошибку"));
    // own.xml keeps the good template's bytes.
    QCOMPARE(TestSupport::readAll(own + QStringLiteral("own.xml")), good);
    // Clears the record and drops the preview handler, so the second run meets the prompter's
    // default for the preview and modalShown must list that preview alone.
    FPrompter->modalShown.clear();
    FPrompter->modalHandlers.remove(QStringLiteral("frmReportPreview"));
    MakeReport(QStringLiteral("own.rep"));
    QCOMPARE(FPrompter->modalShown, QStringList{QStringLiteral("frmReportPreview")});
}

void TestReportWindows::closingWithUnsavedChangesAsks_data()
{
    QTest::addColumn<int>("key"); // 0: the "Закрыть" button
    // The reply to the "Сохранить изменения" question.
    QTest::addColumn<int>("answer");
    // closed: the editor finishes a second time; saved: a user copy exists afterwards.
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Esc, cancel: stays open") << int(Qt::Key_Escape) << int(Prompter::Cancel) << false << false;
    QTest::newRow("Esc, no: closes, nothing saved") << int(Qt::Key_Escape) << int(Prompter::No) << true << false;
    QTest::newRow("Esc, yes: saved and closed") << int(Qt::Key_Escape) << int(Prompter::Yes) << true << true;
    QTest::newRow("button, cancel: stays open") << 0 << int(Prompter::Cancel) << false << false;
}

void TestReportWindows::closingWithUnsavedChangesAsks()
{
    QFETCH(int, key);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(bool, saved);
    // A save from the editor writes to the user's folder.
    const QString own = ReportQuery::userReportsDir() + QStringLiteral("accounts.xml");
    int finished = 0;
    QPair<int, int> untouched; // closings and questions after Esc on the untouched text
    FPrompter->modalHandlers[QStringLiteral("frmReportTemplateEditor")] = [&](QObject *) {
        ReportTemplateEditor *editor = frmReportPreview->TemplateEditor;
        // Counts finished emissions; the connection is cut before the handler returns because the
        // lambda holds a reference to the local finished.
        const auto counted = connect(editor, &QDialog::finished, [&finished] { ++finished; });
        // Closing untouched asks nothing.
        QTest::keyClick(editor->editTemplate, Qt::Key_Escape);
        // After Esc on untouched text, finished has fired once and nothing was asked: (1, 0).
        untouched = {finished, int(FPrompter->asked.size())};
        // One appended line makes the text differ from the saved template.
        editor->editTemplate->appendPlainText(QStringLiteral("<!-- заметка -->"));
        FPrompter->answers << answer;
        if (key)
            QTest::keyClick(editor->editTemplate, Qt::Key(key));
        else
            editor->btnClose->click();
        disconnect(counted);
        return int(Prompter::Ok);
    };
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [](QObject *) {
        frmReportPreview->btnEditReport->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    QCOMPARE(untouched, qMakePair(1, 0));
    QCOMPARE(FPrompter->asked.size(), 1);
    QVERIFY2(FPrompter->asked[0].text.contains(QStringLiteral("Сохранить изменения")),
             qPrintable(FPrompter->asked[0].text));
    QCOMPARE(FPrompter->asked[0].buttons, Prompter::YesNoCancel);
    // Cancel keeps the editor open, so finished stays 1; No or Yes closes it, giving 2.
    QCOMPARE(finished, closed ? 2 : 1);
    QCOMPARE(QFile::exists(own), saved);
    if (saved)
        QVERIFY(TestSupport::readAll(own).contains("<!-- заметка -->"));
}

void TestReportWindows::printDialogCancelPrintsNothing()
{
    QStringList shown;
    // Records the class name of each dialog answered here and cancels it; the preview itself is
    // answered by its own handler.
    FPrompter->anyModal = [&shown](QObject *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return int(Prompter::Cancel);
    };
    FPrompter->modalHandlers[QStringLiteral("frmReportPreview")] = [](QObject *) {
        frmReportPreview->btnPrintReport->click();
        return int(Prompter::Cancel);
    };
    MakeReport(QStringLiteral("accounts.rep"));
    // The print button opens only the QPrintDialog; cancelling it prints nothing and raises
    // nothing.
    QCOMPARE(shown, QStringList{QStringLiteral("QPrintDialog")});
    QVERIFY(FErrors.isEmpty());
}

void TestReportWindows::menusListReportsByTitleAndGroup()
{
    // A separate resource tree, so sorting and grouping see only these definitions.
    const QString resources = TestSupport::makeTempDir();
    const QString dir = resources + QStringLiteral("reports/");
    QDir().mkpath(dir);
    TestSupport::writeFile(dir + QStringLiteral("a.rep"), "TITLE=Яблоки\nGROUP=INCOMINGS\n");
    // A title that itself contains '='.
    TestSupport::writeFile(dir + QStringLiteral("b.rep"), "TITLE=Бюджет=2025\nGROUP=ACCOUNTS\nSQL=b.sql\n");
    // A lowercase group name.
    TestSupport::writeFile(dir + QStringLiteral("c.rep"), "TITLE=Вклады\nGROUP=incomings\n");
    TestSupport::writeFile(dir + QStringLiteral("d.rep"), "TITLE=Расходы\nGROUP=OUTCOMINGS\n");
    TestSupport::writeFile(dir + QStringLiteral("e.rep"), "TITLE=бюджет\nGROUP=OUTCOMINGS\nSQL=e.sql\n");
    // A link to a missing file: a definition that cannot be read.
    QVERIFY(QFile::link(dir + QStringLiteral("gone.txt"), dir + QStringLiteral("broken.rep")));
    // Build reads the current resource dir, so it points at the temporary tree only while
    // building.
    Paths::setResourceDir(resources);
    QMenu reports, accounts, incomings, outcomings;
    ReportMenus menus(&reports, &accounts, &incomings, &outcomings);
    menus.Build();
    // Put back before any check, so a failing one leaves later slots on FReports.
    Paths::setResourceDir(FResources);

    // The broken definition is reported once and left out.
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors[0].contains(QStringLiteral("broken.rep")), qPrintable(FErrors[0]));
    // Each action keeps its caption in data().
    auto captions = [](const QMenu &m) {
        QStringList list;
        for (const QAction *a : m.actions())
            list << a->data().toString();
        return list;
    };
    // The readable definitions in one menu, with "Бюджет" ahead of "бюджет".
    QCOMPARE(captions(reports), (QStringList{"Бюджет", "бюджет", "Вклады", "Расходы", "Яблоки"}));
    // The caption of b.rep ends at the first '=' of its title.
    QCOMPARE(captions(accounts), QStringList{"Бюджет"});
    QCOMPARE(captions(incomings), QStringList{"Яблоки"}); // "incomings" is not "INCOMINGS"
    QCOMPARE(captions(outcomings), (QStringList{"бюджет", "Расходы"}));
    // FReportList holds title=file entries; here the whole title with its '=' comes before b.rep.
    QCOMPARE(menus.FReportList.first(), QStringLiteral("Бюджет=2025=b.rep"));

    // Both "бюджет" entries run the first definition with that title (b.rep),
    // whose missing SQL file the failure names.
    Paths::setResourceDir(resources);
    // The first outcomings action is e.rep's "бюджет".
    try {
        menus.MakeReportClick(outcomings.actions().first());
        QFAIL("the definition without SQL ran");
    } catch (const EInOutError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("b.sql")), qPrintable(e.message()));
    }
    Paths::setResourceDir(FResources);
}

void TestReportWindows::menusListTheUsersOwnReports()
{
    // The user's folder adds reports and takes the place of shipped ones by name.
    const QString resources = TestSupport::makeTempDir();
    const QString dir = resources + QStringLiteral("reports/");
    QDir().mkpath(dir);
    TestSupport::writeFile(dir + QStringLiteral("a.rep"), "TITLE=Яблоки\nGROUP=INCOMINGS\nSQL=a.sql\n");
    TestSupport::writeFile(dir + QStringLiteral("a.sql"), "SELECT 1");
    // b.rep exists only in the shipped folder.
    TestSupport::writeFile(dir + QStringLiteral("b.rep"), "TITLE=Бюджет\nGROUP=ACCOUNTS\n");
    const QString own = ReportQuery::userReportsDir();
    QDir().mkpath(own);
    // A user file with the shipped a.rep's name, with another title and group.
    TestSupport::writeFile(own + QStringLiteral("a.rep"), "TITLE=Мои яблоки\nGROUP=OUTCOMINGS\nSQL=a.sql\n");
    // c.rep exists only in the user's folder.
    TestSupport::writeFile(own + QStringLiteral("c.rep"), "TITLE=Вклады\nGROUP=INCOMINGS\n");
    Paths::setResourceDir(resources);
    QMenu reports, accounts, incomings, outcomings;
    ReportMenus menus(&reports, &accounts, &incomings, &outcomings);
    menus.Build();
    // A file of the reports missing from the user's folder comes from the shipped one.
    const QString sql = ReportQuery::reportFile(QStringLiteral("a.sql"));
    // reportFile resolves against the current resource dir, so both lookups happen before it is
    // reset.
    const QString definition = ReportQuery::reportFile(QStringLiteral("a.rep"));
    Paths::setResourceDir(FResources);

    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join('\n')));
    auto captions = [](const QMenu &m) {
        QStringList list;
        for (const QAction *a : m.actions())
            list << a->data().toString();
        return list;
    };
    // The shipped "Яблоки" is gone: the user's a.rep replaces it.
    QCOMPARE(captions(reports), (QStringList{"Бюджет", "Вклады", "Мои яблоки"}));
    // The user's a.rep moved to OUTCOMINGS, leaving only the added c.rep here.
    QCOMPARE(captions(incomings), QStringList{"Вклады"});
    QCOMPARE(captions(outcomings), QStringList{"Мои яблоки"});
    QCOMPARE(definition, own + QStringLiteral("a.rep"));
    // a.sql is missing from the user's folder, so the shipped copy is used.
    QCOMPARE(sql, dir + QStringLiteral("a.sql"));
}

// QTEST_MAIN builds the application and runs the private slots in declaration order; the moc
// include supplies the meta code Q_OBJECT needs.
QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
