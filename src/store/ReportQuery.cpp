/*
 * Reads report definitions and their files from a shipped folder and a user folder, and runs a
 * report's SQL directly through the SQLite handle of an open connection. Paths look in the user's
 * folder first, so a user file takes the place of a shipped one with the same name. run prepares
 * exactly one statement, refuses it if it could write, binds the two date parameters, and switches
 * the connection to query_only while it steps, turning that off again on every exit. Each column
 * value becomes an integer, double, text or null variant.
 */
#include "store/ReportQuery.h"

#include "core/Paths.h"
#include "store/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSqlDriver>

#include <sqlite3.h>

ReportDefinition ReportDefinition::parse(const QString &text)
{
    ReportDefinition d;
    // seen makes the first line of each key win; later lines with the same key are skipped.
    bool seen[5] = {};
    QString *fields[5] = {&d.title, &d.group, &d.sql, &d.frf, &d.config};
    static const char *const keys[5] = {"TITLE", "GROUP", "SQL", "FRF", "CONFIG"};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Without this, files with CRLF line ends would keep a '\r' at the end of every value.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The key is used as it stands, so " SQL=..." with a leading space matches nothing;
        // "sql=SELECT a=b" gives the key sql and the value "SELECT a=b".
        const QString key = line.left(eq);
        for (int k = 0; k < 5; ++k) {
            if (!seen[k] && key.compare(QLatin1String(keys[k]), Qt::CaseInsensitive) == 0) {
                seen[k] = true;
                *fields[k] = line.mid(eq + 1);
            }
        }
    }
    return d;
}

ReportDefinition ReportDefinition::load(const QString &path)
{
    ReportDefinition d = parse(ReportQuery::readText(path));
    // Only the part after the last '/' is kept.
    d.fileName = path.section(QLatin1Char('/'), -1);
    return d;
}

namespace ReportQuery {

QString reportsDir()
{
    return Paths::resourceDir() + QStringLiteral("reports/");
}

QString userReportsDir()
{
    return Paths::userDataDir() + QStringLiteral("reports/");
}

QString reportFile(const QString &name)
{
    const QString own = userReportsDir() + name;
    // An empty name never picks the user folder, and a name missing there falls back to the
    // shipped folder even if it is missing there too.
    return !name.isEmpty() && QFileInfo(own).isFile() ? own : reportsDir() + name;
}

QString reportName(const QString &path)
{
    // A path in either folder loses only that folder's prefix and keeps any subfolders, so
    // <dir>sub/a.rep gives sub/a.rep.
    for (const QString &dir : {userReportsDir(), reportsDir()})
        if (path.startsWith(dir))
            return path.mid(dir.size());
    return QFileInfo(path).fileName();
}

QStringList definitionFiles()
{
    QMap<QString, QString> byName;
    // Shipped files are inserted first and the user's after, so a user file replaces a shipped
    // entry with the same file name, and QMap returns the result sorted by name.
    for (const QString &dir : {reportsDir(), userReportsDir()}) {
        // System entries too, so that a link to a definition that is gone is
        // reported rather than silently missing; pipes and devices are no files.
        const QFileInfoList files =
            QDir(dir).entryInfoList({QStringLiteral("*.rep")}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
        for (const QFileInfo &file : files)
            if (!file.exists() || file.isFile())
                byName.insert(file.fileName(), file.filePath());
    }
    return byName.values();
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(path, f.errorString()));
    QString text = QString::fromUtf8(f.readAll());
    // A leading byte order mark is dropped so that the first key still matches.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QDate zeroDate()
{
    return QDate(1899, 12, 30);
}

namespace {
sqlite3 *handleOf(DbConnection &connection)
{
    const QVariant v = connection.database().driver()->handle();
    // The type name is checked before the cast, so another driver's handle gives null and run
    // reports the book as not open.
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

[[noreturn]] void failed(sqlite3 *db, const QString &what, const QString &sql)
{
    throw EDatabaseError(what, EDatabaseError::General,
                         QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral("\n") + sql);
}
} // namespace

ReportRows run(DbConnection &connection, const QString &sql, const QDate &minDate, const QDate &maxDate)
{
    sqlite3 *db = handleOf(connection);
    if (!db)
        throw EDatabaseError(QStringLiteral("Отчет не может быть сформирован: книга не открыта."));
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    // prepare compiles only the first statement, and tail points at the text after it.
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK)
        failed(db, QStringLiteral("Ошибка в запросе отчета."), sql);
    const auto finalize = qScopeGuard([stmt] { sqlite3_finalize(stmt); });
    // Text holding only whitespace or comments compiles to a null statement with SQLITE_OK.
    if (!stmt)
        throw EDatabaseError(QStringLiteral("Запрос отчета пуст."));
    sqlite3_stmt *second = nullptr;
    // The rest is compiled only to see whether it holds a statement; it is finalized at once and
    // only the presence of a statement matters, so trailing whitespace or comments are allowed.
    if (tail && *tail) {
        sqlite3_prepare_v2(db, tail, -1, &second, nullptr);
        sqlite3_finalize(second);
    }
    if (second)
        throw EDatabaseError(QStringLiteral("Запрос отчета должен состоять из одного оператора SELECT."),
                             EDatabaseError::General, sql);
    // A report only reads: a statement that would change the book is refused
    // before it runs, and the engine refuses writes while it steps anyway.
    if (!sqlite3_stmt_readonly(stmt))
        throw EDatabaseError(QStringLiteral("Запрос отчета пытается изменить данные книги и не будет выполнен: "
                                            "отчет может только читать данные."),
                             EDatabaseError::General, sql);

    const auto bindDate = [&](const char *name, const QDate &date) {
        const int index = sqlite3_bind_parameter_index(stmt, name);
        // A parameter the text does not use has index 0 and is skipped.
        if (index <= 0)
            return;
        const QByteArray text = date.toString(Qt::ISODate).toUtf8();
        // SQLITE_TRANSIENT makes SQLite keep its own copy, since text is freed when the lambda
        // returns.
        if (sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            failed(db, QStringLiteral("Ошибка выполнения запроса отчета."), sql);
    };
    bindDate(":MinDate", minDate);
    bindDate(":MaxDate", maxDate);

    sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
    // This guard is declared after the finalize guard, so it runs first on any exit, including an
    // exception thrown by failed.
    const auto writable = qScopeGuard([db] { sqlite3_exec(db, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr); });

    ReportRows result;
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        result.columns << QString::fromUtf8(sqlite3_column_name(stmt, i));
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            failed(db, QStringLiteral("Ошибка выполнения запроса отчета."), sql);
        // Room for the columns a template adds, and repeated texts (an
        // account, a category) shared with the row before instead of copied.
        QVector<QVariant> row;
        row.reserve(n + 4);
        row.resize(n);
        // Only the row just before is compared, column by column.
        const QVector<QVariant> *previous = result.rows.empty() ? nullptr : &result.rows.back();
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row[i] = QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
                break;
            case SQLITE_FLOAT:
                row[i] = QVariant(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_NULL:
                // Null columns stay as default-constructed, invalid variants.
                break;
            default: {
                // Text and blob columns are both read here as UTF-8 text.
                const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                                       sqlite3_column_bytes(stmt, i));
                // When consecutive rows hold "Cash" in the same column, each row reuses the
                // previous row's variant.
                if (previous && previous->at(i).metaType().id() == QMetaType::QString &&
                    previous->at(i).toString() == text)
                    row[i] = previous->at(i);
                else
                    row[i] = QVariant(text);
            }
            }
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace ReportQuery
