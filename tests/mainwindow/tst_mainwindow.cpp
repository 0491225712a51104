// The main window frame: menus bound to the commands, the panel proportion,
// the settings it keeps, the caption and the tips.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/PeriodBar.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QtTest>

namespace {
QString cs(const QString &file) { return TestSupport::connectionString(file); }
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menusBoundToCommands();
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
    QVERIFY(incomings->actions().contains(dmActionManager->actAddIncoming));
    QCOMPARE(incomings->title(), QStringLiteral("Доходы"));
    auto *service = frmMain->menuBar()->findChild<QMenu *>(QStringLiteral("dxBarSubItem1"));
    QVERIFY(service->actions().contains(dmActionManager->actExit));
    QVERIFY(!dmActionManager->actImport->isEnabled());
    QVERIFY(frmMain->bsiDBList->actions().contains(dmActionManager->actOpenDB));
    QCOMPARE(frmMain->pmAccounts->actions().first(), dmActionManager->actAddAccount);
    QVERIFY(frmMain->findChild<QLabel *>(QStringLiteral("HintPanel")));
    QCOMPARE(frmMain->PeriodSelector->cbPeriod->objectName(), QStringLiteral("cbPeriod"));
}

void TestMainWindow::caption()
{
    QCOMPARE(frmMain->windowTitle(), QStringLiteral("Ledgerly Lite FREE [home.db]"));
}

void TestMainWindow::proportionSurvivesResizes()
{
    frmMain->resize(915, 534);
    QCoreApplication::processEvents();
    frmMain->Splitter->setSizes({300, 600});
    frmMain->SplitterMoved();
    for (int i = 0; i < 25; ++i) {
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
    QVERIFY(minimum.width() <= 915 && minimum.height() <= 534);

    frmMain->resize(200, 150);
    QCoreApplication::processEvents();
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
    QVERIFY2(frmMain->Splitter1->height() >= 2 * (frmMain->tbIncomings->height() + 3 * header),
             qPrintable(QString::number(frmMain->Splitter1->height())));
}

void TestMainWindow::settingsRoundTrip()
{
    frmMain->ShadeInactiveGrid = true;
    frmMain->Splitter->setSizes({200, 600});
    frmMain->PeriodSelector->Restore(2, QDate(2006, 3, 1), QDate(2006, 3, 31));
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
    QVERIFY2(qAbs(double(sizes[0]) / sizes[1] - ratio) < 0.02, qPrintable(QString::number(double(sizes[0]) / sizes[1])));

    // Values of the wrong type keep their defaults.
    stop();
    {
        Settings w;
        w.writeString(QStringLiteral("WidthRatio"), QStringLiteral("wide"));
        w.writeString(QStringLiteral("Period"), QStringLiteral("month"));
        w.writeBinary(QStringLiteral("ShadeInactiveGrid"), QByteArray("\x01", 1));
    }
    start();
    QVERIFY(!frmMain->ShadeInactiveGrid);
    QCOMPARE(frmMain->PeriodSelector->cbPeriod->currentIndex(), 0);
}

void TestMainWindow::tips()
{
    const QStringList hints = frmMain->Hints();
    QVERIFY(hints.size() >= 5);
    QCOMPARE(frmMain->HintIndex(), 0);
    QCOMPARE(frmMain->HintPanel->text(), hints[0].section(QLatin1Char('='), 0, 0));
    frmMain->PreviousTip();
    QCOMPARE(frmMain->HintIndex(), hints.size() - 1);
    frmMain->NextTip();
    QCOMPARE(frmMain->HintIndex(), 0);
    frmMain->NextTip();
    QCOMPARE(frmMain->HintIndex(), 1);
    frmMain->ShowTip(hints.size()); // out of range: nothing
    QCOMPARE(frmMain->HintIndex(), 1);
    QVERIFY(FPrompter->asked.isEmpty());
}

void TestMainWindow::brokenTipNumber()
{
    // A tip whose help number is not a number keeps its text and gets a message.
    const QString dir = TestSupport::makeTempDir();
    QDir().mkpath(dir + QStringLiteral("data"));
    QFile::link(TestSupport::sourceResourceDir() + QStringLiteral("data/sql"), dir + QStringLiteral("data/sql"));
    QFile f(dir + QStringLiteral("hints.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Первый совет=abc\r\nВторой совет=2000\r\n");
    f.close();
    stop();
    Paths::setResourceDir(dir);
    start();
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    QCOMPARE(frmMain->HintPanel->text(), QStringLiteral("Первый совет"));
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QVERIFY(!frmMain->btnHintHelp->isEnabled());
    frmMain->NextTip();
    QVERIFY(frmMain->btnHintHelp->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
