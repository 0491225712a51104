// Opening the big book through the data store: construction and
// DataModuleCreate (settings, then every dataset OpenDataSets opens), then on
// the open book one SetPeriod for the current month, one for the current
// year, one for the whole history, and one RefreshStatistics.
// Every run is a fresh child process with a private home whose settings point
// at the book.
//
//   bench_open [--runs 7] [--book <book-100k.db>]

#include "core/Prompter.h"
#include "bench_support.h"
#include "store/dmDataManagerUnit.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <cstdio>

namespace {

int child(int argc, char *argv[])
{
    // The organization and application names are set before DataModuleCreate, which reads
    // settings; Qt's default settings location depends on these two names.
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Ledgerly Lite FREE"));
    // This is the peak before any store exists, so open_hwm_kb minus base_hwm_kb is roughly what
    // opening the book costs in memory.
    const qint64 baseHwm = Bench::peakRssKb();

    // Both the wall clock and the CPU clock start before the constructor, so open_ms and
    // open_cpu_ms include construction as well as DataModuleCreate.
    qint64 t = Bench::monoNs();
    const double cpu0 = Bench::cpuMs();
    auto *dm = new TdmDataManager();
    // The global is assigned before DataModuleCreate and cleared before delete, so it points at
    // this instance for the whole time it is alive.
    dmDataManager = dm;
    dm->DataModuleCreate();
    const double openMs = Bench::msSince(t);
    const double openCpu = Bench::cpuMs() - cpu0;
    const qint64 openHwm = Bench::peakRssKb();
    // The row count is taken for whatever period the saved settings select on open. It is summed
    // as a double because printResult carries only doubles.
    const double rows = dm->tbIncomings->recordCount() + dm->tbOutcomings->recordCount();

    const QDate today = QDate::currentDate();
    // The timer returns only the elapsed milliseconds; anything the body returns is dropped.
    auto timed = [](auto &&body) {
        const qint64 start = Bench::monoNs();
        body();
        return Bench::msSince(start);
    };
    const double monthMs = timed([&] {
        // The month runs from the first day to daysInMonth, for example 2024-02-01 to 2024-02-29
        // in a leap February.
        dm->SetPeriod(QDate(today.year(), today.month(), 1),
                      QDate(today.year(), today.month(), today.daysInMonth()));
    });
    const double monthRows = dm->tbIncomings->recordCount() + dm->tbOutcomings->recordCount();
    const double yearMs = timed([&] { dm->SetPeriod(QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)); });
    const double yearRows = dm->tbIncomings->recordCount() + dm->tbOutcomings->recordCount();
    const QDate prev = today.addMonths(-1);
    // This untimed step puts the store back on the current month, so month2_ms measures a switch
    // between two months rather than from the year to a month.
    dm->SetPeriod(QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth()));
    const double monthToMonthMs = timed([&] {
        // Only prev.year() and prev.month() are used, so the January rollover works: from
        // 2025-01-15, prev is 2024-12-15 and the period is 2024-12-01 to 2024-12-31.
        dm->SetPeriod(QDate(prev.year(), prev.month(), 1), QDate(prev.year(), prev.month(), prev.daysInMonth()));
    });
    const double allMs = timed([&] { dm->SetPeriod(QDate(), QDate()); });
    // Statistics and RecalcBalances run while the whole-history period set just above is still
    // active.
    const double statMs = timed([&] { dm->RefreshStatistics(); });
    const double recalcMs = timed([&] { dm->RecalcBalances(); });

    t = Bench::monoNs();
    // close_ms covers both DataModuleDestroy and delete; hwm_kb is read after this, so it is the
    // peak for the entire run.
    dm->DataModuleDestroy();
    dmDataManager = nullptr;
    delete dm;
    const double closeMs = Bench::msSince(t);

    // These keys are matched by name in main's med() and peakMb() calls. Renaming one here without
    // renaming it there leaves that figure out of the table.
    Bench::printResult({
        {QStringLiteral("open_ms"), openMs},
        {QStringLiteral("open_cpu_ms"), openCpu},
        {QStringLiteral("month_ms"), monthMs},
        {QStringLiteral("year_ms"), yearMs},
        {QStringLiteral("all_ms"), allMs},
        {QStringLiteral("stat_ms"), statMs},
        {QStringLiteral("month2_ms"), monthToMonthMs},
        {QStringLiteral("recalc_ms"), recalcMs},
        {QStringLiteral("close_ms"), closeMs},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("month_rows"), monthRows},
        {QStringLiteral("year_rows"), yearRows},
        {QStringLiteral("base_hwm_kb"), double(baseHwm)},
        {QStringLiteral("open_hwm_kb"), double(openHwm)},
        {QStringLiteral("hwm_kb"), double(Bench::peakRssKb())},
    });
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The parent starts each run as this same program with --child as the first argument.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    // readOptions falls back to 7 runs; if it returns false, the program exits with 1.
    if (!Bench::readOptions("bench_open", 7, &options))
        return 1;
    const int runs = options.runs;
    const QString book = options.book;

    QTemporaryDir work;
    QMap<QString, QVector<double>> figures;
    int failures = 0;
    for (int r = 0; r < runs; ++r) {
        // Each run gets its own home, home-0, home-1 and so on, inside a temporary directory that
        // is removed when main returns.
        const QString home = work.filePath(QStringLiteral("home-%1").arg(r));
        const Bench::ChildRun run = Bench::runChild({QStringLiteral("--child")}, Bench::isolatedEnvironment(home, book));
        // Text a child wrote to stderr is shown even when the run succeeded; only runs with ok
        // false are left out of the figures.
        if (!run.ok || !run.errors.isEmpty())
            std::fprintf(stderr, "run %d: %s\n", r + 1, qPrintable(run.errors));
        std::fflush(stderr);
        if (!run.ok) {
            ++failures;
            continue;
        }
        // Figures from every successful run are collected per key, so the medians cover only
        // successful runs, while the heading shows the number of runs requested.
        for (auto it = run.values.cbegin(); it != run.values.cend(); ++it)
            figures[it.key()] << it.value();
    }
    auto med = [&](const char *k) { return Bench::median(figures.value(QLatin1String(k))); };
    // This is the largest value across runs, converted from KB to MB; for example, 204800 KB
    // prints as 200.0.
    auto peakMb = [&](const char *k) { return Bench::maxOf(figures.value(QLatin1String(k))) / 1024.0; };

    std::printf("Data store on %s (%.0f records), median of %d runs\n\n", qPrintable(QFileInfo(book).fileName()),
                med("rows"), runs);
    std::printf("| step | ms | peak RSS MB |\n|---|---:|---:|\n");
    std::printf("| process before opening | | %.1f |\n", peakMb("base_hwm_kb"));
    std::printf("| construct + DataModuleCreate (OpenDataSets) | %.1f (CPU %.1f) | %.1f |\n", med("open_ms"),
                med("open_cpu_ms"), peakMb("open_hwm_kb"));
    std::printf("| SetPeriod: current month (%.0f records) | %.1f | |\n", med("month_rows"), med("month_ms"));
    std::printf("| SetPeriod: current year (%.0f records) | %.1f | |\n", med("year_rows"), med("year_ms"));
    std::printf("| SetPeriod: previous month after a month | %.1f | |\n", med("month2_ms"));
    std::printf("| SetPeriod: whole history | %.1f | |\n", med("all_ms"));
    std::printf("| RefreshStatistics (whole history) | %.1f | |\n", med("stat_ms"));
    std::printf("| RecalcBalances | %.1f | |\n", med("recalc_ms"));
    std::printf("| DataModuleDestroy + delete | %.1f | %.1f |\n", med("close_ms"), peakMb("hwm_kb"));
    // The exit code is 1 if any child failed, even though the table is still printed from the runs
    // that succeeded.
    return failures ? 1 : 0;
}
