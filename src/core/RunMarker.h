#pragma once

#include <QString>
#include <memory>

class QLockFile;

// Marks, beside a file shared by every running copy of the program (the event
// log), that this copy is running: a lock file "<file>.<id>.lock" held from
// construction until release. A copy that was killed holds its lock no
// longer, so its marker counts as gone and is cleared by the next look.
class RunMarker
{
public:
    // The id tells copies apart: the process id unless given.
    explicit RunMarker(const QString &sharedFile, const QString &id = QString());
    ~RunMarker();
    RunMarker(const RunMarker &) = delete;
    RunMarker &operator=(const RunMarker &) = delete;

    // False when the marker could not be written (the folder cannot be written).
    bool isHeld() const;
    void release();

    // Whether a copy other than this one still runs with a marker beside
    // the shared file.
    bool othersRunning() const;
    static bool anyRunning(const QString &sharedFile, const QString &exceptMarker = QString());

private:
    QString FSharedFile;
    std::unique_ptr<QLockFile> FLock;
};
