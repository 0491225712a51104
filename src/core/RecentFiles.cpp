/*
 * Keeps the recent-book list in memory and maps it to and from Settings. touch reorders the list
 * and setMaximum trims it. read and write store it as numbered DBFile values plus the
 * MaxRecentDBFiles length.
 */
#include "core/RecentFiles.h"

#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kMaximum = QStringLiteral("MaxRecentDBFiles");
const QString kFile = QStringLiteral("DBFile");
// Far beyond any list a user keeps: the numbers searched for stale values.
constexpr int StaleSearchLimit = 1000;
} // namespace

bool RecentFiles::samePath(const QString &a, const QString &b)
{
    // Linux file names differ by letter case, so two such paths are two books.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

void RecentFiles::setMaximum(int maximum)
{
    // A negative maximum becomes 0, which empties the list; trimming drops from the end, where the
    // oldest paths sit.
    FMaximum = qMax(0, maximum);
    while (FFiles.size() > FMaximum)
        FFiles.removeLast();
}

void RecentFiles::touch(const QString &path)
{
    if (path.isEmpty())
        return;
    // Only the first match is removed: read and touch keep each book once, so there is at most
    // one.
    for (int i = 0; i < FFiles.size(); ++i) {
        if (samePath(FFiles[i], path)) {
            FFiles.removeAt(i);
            break;
        }
    }
    FFiles.prepend(path);
    // Re-applying the current maximum drops the oldest path when the prepend made the list one too
    // long.
    setMaximum(FMaximum);
}

void RecentFiles::read(const Settings &settings)
{
    FFiles.clear();
    // A stored 50 becomes 20 and a stored 2 becomes 4; only DBFile0 … DBFile<maximum−1> are read,
    // so higher numbers are ignored.
    FMaximum = qBound(MinimumLength, settings.readInteger(kMaximum, DefaultMaximum), MaximumLength);
    for (int n = 0; n < FMaximum; ++n) {
        const QString path = settings.readString(kFile + QString::number(n));
        if (path.isEmpty())
            continue;
        bool listed = false;
        for (const QString &f : std::as_const(FFiles))
            listed = listed || samePath(f, path);
        if (!listed)
            FFiles.append(path);
    }
}

void RecentFiles::write(Settings &settings) const
{
    settings.writeInteger(kMaximum, FMaximum);
    for (int n = 0; n < FFiles.size(); ++n)
        settings.writeString(kFile + QString::number(n), FFiles[n]);
    // Clearing up to StaleSearchLimit also removes entries left by an earlier, longer list or a
    // larger maximum.
    for (int n = FFiles.size(); n < StaleSearchLimit; ++n)
        if (settings.valueExists(kFile + QString::number(n)))
            settings.deleteValue(kFile + QString::number(n));
}
