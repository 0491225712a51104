#pragma once

#include <functional>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;
class QLockFile;
class TdmDataManager;

// Work on a book file as a whole: back it up, check and restore a copy,
// compact it, empty chosen tables. Every failure raises EDatabaseError with a
// message in the user's words and the system's or engine's text as the detail.
// A file is never left half-written: new content is written under a temporary
// name in the target's folder and renamed into place. Who may read and write
// a file stays as it was: a file that replaces another keeps that one's mode
// and group, and a copy of the book gets the book's.
namespace BookFiles {

// Writes a consistent copy of the book to target through the engine, checks
// the copy's integrity, then puts it in place (a file of that name is
// replaced). Refused when target is the book itself. Only reads the book, so
// the caller may keep its connection open; nothing uncommitted is copied.
void backUp(const QString &book, const QString &target);

// How far requireIntact reads: Full compares every index with its table;
// Quick checks the file's structure only, in a fraction of the time.
enum class CheckDepth { Full, Quick };

// Fails with EDatabaseError::Damaged when the engine finds the file behind
// connection damaged; the engine's own list goes to the engine log.
void requireIntact(DbConnection &connection, CheckDepth depth = CheckDepth::Full);

// Fails unless file is an intact book of this program: it is opened only to
// read, its integrity checked and its tables compared with the program's.
// Nothing is written to the file.
void checkBook(const QString &file);

// Replaces book by a copy of source. Source is checked first (checkBook); a
// file that is not a book is refused and nothing is touched. The replaced book
// is kept as backupFolder/<yyyyMMdd-hhmmss>-before-restore.db (the folder is
// made when missing); that path is returned, or an empty text when there was
// no book to keep.
// The caller closes its connection to the book (CloseDataSets) before and
// reopens it (OpenDataSets) after, whether this succeeded or not.
QString restore(const QString &source, const QString &book, const QString &backupFolder,
                const QDateTime &now = QDateTime::currentDateTime());

// Compacts the data store's current book. The compacted copy is written
// beside the book through TdmDataManager::CompactDatabase; the uncompacted
// book is kept in backupFolder as <yyyyMMdd>.db, or <yyyyMMdd-hhmmss>.db when
// the day's name is taken; then the copy replaces the book in one rename.
// Returns the kept copy's path, or an empty text when CompactDatabase failed
// (it has told the user why). When the copy cannot be put in place the book
// stays as it was and the failure is raised. No temporary file is left.
// The caller closes the data store's datasets (CloseDataSets) before and
// reopens them (OpenDataSets) after, whether this succeeded or not.
QString compact(TdmDataManager &dataManager, const QString &backupFolder,
                const QDateTime &now = QDateTime::currentDateTime());

// The tables the clear command empties, in the order it empties them: records
// before accounts, accounts before currencies, subcategories before their
// categories.
const QStringList &clearOrder();

struct ClearFailure
{
    QString table;
    QString reason;
};

// Deletes every row of each chosen table, taken in clearOrder(), each table in
// a transaction of its own. A table that fails is rolled back and listed; the
// others still run. A name outside clearOrder() is refused before anything is
// deleted. The caller recalculates the balances afterwards.
QList<ClearFailure> clearTables(DbConnection &connection, const QStringList &tables);

// The lock file that keeps a second copy of the program from writing the
// book: named from the book's canonical path, so every name of one file (a
// link to it, a path with "..") finds the same lock.
QString lockFileOf(const QString &book);

// Takes lock at once or not at all. A lock file whose owner cannot be shown
// to be running - one left empty or unreadable by a copy stopped while it
// wrote it, with nobody holding it - is stale and taken over, and so is such
// a left-over of the guard Qt takes while it removes a stale lock
// ("<lock>.rmlock"). One made in the last few seconds is not judged yet: a
// starting copy makes its lock file before it locks it. Qt itself judges a
// lock that names its process.
bool tryLockBook(QLockFile &lock);

// When the running process started (the current time where the system does
// not tell).
QDateTime processStartTime();

// Removes what a copy stopped during a backup, a restore or a compaction
// left: the program's own temporary files beside the book and in
// backupFolder, matched by the names the program gives them, and only those
// last changed before startedAt (a copy still at work keeps writing its
// own). Returns the paths removed. Never fails: a file that cannot be
// removed stays.
QStringList removeStrayFiles(const QString &book, const QString &backupFolder,
                             const QDateTime &startedAt = processStartTime());

// Tests put a failing step here to see what happens when a finished file
// cannot be moved into place; an empty function restores the real move.
void setMoveIntoPlaceForTesting(std::function<bool(const QString &from, const QString &to)> move);

} // namespace BookFiles
