// Getting the data out of the big book:
//  - the export of all ten tables, to CSV and to XML, into a fresh folder;
//  - the expense grid of the whole history saved as a workbook and as
//    delimited text, through the program's own start-up and main window.
// Wall time includes writing the files through to the disk; CPU time is the
// process's own. Peak memory is taken per child. Every run is a fresh child process with a
// private home whose settings point at the book.
//
//   bench_export [--runs 7] [--book <book-100k.db>]

#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "store/ExportWriters.h"
#include "widgets/DBGrid.h"
#include "widgets/GridSaveAs.h"
#include "widgets/LedgerlyApplication.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Sums the sizes of the plain files directly inside the folder, without subfolders, to give how
// much one export wrote.
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

// One export pass. Argument 2 is the book. Argument 3 equal to "xml" picks XML, and any other
// value picks CSV. The files go into a temporary folder that is removed when the pass returns.
int childExport(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The Russian default locale is set so that any default-locale formatting behaves the same on
    // every machine that runs the bench.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString book = QCoreApplication::arguments().value(2);
    const bool xml = QCoreApplication::arguments().value(3) == QLatin1String("xml");
    QTemporaryDir out;
    try {
        DbConnection c;
        c.setConnectionString(QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), book));
        // The connection is read-only because this pass is given the shared book itself, not a
        // copy. The parent passes options.book straight through.
        c.setReadOnly(true);
        c.open();
        DataExport::Options o;
        o.format = xml ? DataExport::Xml : DataExport::Csv;
        // CPU time and wall time start together so they can be compared. For example, 900 ms of
        // wall time against 600 ms of CPU time leaves 300 ms outside this process's own CPU use.
        const double cpuStart = Bench::cpuMs();
        const qint64 start = Bench::monoNs();
        qint64 rows = 0;
        // The tables are exported one by one in tableOrder, each into a file named by fileName for
        // the chosen format. rows adds up the row count that each call reports.
        for (const QString &t : DataExport::tableOrder())
            rows +=
                DataExport::exportTable(c, t, {}, o, QDir(out.path()).filePath(DataExport::fileName(t, o.format))).rows;
        const double ms = Bench::msSince(start);
        Bench::printResult({
            {QStringLiteral("export_ms"), ms},
            {QStringLiteral("export_cpu_ms"), Bench::cpuMs() - cpuStart},
            {QStringLiteral("rows"), double(rows)},
            {QStringLiteral("mb"), double(folderBytes(out.path())) / 1e6},
            {QStringLiteral("hwm_kb"), double(Bench::peakRssKb())},
        });
    } catch (const EAppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// One save-as pass through the program's real start-up. Argument 3 equal to "csv" chooses
// delimited text, and any other value chooses a spreadsheet.
int childSaveAs(int argc, char *argv[])
{
    LedgerlyApplication app(argc, argv);
    const bool text = QCoreApplication::arguments().value(3) == QLatin1String("csv");
    ConsolePrompter prompter;
    Prompter::setInstance(&prompter);
    {
        Settings s;
        // The saved period is written and synced before Startup reads it, so the expense grid
        // holds the whole history when it is saved.
        s.writeInteger(QStringLiteral("Period"), PeriodMath::AllTime);
        s.sync();
    }
    AppStartup startup;
    startup.Startup();
    QTemporaryDir out;
    bool ok = false;
    // The zero-delay timer runs the body only once the event loop is running. processEvents then
    // drains whatever start-up left pending before the timing begins.
    QTimer::singleShot(0, &app, [&] {
        QCoreApplication::processEvents();
        const QString path = out.filePath(text ? QStringLiteral("outcomings.csv") : QStringLiteral("outcomings.xlsx"));
        try {
            const DBGrid &grid = *frmMain->dbgOutcomings;
            // The peak is read before the save so the parent can show the window's own peak next
            // to the peak reached with the save. Because this is a high-water mark, hwm_kb is
            // never below it.
            const double hwmBefore = double(Bench::peakRssKb());
            const double cpuStart = Bench::cpuMs();
            const qint64 start = Bench::monoNs();
            GridSaveAs::write(grid, path, text ? GridSaveAs::DelimitedText : GridSaveAs::Spreadsheet);
            const double ms = Bench::msSince(start);
            Bench::printResult({
                {QStringLiteral("save_ms"), ms},
                {QStringLiteral("save_cpu_ms"), Bench::cpuMs() - cpuStart},
                {QStringLiteral("rows"), double(grid.rowCount())},
                {QStringLiteral("mb"), double(QFileInfo(path).size()) / 1e6},
                {QStringLiteral("hwm_before_kb"), hwmBefore},
                {QStringLiteral("hwm_kb"), double(Bench::peakRssKb())},
            });
            // ok is set only after a complete save. An exception leaves it false, and after a
            // normal shutdown the process exits with 1.
            ok = true;
        } catch (const EAppError &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        // quit is reached on both paths, so exec returns and Shutdown still runs.
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Each of the two child modes needs a mode flag, a book path and a format.
    if (argc > 3 && qstrcmp(argv[1], "--child-export") == 0)
        return childExport(argc, argv);
    if (argc > 3 && qstrcmp(argv[1], "--child-saveas") == 0)
        return childSaveAs(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_export", 7, &options))
        return 1;

    QTemporaryDir work;
    int failures = 0;
    int home = 0;
    // Runs a mode options.runs times. Each child gets its own home folder, numbered from a counter
    // shared by all four measurements, so no two children reuse settings. figures collects every
    // value per key, from successful runs only.
    auto measure = [&](const QString &mode, const QString &format) {
        QMap<QString, QVector<double>> figures;
        for (int r = 0; r < options.runs; ++r) {
            const QString root = work.filePath(QStringLiteral("home-%1").arg(home++));
            const Bench::ChildRun run =
                Bench::runChild({mode, options.book, format}, Bench::isolatedEnvironment(root, options.book));
            if (!run.ok || !run.errors.isEmpty())
                std::fprintf(stderr, "%s %s run %d: %s\n", qPrintable(mode), qPrintable(format), r + 1,
                             qPrintable(run.errors));
            // stderr is flushed at once, so a failure message shows while the remaining runs
            // continue.
            std::fflush(stderr);
            if (!run.ok) {
                ++failures;
                // A failed run adds nothing to figures, so the medians come from the remaining
                // runs.
                continue;
            }
            for (auto it = run.values.cbegin(); it != run.values.cend(); ++it)
                figures[it.key()] << it.value();
        }
        return figures;
    };

    std::printf("Export and grid save-as on %s, median (max) of %d runs\n\n",
                qPrintable(QFileInfo(options.book).fileName()), options.runs);
    std::printf("| what | rows | ms | max ms | CPU ms | file MB | peak MB |\n|---|---:|---:|---:|---:|---:|---:|\n");
    for (const char *format : {"csv", "xml"}) {
        const auto f = measure(QStringLiteral("--child-export"), QLatin1String(format));
        // The peak column divides the median peak in kB by 1024, while the file column divides
        // bytes by 1e6.
        std::printf("| export of all ten tables to %s | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", format,
                    Bench::median(f.value("rows")), Bench::median(f.value("export_ms")),
                    Bench::maxOf(f.value("export_ms")), Bench::median(f.value("export_cpu_ms")),
                    Bench::median(f.value("mb")), Bench::median(f.value("hwm_kb")) / 1024);
    }
    for (const char *format : {"xlsx", "csv"}) {
        const auto f = measure(QStringLiteral("--child-saveas"), QLatin1String(format));
        // The last column shows the peak reached with the save and, in brackets, the peak reached
        // before the save began.
        std::printf("| expense grid, whole history, saved as %s | %.0f | %.1f | %.1f | %.1f | %.1f | %.1f (window "
                    "alone %.1f) |\n",
                    format, Bench::median(f.value("rows")), Bench::median(f.value("save_ms")),
                    Bench::maxOf(f.value("save_ms")), Bench::median(f.value("save_cpu_ms")),
                    Bench::median(f.value("mb")), Bench::median(f.value("hwm_kb")) / 1024,
                    Bench::median(f.value("hwm_before_kb")) / 1024);
    }
    // Exits with 1 if any run failed across both exports and both save formats.
    return failures ? 1 : 0;
}
