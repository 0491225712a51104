// The main window frame: menus bound to the commands and reachable from the
// keyboard, the panel proportion, the settings it keeps, the caption and the
// tips.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/Mnemonics.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/PeriodBar.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <functional>
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QToolBar>
#include <QtTest>

namespace {
// This builds the connection string for a book file.
QString cs(const QString &file) { return TestSupport::connectionString(file); }

// A menu's entries as the user reads them, separators left out.
QStringList entryTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << QString(a->text()).remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return texts;
}
} // namespace

// A single book is created once for all tests. Each test function gets a freshly started
// application on it through init and cleanup.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusBoundToCommands();
    void chartsInPanelMenus_data();
    void chartsInPanelMenus();
    void fixedReportFirstInReportMenu_data();
    void fixedReportFirstInReportMenu();
    void menusHaveAltLetters();
    void altLetterOpensMenu();
    void caption();
    void proportionSurvivesResizes();
    void minimumSizeKeepsLayoutUsable();
    void settingsRoundTrip();
    void tips();
    void brokenTipNumber();

private:
    void start();
    void stop();
    QString FBook;
    AppStartup *FApp = nullptr;
    ScriptedPrompter *FPrompter = nullptr;
};

void TestMainWindow::initTestCase()
{
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    FBook = TestSupport::makeTempDir() + QStringLiteral("home.db");
    TdmDataManager maker;
    // If the book cannot be made, initTestCase fails and Qt Test runs none of the test functions.
    QVERIFY(maker.CreateDatabase(cs(FBook)));
}

void TestMainWindow::start()
{
    Settings().writeString(QStringLiteral("ConnectionString"), cs(FBook));
    FApp = new AppStartup;
    FApp->Startup();
}

void TestMainWindow::stop()
{
    if (FApp)
        FApp->Shutdown();
    delete FApp;
    FApp = nullptr;
}

void TestMainWindow::init()
{
    FPrompter = new ScriptedPrompter;
    start();
}

void TestMainWindow::cleanup()
{
    stop();
    delete FPrompter;
    FPrompter = nullptr;
}

void TestMainWindow::menusBoundToCommands()
{
    // Menus carry the command module's own actions, not copies.
    auto *incomings = frmMain->menuBar()->findChild<QMenu *>(QStringLiteral("dxBarSubItem2"));
    QVERIFY(incomings);
    // The comparison is by pointer, so the menu must hold the command module's QAction itself.
    QVERIFY(incomings->actions().contains(dmActionManager->actAddIncoming));
    QCOMPARE(incomings->title(), QStringLiteral("&Доходы"));
    auto *service = frmMain->menuBar()->findChild<QMenu *>(QStringLiteral("dxBarSubItem1"));
    QVERIFY(service->actions().contains(dmActionManager->actExit));
    QVERIFY(!dmActionManager->actImport->isEnabled());
    QVERIFY(frmMain->bsiDBList->actions().contains(dmActionManager->actOpenDB));
    QCOMPARE(frmMain->pmAccounts->actions().first(), dmActionManager->actAddAccount);
    QVERIFY(frmMain->findChild<QLabel *>(QStringLiteral("HintPanel")));
    QCOMPARE(frmMain->PeriodSelector->cbPeriod->objectName(), QStringLiteral("cbPeriod"));
}

void TestMainWindow::chartsInPanelMenus_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<QString>("popup");
    QTest::addColumn<int>("chart");
    // Each row names a chart command, the menu bar submenu, toolbar and popup that must all hold
    // it, and the chart the preview must then show.
    QTest::newRow("incomes") << "actIncomingsGraph"
                             << "dxBarSubItem2"
                             << "tbIncomings"
                             << "pmIncomings" << int(TfrmGraphPreview::chIncomings);
    QTest::newRow("expenses") << "actOutcomingsGraph"
                              << "dxBarSubItem3"
                              << "tbOutcomings"
                              << "pmOutcomings" << int(TfrmGraphPreview::chOutcomings);
    QTest::newRow("accounts") << "actAccountsGraph"
                              << "dxBarSubItem6"
                              << "tbAccounts"
                              << "pmAccounts" << int(TfrmGraphPreview::chBalances);
}

void TestMainWindow::chartsInPanelMenus()
{
    QFETCH(QString, action);
    QFETCH(QString, menu);
    QFETCH(QString, toolbar);
    QFETCH(QString, popup);
    QFETCH(int, chart);
    // The action is looked up by object name, and a null result fails the row.
    QAction *graph = dmActionManager->alMain->action(action);
    QVERIFY(graph);
    auto *panelMenu = frmMain->menuBar()->findChild<QMenu *>(menu);
    QVERIFY(panelMenu);
    // On failure, the message lists the entries the menu does have.
    QVERIFY2(panelMenu->actions().contains(graph), qPrintable(entryTexts(panelMenu).join(QLatin1String(", "))));
    auto *bar = frmMain->findChild<QToolBar *>(toolbar);
    QVERIFY(bar);
    QVERIFY(bar->actions().contains(graph));
    auto *context = frmMain->findChild<QMenu *>(popup);
    QVERIFY(context);
    QVERIFY(context->actions().contains(graph));

    // Chosen from the menu, it shows its chart.
    QVERIFY(graph->isEnabled());
    graph->trigger();
    QVERIFY(frmGraphPreview->isVisible());
    QCOMPARE(int(frmGraphPreview->CurrentChart()), chart);
    // The preview is hidden again after the check.
    frmGraphPreview->hide();
}

void TestMainWindow::fixedReportFirstInReportMenu_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("command");
    // Each row gives the menu to search, the title expected in the filter dialog, the expected
    // report submenu entries and the command the first entry must trigger.
    QTest::newRow("incomes menu") << "dxBarSubItem2"
                                  << "Доходы за период" << QStringList{"Доходы за период"} << "actIncomingsReport";
    QTest::newRow("expenses menu") << "dxBarSubItem3"
                                   << "Расходы за период"
                                   << QStringList{"Расходы за период", "Крупнейшие расходы", "Расходы по категориям"}
                                   << "actOutcomingsReport";
    QTest::newRow("incomes popup") << "pmIncomings"
                                   << "Доходы за период" << QStringList{"Доходы за период"} << "actIncomingsReport";
    // The accounts report asks no period.
    QTest::newRow("accounts popup") << "pmAccounts"
                                    << "" << QStringList{"Счета", "Обороты по счетам"} << "actAccountsReport";
}

void TestMainWindow::fixedReportFirstInReportMenu()
{
    QFETCH(QString, menu);
    QFETCH(QString, fixed);
    QFETCH(QStringList, entries);
    QFETCH(QString, command);
    auto *host = frmMain->findChild<QMenu *>(menu);
    QVERIFY(host);
    QMenu *report = nullptr;
    // The report submenu is found by its text with every '&' removed. If several match, the last
    // one is used.
    for (QAction *a : host->actions())
        if (a->menu() && QString(a->text()).remove(QLatin1Char('&')) == QStringLiteral("Отчет"))
            report = a->menu();
    QVERIFY2(report, qPrintable(entryTexts(host).join(QLatin1String(", "))));
    // The entries are read after aboutToShow. A second emit must give the same list, so showing
    // the menu again cannot duplicate entries.
    emit report->aboutToShow();
    // The panel's own report first, shown as the default, and not twice.
    QCOMPARE(entryTexts(report), entries);
    QAction *first = report->actions().first();
    QCOMPARE(report->defaultAction(), first);
    emit report->aboutToShow();
    QCOMPARE(entryTexts(report), entries);

    // Chosen, it runs the panel's fixed report (the one whose period is asked for).
    QString asked;
    // The filter dialog is answered with Cancel after its report title is recorded. For the
    // accounts row no such dialog opens, so asked stays empty and equals the empty fixed title.
    FPrompter->modalHandlers[QStringLiteral("frmReportFilter")] = [&asked](QObject *dialog) {
        if (auto *title = dialog->findChild<QLabel *>(QStringLiteral("lbReport")))
            asked = title->text();
        return int(Prompter::Cancel);
    };
    // The first entry may be a different action, but choosing it must trigger the panel's command
    // exactly once.
    QSignalSpy ran(dmActionManager->alMain->action(command), &QAction::triggered);
    first->trigger();
    QCOMPARE(ran.size(), 1);
    QCOMPARE(asked, fixed);
}

void TestMainWindow::menusHaveAltLetters()
{
    // Every entry of the menu bar, its menus, their submenus and the grids'
    // popups has its own letter within its menu. Recent books are listed by
    // their paths, as they are.
    QList<const QMenu *> menus;
    // Each menu is sent aboutToShow before its actions are read, so menus filled on show are
    // checked with their entries. Submenus are collected recursively.
    const std::function<void(QMenu *)> collect = [&](QMenu *menu) {
        emit menu->aboutToShow();
        menus << menu;
        for (QAction *a : menu->actions())
            if (a->menu())
                collect(a->menu());
    };
    for (QAction *a : frmMain->menuBar()->actions())
        collect(a->menu());
    for (QMenu *popup : {frmMain->pmIncomings, frmMain->pmOutcomings, frmMain->pmAccounts})
        collect(popup);
    // Fewer menus would mean the collection missed the menu bar's tree.
    QVERIFY(menus.size() > 10);

    QStringList faults;
    QSet<QChar> bar;
    for (QAction *a : frmMain->menuBar()->actions()) {
        // A null letter means the text has no mnemonic. Letters on the menu bar must differ across
        // the whole bar, while entries only need to differ within their own menu.
        const QChar letter = Mnemonics::of(a->text());
        if (letter.isNull() || bar.contains(letter))
            faults << QStringLiteral("menu bar: %1").arg(a->text());
        bar.insert(letter);
    }
    for (const QMenu *menu : std::as_const(menus)) {
        QSet<QChar> seen;
        for (const QAction *a : menu->actions()) {
            // Separators have no text, and entries whose names start with "DBFile" are the recent
            // books listed by path.
            if (a->isSeparator() || a->objectName().startsWith(QLatin1String("DBFile")))
                continue;
            const QChar letter = Mnemonics::of(a->text());
            if (letter.isNull() || seen.contains(letter))
                faults << QStringLiteral("%1: %2").arg(menu->objectName(), a->text());
            seen.insert(letter);
        }
    }
    // All faults are gathered first, so one run reports every missing or repeated letter.
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
}

void TestMainWindow::altLetterOpensMenu()
{
    frmMain->show();
    QApplication::setActiveWindow(frmMain);
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
    auto *incomings = frmMain->menuBar()->findChild<QMenu *>(QStringLiteral("dxBarSubItem2"));
    QVERIFY(!incomings->isVisible());
    // Alt and the Cyrillic letter, as a Russian keyboard layout sends it.
    const auto key = Qt::Key(QChar(u'Д').unicode());
    QTest::sendKeyEvent(QTest::Press, frmMain, key, QStringLiteral("д"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, frmMain, key, QStringLiteral("д"), Qt::AltModifier);
    // QTRY_VERIFY polls while events are processed, until the menu opens or the wait times out.
    QTRY_VERIFY(incomings->isVisible());
    incomings->close();
}

void TestMainWindow::caption()
{
    // The caption carries the open book's file name in brackets.
    QCOMPARE(frmMain->windowTitle(), QStringLiteral("Ledgerly Lite FREE [home.db]"));
}

void TestMainWindow::proportionSurvivesResizes()
{
    frmMain->resize(915, 534);
    QCoreApplication::processEvents();
    frmMain->Splitter->setSizes({300, 600});
    // SplitterMoved is called by hand after setSizes, so the 300 : 600 proportion is recorded as
    // the one to restore.
    frmMain->SplitterMoved();
    for (int i = 0; i < 25; ++i) {
        // The widths run 500, 537, 574 and so on, wrapping modulo 700 (i = 19 gives 503), so the
        // window both shrinks and grows.
        frmMain->resize(500 + (i * 37) % 700, 534);
        QCoreApplication::processEvents();
        frmMain->RestoreProportion();
    }
    frmMain->resize(915, 534);
    QCoreApplication::processEvents();
    frmMain->RestoreProportion();
    const QList<int> sizes = frmMain->Splitter->sizes();
    // One third stays one third, within a pixel, however often it was resized.
    QVERIFY2(qAbs(sizes[0] * 2 - sizes[1]) <= 2, qPrintable(QStringLiteral("%1 / %2").arg(sizes[0]).arg(sizes[1])));
}

void TestMainWindow::minimumSizeKeepsLayoutUsable()
{
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    const QSize minimum = frmMain->minimumSize();
    QVERIFY2(minimum.width() >= 640 && minimum.height() >= 400,
             qPrintable(QStringLiteral("%1 x %2").arg(minimum.width()).arg(minimum.height())));
    // The minimum must still fit inside the designed 915 x 534 window.
    QVERIFY(minimum.width() <= 915 && minimum.height() <= 534);

    frmMain->resize(200, 150);
    QCoreApplication::processEvents();
    // A resize below the minimum is clamped to exactly the minimum size.
    QCOMPARE(frmMain->size(), minimum);
    // The period bar keeps every field in view at full width.
    PeriodBar *bar = frmMain->PeriodSelector;
    for (QWidget *field : {static_cast<QWidget *>(bar->cbPeriod), static_cast<QWidget *>(bar->cbPeriodFrom),
                           static_cast<QWidget *>(bar->cbPeriodTo), static_cast<QWidget *>(bar->cbWorkDate)}) {
        QVERIFY2(field->isVisible(), qPrintable(field->objectName()));
        QVERIFY2(field->width() >= field->minimumSizeHint().width(), qPrintable(field->objectName()));
    }
    // Both rows of panels have room for their bar, the grid's header and a few rows.
    const int header = frmMain->dbgIncomings->header()->sizeHint().height();
    // For each of the two rows, there must be room for the toolbar and three header heights, the
    // header height standing in for a row.
    QVERIFY2(frmMain->Splitter1->height() >= 2 * (frmMain->tbIncomings->height() + 3 * header),
             qPrintable(QString::number(frmMain->Splitter1->height())));
}

void TestMainWindow::settingsRoundTrip()
{
    frmMain->ShadeInactiveGrid = true;
    // This makes 200 : 600, a ratio of about 0.333, which the bounds 0.3 to 0.37 leave room around
    // after the splitter's own adjustment.
    frmMain->Splitter->setSizes({200, 600});
    frmMain->PeriodSelector->Restore(2, QDate(2006, 3, 1), QDate(2006, 3, 31));
    // stop writes the settings, and they are read back only after it.
    stop();
    const Settings s;
    QCOMPARE(s.readInteger(QStringLiteral("ShadeInactiveGrid"), -1), 1);
    QCOMPARE(s.readInteger(QStringLiteral("Period"), -1), 2);
    QCOMPARE(s.readDate(QStringLiteral("PeriodFrom"), QDate()), QDate(2006, 3, 1));
    QCOMPARE(s.readDate(QStringLiteral("PeriodTo"), QDate()), QDate(2006, 3, 31));
    const double ratio = s.readFloat(QStringLiteral("WidthRatio"), 0);
    QVERIFY2(ratio > 0.3 && ratio < 0.37, qPrintable(QString::number(ratio)));

    start();
    QVERIFY(frmMain->ShadeInactiveGrid);
    // The saved period is in force after start-up, not one from the new work date.
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 31));
    QCOMPARE(frmMain->PeriodSelector->cbPeriod->currentIndex(), 2);
    const QList<int> sizes = frmMain->Splitter->sizes();
    // After the restart the splitter must come back within 0.02 of the saved ratio.
    QVERIFY2(qAbs(double(sizes[0]) / sizes[1] - ratio) < 0.02, qPrintable(QString::number(double(sizes[0]) / sizes[1])));

    // Values of the wrong type keep their defaults.
    stop();
    {
        Settings w;
        w.writeString(QStringLiteral("WidthRatio"), QStringLiteral("wide"));
        w.writeString(QStringLiteral("Period"), QStringLiteral("month"));
        // Each key gets a value of another type: text where a number is kept, and bytes where a
        // flag is kept.
        w.writeBinary(QStringLiteral("ShadeInactiveGrid"), QByteArray("\x01", 1));
    }
    start();
    QVERIFY(!frmMain->ShadeInactiveGrid);
    // The unreadable "Period" value leaves the selector on index 0.
    QCOMPARE(frmMain->PeriodSelector->cbPeriod->currentIndex(), 0);
}

void TestMainWindow::tips()
{
    const QStringList hints = frmMain->Hints();
    QVERIFY(hints.size() >= 5);
    QCOMPARE(frmMain->HintIndex(), 0);
    // A tip's line is its text, then '=', then its help number. The panel shows only the part
    // before '='.
    QCOMPARE(frmMain->HintPanel->text(), hints[0].section(QLatin1Char('='), 0, 0));
    frmMain->PreviousTip();
    // Tips wrap around: going back from the first gives the last, and going forward from the last
    // gives the first.
    QCOMPARE(frmMain->HintIndex(), hints.size() - 1);
    frmMain->NextTip();
    QCOMPARE(frmMain->HintIndex(), 0);
    frmMain->NextTip();
    QCOMPARE(frmMain->HintIndex(), 1);
    frmMain->ShowTip(hints.size()); // out of range: nothing
    QCOMPARE(frmMain->HintIndex(), 1);
    // No message was shown, which the out-of-range ShowTip checks too.
    QVERIFY(FPrompter->asked.isEmpty());
}

void TestMainWindow::brokenTipNumber()
{
    // A tip whose help number is not a number keeps its text and gets a message.
    const QString dir = TestSupport::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("data"));
    // The temporary resource directory reuses the source's SQL scripts through a link, so only the
    // tips file differs.
    QFile::link(TestSupport::sourceResourceDir() + QStringLiteral("data/sql"), dir + QStringLiteral("data/sql"));
    QFile f(dir + QStringLiteral("hints.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The first tip has the help number "abc", which is not a number, and the second has 2000.
    f.write("Первый совет=abc\r\nВторой совет=2000\r\n");
    f.close();
    // The application is stopped before the resource directory changes, so the next start reads
    // the new tips file.
    stop();
    Paths::setResourceDir(dir);
    start();
    // The source directory is restored right after start, so later steps and tests read the source
    // resources.
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    QCOMPARE(frmMain->HintPanel->text(), QStringLiteral("Первый совет"));
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    // The first tip has no usable help number, so its help button is off. The second tip's 2000
    // turns it on.
    QVERIFY(!frmMain->btnHintHelp->isEnabled());
    frmMain->NextTip();
    QVERIFY(frmMain->btnHintHelp->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
