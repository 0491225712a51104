// Start-up and shutdown: the fixed order of every module and window, the
// splash progress, a database that cannot be opened, the run marker log.
#include "core/Paths.h"
#include "core/RunMarker.h"
#include "core/Settings.h"
#include "store/BookFiles.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "dialogs/frmExportUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/frmProcessIndicatorUnit.h"
#include "mainwindow/PeriodBar.h"
#include "app/frmSplashUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QPlainTextEdit>
#include <QtTest>

#include <unistd.h>

namespace {
const QStringList kOrder = {
    "dmCommon",         "dmActionManager",    "dmStyleManager",    "frmMain",
    "frmSplash",        "dmDataManager",      "frmExport",         "frmReportPreview",
    "frmEditCurrency",  "frmCurrencies",      "frmReportFilter",   "frmEditAccount",
    "frmAbout",         "frmEditIncoming",    "frmEditCategories", "frmAskValue",
    "frmEditOutcoming", "frmClearDB",         "frmSettings",       "frmIncomingsReference",
    "frmOutcomingsReference", "frmGraphPreview", "frmProcessIndicator"};

QString cs(const QString &file) { return TestSupport::connectionString(file); }

QString newBook()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    TestSupport::createBook(file);
    return file;
}

QString logFile() { return Paths::tempDir() + QStringLiteral("Vantrel.log"); }

using TestSupport::readAll;

// A period saved by an earlier run: "произвольно", March 2006.
void saveMarch()
{
    Settings s;
    s.writeInteger(QStringLiteral("Period"), 4);
    s.writeDate(QStringLiteral("PeriodFrom"), QDate(2006, 3, 1));
    s.writeDate(QStringLiteral("PeriodTo"), QDate(2006, 3, 31));
}

void checkMarchSaved()
{
    const Settings s;
    QCOMPARE(s.readInteger(QStringLiteral("Period"), -1), 4);
    QCOMPARE(s.readDate(QStringLiteral("PeriodFrom"), QDate()), QDate(2006, 3, 1));
    QCOMPARE(s.readDate(QStringLiteral("PeriodTo"), QDate()), QDate(2006, 3, 31));
}
} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void cleanup() { QFile::remove(logFile()); }

    void normalRun();
    void databaseFailureStillCompletesStartup_data();
    void databaseFailureStillCompletesStartup();
    void anotherBookAfterAFailedStart();
    void secondCopy_data();
    void secondCopy();
    void logKeptWhileAnotherCopyRuns();
    void readOnlyBookSaysSo();
    void dialogTitlesCarryNoProgramName();
    void laterFileSwitchStepsHiddenSplash();
    void damagedBookOffersRestore_data();
    void damagedBookOffersRestore();
    void strayFilesOfAStoppedCopyRemoved();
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

void TestStartup::databaseFailureStillCompletesStartup_data()
{
    QTest::addColumn<bool>("missing"); // else a text file in the book's place
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a book") << false << "не является книгой программы";
    QTest::newRow("missing book") << true << "не найдена";
}

void TestStartup::databaseFailureStillCompletesStartup()
{
    // The book cannot be opened: a message names it and says why, above the
    // splash, and the program stays open without a book. The saved period is
    // applied all the same and saved again unchanged.
    QFETCH(bool, missing);
    QFETCH(QString, reason);
    const QString bad = TestSupport::makeTempDir() + QStringLiteral("notes.db");
    const QByteArray text = QByteArray("Это не база данных, а просто текст.\n").repeated(40);
    if (!missing) {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    Settings().writeString(QStringLiteral("ConnectionString"), cs(bad));
    saveMarch();
    auto layouts = [] {
        QList<QByteArray> all;
        for (const char *grid : {"dbgAccounts", "dbgIncomings", "dbgOutcomings"})
            all << Settings(Settings::User, QLatin1String(grid)).readBinary(QStringLiteral("Layout"));
        return all;
    };
    const QList<QByteArray> layoutsBefore = layouts();

    ScriptedPrompter prompter;
    bool splashUp = true;
    QString asked;
    prompter.answers << Prompter::Ok;
    AppStartup app;
    // Seen when the message is asked.
    struct Watch : Prompter
    {
        ScriptedPrompter *inner;
        bool *splashUp;
        QString *asked;
        int messageBox(const QString &t, const QString &c, Icon i, Buttons b, Button d) override
        {
            *splashUp = frmSplash && frmSplash->isVisible();
            *asked = t;
            return inner->messageBox(t, c, i, b, d);
        }
        QString getOpenFileName(const QString &, const QString &, const QString &) override { return {}; }
        QString getSaveFileName(const QString &, const QString &, const QString &) override { return {}; }
        QString getExistingDirectory(const QString &, const QString &) override { return {}; }
        int showModal(QObject *dialog) override { return inner->showModal(dialog); }
        void openUrl(const QUrl &) override {}
    } watch;
    watch.inner = &prompter;
    watch.splashUp = &splashUp;
    watch.asked = &asked;
    Prompter::setInstance(&watch);
    app.Startup();
    Prompter::setInstance(&prompter);

    QVERIFY(prompter.modalShown.isEmpty()); // no fatal-error dialog
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter.asked[0].icon, Prompter::Critical);
    // A file that is no book is someone's own: no copy is offered in its place.
    QCOMPARE(prompter.asked[0].buttons, Prompter::OkOnly);
    if (!missing)
        QCOMPARE(readAll(bad), text);
    QVERIFY2(asked.contains(QStringLiteral("«%1»").arg(bad)), qPrintable(asked));
    QVERIFY2(asked.contains(reason), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("продолжит работу без книги")), qPrintable(asked));
    if (!missing) {
        // The engine's English words are for the log.
        QVERIFY2(asked.contains(QStringLiteral("Подробности: в начале файла нет заголовка базы данных SQLite")),
                 qPrintable(asked));
        QVERIFY2(!asked.contains(QStringLiteral("file is not a database")), qPrintable(asked));
        QVERIFY2(readAll(logFile()).contains("file is not a database"), readAll(logFile()).constData());
    }
    QVERIFY(!splashUp);
    // Every module and window exists all the same.
    QCOMPARE(app.CreatedOrder, kOrder);
    QVERIFY(frmMain->isVisible());
    QVERIFY(!dmDataManager->IsBookOpen());
    QVERIFY(!dmDataManager->AccountsTable->isOpen());
    QCOMPARE(frmMain->windowTitle(), QStringLiteral("Ledgerly Lite FREE [notes.db] — книга не открыта"));
    QCOMPARE(frmSplash->pbProgress->value(), 18);
    // Keys that add records do nothing without a book.
    int triggered = 0;
    connect(dmActionManager->actAddIncoming, &QAction::triggered, this, [&triggered] { ++triggered; });
    QTest::keyClick(frmMain, Qt::Key_Plus);
    QCOMPARE(triggered, 0);
    QCOMPARE(frmMain->PeriodSelector->cbPeriodFrom->date(), QDate(2006, 3, 1));
    QCOMPARE(frmMain->PeriodSelector->cbPeriodTo->date(), QDate(2006, 3, 31));
    // The file was not touched, a missing one not created.
    if (missing)
        QVERIFY(!QFileInfo::exists(bad));
    else
        QCOMPARE(readAll(bad), text);

    app.Shutdown();
    QVERIFY(!QFileInfo::exists(logFile()));
    checkMarchSaved();
    QCOMPARE(layouts(), layoutsBefore);
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), cs(bad));
}

void TestStartup::anotherBookAfterAFailedStart()
{
    // After a failed start the user opens another book: it shows the saved
    // period's figures, not the start balance twice.
    const QString book = newBook();
    {
        DbConnection c;
        c.setConnectionString(cs(book));
        c.open();
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET start_balance = 1000000, cur_balance = 1300000 WHERE id = 1"));
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2006-02-10', 1, 200000, 1, -1), ('2006-03-10', 1, 100000, 1, -1)"));
    }
    Settings().writeString(QStringLiteral("ConnectionString"),
                           cs(TestSupport::makeTempDir() + QStringLiteral("gone.db")));
    saveMarch();
    ScriptedPrompter prompter;
    AppStartup app;
    app.Startup();
    QVERIFY(!dmDataManager->IsBookOpen());
    dmDataManager->SetDatabaseFile(book);
    QVERIFY(dmDataManager->IsBookOpen());
    QVERIFY(frmMain->windowTitle().contains(QFileInfo(book).fileName()));
    DataSet *acc = dmDataManager->AccountsTable;
    QVERIFY(acc->locate(1));
    QCOMPARE(acc->asMoney(QStringLiteral("start_period_balance")).units(), 1200000LL);
    QCOMPARE(acc->asMoney(QStringLiteral("end_period_balance")).units(), 1300000LL);
    QCOMPARE(dmDataManager->tbIncomings->recordCount(), 1);
    app.Shutdown();
}

void TestStartup::secondCopy_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("open read-only") << true;
    QTest::newRow("quit") << false;
}

void TestStartup::secondCopy()
{
    // Another copy of the program has the book (its lock file is held): the
    // start asks, then opens read-only or quits without touching anything.
    QFETCH(bool, readOnly);
    const QString book = newBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(book));
    saveMarch();
    QLockFile otherCopy(book + QStringLiteral(".lock"));
    QVERIFY(otherCopy.tryLock(0));
    const QByteArray before = readAll(book);

    ScriptedPrompter prompter;
    prompter.answers << (readOnly ? Prompter::Yes : Prompter::No);
    AppStartup app;
    app.Startup();
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Подтверждение"));
    QCOMPARE(prompter.asked[0].buttons, Prompter::YesNo);
    QVERIFY2(
        prompter.asked[0].text.startsWith(QStringLiteral("Книга «%1» уже открыта в другом окне программы.").arg(book)),
        qPrintable(prompter.asked[0].text));
    QVERIFY(prompter.asked[0].text.contains(QStringLiteral("«Нет» — выйти из программы")));
    QCOMPARE(app.QuitRequested, !readOnly);
    QCOMPARE(frmMain->isVisible(), readOnly);
    if (readOnly) {
        QVERIFY(dmDataManager->IsBookOpen());
        QVERIFY(dmDataManager->IsReadOnly());
        QVERIFY2(frmMain->windowTitle().endsWith(QStringLiteral("— только для чтения")),
                 qPrintable(frmMain->windowTitle()));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, dmDataManager->RequireWritable());
    } else {
        QVERIFY(!dmDataManager->Connection->isOpen());
    }
    app.Shutdown();
    QCOMPARE(readAll(book), before);
    QVERIFY(QFileInfo::exists(book + QStringLiteral(".lock"))); // still the other copy's
    checkMarchSaved();
    QVERIFY(!QFileInfo::exists(logFile()));
}

void TestStartup::logKeptWhileAnotherCopyRuns()
{
    // Two copies share the log: the one ending first leaves it to the other.
    const QString book = newBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(book));
    auto otherCopy = std::make_unique<RunMarker>(logFile(), QStringLiteral("77777"));
    QVERIFY(otherCopy->isHeld());
    ScriptedPrompter prompter;
    {
        AppStartup app;
        app.Startup();
        app.Shutdown();
    }
    const QByteArray log = readAll(logFile());
    QVERIFY(log.contains("AppStart: "));
    QVERIFY(log.contains("AppEnd: "));
    // The other copy ends normally too: now the log goes.
    otherCopy.reset();
    {
        AppStartup app;
        app.Startup();
        app.Shutdown();
    }
    QVERIFY(!QFileInfo::exists(logFile()));
}

void TestStartup::readOnlyBookSaysSo()
{
    if (geteuid() == 0)
        QSKIP("the superuser writes read-only files all the same");
    const QString book = newBook();
    QVERIFY(QFile::setPermissions(book, QFile::ReadOwner | QFile::ReadUser));
    Settings().writeString(QStringLiteral("ConnectionString"), cs(book));
    ScriptedPrompter prompter;
    AppStartup app;
    app.Startup();
    QVERIFY(dmDataManager->IsBookOpen());
    QCOMPARE(dmDataManager->GetReadOnlyReason(), TdmDataManager::ReadOnlyFile);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked[0].text.contains(QStringLiteral("только для чтения")), qPrintable(prompter.asked[0].text));
    QVERIFY(frmMain->windowTitle().endsWith(QStringLiteral("— только для чтения")));
    app.Shutdown();
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
}

void TestStartup::dialogTitlesCarryNoProgramName()
{
    // With an application display name set, the platform appends it to every
    // window title (" — Ledgerly Lite FREE") and cuts the dialogs' own.
    InitApplication();
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("probe"));
    // Not set, the display name follows the application name.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
    QCoreApplication::setApplicationName(name);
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

void TestStartup::damagedBookOffersRestore_data()
{
    QTest::addColumn<bool>("restore");    // the user takes the way out offered
    QTest::addColumn<bool>("forThisRun"); // the book was named on the command line
    QTest::newRow("declined") << false << false;
    QTest::newRow("restored from a copy") << true << false;
    QTest::newRow("named on the command line, declined") << false << true;
}

void TestStartup::damagedBookOffersRestore()
{
    // A book whose index no longer agrees with its table opens without an
    // error and shows wrong balances; the start treats it as "Открыть БД..."
    // does: a message names the file and the damage and offers the restore,
    // and the program stays open without a book.
    QFETCH(bool, restore);
    QFETCH(bool, forThisRun);
    const QString book = newBook();
    {
        DbConnection c;
        c.setConnectionString(cs(book));
        c.open();
        DbTransaction t(c);
        for (int i = 0; i < 400; ++i)
            c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                     "VALUES (?, 1, ?, 1, -1)"),
                      {QStringLiteral("2006-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), 10000 + i});
        t.commit();
    }
    // A copy the program made on an earlier day.
    const QString copy = Paths::backupDir() + QStringLiteral("20060301.db");
    QFile::remove(copy);
    BookFiles::backUp(book, copy);
    {
        int page = 0;
        int pageSize = 0;
        {
            DbConnection c;
            c.setConnectionString(cs(book));
            c.open();
            page = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index' AND "
                                           "tbl_name = 'INCOMINGS' AND sql IS NOT NULL ORDER BY name LIMIT 1"))
                       .toInt();
            pageSize = c.scalar(QStringLiteral("PRAGMA page_size")).toInt();
        }
        QVERIFY(page > 0);
        QFile f(book);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(qint64(pageSize) * (page - 1)));
        f.write(QByteArray(pageSize, '\xA5'));
    }
    const QString own = newBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(forThisRun ? own : book));
    saveMarch();

    ScriptedPrompter prompter;
    prompter.answers << (restore ? Prompter::Yes : Prompter::No);
    prompter.fileAnswers << copy;
    AppStartup app;
    if (forThisRun)
        app.BookFile = book;
    app.Startup();

    QVERIFY(prompter.modalShown.isEmpty()); // no fatal-error dialog
    QVERIFY(!prompter.asked.isEmpty());
    const ScriptedPrompter::Asked offer = prompter.asked.first();
    QCOMPARE(offer.caption, QStringLiteral("Ошибка"));
    QCOMPARE(offer.buttons, Prompter::YesNo);
    QVERIFY2(offer.text.contains(QStringLiteral("«%1» повреждён").arg(book)), qPrintable(offer.text));
    QVERIFY2(offer.text.contains(QStringLiteral("продолжит работу без книги")), qPrintable(offer.text));
    QVERIFY2(offer.text.contains(QStringLiteral("«Восстановить БД из резервной копии...»")), qPrintable(offer.text));
    QVERIFY2(offer.text.contains(QStringLiteral("20060301.db")), qPrintable(offer.text));
    QVERIFY(!app.BookFailure.isEmpty());
    // A book named on the command line that could not be opened ends the run with 2.
    QCOMPARE(app.exitCode(0), forThisRun ? 2 : 0);
    QVERIFY(frmMain->isVisible());
    if (restore) {
        // The restore command ran over the main window with the copy chosen.
        QCOMPARE(prompter.fileAnswers.size(), 0);
        QVERIFY(dmDataManager->IsBookOpen());
        QVERIFY(dmDataManager->IsBookWritable());
        QCOMPARE(dmDataManager->GetDatabaseFile(), book);
        DbConnection c;
        c.setConnectionString(cs(book));
        c.setReadOnly(true);
        c.open();
        QCOMPARE(c.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")).toInt(), 400);
    } else {
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(!dmDataManager->IsBookOpen());
        QVERIFY(!dmDataManager->Connection->isOpen());
        // Every command that writes is off; the restore is the way out.
        QVERIFY(!dmActionManager->actAddIncoming->isEnabled());
        QVERIFY(!dmActionManager->actCompactDB->isEnabled());
        QVERIFY(dmActionManager->actRecoveryDB->isEnabled());
        QVERIFY2(frmMain->windowTitle().endsWith(QStringLiteral("— книга не открыта")),
                 qPrintable(frmMain->windowTitle()));
    }
    app.Shutdown();
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), cs(forThisRun ? own : book));
    checkMarchSaved();
}

void TestStartup::strayFilesOfAStoppedCopyRemoved()
{
    // A copy killed during a compaction left full-size temporary copies
    // beside the book and in the backup folder; the next start removes them.
    const QString book = newBook();
    const QString folder = QFileInfo(book).absolutePath() + QLatin1Char('/');
    auto leave = [](const QString &folder, const QString &name) {
        const QString path = folder + name;
        TestSupport::writeFile(path, QByteArray(4096, 'x'));
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        return path;
    };
    const QStringList stray = {leave(folder, QStringLiteral(".ledgerly-compact-a1B2c3.tmp")),
                               leave(folder, QStringLiteral(".ledgerly-compact-a1B2c3.tmp.db")),
                               leave(folder, QStringLiteral(".book.db.Zx81Qw.tmp")),
                               leave(Paths::backupDir(), QStringLiteral(".20060301.db.Qm3kP0.tmp"))};
    // The user's own, however close to the program's names.
    const QStringList users = {leave(folder, QStringLiteral("DB-notes.tmp")),
                               leave(folder, QStringLiteral("DBbackup.tmp"))};
    Settings().writeString(QStringLiteral("ConnectionString"), cs(book));
    ScriptedPrompter prompter;
    AppStartup app;
    app.Startup();
    QVERIFY(dmDataManager->IsBookWritable());
    for (const QString &f : stray)
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
    for (const QString &f : users)
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    QVERIFY(prompter.asked.isEmpty());
    app.Shutdown();
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
