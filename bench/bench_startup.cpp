// Start-up to the message loop: the program's own start-up (application
// object, splash, every module and window, the database opened, the main
// window shown) until the first event-loop iteration, then shutdown.
// Every run is a fresh child process with a private home whose settings
// point at the book, once on an empty book and once on the big one.
//
//   bench_startup [--runs 7] [--book <book-100k.db>]

#include "core/Prompter.h"
#include "widgets/LedgerlyApplication.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"
#include "store/dmDataManagerUnit.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Child side: each phase is timed on the system-wide monotonic clock, so the readings can be
// compared with the spawn time the parent put in BENCH_SPAWN_NS.
int child(int argc, char *argv[])
{
    // This is taken first thing in the child, so exec_to_main_ms measures from the parent's spawn
    // call to this point.
    const qint64 mainNs = Bench::monoNs();
    const qint64 spawn = Bench::spawnNs();
    LedgerlyApplication app(argc, argv);
    const qint64 appNs = Bench::monoNs();
    // A message during start-up would wait for a click: answer it on stderr.
    ConsolePrompter prompter;
    // Installed before Startup so that any prompt goes to the console instead of waiting for a
    // click; it is cleared again before prompter leaves scope.
    Prompter::setInstance(&prompter);
    AppStartup startup;
    startup.Startup();
    const qint64 startupNs = Bench::monoNs();
    qint64 loopNs = 0;
    qint64 loopHwm = 0;
    double loopCpu = 0;
    // A zero-delay timer fires on the first event-loop iteration; it records time, CPU and peak
    // memory at that moment and then quits, so exec returns and Shutdown can be timed on its own.
    QTimer::singleShot(0, &app, [&] {
        loopNs = Bench::monoNs();
        // Process CPU time so far, which includes the work done before main.
        loopCpu = Bench::cpuMs();
        loopHwm = Bench::peakRssKb();
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    startup.Shutdown();
    const qint64 endNs = Bench::monoNs();
    Prompter::setInstance(nullptr);
    // total_ms and exec_to_main_ms are -1 when BENCH_SPAWN_NS was missing or not a number;
    // loop_hwm_kb is the peak at the loop, and hwm_kb is the peak after shutdown.
    Bench::printResult({
        {QStringLiteral("total_ms"), spawn > 0 ? double(loopNs - spawn) / 1e6 : -1},
        {QStringLiteral("cpu_ms"), loopCpu},
        {QStringLiteral("exec_to_main_ms"), spawn > 0 ? double(mainNs - spawn) / 1e6 : -1},
        {QStringLiteral("app_ms"), double(appNs - mainNs) / 1e6},
        {QStringLiteral("startup_ms"), double(startupNs - appNs) / 1e6},
        {QStringLiteral("to_loop_ms"), double(loopNs - startupNs) / 1e6},
        {QStringLiteral("shutdown_ms"), double(endNs - loopNs) / 1e6},
        {QStringLiteral("loop_hwm_kb"), double(loopHwm)},
        {QStringLiteral("hwm_kb"), double(Bench::peakRssKb())},
    });
    return 0;
}

// One row of the table: the label printed in its first cell and the database file the child's
// settings point at.
struct Book {
    QString label;
    QString file;
};

} // namespace

int main(int argc, char *argv[])
{
    // Unlike bench_reports, this child takes no book argument: it finds the book through the
    // settings file that isolatedEnvironment writes.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_startup", 7, &options))
        return 1;
    const int runs = options.runs;
    const QString big = options.book;

    QTemporaryDir work;
    const QString empty = work.filePath(QStringLiteral("empty.db"));
    {
        // An empty book made with the program's own schema; the maker is destroyed at the end of
        // this block, before any child opens the file.
        TdmDataManager maker;
        if (!maker.CreateDatabase(QStringLiteral("Provider=SQLite;Data Source=") + empty))
            return 1;
    }

    std::printf("Start-up to the message loop, median of %d runs (offscreen)\n\n", runs);
    std::printf("| book | total ms | CPU ms | exec→main | QApplication | Startup | →loop | shutdown | peak RSS MB |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    int failures = 0;
    // Two rows, the empty book first, then the big one labelled with its file name.
    for (const Book &book : {Book{QStringLiteral("empty"), empty}, Book{QFileInfo(big).fileName(), big}}) {
        QMap<QString, QVector<double>> figures;
        for (int r = 0; r < runs; ++r) {
            // A separate home for each book and run, e.g. home-empty-0, so no child sees settings
            // or caches left by another.
            const QString home = work.filePath(QStringLiteral("home-%1-%2").arg(book.label).arg(r));
            const Bench::ChildRun run =
                Bench::runChild({QStringLiteral("--child")}, Bench::isolatedEnvironment(home, book.file));
            // Stderr lines are shown even for a run that succeeded, but only a run that is not ok
            // counts as a failure and adds no figures.
            if (!run.ok || !run.errors.isEmpty())
                std::fprintf(stderr, "run %d on %s: %s\n", r + 1, qPrintable(book.label), qPrintable(run.errors));
            if (!run.ok) {
                ++failures;
                continue;
            }
            for (auto it = run.values.cbegin(); it != run.values.cend(); ++it)
                figures[it.key()] << it.value();
        }
        auto med = [&](const char *k) { return Bench::median(figures.value(QLatin1String(k))); };
        // Flushing stderr first keeps error messages ahead of the row they belong to when both
        // streams share a terminal.
        std::fflush(stderr);
        // Peak RSS is the largest loop_hwm_kb of all runs, shown in MiB, not the median.
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", qPrintable(book.label),
                    med("total_ms"), med("cpu_ms"), med("exec_to_main_ms"), med("app_ms"), med("startup_ms"),
                    med("to_loop_ms"), med("shutdown_ms"), Bench::maxOf(figures.value(QStringLiteral("loop_hwm_kb"))) / 1024.0);
        std::fflush(stdout);
    }
    std::printf("\ntotal = process start to the first event-loop iteration (wall); CPU = the child's CPU time "
                "until then; peak RSS = VmHWM at that moment (largest of the runs).\n");
    return failures ? 1 : 0;
}
