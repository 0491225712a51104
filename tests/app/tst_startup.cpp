// Start-up and shutdown: the fixed order of every module and window, the
// splash progress, a database that cannot be opened, the run marker log.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "widgets/PlaceholderWindows.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/frmProcessIndicatorUnit.h"
#include "app/frmSplashUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QtTest>

namespace {
const QStringList kOrder = {
    "dmCommon",         "dmActionManager",    "dmStyleManager",    "frmMain",
    "frmSplash",        "dmDataManager",      "frmExport",         "frmReportPreview",
    "frmEditCurrency",  "frmCurrencies",      "frmReportFilter",   "frmEditAccount",
    "frmAbout",         "frmEditIncoming",    "frmEditCategories", "frmAskValue",
    "frmEditOutcoming", "frmClearDB",         "frmSettings",       "frmIncomingsReference",
    "frmOutcomingsReference", "frmGraphPreview", "frmProcessIndicator"};

QString cs(const QString &file) { return QStringLiteral("Provider=SQLite;Data Source=") + file; }

QString newBook()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    TdmDataManager maker;
    if (!maker.CreateDatabase(cs(file)))
        qFatal("could not create a book");
    return file;
}

QString logFile() { return Paths::tempDir() + QStringLiteral("Vantrel.log"); }
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void cleanup() { QFile::remove(logFile()); }

    void normalRun();
    void databaseFailureStillCompletesStartup();
    void laterFileSwitchStepsHiddenSplash();
};

void TestStartup::normalRun()
{
    const QString book = newBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(book));
    ScriptedPrompter prompter;
    AppStartup app;
    app.Startup();

    QCOMPARE(app.CreatedOrder, kOrder);
    QCOMPARE(frmSplash->pbProgress->value(), 28);
    QCOMPARE(frmSplash->pbProgress->maximum(), 35);
    QCOMPARE(frmSplash->size(), QSize(348, 194));
    QVERIFY(frmMain->isVisible());
    QVERIFY(!frmSplash->isVisible()); // hidden when the main window showed
    QVERIFY(frmMain->windowTitle().startsWith(QStringLiteral("Ledgerly Lite FREE")));
    QVERIFY(dmDataManager->AccountsTable->isOpen());
    QVERIFY(frmProcessIndicator && frmExport && frmGraphPreview);
    QCOMPARE(frmGraphPreview->windowTitle(), QStringLiteral("Диаграммы и графики"));
    QVERIFY(prompter.modalShown.isEmpty());

    // The run is marked in the log while it lasts.
    QFile log(logFile());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("AppStart: "));
    log.close();

    app.Shutdown();
    QStringList reversed = kOrder;
    std::reverse(reversed.begin(), reversed.end());
    // The splash goes before the main window, as the reverse of its creation.
    QCOMPARE(app.DestroyedOrder, reversed);
    QVERIFY(!dmCommon && !dmDataManager && !frmMain && !frmSplash);
    QVERIFY(!QFileInfo::exists(logFile()));
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), cs(book));
}

void TestStartup::databaseFailureStillCompletesStartup()
{
    const QString bad = TestSupport::makeTempDir() + QStringLiteral("notes.db");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("Это не база данных, а просто текст.\n").repeated(40));
    f.close();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(bad));

    ScriptedPrompter prompter;
    bool splashUp = false;
    QString text;
    QString caption;
    prompter.modalHandlers[QStringLiteral("frmErrorrDialog")] = [&](QObject *dialog) {
        auto *d = qobject_cast<TfrmErrorrDialog *>(dialog);
        splashUp = frmSplash && frmSplash->isVisible();
        text = d->Memo1->toPlainText();
        caption = d->windowTitle();
        return int(Prompter::Ok); // "go on"
    };
    AppStartup app;
    app.Startup();

    QCOMPARE(prompter.modalShown, QStringList{QStringLiteral("frmErrorrDialog")});
    QVERIFY(splashUp);
    QCOMPARE(caption, QStringLiteral("Фатальная ошибка"));
    QVERIFY2(text.contains(QStringLiteral("not a database")), qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("Выполнение программы будет прекращено.")));
    // Every module and window exists all the same.
    QCOMPARE(app.CreatedOrder, kOrder);
    QVERIFY(frmMain->isVisible());
    QVERIFY(!dmDataManager->AccountsTable->isOpen());
    QCOMPARE(frmSplash->pbProgress->value(), 18);
    // The file was not touched.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("Это не база данных"));
    f.close();

    app.Shutdown();
    QVERIFY(!QFileInfo::exists(logFile()));
}

void TestStartup::laterFileSwitchStepsHiddenSplash()
{
    const QString first = newBook();
    const QString second = newBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(first));
    ScriptedPrompter prompter;
    AppStartup app;
    app.Startup();
    QCOMPARE(frmSplash->pbProgress->value(), 28);
    dmDataManager->SetDatabaseFile(second);
    QCOMPARE(frmSplash->pbProgress->value(), 35); // capped at its maximum
    QVERIFY(!frmSplash->isVisible());
    // The main window heard of the new file.
    QVERIFY(frmMain->windowTitle().contains(QFileInfo(second).fileName()));
    app.Shutdown();
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
