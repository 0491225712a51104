#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString g_resourceDir;

QString withSlash(QString p)
{
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}
} // namespace

namespace Paths {

QString programFile() { return QCoreApplication::applicationFilePath(); }

void setResourceDir(const QString &dir) { g_resourceDir = dir.isEmpty() ? QString() : withSlash(dir); }

QString findResourceDir(const QString &programDir)
{
    const QString beside = withSlash(QDir::cleanPath(programDir));
    // data/sql is what every start needs: a folder without it is not ours.
    if (QFileInfo(beside + QStringLiteral("data/sql")).isDir())
        return beside;
    // Installed layout: bin/ and share/ledgerly-lite/ side by side.
    const QString installed = withSlash(QDir::cleanPath(beside + QStringLiteral("../share/ledgerly-lite")));
    if (QFileInfo(installed + QStringLiteral("data/sql")).isDir())
        return installed;
    return QString();
}

QString resourceDir()
{
    if (!g_resourceDir.isEmpty())
        return g_resourceDir;
    const QString programDir = QCoreApplication::applicationDirPath();
    const QString found = findResourceDir(programDir);
    // Missing resources are reported by whoever needs a file from them, with
    // the path beside the program in the message.
    return found.isEmpty() ? withSlash(programDir) : found;
}

QString sqlDir() { return resourceDir() + QStringLiteral("data/sql/"); }
QString helpDir() { return resourceDir() + QStringLiteral("help/"); }

QString userDataDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/Tarvik/Ledgerly Lite FREE");
    return withSlash(dir);
}

QString dataDir()
{
    const QString dir = userDataDir() + QStringLiteral("data/");
    QDir().mkpath(dir);
    return dir;
}

QString defaultDatabaseFile() { return userDataDir() + QStringLiteral("data/db.db"); }

QString backupDir()
{
    const QString dir = userDataDir() + QStringLiteral("data/backup/");
    QDir().mkpath(dir);
    return dir;
}

QString tempDir() { return withSlash(QDir::tempPath()); }

} // namespace Paths
