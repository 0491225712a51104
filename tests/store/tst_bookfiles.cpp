// Work on book files as a whole: backup, check and restore, compaction,
// clearing chosen tables.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/BookFiles.h"
#include "store/BookSchema.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QString cs(const QString &file)
{
    return TestSupport::connectionString(file);
}

using TestSupport::readAll;

using TestSupport::writeFile;

// A book from the creation list with rows in every table; records tells how
// many incomes it holds, so that two books can be told apart.
QString makeBook(const QString &folder, const QString &name, int records = 20)
{
    const QString file = folder + name;
    {
        // The prompter lives only for the creation, inside its own block, so it is gone before the
        // book is opened again below.
        ScriptedPrompter prompter;
        TestSupport::createBook(file);
    }
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    // One transaction around all the inserts: with records = 3000 that is 6000 rows written in a
    // single commit at the end rather than one commit per row.
    DbTransaction t(c);
    for (int i = 0; i < records; ++i) {
        // Dates cycle through days 1 to 28, so i = 30 gives day 3 ("2024-01-03"). Values 10000 + i
        // and the numbered comment keep every income row distinct.
        c.execute(
            QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                           "VALUES (?, 1, ?, 1, -1, ?)"),
            {QStringLiteral("2024-01-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')), 10000 + i,
             QStringLiteral("доход %1").arg(i)});
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2024-02-01', 1, ?, 1, -1)"),
                  {500 + i});
    }
    // One row in each reference table, so every table named by BookFiles::clearOrder() holds rows;
    // clearRunsInOrderPastAFailingTable checks that before it deletes anything.
    c.execute(QStringLiteral("INSERT INTO INCOMINGS_REFERENCE (categoryId, subcategoryId, cvalue, accountId) "
                             "VALUES (1, -1, 12345, 1)"));
    c.execute(QStringLiteral("INSERT INTO OUTCOMINGS_REFERENCE (categoryId, subcategoryId, cvalue, accountId) "
                             "VALUES (1, -1, 54321, 1)"));
    t.commit();
    return file;
}

// Every row of every table, table by table, in rowid order.
QMap<QString, QList<QStringList>> contents(const QString &file)
{
    // Opened read-only, so taking a snapshot never changes the file being compared.
    DbConnection c;
    c.setConnectionString(cs(file));
    c.setReadOnly(true);
    c.open();
    QMap<QString, QList<QStringList>> all;
    for (const QString &table : c.tables()) {
        // Ordering by rowid makes two snapshots equal only when the same rows appear in the same
        // order. The table name comes from c.tables() and is pasted in unquoted.
        QSqlQuery q = c.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList row;
            // Every value is turned to text, so the map comparison is made on the text of each
            // value.
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            rows << row;
        }
        all.insert(table, rows);
    }
    return all;
}

// Counts the rows of one table. The text after FROM is appended unchecked, so callers may add a
// WHERE clause, as restoreSettlesTheJournalOfAStoppedCopy does.
int count(const QString &file, const QString &table)
{
    DbConnection c;
    c.setConnectionString(cs(file));
    c.setReadOnly(true);
    c.open();
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

QString integrity(const QString &file)
{
    DbConnection c;
    c.setConnectionString(cs(file));
    c.setReadOnly(true);
    c.open();
    // The check yields the single word "ok" for a sound file. scalar keeps only the first row, and
    // that is the one the tests compare against "ok".
    return c.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
}

QStringList filesIn(const QString &folder)
{
    // Hidden entries are listed so that dot-named temporary files count as leftovers; sorting by
    // name lets the result be compared with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A data store pointed at a book without opening its datasets: compaction
// needs only its connection string, and the book must be closed.
std::unique_ptr<TdmDataManager> storeFor(const QString &file)
{
    // The datasets are left closed and only the connection string is set, so compaction finds the
    // book unopened.
    auto dm = std::make_unique<TdmDataManager>();
    dm->Connection->setConnectionString(cs(file));
    return dm;
}

// The permission bits and owning group of a file, as stat reports them.
struct Access
{
    mode_t mode;
    gid_t group;
};
Access accessOf(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, gid_t(-1)};
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a regular file at 0640 compares as 0640.
    return {mode_t(st.st_mode & 07777), st.st_gid};
}

// A group other than the user's own that the user may give a file: any for
// the superuser, else one the user is a member of; -1 when there is none.
gid_t anotherGroup()
{
    // The superuser may give any group, so it takes group 100, or group 0 when its own group is
    // already 100; either way the result differs from the current group.
    if (::geteuid() == 0)
        return ::getegid() == 100 ? 0 : 100;
    // Only up to 64 supplementary groups are read. If the user has more, getgroups returns -1, the
    // loop does not run and -1 is returned, so the chown is skipped.
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid())
            return groups[i];
    return gid_t(-1);
}

// Fixed times make the backup names predictable: kMorning gives 20260314-090507, and kEvening
// gives 20260314-214002.
const QDateTime kMorning(QDate(2026, 3, 14), QTime(9, 5, 7));
const QDateTime kEvening(QDate(2026, 3, 14), QTime(21, 40, 2));
} // namespace

class TestBookFiles : public QObject
{
    Q_OBJECT
private slots:
    // Run once before every test, so that book creation finds the resources under the source tree.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }

    void backupRestoreRoundTrip();
    void backupCopiesOnlyCommittedRows();
    void restoreSettlesTheJournalOfAStoppedCopy();
    void backupOntoTheBookRefused_data();
    void backupOntoTheBookRefused();
    void restoreRefusesWhatIsNotABook_data();
    void restoreRefusesWhatIsNotABook();
    void compactionTwiceADayKeepsBothBackups();
    void compactionFailureLeavesTheBook_data();
    void compactionFailureLeavesTheBook();
    void clearRunsInOrderPastAFailingTable_data();
    void clearRunsInOrderPastAFailingTable();
    void clearRefusesOtherTables();
    void killedMidwayLeavesAWholeBook_data();
    void killedMidwayLeavesAWholeBook();
    void accessOfTheBookIsKept_data();
    void accessOfTheBookIsKept();
    void strayFilesOfAStoppedCopyGo();
};

void TestBookFiles::backupRestoreRoundTrip()
{
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    const auto original = contents(book);
    const QString copy = dir + QStringLiteral("copy.db");
    // The target already exists with unrelated bytes, so backUp must replace the whole file and
    // not append to it or refuse.
    writeFile(copy, "an older copy, replaced");

    BookFiles::backUp(book, copy);
    QCOMPARE(integrity(copy), QStringLiteral("ok"));
    QCOMPARE(contents(copy), original);
    // checkBook reports a bad book by throwing, so reaching the next line is the check.
    BookFiles::checkBook(copy);

    // The book changes after the backup; restoring brings every row back.
    {
        // The connection is closed at the end of this block, so the book is closed when restore
        // runs.
        DbConnection c;
        c.setConnectionString(cs(book));
        c.open();
        c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE id > 5"));
        c.execute(QStringLiteral("UPDATE ACCOUNTS SET title = 'другой'"));
        c.execute(QStringLiteral("INSERT INTO OUTCOMING_CATEGORIES (title) VALUES ('новая')"));
    }
    const QByteArray changed = readAll(book);
    // A nested folder that does not exist yet: restore has to create the whole path to keep the
    // replaced book.
    const QString backups = dir + QStringLiteral("no/backup/yet/");
    const QString kept = BookFiles::restore(copy, book, backups, kMorning);

    // The kept copy is named from the time given: 2026-03-14 09:05:07 becomes 20260314-090507,
    // followed by -before-restore.db.
    QCOMPARE(kept, backups + QStringLiteral("20260314-090507-before-restore.db"));
    // The kept copy matches byte for byte the book as it stood just before the restore, changes
    // included.
    QCOMPARE(readAll(kept), changed);
    QCOMPARE(integrity(book), QStringLiteral("ok"));
    QCOMPARE(contents(book), original);
    BookFiles::checkBook(book);
    // Nothing temporary is left beside the book or the kept copy.
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db"), QStringLiteral("copy.db")}));
    QCOMPARE(filesIn(backups), QStringList({QFileInfo(kept).fileName()}));

    // A second restore in the same second keeps the first copy too.
    const QString again = BookFiles::restore(copy, book, backups, kMorning);
    // The same time would give the same name; a second restore must pick another name and leave
    // the first kept copy as it was.
    QVERIFY(again != kept);
    QCOMPARE(readAll(kept), changed);
    QCOMPARE(filesIn(backups).size(), 2);
}

void TestBookFiles::backupCopiesOnlyCommittedRows()
{
    // The open book may be in the middle of a command: the copy holds what
    // was committed, never a half-done command.
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    DbConnection c;
    c.setConnectionString(cs(book));
    c.open();
    // The transaction stays open while backUp runs on its own connection, so the delete below is
    // never committed.
    DbTransaction t(c);
    c.execute(QStringLiteral("DELETE FROM INCOMINGS"));
    BookFiles::backUp(book, dir + QStringLiteral("copy.db"));
    t.rollback();
    // All 20 incomes made by makeBook are still in the copy: the uncommitted delete did not reach
    // it.
    QCOMPARE(count(dir + QStringLiteral("copy.db"), QStringLiteral("INCOMINGS")), 20);
}

void TestBookFiles::restoreSettlesTheJournalOfAStoppedCopy()
{
    // A copy of the program stopped without closing a book kept in
    // write-ahead mode: its last records live in the journal beside the book.
    // They belong to the replaced book (and so to the kept copy); the restored
    // book must not be read together with that journal.
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    // Seven incomes against the book's 20, so the two files' contents differ and the comparison
    // after the restore means something.
    const QString copy = makeBook(TestSupport::makeTempDir(), QStringLiteral("copy.db"), 7);
    // The child switches the book to write-ahead mode, adds a row, and leaves through _Exit, which
    // runs no destructors. The connection is never closed, so the -wal file stays beside the book.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        DbConnection c;
        c.setConnectionString(cs(book));
        c.open();
        c.execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        c.execute(QStringLiteral("INSERT INTO OUTCOMING_CATEGORIES (title) VALUES ('последняя запись')"));
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(WIFEXITED(status));
    // Precondition: the journal with the child's last row exists before the restore.
    QVERIFY(QFileInfo::exists(book + QStringLiteral("-wal")));

    const QString kept = BookFiles::restore(copy, book, dir + QStringLiteral("backup/"), kMorning);

    // The restored book equals the copy, so the journal left beside it was not applied on top of
    // the restored file.
    QCOMPARE(contents(book), contents(copy));
    QCOMPARE(integrity(book), QStringLiteral("ok"));
    // The row written only through the journal is in the kept copy, so the replaced book was
    // settled before it was kept.
    QCOMPARE(count(kept, QStringLiteral("OUTCOMING_CATEGORIES WHERE title = 'последняя запись'")), 1);
    // No -wal, -shm or temporary file is left beside the restored book.
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db")}));
}

void TestBookFiles::backupOntoTheBookRefused_data()
{
    QTest::addColumn<QString>("target"); // relative to the book's folder
    QTest::newRow("same path") << QStringLiteral("book.db");
    QTest::newRow("through ..") << QStringLiteral("sub/../book.db");
    // The link is made in the test body, beside the book and pointing at it.
    QTest::newRow("through a link") << QStringLiteral("link.db");
}

void TestBookFiles::backupOntoTheBookRefused()
{
    QFETCH(QString, target);
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    QDir(dir).mkdir(QStringLiteral("sub"));
    // A symbolic link to the book, so the "through a link" row names the book under another path.
    QVERIFY(QFile::link(book, dir + QStringLiteral("link.db")));
    const QByteArray before = readAll(book);
    try {
        // Every target row names the book itself by some path, so backUp must compare the resolved
        // files and not the path text.
        BookFiles::backUp(book, dir + target);
        QFAIL("a backup onto the book itself was written");
    } catch (const EDatabaseError &e) {
        // The refusal is told apart by a fragment of its message, printed in full when the check
        // fails.
        QVERIFY2(e.message().contains(QStringLiteral("самой книги")), qPrintable(e.message()));
    }
    QCOMPARE(readAll(book), before);
    // Nothing was created beside the book, and the link is still there.
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db"), QStringLiteral("link.db")}));
}

void TestBookFiles::restoreRefusesWhatIsNotABook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("error");
    QTest::newRow("text file") << QStringLiteral("text") << int(EDatabaseError::NotABook);
    // A zero-byte file is refused in the same way as text, not taken for a new empty database.
    QTest::newRow("empty file") << QStringLiteral("empty") << int(EDatabaseError::NotABook);
    // A valid database with none of the book's tables: told apart from a damaged book by its error
    // kind.
    QTest::newRow("another program's database") << QStringLiteral("foreign") << int(EDatabaseError::NotABook);
    QTest::newRow("damaged book") << QStringLiteral("damaged") << int(EDatabaseError::Damaged);
    QTest::newRow("missing file") << QStringLiteral("missing") << int(EDatabaseError::Missing);
}

void TestBookFiles::restoreRefusesWhatIsNotABook()
{
    QFETCH(QString, kind);
    QFETCH(int, error);
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    const QString other = TestSupport::makeTempDir();
    const QString chosen = other + QStringLiteral("chosen.db");
    if (kind == QLatin1String("text")) {
        writeFile(chosen, "Это просто текст, а не книга.\n");
    } else if (kind == QLatin1String("empty")) {
        writeFile(chosen, QByteArray());
    } else if (kind == QLatin1String("foreign")) {
        // A real database file is created first, then given an unrelated table and a row, so it
        // opens without error but is not a book.
        DbConnection::createDatabaseFile(cs(chosen));
        DbConnection c;
        c.setConnectionString(cs(chosen));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
        c.execute(QStringLiteral("INSERT INTO notes (body) VALUES ('чужие данные')"));
    } else if (kind == QLatin1String("damaged")) {
        // 3000 incomes before damaging the file; the root page of INCOMINGS is then found by its
        // number in sqlite_master.
        makeBook(other, QStringLiteral("chosen.db"), 3000);
        int page = 0;
        int pageSize = 0;
        {
            DbConnection c;
            c.setConnectionString(cs(chosen));
            c.open();
            page = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'INCOMINGS'")).toInt();
            pageSize = c.scalar(QStringLiteral("PRAGMA page_size")).toInt();
        }
        QFile f(chosen);
        // Page numbers start at 1, so the page starts at pageSize * (page - 1): page 5 with
        // 4096-byte pages starts at offset 16384.
        QVERIFY(f.open(QIODevice::ReadWrite) && f.seek(qint64(pageSize) * (page - 1)));
        // The whole root page is filled with one repeated byte, which leaves the file header
        // readable but the table unusable.
        f.write(QByteArray(pageSize, '\xA5'));
    }
    const QByteArray chosenBefore = readAll(chosen);
    const QByteArray before = readAll(book);
    const QString backups = dir + QStringLiteral("backup/");

    try {
        BookFiles::restore(chosen, book, backups, kMorning);
        QFAIL("a file that is not a book was restored");
    } catch (const EDatabaseError &e) {
        QCOMPARE(int(e.kind()), error);
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(readAll(book), before);
    // A failed restore must not write to the chosen file either, whatever its kind.
    QCOMPARE(readAll(chosen), chosenBefore);
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db")}));
    // The folder for kept copies is not even created when the restore is refused.
    QVERIFY(!QFileInfo::exists(backups));
}

void TestBookFiles::compactionTwiceADayKeepsBothBackups()
{
    const QString dir = TestSupport::makeTempDir();
    // 3000 incomes, then all but 10 deleted, leave free pages, so compaction must make the file
    // smaller.
    const QString book = makeBook(dir, QStringLiteral("book.db"), 3000);
    {
        DbConnection c;
        c.setConnectionString(cs(book));
        c.open();
        c.execute(QStringLiteral("DELETE FROM INCOMINGS WHERE id > 10"));
    }
    const auto original = contents(book);
    const QByteArray uncompacted = readAll(book);
    const QString backups = dir + QStringLiteral("backup/");
    // The prompter records any question asked; a compaction that succeeds must ask none.
    ScriptedPrompter prompter;
    auto dm = storeFor(book);

    // The day's first compaction keeps the uncompacted book under the date alone: 20260314.db.
    const QString first = BookFiles::compact(*dm, backups, kMorning);
    QCOMPARE(first, backups + QStringLiteral("20260314.db"));
    QCOMPARE(readAll(first), uncompacted);
    QVERIFY(QFileInfo(book).size() < uncompacted.size());
    const QByteArray compacted = readAll(book);

    // The same day's second compaction finds 20260314.db taken and uses the full time from
    // kEvening, 21:40:02, instead of overwriting the first copy.
    const QString second = BookFiles::compact(*dm, backups, kEvening);
    QCOMPARE(second, backups + QStringLiteral("20260314-214002.db"));
    QCOMPARE(readAll(first), uncompacted);
    // The second copy is the book as the first compaction left it.
    QCOMPARE(readAll(second), compacted);

    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(integrity(book), QStringLiteral("ok"));
    QCOMPARE(contents(book), original);
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db")}));
    // Names sort with the hyphenated one first, since '-' sorts before '.'.
    QCOMPARE(filesIn(backups), QStringList({QStringLiteral("20260314-214002.db"), QStringLiteral("20260314.db")}));
}

void TestBookFiles::compactionFailureLeavesTheBook_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("raised"); // else CompactDatabase told the user itself
    QTest::newRow("the copy cannot be moved into place") << QStringLiteral("move") << true;
    QTest::newRow("another provider") << QStringLiteral("provider") << false;
    QTest::newRow("the book is not a database") << QStringLiteral("garbage") << false;
}

void TestBookFiles::compactionFailureLeavesTheBook()
{
    QFETCH(QString, fault);
    QFETCH(bool, raised);
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"), 500);
    const QString backups = dir + QStringLiteral("backup/");
    ScriptedPrompter prompter;
    auto dm = storeFor(book);
    // The guard clears the move hook when the test ends, even when a QFAIL returns early, so later
    // tests use the real move.
    auto restoreMove = qScopeGuard([] { BookFiles::setMoveIntoPlaceForTesting({}); });
    // Only the last step fails: the compacted copy cannot replace the book.
    if (fault == QLatin1String("move"))
        BookFiles::setMoveIntoPlaceForTesting([book](const QString &from, const QString &to) {
            return to != book && QFile::rename(from, to);
        });
    else if (fault == QLatin1String("provider"))
        dm->Connection->setConnectionString(QStringLiteral("Provider=Other;Data Source=") + book);
    else
        writeFile(book, "not a database at all, but it must stay exactly as it is");
    // Read after the fault is set up, so the garbage row compares against its own garbage text.
    const QByteArray before = readAll(book);

    if (raised) {
        try {
            BookFiles::compact(*dm, backups, kMorning);
            QFAIL("a failed move was not reported");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("оставлена без изменений")), qPrintable(e.message()));
        }
        QVERIFY(prompter.asked.isEmpty());
    } else {
        // In these rows compact returns an empty name and has told the user once through the
        // prompter, raising nothing.
        QCOMPARE(BookFiles::compact(*dm, backups, kMorning), QString());
        QCOMPARE(prompter.asked.size(), 1);
    }
    QCOMPARE(readAll(book), before);
    QCOMPARE(filesIn(dir), QStringList({QStringLiteral("book.db")}));
    // No kept copy remains after any failure; the folder may be absent, which also lists as empty.
    QVERIFY(filesIn(backups).isEmpty());
}

void TestBookFiles::clearRunsInOrderPastAFailingTable_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("chosen");
    // clearOrder() supplies both the tables chosen and the order they must be cleared in.
    QTest::newRow("every table, categories of expenses kept")
        << QStringLiteral("OUTCOMING_CATEGORIES") << BookFiles::clearOrder();
    QTest::newRow("every table, the first one kept") << QStringLiteral("INCOMINGS") << BookFiles::clearOrder();
    QTest::newRow("every table, the last one kept") << QStringLiteral("CURRENCIES") << BookFiles::clearOrder();
    QTest::newRow("chosen in another order")
        << QStringLiteral("ACCOUNTS")
        << QStringList({QStringLiteral("currencies"), QStringLiteral("ACCOUNTS"), QStringLiteral("INCOMINGS")});
    // An empty failing name adds no blocking trigger.
    QTest::newRow("nothing fails") << QString() << QStringList({QStringLiteral("INCOMINGS_REFERENCE")});
}

void TestBookFiles::clearRunsInOrderPastAFailingTable()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, chosen);
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    DbConnection c;
    c.setConnectionString(cs(book));
    c.open();
    // Every delete leaves a trace of its table, so the order shows.
    c.execute(QStringLiteral("CREATE TABLE cleared (seq INTEGER PRIMARY KEY, name TEXT)"));
    QMap<QString, int> before;
    for (const QString &table : BookFiles::clearOrder()) {
        before[table] = c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
        // A table that starts empty would show no change when cleared, so each must hold rows
        // first.
        QVERIFY2(before[table] > 0, qPrintable(table));
        // The trigger records each table once, on its first deleted row; seq then gives the order
        // in which the tables were cleared.
        c.execute(QStringLiteral("CREATE TRIGGER trace_%1 AFTER DELETE ON %1 BEGIN "
                                 "INSERT INTO cleared (name) SELECT '%1' WHERE NOT EXISTS "
                                 "(SELECT 1 FROM cleared WHERE name = '%1'); END")
                      .arg(table));
    }
    if (!failing.isEmpty())
        c.execute(QStringLiteral("CREATE TRIGGER keep_rows BEFORE DELETE ON %1 BEGIN "
                                 "SELECT RAISE(ABORT, 'строки защищены'); END")
                      .arg(failing));

    // clearTables returns one failure per table it could not clear and goes on to the rest.
    const QList<BookFiles::ClearFailure> failures = BookFiles::clearTables(c, chosen);

    if (failing.isEmpty()) {
        QVERIFY(failures.isEmpty());
    } else {
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0].table, failing);
        QVERIFY2(failures[0].reason.contains(QStringLiteral("строки защищены")), qPrintable(failures[0].reason));
    }
    QStringList expectedOrder;
    for (const QString &table : BookFiles::clearOrder()) {
        const bool wanted = chosen.contains(table, Qt::CaseInsensitive);
        const int now = c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
        // A chosen table that did not fail is empty; every other table keeps the count it had
        // before.
        QCOMPARE(now, wanted && table != failing ? 0 : before[table]);
        if (wanted && table != failing)
            expectedOrder << table;
    }
    QStringList order;
    QSqlQuery q = c.query(QStringLiteral("SELECT name FROM cleared ORDER BY seq"));
    while (q.next())
        order << q.value(0).toString();
    QCOMPARE(order, expectedOrder);
    // No transaction is left open, even after a failed table.
    QVERIFY(!c.inTransaction());
}

void TestBookFiles::clearRefusesOtherTables()
{
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    DbConnection c;
    c.setConnectionString(cs(book));
    c.open();
    // One name outside the allowed tables makes the whole call throw before anything is deleted,
    // so INCOMINGS keeps its 20 rows.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             BookFiles::clearTables(c, {QStringLiteral("INCOMINGS"), QStringLiteral("sqlite_master")}));
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS")).toInt(), 20);
}

void TestBookFiles::killedMidwayLeavesAWholeBook_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("delayMs");
    // Four delays times two operations give eight rows.
    for (const int delay : {25, 60, 150, 400}) {
        QTest::addRow("restore, killed after %d ms", delay) << QStringLiteral("restore") << delay;
        QTest::addRow("compaction, killed after %d ms", delay) << QStringLiteral("compaction") << delay;
    }
}

void TestBookFiles::killedMidwayLeavesAWholeBook()
{
    // The child repeats the operation until it is killed, so the kill lands
    // somewhere inside one; the book must then be the old one or the new one.
    QFETCH(QString, operation);
    QFETCH(int, delayMs);
    const QString dir = TestSupport::makeTempDir();
    // Distinct sizes tell the books apart: 4000 incomes for the book, 1000 and 2000 for the ones
    // restored over it.
    const QString book = makeBook(dir, QStringLiteral("book.db"), 4000);
    const QString first = makeBook(TestSupport::makeTempDir(), QStringLiteral("first.db"), 1000);
    const QString second = makeBook(TestSupport::makeTempDir(), QStringLiteral("second.db"), 2000);
    const QString backups = TestSupport::makeTempDir();

    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The loop restores second, then first, and so on, with the default time. A throw ends it,
        // and the child then leaves with code 3.
        try {
            ScriptedPrompter prompter;
            auto dm = storeFor(book);
            for (int i = 0;; ++i) {
                if (operation == QLatin1String("restore"))
                    BookFiles::restore(i % 2 ? first : second, book, backups);
                else
                    BookFiles::compact(*dm, backups);
            }
        } catch (...) {
        }
        std::_Exit(3);
    }
    // qWait keeps the event loop running while the child works, so the kill lands at one of
    // several points.
    QTest::qWait(delayMs);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // If the child left by itself, the run tells nothing about being killed midway.
    QVERIFY2(WIFSIGNALED(status), "the child stopped before it was killed");

    try {
        BookFiles::checkBook(book);
    } catch (const EDatabaseError &e) {
        QFAIL(qPrintable(QStringLiteral("the book left behind does not open: ") + e.message()));
    }
    const int records = count(book, QStringLiteral("INCOMINGS"));
    // 4000 means the old book or a compacted one; 1000 or 2000 means a whole restored book.
    QVERIFY2(records == 4000 || records == 1000 || records == 2000, qPrintable(QString::number(records)));
}

void TestBookFiles::accessOfTheBookIsKept_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("restore") << "restore";
    QTest::newRow("compaction") << "compact";
    QTest::newRow("backup") << "backup";
}

void TestBookFiles::accessOfTheBookIsKept()
{
    // A book in a folder a family's two accounts share is readable by the
    // group: after a restore or a compaction it must still be, and the copies
    // the program makes of it are as readable as the book.
    QFETCH(QString, operation);
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    const QString copy = dir + QStringLiteral("copy.db");
    BookFiles::backUp(book, copy);
    // Owner read and write, group read.
    const mode_t shared = 0640;
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), shared), 0);
    // When no other group is found, the chown is skipped and only the mode is tested against a
    // change.
    const gid_t group = anotherGroup();
    if (group != gid_t(-1))
        QCOMPARE(::chown(QFile::encodeName(book).constData(), uid_t(-1), group), 0);
    const Access before = accessOf(book);
    const QString backups = dir + QStringLiteral("backup/");

    QStringList copies; // files that copy the book: they get its access
    if (operation == QLatin1String("restore")) {
        // The restored copy had the usual mode of a new file.
        copies << BookFiles::restore(copy, book, backups, kMorning);
    } else if (operation == QLatin1String("compact")) {
        ScriptedPrompter prompter;
        auto dm = storeFor(book);
        copies << BookFiles::compact(*dm, backups, kMorning);
        QVERIFY(prompter.asked.isEmpty());
    } else {
        // The folder is made first, so backUp writes into an existing folder.
        const QString target = backups + QStringLiteral("bk-1.db");
        QDir().mkpath(backups);
        BookFiles::backUp(book, target);
        copies << target;
    }
    // Compared as octal text, so a failure shows, for example, 640 against 600.
    QCOMPARE(QString::number(accessOf(book).mode, 8), QString::number(before.mode, 8));
    QCOMPARE(accessOf(book).group, before.group);
    for (const QString &c : std::as_const(copies)) {
        QVERIFY(QFileInfo::exists(c));
        // Each copy gets the book's shared mode and group, whatever mode a new file would have
        // had.
        QCOMPARE(QString::number(accessOf(c).mode, 8), QString::number(shared, 8));
        QCOMPARE(accessOf(c).group, before.group);
    }
    QCOMPARE(integrity(book), QStringLiteral("ok"));
}

void TestBookFiles::strayFilesOfAStoppedCopyGo()
{
    // A copy killed during a backup, a restore or a compaction leaves its
    // temporary files, full-size copies of the book: the next start removes
    // the program's own, and nothing else.
    const QString dir = TestSupport::makeTempDir();
    const QString book = makeBook(dir, QStringLiteral("book.db"));
    const QString backups = dir + QStringLiteral("backup/");
    QDir().mkpath(backups);
    writeFile(backups + QStringLiteral("20260314.db"), "a kept copy");
    // Named as the program names them, by the same patterns.
    auto reserve = [](const QString &folder, const QString &pattern) {
        // The XXXXXX in the pattern is replaced by random characters; with auto-remove off, the
        // file outlives f.
        QTemporaryFile f(folder + pattern);
        f.setAutoRemove(false);
        if (!f.open())
            qFatal("cannot make %s", qPrintable(pattern));
        f.write("a copy of the book on its way");
        return f.fileName();
    };
    const QString compacted = reserve(dir, QStringLiteral(".ledgerly-compact-XXXXXX.tmp"));
    // An earlier version's compaction: its reserved name is still empty.
    const QString earlier = dir + QStringLiteral("DBq1W2e3.tmp");
    writeFile(earlier, QByteArray());
    const QString restoring = reserve(dir, QStringLiteral(".book.db.XXXXXX.tmp"));
    // The files removeStrayFiles must delete: reserved names and their .db, -journal and nested
    // .tmp companions, beside the book and in the backups folder.
    QStringList stray = {
        restoring,
        restoring + QStringLiteral("-journal"),
        earlier,
        earlier + QStringLiteral(".db"),
        earlier + QStringLiteral(".db-journal"),
        dir + QStringLiteral(".DBq1W2e3.tmp.db.Zz9Yy8.tmp"),
        compacted,
        compacted + QStringLiteral(".db"),
        compacted + QStringLiteral(".db-journal"),
        reserve(dir, QStringLiteral(".") + QFileInfo(compacted).fileName() + QStringLiteral(".db.XXXXXX.tmp")),
        reserve(backups, QStringLiteral(".bk-3.db.XXXXXX.tmp")),
        reserve(backups, QStringLiteral(".20260314.db.XXXXXX.tmp")),
        reserve(backups, QStringLiteral(".20260314-090507-before-restore.db.XXXXXX.tmp")),
    };
    // The companions that reserve did not make are written here with content.
    for (const QString &f :
         {compacted + QStringLiteral(".db"), compacted + QStringLiteral(".db-journal"),
          restoring + QStringLiteral("-journal"), earlier + QStringLiteral(".db"),
          earlier + QStringLiteral(".db-journal"), dir + QStringLiteral(".DBq1W2e3.tmp.db.Zz9Yy8.tmp")})
        writeFile(f, "engine data");
    // Not the program's, or not left by a stopped copy.
    const QStringList others = {
        dir + QStringLiteral("notes.tmp"),
        dir + QStringLiteral(".other.db.abc.tmp"),
        dir + QStringLiteral(".other.db.AbCd12.tmp"), // another book's, beside this one
        dir + QStringLiteral("DB1234567.tmp"),
        // The user's own files in the book's folder, named as an earlier
        // version named its temporary ones.
        dir + QStringLiteral("DBbackup.tmp"),
        dir + QStringLiteral("DBexport.tmp.db"),
        dir + QStringLiteral("DBnotes.tmp"),
        dir + QStringLiteral("DBnotes.tmp.db"),
        dir + QStringLiteral("book.db-journal"),
        backups + QStringLiteral("bk-3.db"),
        backups + QStringLiteral("plan.txt"),
    };
    for (const QString &f : others)
        writeFile(f, "keep me");
    // The run is taken to have started an hour ago, and every listed file is aged ten minutes
    // before that.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-3600);
    auto age = [](const QString &path, const QDateTime &at) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(at, QFileDevice::FileModificationTime));
    };
    for (const QString &f : stray + others)
        age(f, started.addSecs(-600));
    // Still written by a copy at work: changed after this one started.
    const QString atWork = reserve(backups, QStringLiteral(".bk-4.db.XXXXXX.tmp"));
    age(atWork, started.addSecs(60));

    // The paths removed are returned, and compared sorted because no order is promised.
    const QStringList removed = BookFiles::removeStrayFiles(book, backups, started);
    QStringList expected = stray;
    std::sort(expected.begin(), expected.end());
    QStringList got = removed;
    std::sort(got.begin(), got.end());
    QCOMPARE(got, expected);
    for (const QString &f : stray)
        QVERIFY2(!QFileInfo::exists(f), qPrintable(f));
    for (const QString &f : others + QStringList{atWork, book, backups + QStringLiteral("20260314.db")})
        QVERIFY2(QFileInfo::exists(f), qPrintable(f));
    // The book's own journal is the engine's to settle (this one is no journal).
    QVERIFY(QFile::remove(dir + QStringLiteral("book.db-journal")));
    QCOMPARE(integrity(book), QStringLiteral("ok"));

    // The book reached through a link: its own folder is swept.
    const QString elsewhere = TestSupport::makeTempDir();
    // The book is named through a link in another folder: the sweep must resolve it and clean the
    // book's real folder.
    QVERIFY(QFile::link(book, elsewhere + QStringLiteral("link.db")));
    const QString left = reserve(dir, QStringLiteral(".book.db.XXXXXX.tmp"));
    age(left, started.addSecs(-600));
    // An empty backups folder is passed, so only the fresh file beside the book is removed.
    QCOMPARE(BookFiles::removeStrayFiles(elsewhere + QStringLiteral("link.db"), QString(), started), QStringList{left});
}

QTEST_GUILESS_MAIN(TestBookFiles)
#include "tst_bookfiles.moc"
