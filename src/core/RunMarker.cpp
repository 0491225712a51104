/*
 * Holds this copy's marker as a QLockFile named after the shared file, and scans the shared file's
 * folder for other copies' markers. The constructor takes the lock once without waiting.
 * anyRunning probes every other marker by trying to lock it, which tells a live owner from a dead
 * one and clears the dead one's file.
 */
#include "core/RunMarker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace {
QString markerName(const QString &sharedFile, const QString &id)
{
    return sharedFile + QLatin1Char('.') + id + QStringLiteral(".lock");
}
} // namespace

RunMarker::RunMarker(const QString &sharedFile, const QString &id) : FSharedFile(sharedFile)
{
    // An empty id falls back to the process id, so two copies started without ids get different
    // marker names.
    const QString name =
        markerName(sharedFile, id.isEmpty() ? QString::number(QCoreApplication::applicationPid()) : id);
    auto lock = std::make_unique<QLockFile>(name);
    // A copy keeps its marker however long it runs.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait; on failure FLock stays empty, which isHeld reports as false and
    // othersRunning treats as having no own marker to skip.
    if (lock->tryLock(0))
        FLock = std::move(lock);
}

RunMarker::~RunMarker() = default;

bool RunMarker::isHeld() const
{
    return FLock && FLock->isLocked();
}

void RunMarker::release()
{
    FLock.reset();
}

bool RunMarker::othersRunning() const
{
    // Passing this copy's own lock file name keeps it from counting itself.
    return anyRunning(FSharedFile, FLock ? FLock->fileName() : QString());
}

bool RunMarker::anyRunning(const QString &sharedFile, const QString &exceptMarker)
{
    const QFileInfo shared(sharedFile);
    const QDir folder = shared.absoluteDir();
    // The wildcard also matches markers of other files whose names start the same way, so each
    // name is checked again below.
    const QStringList markers =
        folder.entryList({shared.fileName() + QStringLiteral(".*.lock")}, QDir::Files | QDir::Hidden | QDir::System);
    const QString except = exceptMarker.isEmpty() ? QString() : QFileInfo(exceptMarker).absoluteFilePath();
    bool running = false;
    const QString prefix = shared.fileName() + QLatin1Char('.');
    const QString suffix = QStringLiteral(".lock");
    for (const QString &name : markers) {
        // "<file>.<id>.lock" with an id without dots: not the marker of another file.
        const QString id = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (id.isEmpty() || id.contains(QLatin1Char('.')))
            continue;
        const QString path = folder.absoluteFilePath(name);
        // Both sides are absolute paths, so a relative exceptMarker still matches its own marker.
        if (path == except)
            continue;
        // Only a lock held by a live owner counts; any other lock error is not taken as a running
        // copy.
        QLockFile other(path);
        other.setStaleLockTime(0);
        // Taking the lock succeeds only when its owner is gone; the marker of
        // a killed copy is then removed.
        if (other.tryLock(0))
            other.unlock();
        else if (other.error() == QLockFile::LockFailedError)
            running = true;
    }
    return running;
}
