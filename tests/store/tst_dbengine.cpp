// The engine layer and the statement-list runner: connection strings,
// statements, transactions, failures and the creation and upgrade lists.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/DbConnection.h"
#include "store/ScriptRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSqlRecord>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {
QString cs(const QString &file) { return TestSupport::connectionString(file); }

using TestSupport::writeFile;

using TestSupport::readAll;

// Overwrites one page of a database file with garbage: the file still opens,
// reading that table's rows finds it corrupt.
void damagePage(const QString &file, int page)
{
    // Page numbers start at 1 and page 1 begins at offset 0, so page N starts at pageSize × (N −
    // 1). Damaging page 1 therefore overwrites the 100-byte header itself, which is how the
    // "header" case is produced.
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const QByteArray header = f.read(100);
    // The SQLite header stores the page size big-endian at offsets 16–17, and the value 1 means
    // 65536. For example, bytes 0x10 0x00 give 4096.
    const int pageSize =
        (quint8(header[16]) << 8 | quint8(header[17])) == 1 ? 65536 : (quint8(header[16]) << 8 | quint8(header[17]));
    QVERIFY(f.seek(qint64(pageSize) * (page - 1)));
    f.write(QByteArray(pageSize, '\xA5'));
}

// Returns a table's column names in declared order, lowercased, so they can be compared with the
// lowercase lists in createSchema whatever case the creation statements used.
QStringList columnsOf(DbConnection &c, const QString &table)
{
    QStringList cols;
    QSqlQuery q = c.query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (q.next())
        cols << q.value(0).toString().toLower();
    return cols;
}
} // namespace

// A QtTest suite. Each foo_data slot fills rows and foo runs once per row with QFETCH.
// initTestCase runs once before every other slot.
class TestDbEngine : public QObject
{
    Q_OBJECT
private slots:
    // Runs before any test, so the Paths::sqlDir lookups in createSchema and upgrade resolve
    // against the source tree's resources.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }

    void readKey_data();
    void readKey();
    void statementsAndParameters();
    void nestedTransactions();
    void streamedRows();
    void titleCollation_data();
    void titleCollation();
    void openFailures_data();
    void openFailures();
    void lockedFile();
    void engineFailuresInRussian_data();
    void engineFailuresInRussian();
    void readOnlyConnectionRefusesWrites();
    void bookAtRestIsOneFile_data();
    void bookAtRestIsOneFile();
    void splitLines_data();
    void splitLines();
    void runner_data();
    void runner();
    void createSchema();
    void upgrade_data();
    void upgrade();
};

// The rows pin the parsing rules. Keys match case-insensitively. The value is everything after the
// first '='. The first occurrence of a key wins, and a missing key gives an empty string. Spaces
// are not trimmed, so " Data Source" does not match. A line break separates pairs just as ';'
// does.
void TestDbEngine::readKey_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("data source") << "Provider=SQLite;Data Source=/x/db.db;Persist Security Info=False"
                                 << "Data Source" << "/x/db.db";
    QTest::newRow("case-insensitive key") << "provider=SQLite;DATA SOURCE=a.db" << "Data Source" << "a.db";
    QTest::newRow("value keeps later =") << "Provider=SQLite;Data Source=a=b.db" << "Data Source" << "a=b.db";
    QTest::newRow("first match wins") << "Provider=A;Provider=B" << "Provider" << "A";
    QTest::newRow("missing") << "Provider=SQLite" << "Data Source" << "";
    QTest::newRow("no spaces trimmed") << "Provider=SQLite; Data Source=a.db" << "Data Source" << "";
    QTest::newRow("trailing ;") << "Provider=SQLite;Data Source=a.db;" << "Data Source" << "a.db";
    QTest::newRow("line breaks split too") << "Provider=SQLite\nData Source=b.db" << "Data Source" << "b.db";
}

void TestDbEngine::readKey()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(DbConnection::readKey(connectionString, key), value);
}

void TestDbEngine::statementsAndParameters()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("e.db");
    // The file is created before opening, because opening never creates a missing file
    // (openFailures checks this).
    DbConnection::createDatabaseFile(cs(file));
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    c.execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, v INTEGER)"));
    // A title that would break a spliced statement goes in untouched.
    const QString nasty = QStringLiteral("O'Brien\"; DROP TABLE T; --");
    // Positional '?' placeholders are bound in list order. The hostile title then round-trips
    // unchanged, which proves it was never spliced into the statement text.
    c.execute(QStringLiteral("INSERT INTO T (title, v) VALUES (?, ?)"), {nasty, 5});
    // Named placeholders take a QVariantMap keyed without the colon. The Cyrillic value checks
    // that text binding keeps non-Latin characters.
    c.execute(QStringLiteral("INSERT INTO T (title, v) VALUES (:t, :v)"), QVariantMap{{"t", "Б"}, {"v", 7}});
    QCOMPARE(c.scalar(QStringLiteral("SELECT title FROM T WHERE v = ?"), {5}).toString(), nasty);
    // The two rows carry v = 5 and v = 7, so the sum is 12.
    QCOMPARE(c.scalar(QStringLiteral("SELECT SUM(v) FROM T")).toLongLong(), 12LL);
    // SUM over no rows is Null.
    QVERIFY(c.scalar(QStringLiteral("SELECT SUM(v) FROM T WHERE v > 100")).isNull());
    QCOMPARE(c.tables(), QStringList{QStringLiteral("T")}); // sqlite_sequence is the engine's own
    // execute returns the number of affected rows. Both rows are updated here, so the result is 2.
    QCOMPARE(c.execute(QStringLiteral("UPDATE T SET v = v + 1")), 2);

    try {
        c.execute(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)"));
        QFAIL("a failing statement must raise");
    } catch (const EDatabaseError &e) {
        // The engine's own wording must reach the exception message, so the user can see which
        // table is meant.
        QVERIFY2(e.message().contains(QStringLiteral("no such table")), qPrintable(e.message()));
    }
    // Two statements in one call are refused with an exception rather than running only the first.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.execute(QStringLiteral("SELECT 1; SELECT 2")));
}

// forEachRow calls the header callback once with the column names and declared types, then calls
// the row callback once per row with a cursor valid only during that call.
void TestDbEngine::streamedRows()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("s.db");
    DbConnection::createDatabaseFile(cs(file));
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    c.execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, r REAL, t TEXT, b BLOB)"));
    // The three rows cover every storage class, plus NULL. The second row separates an empty
    // string from NULL in column t.
    c.execute(QStringLiteral("INSERT INTO T (r, t, b) VALUES (1.5, 'Ёж', x'00ff'), (NULL, '', NULL), (2, NULL, 'x')"));

    using Cursor = DbConnection::RowCursor;
    QStringList names;
    QList<int> types;
    QList<QList<Cursor::CellType>> cellTypes;
    QList<QVariantList> values;
    QList<QByteArray> texts;
    c.forEachRow(
        QStringLiteral("SELECT id, r, t, b, id * 2 AS twice FROM T WHERE id >= ? ORDER BY id"), {1},
        [&](const QStringList &n, const QList<int> &t) {
            names = n;
            types = t;
        },
        [&](const Cursor &row) {
            QList<Cursor::CellType> ct;
            QVariantList v;
            for (int i = 0; i < names.size(); ++i) {
                ct << row.type(i);
                v << row.value(i);
            }
            cellTypes << ct;
            values << v;
            // utf8 keeps empty text and NULL apart. The empty string gives a non-null empty array,
            // and NULL gives a null array.
            texts << row.utf8(2).toByteArray();
            // INTEGER PRIMARY KEY assigns ids 1, 2, 3 in insertion order, and ORDER BY id keeps
            // that order. So each row's id equals the count of rows collected so far.
            QCOMPARE(row.integer(0), qint64(values.size()));
        });
    QCOMPARE(names, (QStringList{"id", "r", "t", "b", "twice"}));
    // Declared types as fetchAll gives them; an expression has none yet.
    QCOMPARE(types, (QList<int>{QMetaType::LongLong, QMetaType::Double, QMetaType::QString, QMetaType::QByteArray,
                                QMetaType::UnknownType}));
    QCOMPARE(cellTypes.size(), 3);
    // Row 1 holds 1.5 as Real, 'Ёж' as Text, x'00ff' as Blob, and the computed id*2 = 2 as
    // Integer.
    QCOMPARE(cellTypes[0],
             (QList<Cursor::CellType>{Cursor::Integer, Cursor::Real, Cursor::Text, Cursor::Blob, Cursor::Integer}));
    QCOMPARE(cellTypes[1],
             (QList<Cursor::CellType>{Cursor::Integer, Cursor::Null, Cursor::Text, Cursor::Null, Cursor::Integer}));
    // REAL affinity makes the stored 2 a real.
    QCOMPARE(cellTypes[2],
             (QList<Cursor::CellType>{Cursor::Integer, Cursor::Real, Cursor::Null, Cursor::Text, Cursor::Integer}));
    // Row 3 stores 'x' in the BLOB-declared column. BLOB affinity leaves it as Text, while its
    // NULL t gives a null array.
    QCOMPARE(texts, (QList<QByteArray>{QStringLiteral("Ёж").toUtf8(), QByteArray(""), QByteArray()}));
    // Values are what fetchAll holds.
    const DbConnection::Rows all =
        c.fetchAll(QStringLiteral("SELECT id, r, t, b, id * 2 AS twice FROM T WHERE id >= ? ORDER BY id"), {1});
    QCOMPARE(int(all.rows.size()), 3);
    // Unlike the streamed header, fetchAll reports the expression column as LongLong.
    QCOMPARE(all.columnTypes.last(), int(QMetaType::LongLong));
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 5; ++i) {
            // Validity is compared on its own, so a NULL cell must be invalid in both results and
            // not merely compare equal.
            QCOMPARE(values[r][i].isValid(), all.rows[size_t(r)][i].isValid());
            QCOMPARE(values[r][i], all.rows[size_t(r)][i]);
        }

    // A failure inside the reader ends the statement: the table is free again.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             c.forEachRow(
                                 QStringLiteral("SELECT id FROM T"), {}, [](const QStringList &, const QList<int> &) {},
                                 [](const Cursor &) { throw EDatabaseError(QStringLiteral("stop")); }));
    // The DROP succeeds only if the aborted SELECT no longer holds the table.
    c.execute(QStringLiteral("DROP TABLE T"));
    QVERIFY(!c.tables().contains(QStringLiteral("T")));
    // Preparing a statement on a dropped table raises before any callback runs.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             c.forEachRow(
                                 QStringLiteral("SELECT * FROM T"), {}, [](const QStringList &, const QList<int> &) {},
                                 [](const Cursor &) {}));
}

void TestDbEngine::nestedTransactions()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("t.db");
    DbConnection::createDatabaseFile(cs(file));
    DbConnection c;
    c.setConnectionString(cs(file));
    c.open();
    c.execute(QStringLiteral("CREATE TABLE T (v INTEGER)"));
    {
        // The outer object opens the real transaction. Each DbTransaction nested inside it raises
        // transactionDepth by one.
        DbTransaction outer(c);
        c.execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        {
            DbTransaction inner(c); // a savepoint
            c.execute(QStringLiteral("INSERT INTO T VALUES (2)"));
            QCOMPARE(c.transactionDepth(), 2);
        } // rolled back: only the inner work is undone
        {
            // Committing the inner level keeps its row inside the outer transaction, so 3 survives
            // once outer.commit() runs.
            DbTransaction inner(c);
            c.execute(QStringLiteral("INSERT INTO T VALUES (3)"));
            inner.commit();
        }
        outer.commit();
    }
    QCOMPARE(c.transactionDepth(), 0);
    // Row 2 was undone with its inner level, while rows 1 and 3 were committed.
    QCOMPARE(c.scalar(QStringLiteral("SELECT group_concat(v) FROM T")).toString(), QStringLiteral("1,3"));
    {
        // Destroying an uncommitted top-level transaction rolls it back, so the count stays at 2.
        DbTransaction t(c);
        c.execute(QStringLiteral("INSERT INTO T VALUES (4)"));
    } // left without commit
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 2);

    // Committed work is in the file for any other connection.
    DbConnection other;
    // The second connection is separate, so it sees only what reached the file.
    other.setConnectionString(cs(file));
    other.open();
    QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 2);
    // The rollback journal: the file at rest holds every committed record.
    QCOMPARE(other.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
}

void TestDbEngine::titleCollation_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // Letters are compared ignoring case first. 'и' comes before 'т', so "авиа" sorts before
    // "Авто" despite the capital.
    QTest::newRow("case ignored first") << "авиа" << "Авто" << -1;
    QTest::newRow("capital after its letter") << "Бензин" << "яблоки" << -1;
    QTest::newRow("ё right after е") << "ель" << "ёж" << -1;
    QTest::newRow("ё before ж") << "Ёлка" << "жук" << -1;
    QTest::newRow("capital Ё") << "Ель" << "Ёж" << -1;
    QTest::newRow("digits before letters") << "10 рублей" << "авиа" << -1;
    QTest::newRow("digits before Latin") << "9" << "A" << -1;
    QTest::newRow("Latin before Cyrillic") << "Zeta" << "авиа" << -1;
    // When one title is a prefix of the other, the shorter title comes first.
    QTest::newRow("prefix first") << "Ёлк" << "ёлка" << -1;
    // Only when the letters are all equal does case decide, and then lower case comes first.
    QTest::newRow("then lower case first") << "ёлка" << "Ёлка" << -1;
    QTest::newRow("case at the first difference") << "аБ" << "Аб" << -1;
    // The letters differ at 'а' versus 'и', so that difference wins over the case difference in
    // the first letter.
    QTest::newRow("letters win over case") << "Ёлка" << "ёлки" << -1;
    QTest::newRow("same text") << "Ёлка" << "Ёлка" << 0;
    QTest::newRow("empty") << "" << "а" << -1;
}

void TestDbEngine::titleCollation()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // compareTitles may return any magnitude, so only its sign is compared.
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    QCOMPARE(sign(DbConnection::compareTitles(a, b)), order);
    // Swapping the arguments must flip the sign. This also checks that equal texts give 0 both
    // ways.
    QCOMPARE(sign(DbConnection::compareTitles(b, a)), -order);

    // Every connection knows the collation, the read-only one too.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("plain.db");
    DbConnection::createDatabaseFile(cs(file));
    // The collation must be registered on read-write and read-only connections alike, so the same
    // check runs on both.
    for (bool readOnly : {false, true}) {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.setReadOnly(readOnly);
        c.open();
        // The four '?' are bound as a, b, a, b in that order. The CASE turns the SQL comparison
        // into -1, 0 or 1, which must match compareTitles.
        const QString sql =
            QStringLiteral("SELECT CASE WHEN ? < ? COLLATE %1 THEN -1 WHEN ? = ? COLLATE %1 THEN 0 ELSE 1 END")
                .arg(DbConnection::titleCollation());
        QCOMPARE(c.scalar(sql, {a, b, a, b}).toInt(), order);
    }
}

void TestDbEngine::openFailures_data()
{
    // kind selects how openFailures prepares the file or connection string. expected is a
    // substring of the message, and errorKind is the EDatabaseError kind.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("errorKind");
    QTest::newRow("missing file") << "missing"
                                  << "не найдена" << int(EDatabaseError::Missing);
    QTest::newRow("text file") << "text"
                               << "не является книгой" << int(EDatabaseError::NotABook);
    QTest::newRow("folder") << "folder"
                            << "папкой" << int(EDatabaseError::NotABook);
    QTest::newRow("other provider") << "provider"
                                    << "Microsoft.Jet.OLEDB.4.0" << int(EDatabaseError::General);
    QTest::newRow("no data source") << "nosource"
                                    << "Data Source" << int(EDatabaseError::General);
}

void TestDbEngine::openFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(int, errorKind);
    const QString dir = TestSupport::makeTempDir();
    // By default the string points at a file that does not exist in a fresh directory, which is
    // the "missing" case.
    QString connectionString = cs(dir + QStringLiteral("x.db"));
    if (kind == QLatin1String("text"))
        writeFile(dir + QStringLiteral("x.db"), QByteArray("This is not a database at all, just some text.\n").repeated(50));
    else if (kind == QLatin1String("folder"))
        QDir().mkpath(dir + QStringLiteral("x.db"));
    else if (kind == QLatin1String("provider"))
        connectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir + QStringLiteral("x.db");
    else if (kind == QLatin1String("nosource"))
        connectionString = QStringLiteral("Provider=SQLite;");

    DbConnection c;
    c.setConnectionString(connectionString);
    try {
        c.open();
        QFAIL("opening must fail");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        // The kind separates a missing file, something that is not a book, and a general failure,
        // so callers can react without parsing text.
        QCOMPARE(int(e.kind()), errorKind);
        // A file that is no database is told in Russian, not in the engine's words.
        if (kind == QLatin1String("text")) {
            QVERIFY2(e.detail().startsWith(QStringLiteral("в начале файла нет заголовка базы данных SQLite")),
                     qPrintable(e.detail()));
            QVERIFY2(!e.message().contains(QStringLiteral("file is not a database")), qPrintable(e.message()));
        }
    }
    // A failed open leaves the connection closed.
    QVERIFY(!c.isOpen());
    // A missing file is never created by a failed opening.
    if (kind == QLatin1String("missing"))
        QVERIFY(!QFile::exists(dir + QStringLiteral("x.db")));
}

void TestDbEngine::lockedFile()
{
    // Another process holds an exclusive lock on the file: opening it fails
    // with the engine's message instead of hanging or crashing.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("l.db");
    {
        // A rollback-journal file, so the exclusive lock blocks readers too.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        // A separate named connection creates the file with the plain Qt SQLite driver. It is
        // closed inside the block so that removeDatabase runs after the handle is gone.
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (v INTEGER)")));
        q.finish();
        db.close();
    }
    // The helper connection is removed before the child process takes its lock, so only that
    // process holds the file.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    QProcess sqlite;
    // The script begins an exclusive transaction and writes a row, then prints "locked" and sleeps
    // while holding the lock. The file path is passed as sys.argv[1].
    sqlite.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sqlite3,sys,time\n"
                                                       "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                                       "c.execute('BEGIN EXCLUSIVE')\n"
                                                       "c.execute('INSERT INTO T VALUES (1)')\n"
                                                       "print('locked',flush=True)\n"
                                                       "time.sleep(30)\n"),
                  file});
    // Waiting for output means the lock is certainly held before the test opens the file. Without
    // python3 and its sqlite3 module the test is skipped rather than failed.
    if (!sqlite.waitForStarted(5000) || !sqlite.waitForReadyRead(10000))
        QSKIP("python3 with sqlite3 is needed to hold a lock from another process");
    DbConnection c;
    c.setConnectionString(cs(file));
    try {
        c.open();
        // The lock may surface at open or only at the first read; both calls are inside the try.
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM T"));
        QFAIL("a locked file must not open");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.kind(), EDatabaseError::Locked);
        QVERIFY2(e.message().startsWith(QStringLiteral("Книга «%1» занята другой программой").arg(file)),
                 qPrintable(e.message()));
        QVERIFY2(e.detail().contains(QStringLiteral("locked")), qPrintable(e.detail()));
    }
    // Killing the helper releases the lock without waiting out its sleep.
    sqlite.kill();
    sqlite.waitForFinished();
}

void TestDbEngine::engineFailuresInRussian_data()
{
    // damage is "page", "header" or "table". The last case leaves the file intact and queries a
    // table that does not exist.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("errorKind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    // A damaged file is told in Russian to the end; the engine's words go to the log.
    QTest::newRow("a table's page damaged") << "page" << int(EDatabaseError::Damaged) << "повреждён"
                                            << "нарушена внутренняя структура файла";
    QTest::newRow("the header overwritten") << "header" << int(EDatabaseError::NotABook) << "не является книгой"
                                            << "нет заголовка базы данных SQLite";
    QTest::newRow("no such table") << "table" << int(EDatabaseError::General) << "Ошибка в запросе"
                                   << "no such table";
}

void TestDbEngine::engineFailuresInRussian()
{
    QFETCH(QString, damage);
    QFETCH(int, errorKind);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    const QString file = TestSupport::makeTempDir() + QStringLiteral("d.db");
    // The table's root page is read back so the damage hits exactly the page that holds T's rows.
    int rootPage = 0;
    {
        DbConnection::createDatabaseFile(cs(file));
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE T (v INTEGER)"));
        c.execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        // sqlite_master records the root page number of each table, counting from 1 like
        // damagePage.
        rootPage = c.scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'T'")).toInt();
    }
    if (damage == QLatin1String("page"))
        damagePage(file, rootPage);
    else if (damage == QLatin1String("header"))
        damagePage(file, 1);
    // The first connection closed when its block ended, so the damaged file is opened afresh.
    DbConnection c;
    c.setConnectionString(cs(file));
    try {
        c.open();
        c.scalar(damage == QLatin1String("table") ? QStringLiteral("SELECT * FROM Missing")
                                                  : QStringLiteral("SELECT * FROM T"));
        QFAIL("reading must fail");
    } catch (const EDatabaseError &e) {
        QCOMPARE(int(e.kind()), errorKind);
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY2(e.detail().contains(detail), qPrintable(e.detail()));
        // What happened first, in Russian; the engine's words after it.
        QVERIFY2(e.message().indexOf(message) < e.message().indexOf(e.detail()), qPrintable(e.message()));
    }
}

void TestDbEngine::readOnlyConnectionRefusesWrites()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("ro.db");
    DbConnection::createDatabaseFile(cs(file));
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE T (v INTEGER)"));
    }
    // The file's bytes are captured so the end of the test can prove the read-only connection
    // wrote nothing.
    const QByteArray before = readAll(file);
    DbConnection c;
    c.setConnectionString(cs(file));
    c.setReadOnly(true);
    c.open();
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
    // A transaction is refused before it begins, in the user's words.
    try {
        // The DbTransaction constructor itself throws, so no transaction is ever begun.
        DbTransaction t(c);
        QFAIL("a read-only book must refuse a transaction");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.kind(), EDatabaseError::ReadOnly);
        QVERIFY2(e.message().contains(QStringLiteral("только для чтения")), qPrintable(e.message()));
    }
    // A refused transaction leaves the depth at 0.
    QCOMPARE(c.transactionDepth(), 0);
    // A statement outside a transaction fails with the same meaning.
    try {
        c.execute(QStringLiteral("INSERT INTO T VALUES (1)"));
        QFAIL("a read-only book must refuse a write");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.kind(), EDatabaseError::ReadOnly);
        // The engine's "readonly" wording is kept in detail while the kind carries the meaning.
        QVERIFY2(e.detail().contains(QStringLiteral("readonly")), qPrintable(e.detail()));
    }
    c.close();
    // Identical bytes after close show that opening, reading and the refused writes left the file
    // untouched.
    QCOMPARE(readAll(file), before);
}

void TestDbEngine::bookAtRestIsOneFile_data()
{
    QTest::addColumn<bool>("killed");        // SIGKILL, else std::_Exit as "Закрыть программу" does
    QTest::addColumn<bool>("wasWriteAhead"); // a book kept in write-ahead mode by an earlier version
    QTest::newRow("process ended at once") << false << false;
    QTest::newRow("process killed") << true << false;
    QTest::newRow("book switched from write-ahead mode") << false << true;
}

void TestDbEngine::bookAtRestIsOneFile()
{
    // Each row chooses how the child process ends and whether the book starts in write-ahead mode.
    QFETCH(bool, killed);
    QFETCH(bool, wasWriteAhead);
    const QString dir = TestSupport::makeTempDir();
    const QString file = dir + QStringLiteral("b.db");
    DbConnection::createDatabaseFile(cs(file));
    {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE T (v TEXT)"));
        // Setting journal_mode=WAL is persisted in the file, so the child later opens a book that
        // is already in write-ahead mode.
        if (wasWriteAhead)
            QCOMPARE(c.scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
    }
    // A child process writes one record and ends without any clean-up; no
    // connection to the file is open here meanwhile.
    const pid_t child = fork();
    // A negative result means fork failed. Zero is the child and any other value is the parent.
    QVERIFY(child >= 0);
    // The child leaves only through std::_Exit or SIGKILL, so no destructors, atexit handlers or
    // test framework code run there.
    if (child == 0) {
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Exit status 3 reports that the connection did not move the book to a rollback journal,
        // and the parent's exit-status check then fails.
        if (wasWriteAhead && !c.useRollbackJournal())
            std::_Exit(3);
        {
            DbTransaction t(c);
            c.execute(QStringLiteral("INSERT INTO T VALUES (?)"), {QStringLiteral("последняя запись")});
            t.commit();
        }
        // SIGKILL ends the child at once, with the commit as the last thing it did.
        if (killed)
            raise(SIGKILL);
        std::_Exit(0);
    }
    int status = 0;
    // The parent blocks until the child has ended, so the file is checked only after the child is
    // gone.
    QCOMPARE(waitpid(child, &status, 0), child);
    if (killed)
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    else
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The bare file, copied as a user copies a book, holds the record.
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
    // Only the main file is copied. A record left in a -wal file would be missing from the copy.
    const QString copy = TestSupport::makeTempDir() + QStringLiteral("copy.db");
    QVERIFY(QFile::copy(file, copy));
    DbConnection c;
    c.setConnectionString(cs(copy));
    c.open();
    QCOMPARE(c.scalar(QStringLiteral("SELECT v FROM T")).toString(), QStringLiteral("последняя запись"));
    // The copy reports delete mode, so even a book that started in WAL ends up with a rollback
    // journal.
    QCOMPARE(c.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
}

void TestDbEngine::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // Each of LF, CR LF and a lone CR ends a line.
    QTest::newRow("LF") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR alone") << "a\rb" << QStringList{"a", "b"};
    // A final line break ends the last line without adding an empty one.
    QTest::newRow("final break adds no line") << "a\n" << QStringList{"a"};
    QTest::newRow("empty middle line kept") << "a\n\nb" << QStringList{"a", "", "b"};
    // Two final breaks leave one empty line, since only the last break is dropped.
    QTest::newRow("two final breaks give an empty line") << "a\n\n" << QStringList{"a", ""};
    QTest::newRow("no trimming") << " a \n" << QStringList{" a "};
    // Empty text gives no lines at all.
    QTest::newRow("empty file") << "" << QStringList{};
}

void TestDbEngine::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(ScriptRunner::splitLines(text), lines);
}

void TestDbEngine::runner_data()
{
    // list holds the bytes of the list file. A null array means no list file is written.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("error"); // empty: the run succeeds
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("all lines, final line break") << QByteArray("a.sql\r\nb.sql\r\n") << "" << QStringList{"A", "B"};
    QTest::newRow("empty middle line stops") << QByteArray("a.sql\n\nb.sql\n") << "строка 2" << QStringList{};
    QTest::newRow("missing statement file") << QByteArray("a.sql\nnone.sql\nb.sql") << "none.sql" << QStringList{};
    QTest::newRow("failing statement") << QByteArray("a.sql\nbad.sql\nb.sql") << "строка 2" << QStringList{};
    QTest::newRow("trailing space is part of the name") << QByteArray("a.sql \n") << "строка 1" << QStringList{};
    QTest::newRow("missing list") << QByteArray() << "Не найден список" << QStringList{};
}

void TestDbEngine::runner()
{
    QFETCH(QByteArray, list);
    QFETCH(QString, error);
    QFETCH(QStringList, tables);
    const QString dir = TestSupport::makeTempDir();
    writeFile(dir + QStringLiteral("a.sql"), "CREATE TABLE A (id INTEGER)");
    writeFile(dir + QStringLiteral("b.sql"), "CREATE TABLE B (id INTEGER)");
    writeFile(dir + QStringLiteral("bad.sql"), "CREATE TABLEX C (id INTEGER)");
    // isNull, not isEmpty, decides, so only the "missing list" row leaves list.sqls absent.
    if (!list.isNull())
        writeFile(dir + QStringLiteral("list.sqls"), list);
    const QString db = dir + QStringLiteral("r.db");
    DbConnection::createDatabaseFile(cs(db));

    try {
        ScriptRunner::run(dir + QStringLiteral("list.sqls"), cs(db));
        // Reaching this line means the run succeeded, which is correct only when the row expects
        // no error.
        QVERIFY2(error.isEmpty(), "the run should have failed");
    } catch (const EScriptError &e) {
        // An unexpected failure shows its own message.
        QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    DbConnection c;
    c.setConnectionString(cs(db));
    c.open();
    // A list that stops part way leaves the file as it was.
    QCOMPARE(c.tables(), tables);
}

void TestDbEngine::createSchema()
{
    const QString db = TestSupport::makeTempDir() + QStringLiteral("new.db");
    DbConnection::createDatabaseFile(cs(db));
    ScriptRunner::run(Paths::sqlDir() + QStringLiteral("createDB.sqls"), cs(db));
    DbConnection c;
    c.setConnectionString(cs(db));
    c.open();

    // Each table maps to its expected column names in declared order, all lowercase as columnsOf
    // returns them.
    const QHash<QString, QStringList> expected = {
        {"CURRENCIES", {"id", "title", "scale", "code", "main", "shorttitle"}},
        {"ACCOUNTS", {"id", "title", "comments", "start_balance", "cur_balance", "currencyid"}},
        {"INCOMINGS", {"id", "cdate", "accountid", "cvalue", "categoryid", "subcategoryid", "comments"}},
        {"OUTCOMINGS", {"id", "cdate", "accountid", "cvalue", "categoryid", "subcategoryid", "comments"}},
        {"INCOMING_CATEGORIES", {"id", "title"}},
        {"OUTCOMING_CATEGORIES", {"id", "title"}},
        {"INCOMING_SUBCATEGORIES", {"id", "title", "parentid"}},
        {"OUTCOMING_SUBCATEGORIES", {"id", "title", "parentid"}},
        {"INCOMINGS_REFERENCE", {"id", "categoryid", "subcategoryid", "cvalue", "accountid"}},
        {"OUTCOMINGS_REFERENCE", {"id", "categoryid", "subcategoryid", "cvalue", "accountid"}},
    };
    QStringList tables = c.tables();
    // sqlite_sequence is removed before counting, so exactly the ten listed tables are expected.
    tables.removeAll(QStringLiteral("sqlite_sequence"));
    QCOMPARE(tables.size(), 10);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(columnsOf(c, it.key()), it.value());

    // The starting rows: one main currency, rubles at rate 1, and every
    // category with its "-" subcategory.
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM CURRENCIES WHERE main = 1")).toInt(), 1);
    // Scale comes out as "1.0", so the main currency's rate is stored as a real number.
    QCOMPARE(c.scalar(QStringLiteral("SELECT code || '|' || shorttitle || '|' || scale FROM CURRENCIES WHERE main = 1")).toString(),
             QStringLiteral("RUB|руб.|1.0"));
    QVERIFY(c.scalar(QStringLiteral("SELECT COUNT(*) FROM CURRENCIES WHERE code IN ('USD','EUR')")).toInt() == 2);
    // For both kinds, no category may lack a "-" subcategory, and there must be at least five
    // categories.
    for (const char *kind : {"INCOMING", "OUTCOMING"}) {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1_CATEGORIES c WHERE NOT EXISTS "
                                           "(SELECT 1 FROM %1_SUBCATEGORIES s WHERE s.parentid = c.id AND s.title = '-')")
                                .arg(QLatin1String(kind));
        QCOMPARE(c.scalar(sql).toInt(), 0);
        QVERIFY(c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1_CATEGORIES").arg(QLatin1String(kind))).toInt() >= 5);
    }

    // The grouped statistics read the covering index, never the table rows.
    for (const char *table : {"INCOMINGS", "OUTCOMINGS"}) {
        // In EXPLAIN QUERY PLAN output, column 3 is the plan's detail text; each step is collected
        // on its own line.
        QSqlQuery plan = c.query(QStringLiteral("EXPLAIN QUERY PLAN SELECT SUM(cvalue), accountid FROM %1 "
                                                "WHERE cdate >= '2006-01-01' AND cdate < '2006-02-01' GROUP BY accountid")
                                     .arg(QLatin1String(table)));
        QString text;
        while (plan.next())
            text += plan.value(3).toString() + QLatin1Char('\n');
        // "COVERING INDEX" in the plan shows the grouped sum is answered from an index alone.
        QVERIFY2(text.contains(QStringLiteral("COVERING INDEX")), qPrintable(text));
    }
}

void TestDbEngine::upgrade_data()
{
    // Each row names the reference tables dropped before the upgrade list runs.
    QTest::addColumn<QStringList>("dropped");
    QTest::newRow("both reference tables missing") << QStringList{"INCOMINGS_REFERENCE", "OUTCOMINGS_REFERENCE"};
    QTest::newRow("only the expense one missing") << QStringList{"OUTCOMINGS_REFERENCE"};
    QTest::newRow("only the income one missing") << QStringList{"INCOMINGS_REFERENCE"};
}

void TestDbEngine::upgrade()
{
    QFETCH(QStringList, dropped);
    const QString db = TestSupport::makeTempDir() + QStringLiteral("old.db");
    DbConnection::createDatabaseFile(cs(db));
    ScriptRunner::run(Paths::sqlDir() + QStringLiteral("createDB.sqls"), cs(db));
    {
        DbConnection c;
        c.setConnectionString(cs(db));
        c.open();
        // A row goes into the income reference table before any drop, so a surviving table can be
        // checked for it afterwards.
        c.execute(QStringLiteral("INSERT INTO INCOMINGS_REFERENCE (cvalue) VALUES (5)"));
        for (const QString &t : dropped)
            c.execute(QStringLiteral("DROP TABLE ") + t);
    }
    // The upgrade list must recreate whichever reference tables are missing and leave the existing
    // ones alone.
    ScriptRunner::run(Paths::sqlDir() + QStringLiteral("updateDB-1.0.3.sqls"), cs(db));
    DbConnection c;
    c.setConnectionString(cs(db));
    c.open();
    QVERIFY(c.tables().contains(QStringLiteral("INCOMINGS_REFERENCE")));
    QVERIFY(c.tables().contains(QStringLiteral("OUTCOMINGS_REFERENCE")));
    // A table that was there keeps its rows.
    if (!dropped.contains(QStringLiteral("INCOMINGS_REFERENCE")))
        QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS_REFERENCE")).toInt(), 1);
}

// Builds a main that creates a QCoreApplication, without a GUI, and runs every private slot of
// TestDbEngine.
QTEST_GUILESS_MAIN(TestDbEngine)
#include "tst_dbengine.moc"
