/*
 * Runs a list of statement files against a database. The list file is read and split into lines,
 * and each line names a statement file in the list's folder. A connection of its own is opened
 * with the given string, and every statement runs in file order inside one transaction, which is
 * committed only after the last one succeeds. Each failure is rethrown as EScriptError naming the
 * list, and where it applies the 1-based line and the statement file.
 */
#include "store/ScriptRunner.h"

#include "core/AppErrors.h"
#include "store/DbConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ScriptRunner {

// A CR followed by LF counts as one break, so "a\r\nb\n" gives ["a","b"] and "a\n\nb" gives
// ["a","","b"].
QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
        }
    }
    // Text after the last break still forms a line, while an empty remainder adds none.
    if (!current.isEmpty())
        lines << current;
    return lines;
}

namespace {
QString readText(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    // A file that cannot be opened gives an empty string with ok false, so callers must test ok
    // rather than emptiness.
    return *ok ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

void run(const QString &listPath, const QString &connectionString)
{
    const QString shownList = QDir::toNativeSeparators(listPath);
    bool ok = false;
    const QString listText = readText(listPath, &ok);
    if (!ok)
        throw EScriptError(QStringLiteral("Не найден список запросов «%1».").arg(shownList));
    const QStringList lines = splitLines(listText);
    // The absolute folder with a trailing slash lets each line be appended directly as a relative
    // file name.
    const QString folder = QFileInfo(listPath).absolutePath() + QLatin1Char('/');

    DbConnection connection;
    connection.setConnectionString(connectionString);
    try {
        connection.open();
    } catch (const EAppError &e) {
        throw EScriptError(QStringLiteral("Список запросов «%1»: %2").arg(shownList, e.message()));
    }

    DbTransaction transaction(connection);
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const QString where = QStringLiteral("Список запросов «%1», строка %2").arg(shownList).arg(i + 1);
        // An empty line is rejected rather than skipped.
        if (line.isEmpty())
            throw EScriptError(where + QStringLiteral(": пустая строка."));
        const QString statement = readText(folder + line, &ok);
        if (!ok)
            throw EScriptError(where + QStringLiteral(": не найден файл запроса «%1».").arg(line));
        try {
            connection.execute(statement);
        } catch (const EAppError &e) {
            throw EScriptError(where + QStringLiteral(" («%1»): %2").arg(line, e.message()));
        }
    }
    // Commit is reached only when no statement threw.
    transaction.commit();
}

} // namespace ScriptRunner
