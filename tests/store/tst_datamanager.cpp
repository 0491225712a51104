// The data store: datasets, lookups, connection strings, notifications,
// the life of the database file, compaction.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "store/EngineLog.h"
#include "TestSupport.h"

#include <algorithm>
#include <memory>
#include <QAbstractItemModelTester>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using TestSupport::openBook;
// Shorthand for the store's connection string to a given file, as TestSupport builds it.
QString cs(const QString &file) { return TestSupport::connectionString(file); }

// A new book from the creation list, with two accounts and a few records.
QString makeBook(const QString &name = QStringLiteral("book.db"))
{
    // Each call makes a new temporary folder, so books made by two calls never share a file or a
    // lock.
    const QString file = TestSupport::makeTempDir() + name;
    TestSupport::createBook(file);
    DbConnection c;
    c.setConnectionString(cs(file));
    // The connection lives only for this function, so the book is not held open when the caller
    // opens it through the store.
    c.open();
    // Account 2 holds 1000000 units in currency 2. At 10000 units to a whole unit, as datasetModel
    // shows, that is 100. The statistics tests count the start balance as 100 because of it.
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                             "(2, ?, 1000000, 1000000, 2)"),
              {QStringLiteral("Кредитная карта Сбербанка Visa")}); // 30 characters
    return file;
}

// The table name goes into the text and every value is bound. subcategoryid is always -1 and
// categoryid defaults to 1.
void addRecord(DbConnection &c, const char *table, const QString &date, qint64 account, qint64 units, qint64 category = 1)
{
    c.execute(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) VALUES (?, ?, ?, ?, -1)")
                  .arg(QLatin1String(table)),
              {date, account, units, category});
}

using TestSupport::readAll;

using TestSupport::writeFile;

// Every file under a folder, hidden ones included, with its bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // Hidden and system files are included, so a journal or lock file made beside the book shows
    // up in the snapshot.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keyed by path, so comparing two snapshots catches a file added, removed or changed by a
        // single byte.
        files.insert(path, readAll(path));
    }
    return files;
}

// Overwrites the root page of a table with garbage: the catalogue still
// reads, the table's rows do not.
void damageTable(const QString &file, const QString &table)
{
    // SQLite numbers pages from 1, so a root page p starts at byte pageSize * (p - 1). For
    // example, page 3 with 4096-byte pages starts at byte 8192.
    int page = 0;
    int pageSize = 0;
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        page = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {table}).toInt();
        pageSize = c.scalar(QStringLiteral("PRAGMA page_size")).toInt();
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(pageSize) * (page - 1)))
        qFatal("cannot damage %s", qPrintable(file));
    // One whole page of a repeated filler byte, so the page header and every cell on it are
    // unreadable.
    f.write(QByteArray(pageSize, '\xA5'));
}

// A process id that belonged to a process now gone.
qint64 deadProcessId()
{
    const pid_t child = fork();
    // The child leaves at once through _Exit, so the copy of the test process runs no exit
    // handlers and no Qt teardown.
    if (child == 0)
        std::_Exit(0);
    // Reaping the child means its id now names no running process. That is what the lock tests
    // need as a "gone copy".
    waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// Each slot checks one behaviour of TdmDataManager. The tests share the user's Settings, so a test
// that writes ConnectionString or CurrenciesQuery deletes it again at its end, and later tests
// find no stale book.
class TestDataManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }

    void rewriteDataSource_data();
    void rewriteDataSource();
    void settingsAndDefaults();
    void firstStartCreatesDefaultBook();
    void missingBookCreatesNothing_data();
    void missingBookCreatesNothing();
    void notABookIsLeftUntouched_data();
    void notABookIsLeftUntouched();
    void createdBookAppearsOnlyWhenComplete();
    void killedCreationLeavesNoBook();
    void secondCopyOpensReadOnly();
    void lockOfAGoneCopyIsTakenOver();
    void lockOfAnotherComputer_data();
    void lockOfAnotherComputer();
    void openOrderAndProgress();
    void openFailureKeepsEarlierDataSets();
    void damagedBookStaysClosed_data();
    void damagedBookStaysClosed();
    void lockNamingNoOwnerIsStale_data();
    void lockNamingNoOwnerIsStale();
    void everyNameOfTheBookFindsOneLock();
    void onlyTheWriterVouchesForTheBookAtClose();
    void notifications_data();
    void notifications();
    void sameConnectionStringClosesNothing();
    void sameFileReopensWithoutNotification();
    void upgradeRunsOnce();
    void lookups();
    void datasetModel();
    void navigationAndRefresh();
    void editPostDelete();
    void masterDetail();
    void titleListsInRussianOrder_data();
    void titleListsInRussianOrder();
    void plainSqliteReadsTheBook();
    void valueExists();
    void compaction();
    void compactionFailures();
    void statistics_data();
    void statistics();
    void recalcBalances();
    void recalcInsideCallersTransaction();
    void sumsBeyondTheRunningRange();
    void failedRefreshKeepsPreviousFigures();
    void periodChosenWithoutBookServesTheNextBook();
    void mainCurrencyAndDates();
    void generatedBookWalkthrough();
};

// Taken together, the rows give the rules: the result always ends in exactly one ';', the key is
// found in any case and written back as "Data Source", an empty path removes the pair, a missing
// pair is added at the end, and every other pair keeps its place.
void TestDataManager::rewriteDataSource_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("after");
    QTest::newRow("replace") << "Provider=SQLite;Data Source=/a.db;Persist Security Info=False" << "/b.db"
                             << "Provider=SQLite;Data Source=/b.db;Persist Security Info=False;";
    QTest::newRow("add at end") << "Provider=SQLite" << "/b.db" << "Provider=SQLite;Data Source=/b.db;";
    QTest::newRow("trailing ; kept single") << "Provider=SQLite;Data Source=/a.db;" << "/c.db"
                                            << "Provider=SQLite;Data Source=/c.db;";
    QTest::newRow("empty path removes") << "Provider=SQLite;Data Source=/a.db;X=1" << "" << "Provider=SQLite;X=1;";
    QTest::newRow("key case-insensitive") << "data source=/a.db;Provider=SQLite" << "/b.db"
                                          << "Data Source=/b.db;Provider=SQLite;";
    QTest::newRow("empty string") << "" << "/b.db" << "Data Source=/b.db;";
}

void TestDataManager::rewriteDataSource()
{
    QFETCH(QString, before);
    QFETCH(QString, path);
    QFETCH(QString, after);
    // RewriteDataSource is static, so it is checked without a store or a book.
    QCOMPARE(TdmDataManager::RewriteDataSource(before, path), after);
}

void TestDataManager::settingsAndDefaults()
{
    // Wrong types count as missing; empty values take the defaults.
    Settings user;
    // A binary value where a string is expected must count as no value at all.
    user.writeBinary(QStringLiteral("ConnectionString"), QByteArray("\x01\x02", 2));
    user.writeString(QStringLiteral("CurrenciesQuery"), QString());
    user.sync();
    // The prompter collects in asked what the store would show the user, so the test can check
    // that nothing was asked.
    ScriptedPrompter prompter;
    TdmDataManager dm;
    try {
        // Whether the default book exists depends on earlier tests, so only the settings read
        // during creation are checked.
        dm.DataModuleCreate();
    } catch (const EAppError &) {
        // The default book may or may not open; only the settings matter here.
    }
    QCOMPARE(dm.GetConnectionString(), TdmDataManager::defaultConnectionString());
    QVERIFY(dm.CurrenciesQuery.startsWith(QStringLiteral("https://")));
    QVERIFY(dm.CurrenciesQuery.endsWith(QStringLiteral("/scripts/XML_daily.asp?date_req=%dd%/%mm%/%yyyy%")));
    QVERIFY(!dm.ProductSiteQuery.isEmpty());
    QVERIFY(dm.SupportEMail.contains(QLatin1Char('@')));
    // After creation, the global WorkDate is today.
    QCOMPARE(WorkDate, QDate::currentDate());

    dm.CurrenciesQuery = QStringLiteral("https://example.invalid/%dd%");
    // DataModuleDestroy writes the settings back. The changed query is kept, and the binary
    // connection string is replaced by the default one it was read as.
    dm.DataModuleDestroy();
    QCOMPARE(Settings().readString(QStringLiteral("CurrenciesQuery")), QStringLiteral("https://example.invalid/%dd%"));
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), TdmDataManager::defaultConnectionString());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    Settings().deleteValue(QStringLiteral("CurrenciesQuery"));
}

void TestDataManager::firstStartCreatesDefaultBook()
{
    // No default book and no remembered connection string: the one case that counts as a first
    // start.
    QFile::remove(Paths::defaultDatabaseFile());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    ScriptedPrompter prompter;
    TdmDataManager dm;
    // The first start builds the default book, opens the datasets and must not prompt.
    dm.DataModuleCreate();
    QVERIFY(QFileInfo::exists(Paths::defaultDatabaseFile()));
    QVERIFY(dm.AccountsTable->isOpen());
    // The creation list provides at least three currencies.
    QVERIFY(dm.CurrenciesTable->recordCount() >= 3);
    QVERIFY(prompter.asked.isEmpty());
    // Remembered at once: a run killed now leaves no second first start.
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), TdmDataManager::defaultConnectionString());
    dm.CloseDataSets();
    // With the setting now written, the start is no longer a first start. Moving the file away
    // makes it a missing book, not a book to create.
    QVERIFY(QFile::rename(Paths::defaultDatabaseFile(), Paths::defaultDatabaseFile() + QStringLiteral(".moved")));
    {
        TdmDataManager again;
        // The second store raises, and the default book is not rebuilt under its name.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, again.DataModuleCreate());
        QVERIFY(!QFileInfo::exists(Paths::defaultDatabaseFile()));
    }
    // The default book is put back for the tests that follow.
    QVERIFY(QFile::rename(Paths::defaultDatabaseFile() + QStringLiteral(".moved"), Paths::defaultDatabaseFile()));

    // Any other missing file is an error, and nothing is created for it.
    const QString missing = TestSupport::makeTempDir() + QStringLiteral("gone.db");
    // A configured book that never existed raises the same way, and no file is made at its path.
    Settings().writeString(QStringLiteral("ConnectionString"), cs(missing));
    TdmDataManager dm2;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm2.DataModuleCreate());
    QVERIFY(!QFileInfo::exists(missing));
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::missingBookCreatesNothing_data()
{
    // The "default" row points the setting at the default book's own path. This checks that even
    // that path is not created once a setting exists.
    QTest::addColumn<QString>("configured"); // "default": the default book's own path
    QTest::newRow("configured book in a folder that is gone") << "gone/sub/book.db";
    QTest::newRow("configured book moved away") << "book.db";
    QTest::newRow("default book moved away") << "default";
}

void TestDataManager::missingBookCreatesNothing()
{
    // Only the very first start may create a book; any later start with its
    // book missing says so and creates neither the file nor its folders.
    QFETCH(QString, configured);
    const QString dir = TestSupport::makeTempDir();
    // The relative rows are placed in a new temporary folder. "gone/sub/book.db" names folders
    // that do not exist either.
    const QString file = configured == QLatin1String("default") ? Paths::defaultDatabaseFile() : dir + configured;
    // The default book is removed too, so no row can succeed by falling back to it.
    QFile::remove(Paths::defaultDatabaseFile());
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    ScriptedPrompter prompter;
    TdmDataManager dm;
    try {
        dm.DataModuleCreate();
        QFAIL("a missing book must be an error");
    } catch (const EDatabaseError &e) {
        // The error's kind is Missing, and its message quotes the path in guillemets with the
        // words for "not found".
        QCOMPARE(e.kind(), EDatabaseError::Missing);
        QVERIFY2(e.message().contains(QStringLiteral("«%1» не найдена").arg(file)), qPrintable(e.message()));
    }
    QVERIFY(!QFileInfo::exists(file));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("gone"))); // nor its folders
    QVERIFY(!dm.IsBookOpen());
    QVERIFY(prompter.asked.isEmpty()); // the store tells by raising
    // The setting is kept for the next start.
    dm.DataModuleDestroy();
    QCOMPARE(Settings().readString(QStringLiteral("ConnectionString")), cs(file));
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::notABookIsLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("detail");
    // The empty file and another program's database give the same detail, a missing CURRENCIES
    // table. A text file gets the header message, and a changed book table names its table and
    // column.
    QTest::newRow("empty file") << "empty"
                                << "нет таблицы CURRENCIES";
    // In Russian: the engine's "file is not a database" is for the log.
    QTest::newRow("text file") << "text"
                               << "в начале файла нет заголовка базы данных SQLite: файл другого формата или его "
                                  "начало испорчено.";
    QTest::newRow("another program's database") << "other"
                                                << "нет таблицы CURRENCIES";
    QTest::newRow("a book's table without its column") << "column"
                                                       << "в таблице ACCOUNTS нет столбца cur_balance";
}

void TestDataManager::notABookIsLeftUntouched()
{
    QFETCH(QString, kind);
    QFETCH(QString, detail);
    const QString dir = TestSupport::makeTempDir();
    const QString file = dir + QStringLiteral("notes.db");
    if (kind == QLatin1String("empty")) {
        writeFile(file, QByteArray());
    } else if (kind == QLatin1String("text")) {
        writeFile(file, QByteArray("Список покупок: хлеб, молоко, сыр.\n").repeated(30));
    } else if (kind == QLatin1String("other")) {
        const QString name = QStringLiteral("other-program");
        {
            // The other program's database is made through a separately named Qt connection, not
            // through the store's own code.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO notes (text) VALUES ('не трогать')")));
        }
        QSqlDatabase::removeDatabase(name);
    } else {
        TdmDataManager maker;
        // A real book whose ACCOUNTS table then loses cur_balance: it has the right tables, but
        // one of its columns is missing.
        QVERIFY(maker.CreateDatabase(cs(file)));
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        c.execute(QStringLiteral("ALTER TABLE ACCOUNTS DROP COLUMN cur_balance"));
        // Without this table the book is one the upgrade would change. A byte-for-byte match
        // afterwards then shows the check refused it before any upgrade.
        c.execute(QStringLiteral("DROP TABLE INCOMINGS_REFERENCE")); // the upgrade would add it
    }
    // The folder is taken whole, so afterwards a new journal or lock beside the file shows up, not
    // only a change to the file itself.
    const QMap<QString, QByteArray> before = snapshot(dir);

    ScriptedPrompter prompter;
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    try {
        dm.DataModuleCreate();
        QFAIL("a file that is not a book must not open");
    } catch (const EDatabaseError &e) {
        // The kind is NotABook, not Damaged or Missing, and the message quotes the path. The
        // case-specific reason is in detail().
        QCOMPARE(e.kind(), EDatabaseError::NotABook);
        QVERIFY2(e.message().startsWith(QStringLiteral("Файл «%1» не является книгой программы").arg(file)),
                 qPrintable(e.message()));
        QCOMPARE(e.detail(), detail);
    }
    QVERIFY(!dm.IsBookOpen());
    // The connection itself is closed again, not only the datasets.
    QVERIFY(!dm.Connection->isOpen());
    QVERIFY(prompter.asked.isEmpty()); // no upgrade was tried
    // Closing a store that never opened a book must leave no file behind.
    dm.CloseDataSets();
    // Byte for byte as it was, and nothing new beside it (journal, lock).
    QCOMPARE(snapshot(dir), before);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::createdBookAppearsOnlyWhenComplete()
{
    // A creation list that fails part way: no file under the book's name,
    // nothing left beside it, and the next creation succeeds.
    const QString resources = TestSupport::makeTempDir();
    // A private copy of every SQL script, so the creation list can be changed without touching the
    // project's own.
    QDir().mkpath(resources + QStringLiteral("data/sql"));
    const QString sql = TestSupport::sourceResourceDir() + QStringLiteral("data/sql/");
    for (const QString &name : QDir(sql).entryList(QDir::Files))
        QVERIFY(QFile::copy(sql + name, resources + QStringLiteral("data/sql/") + name));
    QByteArray list = readAll(sql + QStringLiteral("createDB.sqls"));
    // Offset just past the second newline. For "a.sql\nb.sql\nc.sql\n", the newlines are at 5 and
    // 11, so third is 12 and broken.sql goes in before c.sql.
    const int third = list.indexOf('\n', list.indexOf('\n') + 1) + 1;
    list.insert(third, "broken.sql\n");
    writeFile(resources + QStringLiteral("data/sql/createDB.sqls"), list);
    // A syntax error that fails the build part way, after some tables already exist.
    writeFile(resources + QStringLiteral("data/sql/broken.sql"), "CREATE TABLEX broken (id INTEGER)");

    const QString dir = TestSupport::makeTempDir();
    const QString file = dir + QStringLiteral("new.db");
    ScriptedPrompter prompter;
    // The resource folder is changed only around this call and restored right after. A failing
    // check below then cannot leave later tests reading the broken list.
    Paths::setResourceDir(resources);
    TdmDataManager dm;
    const bool created = dm.CreateDatabase(cs(file));
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    // The failure is reported once and named: CreateDatabase returns false and prompts with the
    // failing script's name, instead of raising.
    QVERIFY(!created);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked[0].text.startsWith(QStringLiteral("Ошибка при создании базы данных.")));
    QVERIFY(prompter.asked[0].text.contains(QStringLiteral("broken.sql")));
    // The folder is empty: no partial book, temporary file or journal under any name.
    QVERIFY(snapshot(dir).isEmpty());

    // With the real scripts the same path is built, and only the book itself is left in the
    // folder.
    QVERIFY(dm.CreateDatabase(cs(file)));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("new.db")});
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager opened;
    // The new book passes the check a start makes, and opens.
    opened.DataModuleCreate();
    QVERIFY(opened.IsBookOpen());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::killedCreationLeavesNoBook()
{
    // The first start is killed while the book is being built (a long
    // statement holds it there): the next start still finds no book and
    // creates it, instead of failing for ever on a file without tables.
    const QString resources = TestSupport::makeTempDir();
    QDir().mkpath(resources + QStringLiteral("data/sql"));
    const QString sql = TestSupport::sourceResourceDir() + QStringLiteral("data/sql/");
    for (const QString &name : QDir(sql).entryList(QDir::Files))
        QVERIFY(QFile::copy(sql + name, resources + QStringLiteral("data/sql/") + name));
    QByteArray list = readAll(sql + QStringLiteral("createDB.sqls"));
    // slow.sql goes right after the first line of the creation list, so the build is held there
    // early.
    list.insert(list.indexOf('\n') + 1, "slow.sql\n");
    writeFile(resources + QStringLiteral("data/sql/createDB.sqls"), list);
    // A recursive query of 200 million rows keeps the build busy long enough to be killed during
    // it.
    writeFile(resources + QStringLiteral("data/sql/slow.sql"),
              "CREATE TABLE slow AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200000000) "
              "SELECT x FROM c");

    QFile::remove(Paths::defaultDatabaseFile());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    // The default book's folder, where the build's temporary file appears.
    const QString folder = QFileInfo(Paths::defaultDatabaseFile()).absolutePath();
    // The child does a first start with the slow scripts. The parent kills it while it is
    // building.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Paths::setResourceDir(resources);
        TdmDataManager dm;
        try {
            // Any error in the child is swallowed. Only what is left on disk after the kill
            // matters.
            dm.DataModuleCreate();
        } catch (...) {
        }
        std::_Exit(0);
    }
    // Wait until the child is building, then kill it.
    bool building = false;
    // Polls every 20 ms for up to 500 rounds (about ten seconds) until a hidden file matching
    // ".db.db.*", the book being built, appears in the folder.
    for (int i = 0; i < 500 && !building; ++i) {
        QTest::qWait(20);
        building = !QDir(folder).entryList({QStringLiteral(".db.db.*")}, QDir::Files | QDir::Hidden).isEmpty();
    }
    // While the build runs, nothing exists under the book's own name.
    QVERIFY(!QFileInfo::exists(Paths::defaultDatabaseFile()));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY2(building, "the child never started building the book");
    // The child really died by the signal, not by finishing the build.
    QVERIFY(WIFSIGNALED(status));
    QVERIFY(!QFileInfo::exists(Paths::defaultDatabaseFile()));

    ScriptedPrompter prompter;
    TdmDataManager dm;
    // The next start is again a first start. It builds the book with the real scripts and is not
    // stopped by what the killed build left.
    dm.DataModuleCreate();
    QVERIFY(dm.IsBookOpen());
    QVERIFY(dm.CurrenciesTable->recordCount() >= 3);
    QVERIFY(prompter.asked.isEmpty());
    dm.DataModuleDestroy();
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::secondCopyOpensReadOnly()
{
    const QString file = makeBook();
    // The later copies started through DataModuleCreate find this same book through the setting,
    // which the end of the test removes.
    auto first = openBook(file);
    QVERIFY(first->IsBookOpen());
    QVERIFY(!first->IsReadOnly());
    // The writer keeps a lock file named after the book with ".lock" added.
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".lock")));

    // Another copy without a way to ask is refused with the reason.
    {
        // With no OnBookInUse handler there is no one to ask, so the store raises with the kind
        // Locked.
        TdmDataManager second;
        try {
            second.DataModuleCreate();
            QFAIL("the book is held by the first copy");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.kind(), EDatabaseError::Locked);
            QVERIFY2(e.message().contains(QStringLiteral("уже открыта в другом окне программы")),
                     qPrintable(e.message()));
        }
        QVERIFY(!second.IsBookOpen());
    }
    // Declined: nothing is opened, silently.
    {
        TdmDataManager second;
        QStringList asked;
        // The handler gets the book's path. Returning false means the user declined.
        second.OnBookInUse = [&asked](const QString &f) {
            asked << f;
            return false;
        };
        // Declining raises EAbort, not EDatabaseError: the caller ends quietly, with no error
        // shown.
        QVERIFY_THROWS_EXCEPTION(EAbort, second.DataModuleCreate());
        QCOMPARE(asked, QStringList{file});
        QVERIFY(!second.Connection->isOpen());
    }
    // Read-only: it shows the book and refuses every change up front.
    const QByteArray before = readAll(file);
    {
        TdmDataManager second;
        // Returning true accepts opening the held book read-only.
        second.OnBookInUse = [](const QString &) { return true; };
        second.DataModuleCreate();
        QVERIFY(second.IsBookOpen());
        QVERIFY(second.IsReadOnly());
        QCOMPARE(second.GetReadOnlyReason(), TdmDataManager::ReadOnlyByChoice);
        // Reading works as usual: account 2 can be found.
        QVERIFY(second.AccountsTable->locate(2));
        try {
            // RequireWritable refuses before any change is tried, with the kind ReadOnly.
            second.RequireWritable();
            QFAIL("a read-only book must refuse changes");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.kind(), EDatabaseError::ReadOnly);
            QVERIFY2(e.message().contains(QStringLiteral("только для чтения")), qPrintable(e.message()));
        }
        // A recalculation would write balances, so a read-only book refuses it too.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, second.RecalcBalances());
        // Choosing a period is allowed when read-only.
        second.SetPeriod(QDate(2006, 1, 1), QDate(2006, 1, 31));
        second.DataModuleDestroy();
    }
    // The read-only copy left the file as it was and did not remove the writer's lock.
    QCOMPARE(readAll(file), before);
    QVERIFY(QFileInfo::exists(file + QStringLiteral(".lock")));

    // Closed by the first copy, the book is free again.
    first->CloseDataSets();
    // The writer's close removes its own lock.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
    TdmDataManager third;
    third.DataModuleCreate();
    QVERIFY(!third.IsReadOnly());
    // The book is writable again for the next copy, and no question is asked.
    QVERIFY_THROWS_NO_EXCEPTION(third.RequireWritable());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::lockOfAGoneCopyIsTakenOver()
{
    // A copy that was killed leaves its lock file; the next copy takes the
    // book over without asking.
    const QString file = makeBook();
    const QString lockName = file + QStringLiteral(".lock");
    {
        // The lock file as a running copy writes it, then its owner gone.
        QLockFile probe(lockName);
        // QLockFile writes its usual content, so the lock below differs from a real one only in
        // its first line.
        QVERIFY(probe.tryLock(0));
        QByteArray content = readAll(lockName);
        probe.unlock();
        // The first line, the process id, is replaced by a dead one. mid(indexOf('\n')) keeps the
        // newline and every later line as QLockFile wrote them.
        content = QByteArray::number(deadProcessId()) + content.mid(content.indexOf('\n'));
        writeFile(lockName, content);
    }
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    bool asked = false;
    // The assignment sets asked and returns true, so any question also accepts read-only.
    dm.OnBookInUse = [&asked](const QString &) { return asked = true; };
    dm.DataModuleCreate();
    // A lock whose process is gone is taken over without any question.
    QVERIFY(!asked);
    QVERIFY(dm.IsBookOpen());
    QVERIFY(!dm.IsReadOnly());

    // A live copy in another process, ended the hard way.
    dm.CloseDataSets();
    int ready[2];
    // The pipe lets the child tell when it holds the book, so the parent does not race its
    // opening.
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        TdmDataManager holder;
        holder.DataModuleCreate();
        // '1' only if the child opened the book as writer.
        const char ok = holder.IsBookOpen() && !holder.IsReadOnly() ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // pause() keeps the child alive, holding the lock, until the parent kills it.
        pause();
        std::_Exit(0);
    }
    char ok = 0;
    // Blocks until the child has opened the book.
    QCOMPARE(read(ready[0], &ok, 1), ssize_t(1));
    QCOMPARE(ok, '1');
    // The same store opens the book again. The lock's process is alive now, so the question is
    // asked and the book opens read-only.
    dm.OpenDataSets();
    QVERIFY(asked);
    QVERIFY(dm.IsReadOnly());
    dm.CloseDataSets();
    // SIGKILL lets the child run no close, so its lock file stays with an id that no longer names
    // a live process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    asked = false;
    // That lock is taken over without a question, and the book is writable again.
    dm.OpenDataSets();
    QVERIFY(!asked);
    QVERIFY(!dm.IsReadOnly());
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::lockOfAnotherComputer_data()
{
    QTest::addColumn<int>("answer"); // -1: no one to ask, 1: take over, 0: read-only
    QTest::newRow("taken over") << 1;
    QTest::newRow("opened read-only") << 0;
    QTest::newRow("no one to ask") << -1;
}

void TestDataManager::lockOfAnotherComputer()
{
    // A lock file that names another computer (the folder is shared or
    // synchronised): whether its copy runs cannot be told from here.
    QFETCH(int, answer);
    const QString file = makeBook();
    const QString lockName = file + QStringLiteral(".lock");
    {
        QLockFile probe(lockName);
        QVERIFY(probe.tryLock(0));
        QList<QByteArray> lines = readAll(lockName).split('\n');
        probe.unlock();
        lines[2] = "другой-компьютер";
        writeFile(lockName, lines.join('\n'));
    }
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    QStringList asked;
    // Only rows with an answer install the handler. The -1 row has no one to ask.
    if (answer >= 0)
        dm.OnBookMarkedElsewhere = [&](const QString &f, const QString &host) {
            asked << f << host;
            return answer == 1;
        };
    if (answer < 0) {
        // With no one to ask, the store raises and leaves the other computer's lock as it was.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm.DataModuleCreate());
        QVERIFY(readAll(lockName).contains("другой-компьютер"));
        Settings().deleteValue(QStringLiteral("ConnectionString"));
        return;
    }
    dm.DataModuleCreate();
    // The handler is told the book and the host named in the lock.
    QCOMPARE(asked, (QStringList{file, QStringLiteral("другой-компьютер")}));
    QVERIFY(dm.IsBookOpen());
    QCOMPARE(dm.IsReadOnly(), answer == 0);
    // Taken over, the lock is this copy's; read-only, it stays the other's.
    QCOMPARE(readAll(lockName).contains("другой-компьютер"), answer == 0);
    dm.CloseDataSets();
    // After the close, a taken-over lock is removed as this copy's own. The other computer's lock
    // stays when the book was only read.
    QCOMPARE(QFileInfo::exists(lockName), answer == 0);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::openOrderAndProgress()
{
    const QString file = makeBook();
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    QStringList opened;
    int steps = 0;
    for (DataSet *ds : dm.findChildren<DataSet *>())
        connect(ds, &DataSet::afterOpen, this, [&opened, ds] { opened << ds->objectName(); });
    dm.OnStepProgress = [&steps] { ++steps; };
    dm.DataModuleCreate();
    // The progress callback fires 10 times during one start.
    QCOMPARE(steps, 10);
    // Lookup sources open with the datasets that read them.
    const QStringList expected = {"CurrenciesTable", "qAccountsFull", "qAccountsIn1Stat", "qAccountsIn2Stat",
                                  "qAccountsOut1Stat", "qAccountsOut2Stat", "AccountsTable", "tbOutcomingCategories",
                                  "tbOutcomingSubcategories", "qOutSubcat", "tbOutcomings", "qOutcomingsStat",
                                  "tbIncomingCategories", "tbIncomingSubcategories", "qInSubcat", "tbIncomings",
                                  "qIncomingsStat"};
    // The exact open order. For example, qOutSubcat comes before tbOutcomings, which shows it, and
    // the sets opened before it are open once its records are.
    QCOMPARE(opened, expected);
    // The reference tables are not opened at start: their users open them.
    QVERIFY(!dm.tbIncomingsReference->isOpen());

    dm.CloseDataSets();
    QVERIFY(!dm.Connection->isOpen());
    QVERIFY(!dm.AccountsTable->isOpen());
    // The lists that closing leaves alone stay as they are.
    QVERIFY(dm.qInSubcat->isOpen());
    QVERIFY(dm.qAccountsIn1Stat->isOpen());
}

void TestDataManager::openFailureKeepsEarlierDataSets()
{
    // A book whose catalogue reads but one table's rows are damaged, opened
    // without the check before opening (a book with a journal left beside it).
    const QString file = makeBook();
    damageTable(file, QStringLiteral("OUTCOMING_SUBCATEGORIES"));
    ScriptedPrompter prompter;
    TdmDataManager dm;
    // The string is set on the connection and OpenDataSets is called directly, so the check
    // DataModuleCreate makes before opening is skipped.
    dm.Connection->setConnectionString(cs(file));
    int told = 0;
    // Counts bookStateChanged to show the failed opening is told exactly once.
    connect(&dm, &TdmDataManager::bookStateChanged, this, [&told] { ++told; });
    try {
        dm.OpenDataSets();
        QFAIL("opening must fail");
    } catch (const EDatabaseError &e) {
        // The engine's failure on the damaged page comes out with the kind Damaged and a message
        // that quotes the path.
        QCOMPARE(e.kind(), EDatabaseError::Damaged);
        QVERIFY2(e.message().startsWith(QStringLiteral("Файл книги «%1» повреждён").arg(file)),
                 qPrintable(e.message()));
        // The engine's English words are for the log, not for the user.
        QVERIFY2(!e.detail().contains(QStringLiteral("malformed")), qPrintable(e.detail()));
        QVERIFY2(e.detail().contains(QStringLiteral("структура")), qPrintable(e.detail()));
    }
    QVERIFY(!dm.IsBookOpen());
    // One state notice for the whole failed opening.
    QCOMPARE(told, 1);
    // Datasets opened before the damaged subcategory table stay open. Those after it in the open
    // order are not opened at all.
    QVERIFY(dm.CurrenciesTable->isOpen());
    QVERIFY(dm.AccountsTable->isOpen());
    QVERIFY(dm.tbOutcomingCategories->isOpen());
    QVERIFY(!dm.tbOutcomings->isOpen());
    QVERIFY(!dm.tbIncomings->isOpen());
}

namespace {
// Overwrites the first page of an index on table with garbage: the table's
// rows read as before, while a sum taken through that index does not.
void damageIndex(const QString &file, const QString &table)
{
    int page = 0;
    int pageSize = 0;
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Only indexes with stored SQL, that is declared ones. SQLite's automatic indexes have
        // NULL sql in sqlite_master, so the first declared index by name is chosen.
        page = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                       "AND sql IS NOT NULL ORDER BY name LIMIT 1"),
                        {table})
                   .toInt();
        pageSize = c.scalar(QStringLiteral("PRAGMA page_size")).toInt();
    }
    QFile f(file);
    // A table without a declared index gives no page (0), and the run stops instead of damaging a
    // wrong page.
    if (page <= 0 || !f.open(QIODevice::ReadWrite) || !f.seek(qint64(pageSize) * (page - 1)))
        qFatal("cannot damage %s", qPrintable(file));
    f.write(QByteArray(pageSize, '\xA5'));
}
} // namespace

void TestDataManager::damagedBookStaysClosed_data()
{
    // "index" damages a declared index on INCOMINGS, "table" its root page. The history column
    // says whether the program opened or closed the book around the damage, or left a journal
    // beside it.
    QTest::addColumn<QString>("damage");  // "index" or "table"
    QTest::addColumn<QString>("history"); // what happened around the damage
    QTest::addColumn<bool>("logFails");   // the engine log cannot be written
    QTest::newRow("an index that disagrees with its table") << "index"
                                                            << "none" << false;
    QTest::newRow("a table's rows") << "table"
                                    << "none" << false;
    QTest::newRow("damaged after the program closed it") << "index"
                                                         << "closed before" << false;
    QTest::newRow("damaged while the program had it open") << "index"
                                                           << "open during" << false;
    QTest::newRow("a table damaged while the program had it open") << "table"
                                                                   << "open during" << false;
    QTest::newRow("a journal left beside it") << "index"
                                              << "journal" << false;
    QTest::newRow("the log cannot be written") << "index"
                                               << "none" << true;
}

void TestDataManager::damagedBookStaysClosed()
{
    // The book of the settings is checked at start as a book chosen in the
    // program is: a damaged one is refused before any figure is read from it,
    // and the engine's English words stay out of the message.
    QFETCH(QString, damage);
    QFETCH(QString, history);
    QFETCH(bool, logFails);
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // 400 incomes spread over March. i % 28 + 1 gives the day, padded to two digits: i = 27
        // gives "2006-03-28" and i = 28 wraps back to "2006-03-01".
        for (int i = 0; i < 400; ++i)
            addRecord(c, "INCOMINGS", QStringLiteral("2006-03-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), 1,
                      10000 + i);
    }
    auto doDamage = [&] {
        if (damage == QLatin1String("index"))
            damageIndex(file, QStringLiteral("INCOMINGS"));
        else
            damageTable(file, QStringLiteral("INCOMINGS"));
    };
    // The program opens and closes the book before or after the damage, so both cases of a book it
    // once knew are checked.
    if (history == QLatin1String("closed before") || history == QLatin1String("open during")) {
        // A whole book the program knows as it left it: only a change since
        // spares it the full check.
        auto earlier = openBook(file);
        QVERIFY(earlier->IsBookWritable());
        if (history == QLatin1String("open during"))
            doDamage();
        earlier->DataModuleDestroy();
        if (history == QLatin1String("closed before"))
            doDamage();
    } else {
        doDamage();
    }
    if (history == QLatin1String("journal")) {
        // What a copy stopped in the middle of a write leaves: the journal of
        // an unfinished change of another table, which the opening rolls back.
        QByteArray journal;
        {
            // An uncommitted change to CURRENCIES, so SQLite writes a rollback journal for it.
            DbConnection c;
            c.setConnectionString(cs(file));
            c.open();
            DbTransaction t(c);
            c.execute(QStringLiteral("UPDATE CURRENCIES SET title = title || '.'"));
            // The journal's bytes are copied while the transaction is still open.
            journal = readAll(file + QStringLiteral("-journal"));
        }
        QVERIFY(!journal.isEmpty());
        // The transaction ended without a commit, so its journal was removed. Writing the copy
        // back leaves the journal a stopped write would leave.
        writeFile(file + QStringLiteral("-journal"), journal);
    }
    // Taken after every change, damage and journal included, so the check below shows the refused
    // start wrote nothing to the file.
    const QByteArray before = readAll(file);
    QStringList logged;
    // The engine's log lines go to this sink. In the logFails rows it raises, to show that a log
    // that cannot be written does not change the refusal.
    EngineLog::setSink([&logged, logFails](const QString &, const QString &text) {
        if (logFails)
            throw EInOutError(QStringLiteral("Не удалось открыть файл журнала."));
        logged << text;
    });
    // The scope guard restores the default sink on every exit, including a QVERIFY returning
    // early.
    auto noSink = qScopeGuard([] { EngineLog::setSink(nullptr); });
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    // A period chosen before the book is opened.
    dm.SetPeriod(QDate(2006, 3, 1), QDate(2006, 3, 31));
    int told = 0;
    connect(&dm, &TdmDataManager::bookStateChanged, this, [&told] { ++told; });
    try {
        dm.DataModuleCreate();
        QFAIL("a damaged book must not open");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.kind(), EDatabaseError::Damaged);
        QVERIFY2(e.message().contains(QStringLiteral("«%1» повреждён").arg(file)), qPrintable(e.message()));
        // The detail speaks of violations, in Russian.
        QVERIFY2(e.detail().contains(QStringLiteral("нарушений")), qPrintable(e.detail()));
        // No run of three or more Latin letters, so none of the engine's English wording reaches
        // the user.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]{3,}"));
        QVERIFY2(!latin.match(e.detail()).hasMatch(), qPrintable(e.detail()));
    }
    // Unless the log fails, the engine's own list of problems reaches the log.
    QVERIFY(logFails || !logged.isEmpty()); // the engine's own list, for the log
    QVERIFY(!dm.IsBookOpen());
    QVERIFY(!dm.IsBookWritable());
    QVERIFY(!dm.Connection->isOpen());
    QVERIFY(!dm.AccountsTable->isOpen());
    QCOMPARE(told, 1);
    // A refused book keeps no lock, so another copy is not told it is in use.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
    // Byte for byte the same: the refused start did not repair or roll anything back into the
    // file.
    QCOMPARE(readAll(file), before);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::lockNamingNoOwnerIsStale_data()
{
    // What is left where the lock file goes, and whether a running process
    // still holds it.
    QTest::addColumn<QByteArray>("lock");  // "-": no lock file
    QTest::addColumn<QByteArray>("guard"); // the removal guard "<lock>.rmlock"; "-": none
    QTest::addColumn<bool>("held");        // a running writer holds the lock file
    QTest::addColumn<bool>("fresh");       // the files were made a moment ago
    QTest::addColumn<bool>("free");        // the book opens for writing without a question
    QTest::newRow("an empty lock nobody holds") << QByteArray() << QByteArray("-") << false << false << true;
    QTest::newRow("an unreadable lock nobody holds")
        << QByteArray("\x01\xfe garbage") << QByteArray("-") << false << false << true;
    QTest::newRow("a gone copy's lock and an empty removal guard")
        << QByteArray("dead") << QByteArray() << false << false << true;
    QTest::newRow("an empty removal guard alone") << QByteArray("-") << QByteArray() << false << false << true;
    QTest::newRow("an empty lock a running writer is still writing")
        << QByteArray() << QByteArray("-") << true << false << false;
    // Made by a starting copy that has not locked it yet.
    QTest::newRow("an empty lock made a moment ago") << QByteArray() << QByteArray("-") << false << true << false;
}

void TestDataManager::lockNamingNoOwnerIsStale()
{
    // A copy killed between making its lock file and writing its name into it
    // leaves an empty lock: no running copy owns it, so it must not keep the
    // book "open in another window" for ever.
    QFETCH(QByteArray, lock);
    QFETCH(QByteArray, guard);
    QFETCH(bool, held);
    QFETCH(bool, fresh);
    QFETCH(bool, free);
    const QString file = makeBook();
    const QString lockName = file + QStringLiteral(".lock");
    // "dead" is a full QLockFile content whose process id belongs to a gone process.
    if (lock == "dead") {
        QLockFile probe(lockName);
        QVERIFY(probe.tryLock(0));
        const QByteArray content = readAll(lockName);
        probe.unlock();
        writeFile(lockName, QByteArray::number(deadProcessId()) + content.mid(content.indexOf('\n')));
    } else if (lock != "-") {
        // Any other content is written raw. An empty QByteArray gives an empty lock file.
        writeFile(lockName, lock);
    }
    if (guard != "-")
        writeFile(lockName + QStringLiteral(".rmlock"), guard);
    if (!fresh) {
        // Left by a copy stopped a while ago.
        for (const QString &left : {lockName, lockName + QStringLiteral(".rmlock")}) {
            QFile f(left);
            if (f.exists())
                QVERIFY(f.open(QIODevice::ReadWrite) &&
                        f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        }
    }
    int holder = -1;
    if (held) {
        // As a writer holds it between making the file and writing into it:
        // a lock of the file, which another opening of it cannot take.
        holder = ::open(QFile::encodeName(lockName).constData(), O_RDWR);
        QVERIFY(holder >= 0);
        // An exclusive flock, as a writer holds it. LOCK_NB makes the test fail rather than wait
        // if the lock cannot be taken.
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the descriptor at any exit releases the flock.
    auto release = qScopeGuard([holder] {
        if (holder >= 0)
            ::close(holder);
    });
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    TdmDataManager dm;
    bool asked = false;
    dm.OnBookInUse = [&asked](const QString &) { return asked = true; };
    dm.DataModuleCreate();
    // The question is asked exactly when the lock still counts as someone's: an empty lock held by
    // a live writer, or one made a moment ago.
    QCOMPARE(asked, !free);
    QVERIFY(dm.IsBookOpen());
    QCOMPARE(dm.IsReadOnly(), !free);
    if (free) {
        // The lock is now this copy's own, and named so.
        qint64 pid = 0;
        QString host;
        QString application;
        QLockFile now(lockName);
        // getLockInfo reads the lock's content back. The process id must be this test's own.
        QVERIFY(now.getLockInfo(&pid, &host, &application));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        // The removal guard is gone once the stale lock is taken over.
        QVERIFY(!QFileInfo::exists(lockName + QStringLiteral(".rmlock")));
    }
    dm.CloseDataSets();
    // The writer's lock stays its own.
    QCOMPARE(QFileInfo::exists(lockName), !free);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::everyNameOfTheBookFindsOneLock()
{
    // A link to the book is the same book: a second copy opening it through
    // the link must find the first copy's lock.
    const QString file = makeBook();
    const QString otherFolder = TestSupport::makeTempDir();
    const QString link = otherFolder + QStringLiteral("link.db");
    // A symbolic link in another folder, pointing at the book.
    QVERIFY(QFile::link(file, link));
    auto first = openBook(file);
    QVERIFY(!first->IsReadOnly());
    // Two other names of the same file: the link, and a path that climbs out of the book's folder
    // and back into it through "/../".
    for (const QString &name : {link, QFileInfo(file).absolutePath() + QStringLiteral("/../") +
                                          QFileInfo(QFileInfo(file).absolutePath()).fileName() + QStringLiteral("/") +
                                          QFileInfo(file).fileName()}) {
        TdmDataManager second;
        QStringList asked;
        second.OnBookInUse = [&asked](const QString &f) {
            asked << f;
            return true;
        };
        // OpenDataSets is used directly, as when a book is chosen in the program.
        second.Connection->setConnectionString(cs(name));
        second.OpenDataSets();
        // The question names the book as it was asked for, not its resolved path.
        QCOMPARE(asked, QStringList{name});
        QVERIFY(second.IsReadOnly());
        // No lock is made beside the link: the lock is found through the real file.
        QVERIFY(!QFileInfo::exists(link + QStringLiteral(".lock")));
        second.CloseDataSets();
    }
    first->CloseDataSets();
    // After the writer's close there is no lock left beside the real file either.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".lock")));
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::onlyTheWriterVouchesForTheBookAtClose()
{
    // A start skips the full check of a book exactly as the program left it.
    // A copy that only read the book cannot say so at its close: the writer,
    // or anything else, may have changed it meanwhile.
    const QString file = makeBook();
    auto writer = openBook(file);
    QVERIFY(writer->IsBookWritable());
    TdmDataManager reader;
    reader.OnBookInUse = [](const QString &) { return true; };
    reader.Connection->setConnectionString(cs(file));
    reader.OpenDataSets();
    QVERIFY(reader.IsReadOnly());
    // Only the writer records the book as left whole, in the ClosedBook setting.
    writer->DataModuleDestroy();
    const QString vouched = Settings().readString(QStringLiteral("ClosedBook"));
    QVERIFY(!vouched.isEmpty());
    // A change the reader does not know of.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    reader.CloseDataSets();
    // The reader's close leaves ClosedBook as the writer wrote it. It neither rewrites nor clears
    // it.
    QCOMPARE(Settings().readString(QStringLiteral("ClosedBook")), vouched);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::notifications_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("file only") << "file" << QStringList{"file"};
    QTest::newRow("provider only") << "provider" << QStringList{"provider"};
    QTest::newRow("both: file first") << "both" << QStringList{"file", "provider"};
    QTest::newRow("other pair only") << "other" << QStringList{};
}

void TestDataManager::notifications()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    const QString a = makeBook(QStringLiteral("a.db"));
    const QString b = makeBook(QStringLiteral("b.db"));
    ScriptedPrompter prompter;
    auto dm = openBook(a);
    QStringList got;
    dm->OnDatabaseFileChange = [&got](QObject *) { got << QStringLiteral("file"); };
    dm->OnProviderChange = [&got](QObject *) { got << QStringLiteral("provider"); };

    // "file" changes only the Data Source. "provider" keeps the file and spells the engine in
    // lower case. "both" changes both. "other" only adds an unrelated pair.
    QString text;
    if (change == QLatin1String("file"))
        text = cs(b);
    else if (change == QLatin1String("provider"))
        text = QStringLiteral("Provider=sqlite;Data Source=") + a; // same engine, other spelling
    else if (change == QLatin1String("both"))
        text = QStringLiteral("Provider=sqlite;Data Source=") + b;
    else
        text = cs(a) + QStringLiteral(";Persist Security Info=False");
    // The callbacks fire in the order of the expected list: the file notice before the provider
    // notice.
    dm->SetConnectionString(text);
    QCOMPARE(got, expected);
    // The string is kept exactly as given, not rewritten.
    QCOMPARE(dm->GetConnectionString(), text);
    // The book is open again after the change.
    QVERIFY(dm->AccountsTable->isOpen());

    // Switching by file alone tells of the file only.
    got.clear();
    // Picks the file that is not current now: b after the "file" and "both" rows, otherwise a.
    dm->SetDatabaseFile(change == QLatin1String("file") || change == QLatin1String("both") ? a : b);
    QCOMPARE(got, QStringList{QStringLiteral("file")});
    // SetDatabaseFile rebuilds the string with the trailing ';' that RewriteDataSource gives.
    QVERIFY(dm->GetConnectionString().endsWith(QLatin1Char(';')));
}

void TestDataManager::sameConnectionStringClosesNothing()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    int closed = 0;
    int told = 0;
    connect(dm->AccountsTable, &DataSet::afterClose, this, [&closed] { ++closed; });
    dm->OnDatabaseFileChange = [&told](QObject *) { ++told; };
    dm->OnProviderChange = [&told](QObject *) { ++told; };
    // Setting the exact current string closes no dataset and tells nothing.
    dm->SetConnectionString(dm->GetConnectionString());
    QCOMPARE(closed, 0);
    QCOMPARE(told, 0);
}

void TestDataManager::sameFileReopensWithoutNotification()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    int closed = 0;
    int told = 0;
    connect(dm->AccountsTable, &DataSet::afterClose, this, [&closed] { ++closed; });
    dm->OnDatabaseFileChange = [&told](QObject *) { ++told; };
    // The same file is reopened (afterClose fires once), but OnDatabaseFileChange is not called.
    dm->SetDatabaseFile(file);
    QCOMPARE(closed, 1);
    QCOMPARE(told, 0);
    QVERIFY(dm->AccountsTable->isOpen());

    // A file that cannot be opened is refused before the open book is given
    // up: the book, its string and the lists stay as they were.
    const QString missing = TestSupport::makeTempDir() + QStringLiteral("none.db");
    // A file that cannot be opened raises before the open book is given up.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm->SetDatabaseFile(missing));
    QCOMPARE(told, 0);
    QCOMPARE(dm->GetDatabaseFile(), file);
    QVERIFY(dm->AccountsTable->isOpen());
    QVERIFY(dm->IsBookWritable());
}

void TestDataManager::upgradeRunsOnce()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Dropping the reference table makes the opening's upgrade add it back.
        c.execute(QStringLiteral("DROP TABLE OUTCOMINGS_REFERENCE"));
    }
    ScriptedPrompter prompter;
    auto dm = openBook(file);
    // The upgrade ran while opening, without prompting.
    QVERIFY(dm->Connection->tables().contains(QStringLiteral("OUTCOMINGS_REFERENCE")));
    QVERIFY(prompter.asked.isEmpty());
    // Opened here by hand: openOrderAndProgress shows the reference tables are not opened at
    // start. The new table is empty.
    dm->tbOutcomingsReference->open();
    QCOMPARE(dm->tbOutcomingsReference->recordCount(), 0);

    // Nothing is left for the next opening to upgrade.
    int tablesBefore = dm->Connection->tables().size();
    dm->CloseDataSets();
    dm->OpenDataSets();
    QCOMPARE(dm->Connection->tables().size(), tablesBefore);

    // An upgrade that cannot run is reported and the opening goes on.
    const QString broken = makeBook(QStringLiteral("broken.db"));
    {
        DbConnection c;
        c.setConnectionString(cs(broken));
        c.open();
        // The broken book is missing a table, so it needs an upgrade.
        c.execute(QStringLiteral("DROP TABLE INCOMINGS_REFERENCE"));
        c.execute(QStringLiteral("CREATE VIEW OUTCOMINGS_REFERENCE_X AS SELECT 1"));
    }
    const QString sqlCopy = TestSupport::makeTempDir();
    QFile::copy(TestSupport::sourceResourceDir() + QStringLiteral("data/sql/createDB.sqls"),
                sqlCopy + QStringLiteral("data/sql/createDB.sqls"));
    QDir().mkpath(sqlCopy + QStringLiteral("data/sql"));
    // The resource folder has no upgrade scripts, so the upgrade for the broken book cannot run.
    Paths::setResourceDir(sqlCopy); // no upgrade list here
    dm->SetDatabaseFile(broken);
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    // The failed upgrade is shown once, with the caption for an error, and the book is still open.
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked[0].text.startsWith(QStringLiteral("Ошибка при обновлении структуры базы данных.")));
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
    QVERIFY(dm->AccountsTable->isOpen());
}

void TestDataManager::lookups()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-15"), 2, 1234000, 1);
        // Category 999 does not exist, so its lookup must come out empty rather than fail.
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-16"), 2, 10000, 999); // no such category
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-16"), 2, 5000, 1);
        // Account 3 names currency 77, which no row has.
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(3, 'Без валюты', 0, 0, 77)"));
    }
    auto dm = openBook(file);
    // Null dates put no bound on the period, so both incomes are listed.
    dm->SetPeriod(QDate(), QDate());
    const QString title30 = QStringLiteral("Кредитная карта Сбербанка Visa");
    QCOMPARE(title30.size(), 30);

    DataSet *acc = dm->AccountsTable;
    QVERIFY(acc->locate(2));
    QCOMPARE(acc->asString(QStringLiteral("title")), title30);
    QCOMPARE(acc->asString(QStringLiteral("currency")), QStringLiteral("Доллар США"));
    QCOMPARE(acc->asString(QStringLiteral("currencyshort")), QStringLiteral("долл."));
    QVERIFY(dm->qAccountsFull->locate(2));
    QCOMPARE(dm->qAccountsFull->asString(QStringLiteral("title")), title30);
    QCOMPARE(dm->qAccountsFull->asString(QStringLiteral("currencyshort")), QStringLiteral("долл."));

    DataSet *in = dm->tbIncomings;
    QCOMPARE(in->recordCount(), 2);
    in->first();
    // The account lookup in the income list shows only the first 20 of the title's 30 characters.
    QCOMPARE(in->asString(QStringLiteral("account")), title30.left(20));
    QCOMPARE(in->asString(QStringLiteral("currtitle")), QStringLiteral("долл."));
    // The row's rate comes from its account's currency. USD's is above 1.
    QVERIFY(in->asDouble(QStringLiteral("scale")) > 1.0);
    QCOMPARE(in->asString(QStringLiteral("category")), QStringLiteral("Зарплата"));
    in->next();
    // The second income's category does not exist and its subcategory is -1, so both lookups are
    // null.
    QVERIFY(in->isNull(QStringLiteral("category")));
    QVERIFY(in->isNull(QStringLiteral("subcategory")));

    // Account 1 has no records: its statistic figures show 0, not empty.
    QVERIFY(acc->locate(1));
    for (const char *f : {"in1", "in2", "out1", "out2", "dif", "start_period_balance", "end_period_balance"}) {
        QVERIFY2(!acc->isNull(QLatin1String(f)), f);
        QCOMPARE(acc->asMoney(QLatin1String(f)), Money());
    }
    // An account whose currency row is missing: its sums are 0; no scale, no main balance.
    QVERIFY(acc->locate(3));
    for (const char *f : {"in1", "in2", "out1", "out2"}) {
        QVERIFY2(!acc->isNull(QLatin1String(f)), f);
        QCOMPARE(acc->asMoney(QLatin1String(f)), Money());
    }
    // With no currency row there is no rate, so the balance in the main currency stays null, not
    // 0.
    QVERIFY(acc->isNull(QStringLiteral("scale")));
    QVERIFY(acc->isNull(QStringLiteral("cur_balance_main")));
    QVERIFY(acc->isNull(QStringLiteral("currency")));

    // A new category title shows in every record without touching them.
    dm->tbIncomingCategories->locate(1);
    dm->tbIncomingCategories->edit();
    dm->tbIncomingCategories->setValue(QStringLiteral("title"), QStringLiteral("Оклад"));
    dm->tbIncomingCategories->post();
    in->first();
    QCOMPARE(in->asString(QStringLiteral("category")), QStringLiteral("Оклад"));
    // The same new title comes through the model's data() as the list's views read it.
    const QModelIndex cat = in->index(0, in->fieldIndex(QStringLiteral("category")));
    QCOMPARE(in->data(cat).toString(), QStringLiteral("Оклад"));

    // A rename that is cancelled leaves nothing behind in the records.
    dm->tbIncomingCategories->edit();
    dm->tbIncomingCategories->setValue(QStringLiteral("title"), QStringLiteral("Черновик"));
    // The lookup follows an edit not yet posted.
    QCOMPARE(in->asString(QStringLiteral("category")), QStringLiteral("Черновик"));
    // Cancelling brings the posted title back at once, with no re-read of the records.
    dm->tbIncomingCategories->cancel();
    QCOMPARE(in->asString(QStringLiteral("category")), QStringLiteral("Оклад"));
}

void TestDataManager::datasetModel()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        addRecord(c, "INCOMINGS", QStringLiteral("2006-01-15 13:45:00"), 1, 12345678900LL);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-01-16"), 1, -5000);
    }
    auto dm = openBook(file);
    DataSet *in = dm->tbIncomings;
    // QAbstractItemModelTester checks the model's contract while the test runs and reports a break
    // as a QtTest failure.
    QAbstractItemModelTester tester(in, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester tester2(dm->AccountsTable, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int value = in->fieldIndex(QStringLiteral("CVALUE")); // names without regard to case
    const int date = in->fieldIndex(QStringLiteral("cdate"));
    QVERIFY(value >= 0 && date >= 0);
    // 12345678900 units at 10000 to a whole unit is 1234567.89, shown with non-breaking spaces
    // between thousands and a comma before the kopecks.
    QCOMPARE(in->data(in->index(0, value)).toString(), QStringLiteral("1\u00A0234\u00A0567,89"));
    // -5000 units is -0.5, shown as "-0,50".
    QCOMPARE(in->data(in->index(1, value)).toString(), QStringLiteral("-0,50"));
    // EditRole gives the Money value and RawRole the stored integer, so editors and the view's
    // text come from one field.
    QCOMPARE(in->data(in->index(0, value), Qt::EditRole).value<Money>(), Money::fromUnits(12345678900LL));
    QCOMPARE(in->data(in->index(0, value), DataSet::RawRole).toLongLong(), 12345678900LL);
    // A date without a time is shown as dd.MM.yyyy. One with a time starts with the same date.
    QCOMPARE(in->data(in->index(1, date)).toString(), QStringLiteral("16.01.2006"));
    QVERIFY(in->data(in->index(0, date)).toString().startsWith(QStringLiteral("15.01.2006")));
    QCOMPARE(in->data(in->index(0, date), Qt::EditRole).toDateTime(), QDateTime(QDate(2006, 1, 15), QTime(13, 45)));
    // The record of 15 January at 13:45 stays in a period ending that day, so the end date covers
    // the whole day. The 16th falls out.
    dm->SetPeriod(QDate(2006, 1, 1), QDate(2006, 1, 15));
    QCOMPARE(in->recordCount(), 1);
}

void TestDataManager::navigationAndRefresh()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Five expenses get ids 1 to 5 and days 1 to 5 of February.
        for (int i = 0; i < 5; ++i)
            addRecord(c, "OUTCOMINGS", QStringLiteral("2006-02-0%1").arg(i + 1), 1, 100 * (i + 1));
    }
    auto dm = openBook(file);
    DataSet *out = dm->tbOutcomings;
    QCOMPARE(out->currentRow(), 4); // opened at its last row
    out->first();
    QVERIFY(out->bof());
    int seen = 0;
    while (!out->eof()) {
        ++seen;
        out->next();
    }
    QCOMPARE(seen, 5);
    QVERIFY(out->locate(3));
    // The bookmark is the row's id.
    const qint64 mark = out->bookmark();
    QCOMPARE(mark, 3LL);
    out->first();
    out->gotoBookmark(mark);
    QCOMPARE(out->asInteger(QStringLiteral("id")), 3LL);
    // A failed locate leaves the current row where it was.
    QVERIFY(!out->locate(999));
    QCOMPARE(out->asInteger(QStringLiteral("id")), 3LL);

    // Re-read keeps the current row where it still exists, and whoever
    // follows the reset already finds it there, not at its old number.
    qint64 seenAtReset = -1;
    // Reads the current id inside the modelReset handler, to see where the row stands when views
    // are told of the reset.
    const auto link = connect(out, &QAbstractItemModel::modelReset, this,
                              [&] { seenAtReset = out->asInteger(QStringLiteral("id")); });
    // The rows are deleted behind the dataset's back, through the connection, so only refresh can
    // show it.
    dm->Connection->execute(QStringLiteral("DELETE FROM OUTCOMINGS WHERE id IN (1, 2)"));
    out->refresh();
    disconnect(link);
    QCOMPARE(out->recordCount(), 3);
    QCOMPARE(out->asInteger(QStringLiteral("id")), 3LL);
    QCOMPARE(seenAtReset, 3LL);
    // ...and stays near it when the row is gone.
    dm->Connection->execute(QStringLiteral("DELETE FROM OUTCOMINGS WHERE id = 3"));
    out->refresh();
    QCOMPARE(out->recordCount(), 2);
    // With the current row deleted, refresh leaves some row current rather than none.
    QVERIFY(out->currentRow() >= 0);
}

void TestDataManager::editPostDelete()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    DataSet *in = dm->tbIncomings;
    QCOMPARE(in->recordCount(), 0);
    in->append();
    in->setValue(QStringLiteral("cdate"), QDate(2007, 5, 1));
    in->setValue(QStringLiteral("accountid"), 1);
    // "12,34" with a comma is parsed as 12.34, stored as 123400 units.
    in->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::parse(QStringLiteral("12,34"))));
    in->setValue(QStringLiteral("categoryid"), 2);
    in->setValue(QStringLiteral("subcategoryid"), -1);
    // Quotes and a semicolon are stored as the comment's text. Nothing of it runs as SQL.
    in->setValue(QStringLiteral("comments"), QStringLiteral("it's \"quoted\"; DROP TABLE INCOMINGS"));
    in->post();
    const qint64 id = in->asInteger(QStringLiteral("id"));
    QVERIFY(id > 0);
    QCOMPARE(in->recordCount(), 1);
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT cvalue FROM INCOMINGS WHERE id = ?"), {id}).toLongLong(), 123400LL);
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT cdate FROM INCOMINGS WHERE id = ?"), {id}).toString(),
             QStringLiteral("2007-05-01"));
    // The category lookup shows the title of category 2 right after the post.
    QCOMPARE(in->asString(QStringLiteral("category")), QStringLiteral("Премии"));

    in->edit();
    in->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromInt(7)));
    // Cancel drops the edit, and the stored 123400 units stay.
    in->cancel();
    QCOMPARE(in->asMoney(QStringLiteral("cvalue")), Money::fromUnits(123400));
    in->edit();
    in->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromInt(7)));
    in->post();
    // Money::fromInt(7) is 7 whole units, stored as 70000.
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT cvalue FROM INCOMINGS WHERE id = ?"), {id}).toLongLong(), 70000LL);

    in->remove();
    QCOMPARE(in->recordCount(), 0);
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")).toInt(), 0);
    // qAccounts is a read-only list, so appending to it raises.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm->qAccounts->append());
}

void TestDataManager::masterDetail()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    DataSet *cats = dm->tbOutcomingCategories;
    DataSet *subs = dm->tbOutcomingSubcategories;
    // Walking the categories moves the subcategory list along. Every subcategory shown has the
    // current category as its parent.
    for (cats->first(); !cats->eof(); cats->next()) {
        const qint64 parent = cats->asInteger(QStringLiteral("id"));
        QVERIFY(subs->recordCount() >= 1);
        for (subs->first(); !subs->eof(); subs->next())
            QCOMPARE(subs->asInteger(QStringLiteral("parentid")), parent);
    }
    // A new subcategory belongs to the current category.
    cats->locate(3);
    const int before = subs->recordCount();
    // The new subcategory's parentid is not set by hand: it comes from the current category, 3.
    subs->append();
    subs->setValue(QStringLiteral("title"), QStringLiteral("Метро"));
    subs->post();
    QCOMPARE(subs->recordCount(), before + 1);
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT parentid FROM OUTCOMING_SUBCATEGORIES WHERE title = ?"),
                                    {QStringLiteral("Метро")})
                 .toLongLong(),
             3LL);
}

void TestDataManager::titleListsInRussianOrder_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("expected");
    // Digits before letters and case ignored at first (авиа before Авто). ё sorts as its own
    // letter, after е and before ж (ель, ёж, Ёлка).
    const QStringList alphabet = {QStringLiteral("10 рублей"), QStringLiteral("авиа"),   QStringLiteral("Авто"),
                                  QStringLiteral("Бензин"),    QStringLiteral("ель"),    QStringLiteral("ёж"),
                                  QStringLiteral("Ёлка"),      QStringLiteral("яблоки")};
    // Same letters: lower case first, so the order stays total.
    const QStringList cases = {QStringLiteral("Еда"),  QStringLiteral("ещё"),  QStringLiteral("ёлка"),
                               QStringLiteral("Ёлка"), QStringLiteral("Ёлки"), QStringLiteral("Жильё")};
    const struct {
        const char *dataSet;
        const char *table;
    } lists[] = {{"tbIncomingCategories", "INCOMING_CATEGORIES"},
                 {"tbOutcomingCategories", "OUTCOMING_CATEGORIES"},
                 {"tbIncomingSubcategories", "INCOMING_SUBCATEGORIES"},
                 {"tbOutcomingSubcategories", "OUTCOMING_SUBCATEGORIES"},
                 {"qInSubcat", "INCOMING_SUBCATEGORIES"},
                 {"qOutSubcat", "OUTCOMING_SUBCATEGORIES"},
                 {"qAccounts", "ACCOUNTS"},
                 {"qCurrencies", "CURRENCIES"}};
    // Each list gets both orders, one row per order.
    for (const auto &l : lists) {
        QTest::addRow("%s, alphabet", l.dataSet) << l.dataSet << l.table << alphabet;
        QTest::addRow("%s, case", l.dataSet) << l.dataSet << l.table << cases;
    }
}

void TestDataManager::titleListsInRussianOrder()
{
    QFETCH(QString, dataSet);
    QFETCH(QString, table);
    QFETCH(QStringList, expected);
    const QString file = makeBook();
    const bool subcategories = table.endsWith(QLatin1String("_SUBCATEGORIES"));
    // Tables starting with "IN" take the income categories as parents. The parent is used only for
    // the subcategory tables.
    const QString parentTable = table.startsWith(QLatin1String("IN")) ? QStringLiteral("INCOMING_CATEGORIES")
                                                                      : QStringLiteral("OUTCOMING_CATEGORIES");
    qint64 parent = -1;
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        c.execute(QStringLiteral("INSERT INTO %1 (title) VALUES ('Родитель')").arg(parentTable));
        // The new parent category's id, for the subcategories below.
        parent = c.scalar(QStringLiteral("SELECT max(id) FROM %1").arg(parentTable)).toLongLong();
        // Stored out of order: the list must not just follow the ids.
        QStringList stored = expected;
        // Reversed, then its first title moved to the middle. For 8 titles [a..h] this gives [g,
        // f, e, d, h, c, b, a], so neither the id order nor its reverse matches.
        std::reverse(stored.begin(), stored.end());
        stored.move(0, stored.size() / 2);
        for (const QString &title : std::as_const(stored)) {
            if (subcategories)
                c.execute(QStringLiteral("INSERT INTO %1 (title, parentid) VALUES (?, ?)").arg(table), {title, parent});
            else if (table == QLatin1String("ACCOUNTS"))
                c.execute(QStringLiteral("INSERT INTO ACCOUNTS (title, currencyid) VALUES (?, 1)"), {title});
            else
                c.execute(QStringLiteral("INSERT INTO %1 (title) VALUES (?)").arg(table), {title});
        }
    }
    auto dm = openBook(file);
    // Datasets are found by object name, as the data rows give them.
    auto *list = dm->findChild<DataSet *>(dataSet);
    QVERIFY(list);
    // Lists already opened at start are re-read. The others are opened now.
    list->isOpen() ? list->refresh() : list->open();
    // A subcategory table shows only the current category's rows, so its master is moved to the
    // new parent first.
    if (subcategories && list->isTable())
        QVERIFY((parentTable == QLatin1String("INCOMING_CATEGORIES") ? dm->tbIncomingCategories
                                                                     : dm->tbOutcomingCategories)
                    ->locate(parent));
    QStringList shown;
    for (int row = 0; row < list->recordCount(); ++row) {
        const QString title = list->value(row, QStringLiteral("title")).toString();
        // Only the test's own titles are compared. Titles from the creation list are skipped
        // wherever they sort.
        if (expected.contains(title))
            shown << title;
    }
    QCOMPARE(shown, expected);
}

void TestDataManager::plainSqliteReadsTheBook()
{
    const QString file = makeBook();
    {
        auto dm = openBook(file);
        dm->tbIncomingCategories->append();
        dm->tbIncomingCategories->setValue(QStringLiteral("title"), QStringLiteral("Ёлка"));
        dm->tbIncomingCategories->post();
        // Opening qInSubcat uses the store's Russian title order before the book is read without
        // it.
        dm->qInSubcat->open();
    }
    // A connection without our collation: the schema does not need it.
    sqlite3 *plain = nullptr;
    // A plain SQLite connection, read-only, without the store's RU_TITLE collation registered.
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto closePlain = qScopeGuard([plain] { sqlite3_close(plain); });
    // Gives the first column of the first row, or "error: " and SQLite's message when the
    // statement cannot run.
    const auto single = [plain](const char *sql) {
        sqlite3_stmt *st = nullptr;
        QString text;
        if (sqlite3_prepare_v2(plain, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        else
            text = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(plain));
        sqlite3_finalize(st);
        return text;
    };
    // SQLite checks every index here, so an index built on a collation this connection lacks would
    // fail the check.
    QCOMPARE(single("PRAGMA integrity_check"), QStringLiteral("ok"));
    // No table, index or view in the schema names RU_TITLE.
    QCOMPARE(single("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%RU_TITLE%'"), QStringLiteral("0"));
    QCOMPARE(single("SELECT title FROM INCOMING_CATEGORIES ORDER BY id DESC"), QStringLiteral("Ёлка"));
}

void TestDataManager::valueExists()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    QVERIFY(dm->ValueExists(QStringLiteral("currencyid"), 2, QStringLiteral("ACCOUNTS")));
    QVERIFY(!dm->ValueExists(QStringLiteral("accountid"), 1, QStringLiteral("INCOMINGS")));
    QVERIFY(dm->ValueExists(QStringLiteral("title"), QStringLiteral("Зарплата"), QStringLiteral("INCOMING_CATEGORIES")));
    // The quote trick is taken as a plain title that no category has.
    QVERIFY(!dm->ValueExists(QStringLiteral("title"), QStringLiteral("x' OR '1'='1"), QStringLiteral("INCOMING_CATEGORIES")));
    dm->Connection->execute(QStringLiteral("INSERT INTO INCOMING_CATEGORIES (title) VALUES (?)"), {QStringLiteral("Д'Артаньян")});
    QVERIFY(dm->ValueExists(QStringLiteral("title"), QStringLiteral("Д'Артаньян"), QStringLiteral("INCOMING_CATEGORIES")));
    // A column name that is not a plain name raises instead of being put into the query.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm->ValueExists(QStringLiteral("id; DROP"), 1, QStringLiteral("ACCOUNTS")));
    // DateToSQL quotes an ISO date, ready to put into SQL text.
    QCOMPARE(TdmDataManager::DateToSQL(QDate(2005, 2, 5)), QStringLiteral("'2005-02-05'"));
}

void TestDataManager::compaction()
{
    const QString file = makeBook();
    ScriptedPrompter prompter;
    auto dm = openBook(file);
    {
        // 3000 incomes in one transaction, committed at once.
        DbTransaction t(*dm->Connection);
        for (int i = 0; i < 3000; ++i)
            addRecord(*dm->Connection, "INCOMINGS", QStringLiteral("2006-01-01"), 1, i, 1);
        t.commit();
    }
    // Only the first 10 are kept, leaving many pages free for compaction to drop.
    dm->Connection->execute(QStringLiteral("DELETE FROM INCOMINGS WHERE id > 10"));
    // The book is closed before it is compacted.
    dm->CloseDataSets();
    const QString target = TestSupport::makeTempDir() + QStringLiteral("compact.db");
    // The source and target are connection strings. Success returns true with no prompt.
    QVERIFY(dm->CompactDatabase(cs(file), cs(target)));
    QVERIFY(prompter.asked.isEmpty());
    // Settle the source's journal so the sizes compare the files themselves.
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // A TRUNCATE checkpoint moves anything in a write-ahead log into the file and empties the
        // log, so the file's size is its whole content.
        c.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QVERIFY(QFileInfo(target).size() < QFileInfo(file).size());
    DbConnection check;
    check.setConnectionString(cs(target));
    check.open();
    // The copy keeps the 10 remaining records and passes SQLite's integrity check.
    QCOMPARE(check.scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")).toInt(), 10);
    QCOMPARE(check.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void TestDataManager::compactionFailures()
{
    const QString file = makeBook();
    ScriptedPrompter prompter;
    auto dm = openBook(file);
    dm->CloseDataSets();
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A target that cannot be written: the message, and the source untouched.
    const QString target = TestSupport::makeTempDir() + QStringLiteral("no/such/folder/c.db");
    // A failed compaction returns false and shows one critical message, not an exception.
    QVERIFY(!dm->CompactDatabase(cs(file), cs(target)));
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked[0].text.startsWith(QStringLiteral("Ошибка при сжатии базы данных.")));
    QCOMPARE(prompter.asked[0].icon, Prompter::Critical);
    QVERIFY(!QFileInfo::exists(target));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);

    // An existing target is never overwritten.
    const QString existing = TestSupport::makeTempDir() + QStringLiteral("x.db");
    QFile e(existing);
    QVERIFY(e.open(QIODevice::WriteOnly));
    e.write("keep");
    e.close();
    // An existing target is refused, and its content stays "keep".
    QVERIFY(!dm->CompactDatabase(cs(file), cs(existing)));
    QVERIFY(e.open(QIODevice::ReadOnly));
    QCOMPARE(e.readAll(), QByteArray("keep"));

    // Only our provider can be compacted.
    prompter.asked.clear();
    // Only the store's own connection string names another provider. The source argument still
    // names SQLite, yet the compaction is refused.
    dm->Connection->setConnectionString(QStringLiteral("Provider=Other;Data Source=") + file);
    // The refusal is shown as a warning with the caption for an unavailable operation, and no
    // target is made.
    QVERIFY(!dm->CompactDatabase(cs(file), cs(file + QStringLiteral(".c"))));
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Операция недоступна"));
    QCOMPARE(prompter.asked[0].icon, Prompter::Warning);
    QVERIFY(!QFileInfo::exists(file + QStringLiteral(".c")));
}

void TestDataManager::statistics_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // in1 and out1 are totals before the period, in2 and out2 within it.
    QTest::addColumn<int>("filteredIncomings");
    QTest::addColumn<qint64>("in1");
    QTest::addColumn<qint64>("in2");
    QTest::addColumn<qint64>("out1");
    QTest::addColumn<qint64>("out2");
    // Incomes: 100 on 28.02, 10 on 01.03, 1 on 31.03 at 18:30, 1000 on 01.04.
    // Expenses: 5 on 28.02, 50 on 15.03.
    QTest::newRow("open both") << QDate() << QDate() << 4 << 0LL << 1111LL << 0LL << 55LL;
    // March: in1 = 100 (28.02) and in2 = 10 + 1 = 11, where 31.03 at 18:30 still counts as the
    // period's last day. out1 = 5 and out2 = 50.
    QTest::newRow("March") << QDate(2006, 3, 1) << QDate(2006, 3, 31) << 2 << 100LL << 11LL << 5LL << 50LL;
    // No end date: in2 = 10 + 1 + 1000 = 1011, and all four incomes are listed.
    QTest::newRow("from only") << QDate(2006, 3, 1) << QDate() << 4 << 100LL << 1011LL << 5LL << 50LL;
    QTest::newRow("to only") << QDate() << QDate(2006, 3, 31) << 4 << 0LL << 111LL << 0LL << 55LL;
    // A one-day period: in1 = 100 + 10 = 110, in2 = 1, out1 = 5 + 50 = 55.
    QTest::newRow("last day only") << QDate(2006, 3, 31) << QDate(2006, 3, 31) << 1 << 110LL << 1LL << 55LL << 0LL;
}

void TestDataManager::statistics()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, filteredIncomings);
    QFETCH(qint64, in1);
    QFETCH(qint64, in2);
    QFETCH(qint64, out1);
    QFETCH(qint64, out2);
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // 10000 units make one whole unit, so the totals in the data rows are whole units.
        const qint64 u = 10000;
        addRecord(c, "INCOMINGS", QStringLiteral("2006-02-28"), 2, 100 * u);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-01"), 2, 10 * u);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-31 18:30:00"), 2, 1 * u);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-04-01"), 2, 1000 * u);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-02-28"), 2, 5 * u);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-15"), 2, 50 * u);
        // The stored balance agrees with every record: the start plus 1111 in and 55 out.
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = start_balance + ? WHERE id = 2"), {(1111 - 55) * u});
    }
    auto dm = openBook(file);
    dm->SetPeriod(from, to);
    QCOMPARE(dm->tbIncomings->recordCount(), filteredIncomings);
    DataSet *acc = dm->AccountsTable;
    QVERIFY(acc->locate(2));
    // Figures are read as whole units by dividing the stored units by 10000.
    auto units = [acc](const char *f) { return acc->asMoney(QLatin1String(f)).units() / 10000; };
    QCOMPARE(units("in1"), in1);
    QCOMPARE(units("in2"), in2);
    QCOMPARE(units("out1"), out1);
    QCOMPARE(units("out2"), out2);
    QCOMPARE(units("dif"), in2 - out2);
    // 100 is the start balance, 1000000 units as makeBook stores it.
    QCOMPARE(units("start_period_balance"), 100 + in1 - out1);
    QCOMPARE(units("end_period_balance"), 100 + in1 - out1 + in2 - out2);
    // Converted at the currency's rate, rounded to the ten-thousandth.
    const double scale = acc->asDouble(QStringLiteral("scale"));
    // cur_balance_main is cur_balance converted by Money::mulRate at the row's rate.
    QCOMPARE(acc->asMoney(QStringLiteral("cur_balance_main")), acc->asMoney(QStringLiteral("cur_balance")).mulRate(scale));
    // An account without records in any range shows 0 everywhere.
    QVERIFY(acc->locate(1));
    for (const char *f : {"in1", "in2", "out1", "out2", "dif"}) {
        QVERIFY2(!acc->isNull(QLatin1String(f)), f);
        QCOMPARE(acc->asMoney(QLatin1String(f)), Money());
    }
}

void TestDataManager::recalcBalances()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        addRecord(c, "INCOMINGS", QStringLiteral("2006-02-28"), 2, 123456);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-28"), 2, 1);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-01"), 2, 3);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-01"), 1, 70000);
        // Every stored balance is made wrong, so the recalculation has to set each one.
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = 999"));
    }
    auto dm = openBook(file);
    // The period is March, but the balance counts every record whatever the period.
    dm->SetPeriod(QDate(2006, 3, 1), QDate(2006, 3, 31));
    QVERIFY(dm->AccountsTable->locate(2));
    dm->RecalcBalances();
    // The recalculation leaves the current account where it was.
    QCOMPARE(dm->AccountsTable->asInteger(QStringLiteral("id")), 2LL);
    // 1000000 + 123456 + 1 - 3: start plus all incomes minus all expenses of account 2.
    QCOMPARE(dm->AccountsTable->asMoney(QStringLiteral("cur_balance")).units(), 1000000LL + 123456 + 1 - 3);
    QVERIFY(dm->AccountsTable->locate(1));
    // Account 1 starts at 0, so its one expense leaves -70000.
    QCOMPARE(dm->AccountsTable->asMoney(QStringLiteral("cur_balance")).units(), -70000LL);
}

void TestDataManager::recalcInsideCallersTransaction()
{
    // A command that moves records recalculates inside its own transaction:
    // its rollback takes the new balances back with the records.
    const QString file = makeBook();
    auto dm = openBook(file);
    DbConnection &c = *dm->Connection;
    auto stored = [&c] {
        return c.scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = 2")).toLongLong();
    };
    {
        DbTransaction command(c);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-01"), 2, 5000);
        // RecalcStoredBalances writes the balances inside the caller's transaction.
        dm->RecalcStoredBalances();
        // Afterwards the depth is still the caller's 1.
        QCOMPARE(c.transactionDepth(), 1);
        QCOMPARE(stored(), 1005000LL);
    } // not committed
    QCOMPARE(stored(), 1000000LL);
    {
        DbTransaction command(c);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-01"), 2, 7000);
        dm->RecalcBalances();
        QVERIFY(dm->AccountsTable->locate(2));
        // 1000000 - 7000: the earlier 5000 income was rolled back.
        QCOMPARE(dm->AccountsTable->asMoney(QStringLiteral("cur_balance")).units(), 993000LL);
        command.commit();
    }
    QCOMPARE(stored(), 993000LL);
}

void TestDataManager::sumsBeyondTheRunningRange()
{
    // Amounts near the money range: a running 64-bit sum overflows where the
    // total fits, and some totals do not fit at all.
    const QString file = makeBook();
    // Below the 64-bit limit of about 9.22e18 units, but two of them (1.2e19) go above it.
    const qint64 big = 6'000'000'000'000'000'000LL; // 600 trillion whole units
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Account 2: +big +big -big in March, total big (the engine's SUM fails).
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-01"), 2, big);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-02"), 2, big);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-03"), 2, -big);
        // Account 1: two incomes in March whose total does not fit.
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-05"), 1, big);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-06"), 1, big);
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(3, 'Вклад', ?, 0, 1)"),
                  {big});
        // Account 3: an income before the period; its start-of-period balance does not fit.
        addRecord(c, "INCOMINGS", QStringLiteral("2006-02-01"), 3, big);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-10"), 3, 10000);
    }
    auto dm = openBook(file);
    QStringList warnings;
    // Collects every statisticsWarning the store sends.
    connect(dm.get(), &TdmDataManager::statisticsWarning, this, [&warnings](const QString &t) { warnings << t; });
    dm->SetPeriod(QDate(2006, 3, 1), QDate(2006, 3, 31));
    DataSet *acc = dm->AccountsTable;

    QVERIFY(acc->locate(2));
    QCOMPARE(acc->asMoney(QStringLiteral("in2")).units(), big);
    // The start of 1000000 units plus big, since account 2 has nothing before March.
    QCOMPARE(acc->asMoney(QStringLiteral("end_period_balance")).units(), 1000000 + big);

    // The total that does not fit shows empty, and so do the figures made of it.
    QVERIFY(acc->locate(1));
    // in2 of account 1 is 2 * big, so it is null. dif and end_period_balance, both made from it,
    // are null too.
    QVERIFY(acc->isNull(QStringLiteral("in2")));
    QVERIFY(acc->isNull(QStringLiteral("dif")));
    QVERIFY(acc->isNull(QStringLiteral("end_period_balance")));
    // The figures not made from the too-large total stay: in1 and start_period_balance are 0.
    QVERIFY(!acc->isNull(QStringLiteral("in1")));
    QCOMPARE(acc->asMoney(QStringLiteral("start_period_balance")), Money());
    // One warning names the period's incomes and account 1's title. StatisticsWarning() returns
    // the same text.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains(QStringLiteral("доходов за период по счету «Наличные»")), qPrintable(warnings[0]));
    QCOMPARE(dm->StatisticsWarning(), warnings[0]);

    // A calculated figure out of range shows empty; the row's others show.
    QVERIFY(acc->locate(3));
    QCOMPARE(acc->asMoney(QStringLiteral("in1")).units(), big);
    QVERIFY(acc->isNull(QStringLiteral("start_period_balance")));
    QVERIFY(acc->isNull(QStringLiteral("end_period_balance")));
    // dif is 0 in minus one whole unit out, -10000 units. It is not touched by the start balance
    // that does not fit.
    QCOMPARE(acc->asMoney(QStringLiteral("dif")).units(), -10000LL);
    for (int column = 0; column < acc->columnCount(); ++column)
        acc->data(acc->index(acc->currentRow(), column)); // a repaint reads every field without failing

    // A balance that does not fit stops the recalculation with the account's
    // name and writes nothing.
    const QVariant before = dm->Connection->scalar(QStringLiteral("SELECT group_concat(cur_balance) FROM ACCOUNTS"));
    try {
        dm->RecalcBalances();
        QFAIL("the balance of account 1 does not fit");
    } catch (const EMoneyError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("«Наличные»")), qPrintable(e.message()));
    }
    QCOMPARE(dm->Connection->scalar(QStringLiteral("SELECT group_concat(cur_balance) FROM ACCOUNTS")), before);
    // Nothing was written, and no transaction is left open.
    QCOMPARE(dm->Connection->transactionDepth(), 0);

    // Without the records that cannot fit, every balance is computed exactly.
    dm->Connection->execute(QStringLiteral("DELETE FROM INCOMINGS WHERE accountid IN (1, 3)"));
    dm->RecalcBalances();
    QVERIFY(acc->locate(2));
    QCOMPARE(acc->asMoney(QStringLiteral("cur_balance")).units(), 1000000 + big);
    QCOMPARE(dm->StatisticsWarning(), QString());
    // The clearing of the warning sends a second signal.
    QCOMPARE(warnings.size(), 2); // told that it fits again
}

void TestDataManager::failedRefreshKeepsPreviousFigures()
{
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-01"), 2, 30000);
        addRecord(c, "OUTCOMINGS", QStringLiteral("2006-03-01"), 2, 10000);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-01"), 1, 70000);
    }
    auto dm = openBook(file);
    dm->SetPeriod(QDate(2006, 3, 1), QDate(2006, 3, 31));
    DataSet *acc = dm->AccountsTable;
    // Ten figures of accounts 1 and 2 in storage form, to compare exactly before and after.
    auto figures = [acc] {
        QStringList all;
        for (qint64 id : {1, 2}) {
            acc->locate(id);
            for (const char *f : {"in1", "in2", "out1", "out2", "end_period_balance"})
                all << acc->asMoney(QLatin1String(f)).toStorageString();
        }
        return all;
    };
    const QStringList before = figures();
    // The incomes change, then the expenses cannot be read: the refresh
    // fails part way and every figure stays as it was.
    addRecord(*dm->Connection, "INCOMINGS", QStringLiteral("2006-03-02"), 2, 90000);
    // The rename makes the expense queries fail after the income queries have run again.
    dm->Connection->execute(QStringLiteral("ALTER TABLE OUTCOMINGS RENAME TO OUTCOMINGS_AWAY"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm->RefreshStatistics());
    // The four statistic queries are all still open after the failure.
    for (DataSet *q : {dm->qAccountsIn1Stat, dm->qAccountsIn2Stat, dm->qAccountsOut1Stat, dm->qAccountsOut2Stat})
        QVERIFY(q->isOpen());
    acc->refresh();
    // The accounts show the old figures, without the new income. The failed refresh replaced
    // nothing.
    QCOMPARE(figures(), before);
    dm->Connection->execute(QStringLiteral("ALTER TABLE OUTCOMINGS_AWAY RENAME TO OUTCOMINGS"));
    dm->RefreshStatistics();
    acc->refresh();
    QVERIFY(acc->locate(2));
    // Once the table is back, in2 = 30000 + 90000 = 120000.
    QCOMPARE(acc->asMoney(QStringLiteral("in2")).units(), 120000LL);
}

void TestDataManager::periodChosenWithoutBookServesTheNextBook()
{
    // The start-up book could not be opened; the period is chosen without a
    // book; another book opened later shows that period's figures, not the
    // statements the queries start with (which double the start balance).
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        addRecord(c, "INCOMINGS", QStringLiteral("2006-02-01"), 2, 20000);
        addRecord(c, "INCOMINGS", QStringLiteral("2006-03-05"), 2, 30000);
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = start_balance + 50000 WHERE id = 2"));
    }
    // The start-up book does not exist, so DataModuleCreate fails.
    Settings().writeString(QStringLiteral("ConnectionString"),
                           cs(TestSupport::makeTempDir() + QStringLiteral("gone.db")));
    TdmDataManager dm;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, dm.DataModuleCreate());
    dm.SetPeriod(QDate(2006, 3, 1), QDate(2006, 3, 31));
    // The period is kept without a book.
    QCOMPARE(dm.PeriodFrom, QDate(2006, 3, 1));
    dm.SetDatabaseFile(file);
    QVERIFY(dm.IsBookOpen());
    // Only the March income is in the period.
    QCOMPARE(dm.tbIncomings->recordCount(), 1);
    QVERIFY(dm.AccountsTable->locate(2));
    // Start 1000000 plus the February 20000. in2 is the March 30000, and the end is 1050000, the
    // stored balance.
    QCOMPARE(dm.AccountsTable->asMoney(QStringLiteral("start_period_balance")).units(), 1000000LL + 20000);
    QCOMPARE(dm.AccountsTable->asMoney(QStringLiteral("in2")).units(), 30000LL);
    QCOMPARE(dm.AccountsTable->asMoney(QStringLiteral("end_period_balance")).units(), 1050000LL);
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestDataManager::mainCurrencyAndDates()
{
    const QString file = makeBook();
    auto dm = openBook(file);
    TCurrencyInfo main = dm->GetMainCurrency();
    QCOMPARE(main.title, QStringLiteral("Российский рубль"));
    QCOMPARE(main.ShortTitle, QStringLiteral("руб."));
    QCOMPARE(main.code, QStringLiteral("RUB"));
    QCOMPARE(main.scale, 1.0);
    // With no row marked main, the titles come back empty and the rate 1.
    dm->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET main = 0"));
    main = dm->GetMainCurrency();
    QVERIFY(main.title.isEmpty() && main.ShortTitle.isEmpty());
    QCOMPARE(main.scale, 1.0);

    // No records: both dates are the work date.
    QCOMPARE(dm->GetFirstDate(), WorkDate);
    QCOMPARE(dm->GetLastDate(), WorkDate);
    // One income and one expense, two years apart.
    addRecord(*dm->Connection, "INCOMINGS", QStringLiteral("2001-05-05"), 1, 1);
    addRecord(*dm->Connection, "OUTCOMINGS", QStringLiteral("2003-06-06 10:00:00"), 1, 1);
    // The two statistic queries are re-read before the first and last dates are asked for.
    dm->qIncomingsStat->refresh();
    dm->qOutcomingsStat->refresh();
    QCOMPARE(dm->GetFirstDate(), QDate(2001, 5, 5));
    // The last date is the expense's day, without its time, unless the work date is earlier, in
    // which case it is the work date.
    QCOMPARE(dm->GetLastDate(), WorkDate > QDate(2003, 6, 6) ? QDate(2003, 6, 6) : WorkDate);
}

void TestDataManager::generatedBookWalkthrough()
{
    // A small generated book: every dataset is walked, edited and re-read,
    // then the store switches files and compacts.
    const QString file = makeBook();
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        DbTransaction t(c);
        c.execute(QStringLiteral("INSERT INTO INCOMINGS_REFERENCE (categoryId, subcategoryId, cvalue, accountId) "
                                 "VALUES (1, 1, 500000, 2)"));
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS_REFERENCE (categoryId, subcategoryId, cvalue, accountId) "
                                 "VALUES (3, 5, 12500, 1)"));
        // 600 records, one every three days from 1 January 2005. Where i % 3 is 0 they are
        // incomes, 200 in all, the rest expenses. Every fourth has a time of 12:30. Accounts
        // alternate between 1 and 2, and categories run 1 to 5.
        for (int i = 0; i < 600; ++i) {
            const QString day = QDate(2005, 1, 1).addDays(i * 3).toString(Qt::ISODate);
            addRecord(c, i % 3 ? "OUTCOMINGS" : "INCOMINGS", day + (i % 4 ? QString() : QStringLiteral(" 12:30:00")),
                      1 + i % 2, 1000 + i * 37, 1 + i % 5);
        }
        t.commit();
    }
    ScriptedPrompter prompter;
    auto dm = openBook(file);
    // The balances are recalculated so that the check of the invariant below holds.
    dm->RecalcBalances();
    // The reference books and the editors' pick lists are opened by their users.
    for (DataSet *ds : {dm->tbIncomingsReference, dm->tbOutcomingsReference, dm->qCurrencies, dm->qAccounts})
        ds->open();
    for (DataSet *ds : dm->findChildren<DataSet *>()) {
        QVERIFY2(ds->isOpen(), qPrintable(ds->objectName()));
        // A model tester per dataset, alive while that dataset is walked, edited and re-read.
        QAbstractItemModelTester tester(ds, QAbstractItemModelTester::FailureReportingMode::QtTest);
        int rows = 0;
        for (ds->first(); !ds->eof(); ds->next()) {
            ++rows;
            for (const QString &f : ds->fieldNames())
                ds->value(f); // every field, lookups and calculated ones included, reads
        }
        // Walking with first, next and eof sees as many rows as recordCount.
        QCOMPARE(rows, ds->recordCount());
        if (!ds->isTable() || ds->isEmpty())
            continue;
        // Edit and post the first row of every table, then read it back from the file.
        ds->first();
        const qint64 id = ds->bookmark();
        ds->edit();
        // The id is set to its own value, so the post writes a row without changing what it means.
        ds->setValue(QStringLiteral("id"), id);
        ds->post();
        ds->refresh();
        // After the re-read, the dataset is back on the same row.
        QCOMPARE(ds->bookmark(), id);
    }
    QCOMPARE(dm->tbIncomings->recordCount(), 200);
    // The outgoing reference row's category 3 is shown by its title.
    QCOMPARE(dm->tbOutcomingsReference->asString(QStringLiteral("category")), QStringLiteral("Транспорт"));

    // The balance invariant holds for every account.
    for (dm->AccountsTable->first(); !dm->AccountsTable->eof(); dm->AccountsTable->next()) {
        const qint64 id = dm->AccountsTable->bookmark();
        const qint64 in = dm->Connection->scalar(QStringLiteral("SELECT COALESCE(SUM(cvalue),0) FROM INCOMINGS WHERE accountid=?"), {id}).toLongLong();
        const qint64 out = dm->Connection->scalar(QStringLiteral("SELECT COALESCE(SUM(cvalue),0) FROM OUTCOMINGS WHERE accountid=?"), {id}).toLongLong();
        // Each account's stored balance is its start plus all its incomes minus all its expenses.
        QCOMPARE(dm->AccountsTable->asMoney(QStringLiteral("cur_balance")).units(),
                 dm->AccountsTable->asMoney(QStringLiteral("start_balance")).units() + in - out);
        QCOMPARE(dm->AccountsTable->asMoney(QStringLiteral("end_period_balance")),
                 dm->AccountsTable->asMoney(QStringLiteral("cur_balance")));
    }

    // Another book, then back, with the notices; the reference books are closed by the switch.
    const QString other = makeBook(QStringLiteral("other.db"));
    QStringList told;
    dm->OnDatabaseFileChange = [&told](QObject *) { told << QStringLiteral("file"); };
    // Another book: its data sets have no records, and the reference table opened above is closed
    // by the switch.
    dm->SetConnectionString(cs(other));
    QCOMPARE(dm->tbIncomings->recordCount(), 0);
    QVERIFY(!dm->tbIncomingsReference->isOpen());
    dm->SetDatabaseFile(file);
    // Each of the two switches told of the file once.
    QCOMPARE(told, (QStringList{QStringLiteral("file"), QStringLiteral("file")}));
    QCOMPARE(dm->tbIncomings->recordCount(), 200);

    dm->CloseDataSets();
    const QString compact = TestSupport::makeTempDir() + QStringLiteral("compact.db");
    // The current book is compacted into a new file, and then that file is opened.
    QVERIFY(dm->CompactDatabase(dm->GetConnectionString(), cs(compact)));
    dm->SetDatabaseFile(compact);
    // The compacted book has all 200 incomes, and nothing was asked along the way.
    QCOMPARE(dm->tbIncomings->recordCount(), 200);
    QVERIFY(prompter.asked.isEmpty());
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_datamanager.moc"
