/*
 * Wraps one named Qt SQLite connection to a book file. The connection string is parsed by readKey
 * and checked by checkProvider and requireFile. open then connects, registers the title collation
 * on the raw sqlite3 handle and proves the file is a database. Statements go through prepared, and
 * every engine failure goes through fail and engineError into an EDatabaseError. FDepth tracks
 * nesting: a real transaction at depth 0 and numbered savepoints inside it; close rolls back
 * whatever is still open. forEachRow reads rows straight from the sqlite3 statement when the
 * driver exposes its handle, and fetchAll is built on it.
 */
#include "store/DbConnection.h"

#include "core/AppErrors.h"
#include "store/EngineLog.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>

#include <cstring>
#include <sqlite3.h>

namespace {
// Process-wide counter for generated connection names, shared by unnamed DbConnections and the
// temporary connections of createDatabaseFile; adding 1 to the fetched value makes the first name
// end in 1.
QAtomicInt g_connectionCounter;

// Prefers the driver's own message; the generic Qt text is used only when the driver gave none.
QString engineText(const QSqlError &e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    return t.trimmed();
}

// One character of UTF-8 text; a malformed byte stands for itself.
char32_t nextCodePoint(const unsigned char *&p, const unsigned char *end)
{
    // Bytes below 0xC0 (ASCII and stray continuation bytes) come back as their own value.
    const unsigned char c = *p++;
    if (c < 0xc0)
        return c;
    // The lead byte gives the count of continuation bytes: 0xF0 and up three, 0xE0 and up two,
    // otherwise one.
    int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte. Example: "е" is D0 B5, so extra=1, the
    // mask is 0x1F and cp=0x10; the loop then makes (0x10<<6)|0x35 = 0x435.
    char32_t cp = c & (0x3f >> extra);
    // Stops at the end or at a byte that is not a continuation, leaving that byte for the next
    // call; a cut-off sequence yields the bits read so far.
    while (extra-- > 0 && p < end && (*p & 0xc0) == 0x80)
        cp = (cp << 6) | (*p++ & 0x3f);
    return cp;
}

// Letters compare without case; "ё" gets a place of its own right after "е"
// (in code point order it comes after "я"). Digits and Latin letters come
// before Cyrillic ones by their code points.
quint64 letterWeight(char32_t cp)
{
    // Weights are twice the lower-case code point, which leaves an odd slot free after each
    // letter.
    const char32_t lower = QChar::toLower(cp);
    // 2*U+0435+1 sits between "е" (2*U+0435) and "ж" (2*U+0436).
    if (lower == U'ё')
        return quint64(U'е') * 2 + 1;
    return quint64(lower) * 2;
}

// Letters first, then case (lower case first), then the bytes: a total order,
// so equal titles are only the same text.
int compareUtf8Titles(const unsigned char *a, int lenA, const unsigned char *b, int lenB)
{
    const unsigned char *endA = a + lenA;
    const unsigned char *endB = b + lenB;
    int caseOrder = 0;
    // Walks both strings one code point at a time; the first letter difference decides the result.
    for (const unsigned char *p = a, *q = b;;) {
        // When one side runs out first, the longer text sorts after; when both run out, the
        // tie-breaks below decide.
        if (p == endA || q == endB) {
            if (p != endA)
                return 1;
            if (q != endB)
                return -1;
            break;
        }
        const char32_t x = nextCodePoint(p, endA);
        const char32_t y = nextCodePoint(q, endB);
        if (x == y)
            continue;
        const quint64 wx = letterWeight(x);
        const quint64 wy = letterWeight(y);
        if (wx != wy)
            return wx < wy ? -1 : 1;
        // Only the first case difference is kept. Upper minus upper puts lower case first: "ель"
        // against "Ель" gives 0-1 = -1, but only when no later letter differs.
        if (caseOrder == 0)
            caseOrder = int(QChar::isUpper(x)) - int(QChar::isUpper(y));
    }
    if (caseOrder != 0)
        return caseOrder;
    const int common = qMin(lenA, lenB);
    // Texts equal in letters and case still differ here by raw bytes, so zero means identical
    // bytes.
    const int bytes = common > 0 ? memcmp(a, b, size_t(common)) : 0;
    if (bytes != 0)
        return bytes;
    // A common prefix that is equal puts the shorter text first.
    return lenA == lenB ? 0 : lenA < lenB ? -1 : 1;
}

// The SQLite collation callback; its user-data pointer is unused, because nullptr is registered
// with it.
int collateTitles(void *, int lenA, const void *a, int lenB, const void *b)
{
    return compareUtf8Titles(static_cast<const unsigned char *>(a), lenA, static_cast<const unsigned char *>(b), lenB);
}
} // namespace

// Compares in UTF-8 so the result matches what the engine's collation gives inside queries.
int DbConnection::compareTitles(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return compareUtf8Titles(reinterpret_cast<const unsigned char *>(x.constData()), int(x.size()),
                             reinterpret_cast<const unsigned char *>(y.constData()), int(y.size()));
}

// An empty name gets a generated unique one; a given name is used as it stands.
DbConnection::DbConnection(const QString &connectionName)
    : FName(connectionName.isEmpty()
                ? QStringLiteral("ledgerly-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1)
                : connectionName)
{
}

DbConnection::~DbConnection()
{
    // Closing first rolls back any open transaction before the name is removed from Qt's registry.
    close();
    if (QSqlDatabase::contains(FName))
        QSqlDatabase::removeDatabase(FName);
}

QString DbConnection::readKey(const QString &connectionString, const QString &key)
{
    QString text = connectionString;
    // Turns ";" into a newline so both characters separate pairs. Example: "Provider=SQLite;Data
    // Source=a.db" with key "data source" yields "a.db". Names and values are not trimmed, so "
    // Data Source" with a leading space does not match.
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? line : line.left(eq);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return QString();
}

void DbConnection::setConnectionString(const QString &connectionString)
{
    // Closing rolls back any open transaction, so changing the string mid-transaction discards it.
    if (isOpen())
        close();
    FConnectionString = connectionString;
}

void DbConnection::checkProvider(const QString &connectionString)
{
    const QString provider = readKey(connectionString, QStringLiteral("Provider"));
    // An empty or different provider fails; the message depends on whether one was given at all.
    if (provider.compare(providerName(), Qt::CaseInsensitive) != 0)
        throw EDatabaseError(provider.isEmpty()
                                 ? QStringLiteral("В строке подключения не указан провайдер (Provider=%1).").arg(providerName())
                                 : QStringLiteral("Провайдер «%1» не поддерживается; используйте Provider=%2.")
                                       .arg(provider, providerName()));
    if (readKey(connectionString, QStringLiteral("Data Source")).isEmpty())
        throw EDatabaseError(QStringLiteral("В строке подключения не указан файл базы данных (Data Source)."));
}

// A damaged or foreign file gets a Russian detail; the engine's text then
// goes to the log.
EDatabaseError engineError(const QString &file, const QString &what, const QString &engineMessage, int engineCode)
{
    // Shown paths use native separators; the raw path goes to the log.
    const QString shown = QDir::toNativeSeparators(file);
    // Extended result codes carry the primary code in their low byte.
    switch (engineCode & 0xff) {
    // For a damaged file or a non-database, the detail is a fixed Russian text, so the engine's
    // message is kept in the log instead. The other cases pass the engine's message on as the
    // detail.
    case SQLITE_CORRUPT:
        EngineLog::write(file, engineMessage);
        return EDatabaseError(
            QStringLiteral("Файл книги «%1» повреждён: прочитать из него данные не удалось.").arg(shown),
            EDatabaseError::Damaged,
            QStringLiteral("нарушена внутренняя структура файла базы данных (часть его страниц испорчена)."));
    case SQLITE_NOTADB:
        EngineLog::write(file, engineMessage);
        return EDatabaseError(QStringLiteral("Файл «%1» не является книгой программы: это не база данных.").arg(shown),
                              EDatabaseError::NotABook,
                              QStringLiteral("в начале файла нет заголовка базы данных SQLite: файл другого "
                                             "формата или его начало испорчено."));
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return EDatabaseError(
            QStringLiteral("Книга «%1» доступна только для чтения: изменения сохранить нельзя.").arg(shown),
            EDatabaseError::ReadOnly, engineMessage);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return EDatabaseError(
            QStringLiteral("Книга «%1» занята другой программой. Закройте ту программу и повторите действие.")
                .arg(shown),
            EDatabaseError::Locked, engineMessage);
    case SQLITE_FULL:
        return EDatabaseError(
            QStringLiteral("На диске не хватает места для книги «%1»: изменения не сохранены.").arg(shown),
            EDatabaseError::NoSpace, engineMessage);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return EDatabaseError(QStringLiteral("Не удалось прочитать или записать файл книги «%1».").arg(shown),
                              EDatabaseError::IoError, engineMessage);
    // Any other code keeps the caller's "what" as the message, closed with a period.
    default:
        return EDatabaseError(what + QLatin1Char('.'), EDatabaseError::General, engineMessage);
    }
}

void DbConnection::fail(const QString &what, const QString &engineMessage, int engineCode) const
{
    // The error always names the file from the current connection string.
    throw engineError(databaseFile(), what, engineMessage, engineCode);
}

void DbConnection::fail(const QString &what, const QSqlError &error) const
{
    bool ok = false;
    // The native code arrives as text; when it is not a number, SQLITE_ERROR is used, which falls
    // to the General case.
    const int code = error.nativeErrorCode().toInt(&ok);
    fail(what, engineText(error), ok ? code : SQLITE_ERROR);
}

void DbConnection::requireFile(const QString &connectionString)
{
    checkProvider(connectionString);
    // Checking the provider first also guarantees the file name is not empty.
    const QString file = readKey(connectionString, QStringLiteral("Data Source"));
    const QFileInfo info(file);
    // SQLite would silently create a missing file; a missing book is an error here.
    if (!info.exists())
        throw EDatabaseError(QStringLiteral("Книга «%1» не найдена: такого файла нет. Возможно, файл перемещён или "
                                            "переименован, или диск с ним не подключён.")
                                 .arg(QDir::toNativeSeparators(file)),
                             EDatabaseError::Missing);
    if (info.isDir())
        throw EDatabaseError(
            QStringLiteral("«%1» является папкой, а не файлом книги.").arg(QDir::toNativeSeparators(file)),
            EDatabaseError::NotABook);
}

void DbConnection::open()
{
    // A second open is a no-op; a new connection string reaches the engine only through
    // setConnectionString, which closes first.
    if (isOpen())
        return;
    requireFile(FConnectionString);
    // A relative Data Source resolves against the current directory through absoluteFilePath.
    const QFileInfo info(databaseFile());

    // Reuses this name's registered Qt connection after a close; otherwise registers a new QSQLITE
    // one.
    QSqlDatabase db = QSqlDatabase::contains(FName) ? QSqlDatabase::database(FName, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
    db.setDatabaseName(info.absoluteFilePath());
    // Waits up to 3000 ms on a locked file before the engine reports busy; the read-only flag is
    // applied here, which is why setReadOnly waits for the next open.
    db.setConnectOptions(FReadOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000;QSQLITE_OPEN_READONLY")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    const QString failText =
        QStringLiteral("Не удалось открыть книгу «%1»").arg(QDir::toNativeSeparators(databaseFile()));
    if (!db.open())
        fail(failText, db.lastError());
    const QVariant handle = db.driver()->handle();
    // The driver hands out its sqlite3* inside a QVariant; the type name is checked before the
    // pointer is read.
    sqlite3 *engine = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3 *const *>(handle.constData())
                          : nullptr;
    // The collation must be registered on each connection, since it lives in no schema.
    // SQLITE_UTF8 makes the engine pass UTF-8 bytes to collateTitles. Without a handle,
    // SQLITE_MISUSE stands in as the code, and it maps to the General case.
    const int registered = engine ? sqlite3_create_collation_v2(engine, titleCollation().toLatin1().constData(),
                                                                SQLITE_UTF8, nullptr, &collateTitles, nullptr)
                                  : SQLITE_MISUSE;
    if (registered != SQLITE_OK) {
        // Closing before the throw leaves isOpen false after a failed open.
        db.close();
        fail(failText, QStringLiteral("cannot register collation %1").arg(titleCollation()), registered);
    }

    // Full synchronous commits: a committed record survives a crash or a power
    // cut. Reading the catalogue proves the file is a database; neither
    // statement writes to the file.
    QSqlQuery q(db);
    for (const char *statement : {"PRAGMA synchronous=FULL", "SELECT count(*) FROM sqlite_master"}) {
        if (!q.exec(QString::fromLatin1(statement))) {
            const QSqlError error = q.lastError();
            // The query is released before the close so no statement is still live on the
            // connection.
            q = QSqlQuery();
            db.close();
            fail(failText, error);
        }
    }
    q.finish();
    // A fresh connection starts outside any transaction.
    FDepth = 0;
}

bool DbConnection::useRollbackJournal()
{
    requireOpen();
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")) || !q.next())
        fail(QStringLiteral("Не удалось прочитать режим журнала"), q.lastError());
    // Any mode other than wal counts as already using a rollback journal.
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return true;
    q.finish();
    // Leaving write-ahead mode needs the file to itself; when another
    // connection holds it the book stays as it is and is switched next time.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) || !q.next())
        return false;
    // True only when the engine reports that it is now in delete mode.
    return q.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0;
}

void DbConnection::close()
{
    // A connection that was never opened has no registry entry and nothing to close.
    if (!QSqlDatabase::contains(FName))
        return;
    QSqlDatabase db = QSqlDatabase::database(FName, false);
    if (db.isOpen()) {
        // An unfinished transaction is rolled back explicitly; the result is ignored because the
        // connection closes anyway.
        if (FDepth > 0) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    FDepth = 0;
}

bool DbConnection::isOpen() const
{
    // Looks the connection up without opening it.
    return QSqlDatabase::contains(FName) && QSqlDatabase::database(FName, false).isOpen();
}

QSqlDatabase DbConnection::database() const { return QSqlDatabase::database(FName, false); }

void DbConnection::requireOpen() const
{
    if (!isOpen())
        throw EDatabaseError(QStringLiteral("Нет подключения к базе данных."));
}

QStringList DbConnection::tables() const
{
    requireOpen();
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name")))
        fail(QStringLiteral("Не удалось получить список таблиц"), q.lastError());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QSqlQuery DbConnection::prepared(const QString &sql)
{
    requireOpen();
    QSqlQuery q(database());
    // Forward-only, because the results are only read front to back.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        const QSqlError error = q.lastError();
        bool ok = false;
        const int code = error.nativeErrorCode().toInt(&ok);
        // The SQL text is appended to the engine message so the detail shows the statement that
        // failed.
        fail(QStringLiteral("Ошибка в запросе"), engineText(error) + QStringLiteral("\n") + sql,
             ok ? code : SQLITE_ERROR);
    }
    return q;
}

namespace {
void bindAll(QSqlQuery &q, const QVariantList &params)
{
    // Binds by position, starting at 0 in Qt's numbering.
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
}
void bindAll(QSqlQuery &q, const QVariantMap &named)
{
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        q.bindValue(it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key(), it.value());
}
} // namespace

int DbConnection::execute(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = prepared(sql);
    bindAll(q, params);
    if (!q.exec())
        fail(QStringLiteral("Ошибка выполнения запроса"), q.lastError());
    const int n = q.numRowsAffected();
    // finish releases the statement at once instead of when q is destroyed.
    q.finish();
    return n;
}

int DbConnection::execute(const QString &sql, const QVariantMap &named)
{
    QSqlQuery q = prepared(sql);
    bindAll(q, named);
    if (!q.exec())
        fail(QStringLiteral("Ошибка выполнения запроса"), q.lastError());
    const int n = q.numRowsAffected();
    q.finish();
    return n;
}

QSqlQuery DbConnection::query(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = prepared(sql);
    bindAll(q, params);
    if (!q.exec())
        fail(QStringLiteral("Ошибка выполнения запроса"), q.lastError());
    // The query is returned still active and positioned before its first row, for the caller to
    // step.
    return q;
}

QSqlQuery DbConnection::query(const QString &sql, const QVariantMap &named)
{
    QSqlQuery q = prepared(sql);
    bindAll(q, named);
    if (!q.exec())
        fail(QStringLiteral("Ошибка выполнения запроса"), q.lastError());
    return q;
}

QVariant DbConnection::scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = query(sql, params);
    QVariant v;
    // No row leaves v invalid; a NULL in the first row comes back as a null value.
    if (q.next())
        v = q.value(0);
    q.finish();
    return v;
}

qint64 DbConnection::lastInsertId(QSqlQuery &q) const { return q.lastInsertId().toLongLong(); }

void DbConnection::beginTransaction()
{
    requireOpen();
    // Refused before anything is written, not at the first failing statement.
    if (FReadOnly)
        throw EDatabaseError(QStringLiteral("Книга «%1» открыта только для чтения: изменения сохранить нельзя.")
                                 .arg(QDir::toNativeSeparators(databaseFile())),
                             EDatabaseError::ReadOnly);
    QSqlQuery q(database());
    // Depth 0 takes the write lock at once with BEGIN IMMEDIATE, so a busy file fails here. Deeper
    // levels name their savepoint after the depth before the increment: begin three times gives
    // BEGIN IMMEDIATE, SAVEPOINT sp1, SAVEPOINT sp2, and depth 3.
    const QString sql = FDepth == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT sp%1").arg(FDepth);
    if (!q.exec(sql))
        fail(QStringLiteral("Не удалось начать транзакцию"), q.lastError());
    // Depth rises only after the statement succeeded.
    ++FDepth;
}

void DbConnection::commit()
{
    requireOpen();
    if (FDepth == 0)
        throw EDatabaseError(QStringLiteral("Нет активной транзакции."));
    QSqlQuery q(database());
    // Releases the innermost savepoint, named one below the depth: at depth 3 this is RELEASE sp2.
    const QString sql = FDepth == 1 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE sp%1").arg(FDepth - 1);
    if (!q.exec(sql))
        fail(QStringLiteral("Не удалось завершить транзакцию"), q.lastError());
    --FDepth;
}

void DbConnection::rollback()
{
    requireOpen();
    if (FDepth == 0)
        throw EDatabaseError(QStringLiteral("Нет активной транзакции."));
    QSqlQuery q(database());
    bool ok;
    if (FDepth == 1) {
        ok = q.exec(QStringLiteral("ROLLBACK"));
    } else {
        const QString sp = QStringLiteral("sp%1").arg(FDepth - 1);
        // ROLLBACK TO undoes the savepoint's work but keeps the savepoint, so RELEASE is needed to
        // drop it.
        ok = q.exec(QStringLiteral("ROLLBACK TO ") + sp) && q.exec(QStringLiteral("RELEASE ") + sp);
    }
    // The depth drops before any failure is raised, whether or not the statements succeeded.
    --FDepth;
    if (!ok)
        fail(QStringLiteral("Не удалось откатить транзакцию"), q.lastError());
}

void DbConnection::createDatabaseFile(const QString &connectionString)
{
    checkProvider(connectionString);
    const QString file = readKey(connectionString, QStringLiteral("Data Source"));
    const QFileInfo info(file);
    if (info.exists())
        throw EDatabaseError(QStringLiteral("Файл «%1» уже существует.").arg(QDir::toNativeSeparators(file)));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(info.absolutePath()))
        throw EDatabaseError(QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(info.absolutePath())));
    // Uses a temporary connection of its own, under a separate name, so no DbConnection is
    // affected.
    const QString name = QStringLiteral("ledgerly-create-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(info.absoluteFilePath());
        // Opening makes the file; the rollback journal, the engine's default,
        // keeps the book one self-contained file at rest.
        if (!db.open())
            error = engineText(db.lastError());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw EDatabaseError(QStringLiteral("Не удалось создать базу данных «%1»: %2").arg(QDir::toNativeSeparators(file), error));
}

namespace {
int typeFromDeclaration(const char *decl)
{
    // A null declaration (an expression column) gives UnknownType, which fetchAll resolves later.
    if (!decl)
        return QMetaType::UnknownType;
    const QByteArray d = QByteArray(decl).toUpper();
    // Matches declared types by substring, tested in this order; a declaration matching none of
    // them maps to text.
    if (d.contains("INT"))
        return QMetaType::LongLong;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return QMetaType::Double;
    if (d.contains("BLOB"))
        return QMetaType::QByteArray;
    return QMetaType::QString;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    // Same handle extraction as in open; nullptr means the driver is not SQLite, or that no driver
    // is present.
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}
} // namespace

DbConnection::RowCursor::CellType DbConnection::RowCursor::type(int column) const
{
    if (FStatement) {
        // On the direct path the answer is the engine's storage class of this row's value, not the
        // declared type.
        switch (sqlite3_column_type(static_cast<sqlite3_stmt *>(FStatement), column)) {
        case SQLITE_INTEGER:
            return Integer;
        case SQLITE_FLOAT:
            return Real;
        case SQLITE_TEXT:
            return Text;
        case SQLITE_BLOB:
            return Blob;
        default:
            return Null;
        }
    }
    // On the fallback path the type is inferred from the Qt value, with Bool counted as an
    // integer.
    const QVariant v = FQuery->value(column);
    if (!v.isValid() || v.isNull())
        return Null;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return Integer;
    case QMetaType::Double:
        return Real;
    case QMetaType::QByteArray:
        return Blob;
    default:
        return Text;
    }
}

qint64 DbConnection::RowCursor::integer(int column) const
{
    // The engine converts a value of another storage class to a number by its own rules.
    return FStatement ? sqlite3_column_int64(static_cast<sqlite3_stmt *>(FStatement), column)
                      : FQuery->value(column).toLongLong();
}

double DbConnection::RowCursor::real(int column) const
{
    return FStatement ? sqlite3_column_double(static_cast<sqlite3_stmt *>(FStatement), column)
                      : FQuery->value(column).toDouble();
}

QByteArrayView DbConnection::RowCursor::utf8(int column) const
{
    if (FStatement) {
        auto *stmt = static_cast<sqlite3_stmt *>(FStatement);
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        // The view points into the engine's row buffer; a NULL cell gives a null pointer, and so
        // an empty view.
        return QByteArrayView(text, text ? sqlite3_column_bytes(stmt, column) : 0);
    }
    // The fallback converts into FScratch, so the view stays valid only until the next utf8 call
    // on this cursor.
    FScratch = FQuery->value(column).toString().toUtf8();
    return FScratch;
}

QVariant DbConnection::RowCursor::value(int column) const
{
    if (!FStatement)
        return FQuery->value(column);
    auto *stmt = static_cast<sqlite3_stmt *>(FStatement);
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, column)),
                          sqlite3_column_bytes(stmt, column));
    default:
        return QVariant();
    }
}

void DbConnection::forEachRow(const QString &sql, const QVariantList &params,
                              const std::function<void(const QStringList &, const QList<int> &)> &columns,
                              const std::function<void(const RowCursor &)> &row)
{
    requireOpen();
    QStringList names;
    QList<int> types;
    RowCursor cursor;
    sqlite3 *handle = sqliteHandle(database());
    if (!handle) {
        // Another driver: the portable way.
        QSqlQuery q = query(sql, params);
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            names << rec.fieldName(i);
            types << rec.field(i).metaType().id();
        }
        columns(names, types);
        // The cursor points at a local query and is valid only inside the row callback.
        cursor.FQuery = &q;
        while (q.next())
            row(cursor);
        return;
    }

    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        fail(QStringLiteral("Ошибка в запросе"), QString::fromUtf8(sqlite3_errmsg(handle)) + QStringLiteral("\n") + sql,
             sqlite3_errcode(handle));
    // Finalizes the statement on every exit, including a throw from fail or from either callback.
    struct Finalizer {
        sqlite3_stmt *s;
        ~Finalizer() { sqlite3_finalize(s); }
    } finalizer{stmt};
    // Non-blank text after the first statement is rejected, so "SELECT 1; SELECT 2" fails instead
    // of silently running only the first.
    if (tail && QByteArray(tail).trimmed().size() > 0)
        fail(QStringLiteral("Ошибка в запросе"), QStringLiteral("Unable to execute multiple statements at a time"),
             SQLITE_ERROR);

    // Engine parameters are numbered from 1.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &p = params.at(i);
        int rc;
        if (p.isNull() || !p.isValid()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else {
            // The integer types, Bool included, bind as int64 (true as 1), and Double binds as a
            // double. Every other type, ULongLong and QByteArray included, goes in as its UTF-8
            // string form.
            switch (p.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, i + 1, p.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, i + 1, p.toDouble());
                break;
            default: {
                const QByteArray text = p.toString().toUtf8();
                // SQLITE_TRANSIENT makes the engine copy the text, because the local array dies at
                // the end of this block.
                rc = sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(QStringLiteral("Ошибка выполнения запроса"), QString::fromUtf8(sqlite3_errmsg(handle)),
                 sqlite3_errcode(handle));
    }

    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        names << QString::fromUtf8(sqlite3_column_name(stmt, i));
        // Expressions have no declared type, so they report UnknownType here.
        types << typeFromDeclaration(sqlite3_column_decltype(stmt, i));
    }
    columns(names, types);
    cursor.FStatement = stmt;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        // Any result other than a row or done is raised with the engine's code, so a busy file
        // maps to Locked.
        if (rc != SQLITE_ROW)
            fail(QStringLiteral("Ошибка выполнения запроса"), QString::fromUtf8(sqlite3_errmsg(handle)),
                 sqlite3_errcode(handle));
        row(cursor);
    }
}

DbConnection::Rows DbConnection::fetchAll(const QString &sql, const QVariantList &params)
{
    Rows result;
    int n = 0;
    forEachRow(
        sql, params,
        [&](const QStringList &names, const QList<int> &types) {
            result.columnNames = names;
            result.columnTypes = types;
            // The column count is captured here for the row lambda, which runs only after this
            // callback.
            n = int(names.size());
        },
        [&](const RowCursor &cursor) {
            // Each row is a copy of every cell, made through cursor.value.
            QVector<QVariant> row(n);
            for (int i = 0; i < n; ++i)
                row[i] = cursor.value(i);
            result.rows.push_back(std::move(row));
        });
    // Expressions have no declared type: take it from the first value seen.
    for (int i = 0; i < n; ++i) {
        if (result.columnTypes[i] != QMetaType::UnknownType)
            continue;
        // Falls back to text when a column has no rows or holds only NULLs. Example: the value of
        // SELECT count(*) has no declared type, and its first value, a qlonglong, gives LongLong.
        result.columnTypes[i] = QMetaType::QString;
        for (const auto &row : result.rows) {
            if (row[i].isValid()) {
                result.columnTypes[i] = row[i].metaType().id();
                break;
            }
        }
    }
    return result;
}
