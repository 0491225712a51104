#pragma once

// Helpers shared by the benchmark programs: each measured run happens in a
// child process of its own (a fresh process, a fresh home, nothing warmed up
// by an earlier run), which reports its figures on stdout as one
// "RESULT key=value ..." line.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace Bench {

// System-wide monotonic clock: a parent's and a child's readings compare.
inline qint64 monoNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline double msSince(qint64 startNs) { return double(monoNs() - startNs) / 1e6; }

// CPU time this process has used so far (all threads), in ms: less sensitive
// than wall time to other work on a busy machine.
inline double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Peak resident set of this process so far, in KiB (VmHWM).
inline qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline void printResult(const QList<QPair<QString, double>> &values)
{
    QString line = QStringLiteral("RESULT");
    for (const auto &[k, v] : values)
        line += QStringLiteral(" %1=%2").arg(k).arg(v, 0, 'f', 3);
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

inline double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double maxOf(const QVector<double> &v) { return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end()); }

// A private home for one child: HOME, XDG folders and TMPDIR under root, and
// the user settings pointing the program at the book.
inline QProcessEnvironment isolatedEnvironment(const QString &root, const QString &bookFile)
{
    const QString config = root + QStringLiteral("/.config");
    const QString data = root + QStringLiteral("/.local/share");
    const QString cache = root + QStringLiteral("/.cache");
    const QString tmp = root + QStringLiteral("/tmp");
    const QString runtime = root + QStringLiteral("/runtime");
    for (const QString &d : {config, data, cache, tmp, runtime})
        QDir().mkpath(d);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        // The native format on Linux is this very file.
        QSettings s(config + QStringLiteral("/Tarvik/Ledgerly Lite FREE.conf"), QSettings::IniFormat);
        s.setValue(QStringLiteral("ConnectionString"),
                   QStringLiteral("Provider=SQLite;Data Source=%1;Persist Security Info=False")
                       .arg(QFileInfo(bookFile).absoluteFilePath()));
        s.sync();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // BENCH_QPA=xcb (with DISPLAY) measures on a real X server, e.g. Xvfb.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qEnvironmentVariable("BENCH_QPA", QStringLiteral("offscreen")));
    return env;
}

struct ChildRun {
    bool ok = false;
    QMap<QString, double> values;
    QString errors;
};

// Starts the program itself with args, waits for it and reads its RESULT line.
// BENCH_SPAWN_NS tells the child when it was started.
inline ChildRun runChild(const QStringList &args, QProcessEnvironment env, int timeoutMs = 120000)
{
    ChildRun run;
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(args);
    env.insert(QStringLiteral("BENCH_SPAWN_NS"), QString::number(monoNs()));
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        run.errors = QStringLiteral("child did not finish in time");
        return run;
    }
    // The offscreen platform's note about size hints is expected noise.
    QStringList errors;
    for (const QString &line : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.contains(QLatin1String("does not support propagateSizeHints")))
            errors << line;
    run.errors = errors.join(QLatin1Char('\n'));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("RESULT ")))
            continue;
        for (const QString &pair : line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const int eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0)
                run.values.insert(pair.left(eq), pair.mid(eq + 1).toDouble());
        }
        run.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    if (!run.ok && run.errors.isEmpty())
        run.errors = QStringLiteral("exit code %1, no result").arg(p.exitCode());
    return run;
}

// Spawn time handed over by the parent, or -1.
inline qint64 spawnNs()
{
    bool ok = false;
    const qint64 ns = qEnvironmentVariable("BENCH_SPAWN_NS").toLongLong(&ok);
    return ok ? ns : -1;
}

// Default place of the big book: bench-data/ beside the bin/ folder.
inline QString defaultBigBook()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data/book-100k.db"));
}

// The parent's command line: [--runs N] [--book <file.db>]. False, with a
// message, when the book is not there.
struct Options {
    int runs = 7;
    QString book;
};

inline bool readOptions(const char *program, int defaultRuns, Options *options)
{
    options->runs = defaultRuns;
    options->book = defaultBigBook();
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs"))
            options->runs = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--book"))
            options->book = args[++i];
    }
    if (QFileInfo::exists(options->book))
        return true;
    std::fprintf(stderr, "%s: no book %s (run generate_book first)\n", program, qPrintable(options->book));
    return false;
}

// A copy of the book in folder, so what a benchmark writes never reaches the
// shared one; empty (with a message) when it cannot be made.
inline QString copyBook(const char *program, const QString &book, const QString &folder)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("book.db"));
    if (QFile::copy(book, copy))
        return copy;
    std::fprintf(stderr, "%s: cannot copy %s\n", program, qPrintable(book));
    return QString();
}

// Figures of a number of child runs: each key printed by a child, one value per
// run that succeeded.
struct Runs {
    QMap<QString, QVector<double>> figures;
    int failures = 0;
    double median(const char *key) const { return Bench::median(figures.value(QLatin1String(key))); }
    double worst(const char *key) const { return maxOf(figures.value(QLatin1String(key))); }
};

// Runs the program as "--child <book>" the given number of times, each in a
// fresh home under workDir. A run that fails, or that accept refuses, leaves no
// figures and counts as a failure; its errors go to stderr.
inline Runs runChildren(int runs, const QString &book, const QString &workDir, int timeoutMs = 120000,
                        const std::function<bool(const ChildRun &)> &accept = {})
{
    Runs result;
    for (int r = 0; r < runs; ++r) {
        const QString home = workDir + QStringLiteral("/home-%1").arg(r);
        const ChildRun run =
            runChild({QStringLiteral("--child"), book}, isolatedEnvironment(home, book), timeoutMs);
        if (!run.ok || !run.errors.isEmpty())
            std::fprintf(stderr, "run %d: %s\n", r + 1, qPrintable(run.errors));
        std::fflush(stderr);
        if (!run.ok || (accept && !accept(run))) {
            ++result.failures;
            continue;
        }
        for (auto it = run.values.cbegin(); it != run.values.cend(); ++it)
            result.figures[it.key()] << it.value();
    }
    return result;
}

} // namespace Bench
