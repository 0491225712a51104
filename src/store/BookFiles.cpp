#include "store/BookFiles.h"

#include "core/AppErrors.h"
#include "store/BookSchema.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "store/EngineLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace BookFiles {

namespace {
std::function<bool(const QString &, const QString &)> g_moveForTesting;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The start of a compaction's temporary names, hidden and the program's own.
QString compactionPrefix()
{
    return QStringLiteral(".ledgerly-compact-");
}

QString connectionStringOf(const QString &file)
{
    return QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), file);
}

// The path a file has or would have, links and ".." resolved, so that two
// names of one file compare equal.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// A file made under a temporary name is readable by its owner alone. Before
// it takes its place it gets the mode and group of reference - the file it
// replaces, or the book it copies - so that a book shared by a family's
// accounts stays shared; with no reference, a new file's usual mode. A group
// the user is not a member of cannot be given: the user's own stays.
void giveAccessOf(const QString &path, const QString &reference)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat ref;
    if (!reference.isEmpty() && ::stat(QFile::encodeName(reference).constData(), &ref) == 0) {
        // The group first: changing it may clear the set-group bit.
        [[maybe_unused]] const int regrouped = ::chown(target.constData(), uid_t(-1), ref.st_gid);
        ::chmod(target.constData(), ref.st_mode & 07777);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(target.constData(), 0666 & ~mask);
}

// Replaces to with from in one step: a reader sees the old file or the new
// one, never a mix.
void moveIntoPlace(const QString &from, const QString &to)
{
    bool moved;
    QString reason;
    if (g_moveForTesting) {
        moved = g_moveForTesting(from, to);
        reason = QStringLiteral("move refused");
    } else {
        moved = std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!moved)
        throw EDatabaseError(QStringLiteral("Не удалось поместить файл на место «%1».").arg(shown(to)),
                             EDatabaseError::IoError, reason);
}

// A unique empty file in folder, named by pattern; the name is returned and
// the file stays for the caller to fill (and to remove on failure).
QString reserveName(const QString &folder, const QString &pattern)
{
    QTemporaryFile reserve(folder + QLatin1Char('/') + pattern);
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw EDatabaseError(QStringLiteral("Не удалось создать файл в папке «%1».").arg(shown(folder)),
                             EDatabaseError::IoError, reserve.errorString());
    return reserve.fileName();
}

// The engine's copy reaches the disk before it takes the book's name, so a
// power cut cannot leave a renamed but empty file.
void syncToDisk(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || ::fsync(f.handle()) != 0)
        throw EDatabaseError(QStringLiteral("Не удалось записать файл «%1».").arg(shown(path)), EDatabaseError::IoError,
                             f.errorString());
}

void openReadOnly(DbConnection &connection, const QString &file)
{
    connection.setConnectionString(connectionStringOf(file));
    connection.setReadOnly(true);
    connection.open();
}
} // namespace

void requireIntact(DbConnection &connection, CheckDepth depth)
{
    // The engine lists at most this many faults.
    QSqlQuery q = connection.query(depth == CheckDepth::Quick ? QStringLiteral("PRAGMA quick_check(100)")
                                                              : QStringLiteral("PRAGMA integrity_check(100)"));
    QStringList problems;
    while (q.next()) {
        const QString line = q.value(0).toString();
        if (line != QLatin1String("ok"))
            problems << line;
    }
    q.finish();
    if (problems.isEmpty())
        return;
    // The engine's list (in English) is for the log; the user reads how bad it is.
    EngineLog::write(connection.databaseFile(), problems.join(QLatin1Char('\n')));
    throw EDatabaseError(
        QStringLiteral("Файл «%1» повреждён: проверка целостности не пройдена.").arg(shown(connection.databaseFile())),
        EDatabaseError::Damaged,
        problems.size() >= 100
            ? QStringLiteral("найдено не меньше 100 нарушений внутренней структуры файла.")
            : QStringLiteral("найдено нарушений внутренней структуры файла: %1.").arg(problems.size()));
}

namespace {

// Writes a consistent copy of the book at file to target through the engine,
// checks it and puts it in place with the access of accessFrom; a failure
// leaves target as it was.
void copyThroughEngine(const QString &file, const QString &target, const QString &accessFrom)
{
    const QFileInfo info(target);
    if (info.isDir())
        throw EDatabaseError(QStringLiteral("«%1» является папкой, а не файлом.").arg(shown(target)));
    const QString temp =
        reserveName(info.absolutePath(), QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    auto removeTemp = qScopeGuard([&] { QFile::remove(temp); });
    {
        DbConnection source;
        openReadOnly(source, file);
        // The engine writes into an empty file: the reserved name is used as it is.
        source.execute(QStringLiteral("VACUUM INTO ?"), {temp});
    }
    {
        DbConnection copy;
        openReadOnly(copy, temp);
        requireIntact(copy);
    }
    giveAccessOf(temp, accessFrom);
    syncToDisk(temp);
    moveIntoPlace(temp, target);
    removeTemp.dismiss();
}

// A byte copy of a file at rest, under a temporary name and renamed into
// place (never replacing a file of that name), with the access of from.
void copyFileAtRest(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Не удалось прочитать файл «%1».").arg(shown(from)),
                             EDatabaseError::IoError, in.errorString());
    const QFileInfo info(to);
    const QString temp =
        reserveName(info.absolutePath(), QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX.tmp"));
    auto removeTemp = qScopeGuard([&] { QFile::remove(temp); });
    {
        QSaveFile out(temp);
        out.setDirectWriteFallback(false);
        bool ok = out.open(QIODevice::WriteOnly);
        while (ok && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 20);
            ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
        }
        if (!ok || in.error() != QFileDevice::NoError || !out.commit())
            throw EDatabaseError(QStringLiteral("Не удалось записать файл «%1».").arg(shown(to)),
                                 EDatabaseError::IoError, out.errorString());
    }
    giveAccessOf(temp, from);
    if (!QFile::rename(temp, to))
        throw EDatabaseError(QStringLiteral("Не удалось записать файл «%1».").arg(shown(to)), EDatabaseError::IoError,
                             QStringLiteral("the name is taken"));
    removeTemp.dismiss();
}

// The first of name + ".db", name + "-2.db", ... that is free in folder.
QString freeName(const QString &folder, const QString &name)
{
    QString path = folder + name + QStringLiteral(".db");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + name + QStringLiteral("-%1.db").arg(n);
    return path;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw EDatabaseError(QStringLiteral("Не удалось создать папку «%1».").arg(shown(folder)),
                             EDatabaseError::IoError);
}

// A journal left beside a book by a program that stopped mid-write belongs to
// that book: an engine connection settles it into the file. A journal that
// stays would be applied to whatever file comes to bear the book's name.
void settleJournal(const QString &book)
{
    const QStringList journals = {book + QStringLiteral("-journal"), book + QStringLiteral("-wal")};
    const auto anyLeft = [&] {
        return std::any_of(journals.cbegin(), journals.cend(), [](const QString &j) { return QFileInfo::exists(j); });
    };
    if (!anyLeft())
        return;
    try {
        DbConnection settle;
        settle.setConnectionString(connectionStringOf(book));
        settle.open();
        settle.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        settle.useRollbackJournal();
    } catch (const EDatabaseError &) {
    }
    if (anyLeft())
        throw EDatabaseError(QStringLiteral("Книга «%1» занята или не была закрыта после записи; восстановление "
                                            "отменено, файлы не изменены.")
                                 .arg(shown(book)),
                             EDatabaseError::Locked);
}
} // namespace

void backUp(const QString &book, const QString &target)
{
    if (canonical(book) == canonical(target))
        throw EDatabaseError(
            QStringLiteral("Нельзя сохранить резервную копию в файл самой книги «%1». Выберите другой файл.")
                .arg(shown(book)));
    DbConnection::requireFile(connectionStringOf(book));
    copyThroughEngine(book, target, book);
}

void checkBook(const QString &file)
{
    DbConnection::requireFile(connectionStringOf(file));
    DbConnection c;
    openReadOnly(c, file);
    requireIntact(c);
    BookSchema::verify(c);
}

QString restore(const QString &source, const QString &book, const QString &backupFolder, const QDateTime &now)
{
    if (canonical(source) == canonical(book))
        throw EDatabaseError(
            QStringLiteral("Файл «%1» и есть текущая книга: восстанавливать нечего.").arg(shown(source)));
    checkBook(source);

    QString kept;
    if (QFileInfo::exists(book)) {
        settleJournal(book);
        const QString folder = withSlash(backupFolder);
        makeFolder(folder);
        kept = freeName(folder, now.toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral("-before-restore"));
        copyFileAtRest(book, kept);
    }
    // The restored book keeps the access of the one it replaces.
    copyThroughEngine(source, book, QFileInfo::exists(book) ? book : QString());
    return kept;
}

QString compact(TdmDataManager &dataManager, const QString &backupFolder, const QDateTime &now)
{
    const QString connection = dataManager.GetConnectionString();
    const QString book = dataManager.GetDatabaseFile();
    // Beside the book: the finished copy is renamed over it, which is one step
    // only within one disk.
    const QString folder = QFileInfo(book).absolutePath();
    // The book's folder is often the user's own (Documents): the name is one
    // no person would give, so that a start removes only what is the
    // program's after a stop.
    const QString reserved = reserveName(folder, compactionPrefix() + QStringLiteral("XXXXXX.tmp"));
    const QString target = reserved + QStringLiteral(".db");
    auto removeTemporaries = qScopeGuard([&] {
        QFile::remove(target);
        QFile::remove(reserved);
    });
    if (!dataManager.CompactDatabase(connection, TdmDataManager::RewriteDataSource(connection, target)))
        return QString();

    const QString backups = withSlash(backupFolder);
    makeFolder(backups);
    QString kept = backups + now.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".db");
    if (QFileInfo::exists(kept))
        kept = freeName(backups, now.toString(QStringLiteral("yyyyMMdd-hhmmss")));
    // The book stays in place until the copy replaces it in one rename, so a
    // failure or a stop at any point leaves a whole book under its name.
    copyFileAtRest(book, kept);
    try {
        syncToDisk(target);
        moveIntoPlace(target, book);
    } catch (const EDatabaseError &e) {
        QFile::remove(kept);
        throw EDatabaseError(
            QStringLiteral("Сжатую копию не удалось поместить на место книги «%1». Книга оставлена без изменений.")
                .arg(shown(book)),
            EDatabaseError::IoError, e.detail());
    }
    return kept;
}

const QStringList &clearOrder()
{
    static const QStringList order = {
        QStringLiteral("INCOMINGS"),
        QStringLiteral("OUTCOMINGS"),
        QStringLiteral("OUTCOMING_SUBCATEGORIES"),
        QStringLiteral("OUTCOMING_CATEGORIES"),
        QStringLiteral("INCOMING_SUBCATEGORIES"),
        QStringLiteral("INCOMING_CATEGORIES"),
        QStringLiteral("INCOMINGS_REFERENCE"),
        QStringLiteral("OUTCOMINGS_REFERENCE"),
        QStringLiteral("ACCOUNTS"),
        QStringLiteral("CURRENCIES"),
    };
    return order;
}

QList<ClearFailure> clearTables(DbConnection &connection, const QStringList &tables)
{
    for (const QString &table : tables) {
        if (!clearOrder().contains(table, Qt::CaseInsensitive))
            throw EDatabaseError(QStringLiteral("Таблица %1 не очищается этой командой.").arg(table));
    }
    QList<ClearFailure> failures;
    for (const QString &table : clearOrder()) {
        if (!tables.contains(table, Qt::CaseInsensitive))
            continue;
        try {
            DbTransaction t(connection);
            connection.execute(QStringLiteral("DELETE FROM ") + table);
            t.commit();
        } catch (const EDatabaseError &e) {
            failures.append({table, e.message()});
        }
    }
    return failures;
}

QString lockFileOf(const QString &book)
{
    return canonical(book) + QStringLiteral(".lock");
}

namespace {
// A lock file that names no owner (empty, cut short, unreadable) is removed
// unless someone holds it. Qt makes the file (exclusively), then locks it,
// then writes the owner's name: between the first two steps a starting copy's
// lock is empty and not yet locked. A lock that young is taken as held; one
// left by a copy stopped in that gap is older than the gap by far.
bool removeIfOwnerless(QLockFile &lock)
{
    constexpr qint64 MakingMs = 5000;
    qint64 pid = 0;
    QString host;
    QString application;
    const QFileInfo info(lock.fileName());
    if (!info.exists() || lock.getLockInfo(&pid, &host, &application))
        return false;
    if (std::abs(info.lastModified().msecsTo(QDateTime::currentDateTime())) < MakingMs)
        return false;
    return lock.removeStaleLockFile();
}
} // namespace

bool tryLockBook(QLockFile &lock)
{
    // However long a copy runs, its lock stays its own; only the lock of a
    // copy that is no longer running is taken over.
    lock.setStaleLockTime(0);
    // The guard Qt takes while it removes a stale lock would keep this one
    // from ever being removed.
    QLockFile guard(lock.fileName() + QStringLiteral(".rmlock"));
    removeIfOwnerless(guard);
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    return removeIfOwnerless(lock) && lock.tryLock(0);
}

QDateTime processStartTime()
{
    static const QDateTime started = [] {
        const QDateTime now = QDateTime::currentDateTime();
        // The start in clock ticks after boot, the 22nd field of the process's
        // status; the boot time in seconds, "btime" of the system's.
        QFile self(QStringLiteral("/proc/self/stat"));
        QFile system(QStringLiteral("/proc/stat"));
        if (!self.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly))
            return now;
        const QByteArray status = self.readAll();
        // The program's name (in brackets) may hold blanks: fields count from after it.
        const QList<QByteArray> fields = status.mid(status.lastIndexOf(')') + 2).split(' ');
        bool ticksOk = false;
        const qint64 ticks = fields.size() > 19 ? fields[19].toLongLong(&ticksOk) : 0;
        qint64 boot = 0;
        for (const QByteArray &line : system.readAll().split('\n'))
            if (line.startsWith("btime "))
                boot = line.mid(6).trimmed().toLongLong();
        const long perSecond = ::sysconf(_SC_CLK_TCK);
        if (!ticksOk || boot <= 0 || perSecond <= 0)
            return now;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / perSecond);
        return at > now ? now : at;
    }();
    return started;
}

QStringList removeStrayFiles(const QString &book, const QString &backupFolder, const QDateTime &startedAt)
{
    // The names the program's own temporary files get (a QTemporaryFile
    // pattern's six letters or digits), with the engine's journals of those
    // that are databases: the copy of a book put in place by a restore
    // (".<book>.XXXXXX.tmp"), a compaction's reserved name and its copy
    // (".ledgerly-compact-XXXXXX.tmp", the same with ".db" and the latter's
    // own temporary copy); in the backup folder, any copy on its way to its
    // name.
    const QString unique = QStringLiteral("[A-Za-z0-9]{6}");
    const QString journal = QStringLiteral("(-journal|-wal|-shm)?");
    const QFileInfo bookInfo(canonical(book));
    const QString bookName = QRegularExpression::escape(bookInfo.fileName());
    const QString compacted = QRegularExpression::escape(compactionPrefix()) + unique + QStringLiteral("\\.tmp");
    const QRegularExpression besideBook(QStringLiteral("^(\\.%1\\.%2\\.tmp|%3|%3\\.db|\\.%3\\.db\\.%2\\.tmp)%4$")
                                            .arg(bookName, unique, compacted, journal));
    const QRegularExpression inBackups(QStringLiteral("^\\..+\\.%1\\.tmp%2$").arg(unique, journal));
    // Earlier versions reserved "DBXXXXXX.tmp", a name a person may give too
    // ("DBbackup.tmp"). Such files are the program's only beside their
    // reserved name as the program left it: that one empty.
    const QRegularExpression earlier(
        QStringLiteral("^(?:(DB%1\\.tmp)(?:\\.db(?:-journal|-wal|-shm)?)?|\\.(DB%1\\.tmp)\\.db\\.%1\\.tmp)$")
            .arg(unique));
    const auto earlierAndOurs = [&](const QFileInfo &entry) {
        const QRegularExpressionMatch m = earlier.match(entry.fileName());
        if (!m.hasMatch())
            return false;
        const QString reserved = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        const QFileInfo reservedName(entry.absolutePath() + QLatin1Char('/') + reserved);
        return reservedName.isFile() && !reservedName.isSymLink() && reservedName.size() == 0;
    };

    QStringList removed;
    auto sweep = [&](const QString &folder, const QRegularExpression &pattern, bool besideTheBook) {
        if (folder.isEmpty())
            return;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
        // Judged before anything goes: the reserved name vouches for the rest.
        QList<QFileInfo> doomed;
        for (const QFileInfo &entry : entries) {
            const bool ours = pattern.match(entry.fileName()).hasMatch() || (besideTheBook && earlierAndOurs(entry));
            if (ours && entry.lastModified() < startedAt)
                doomed << entry;
        }
        for (const QFileInfo &entry : std::as_const(doomed)) {
            // The book itself never, whatever its name.
            if (entry.absoluteFilePath() == bookInfo.absoluteFilePath() ||
                entry.absoluteFilePath().startsWith(bookInfo.absoluteFilePath() + QLatin1Char('-')))
                continue;
            if (QFile::remove(entry.absoluteFilePath()))
                removed << entry.absoluteFilePath();
        }
    };
    if (!book.isEmpty())
        sweep(bookInfo.absolutePath(), besideBook, true);
    sweep(backupFolder, inBackups, false);
    return removed;
}

void setMoveIntoPlaceForTesting(std::function<bool(const QString &, const QString &)> move)
{
    g_moveForTesting = std::move(move);
}

} // namespace BookFiles
