// The main window on the big book, through the program's own start-up:
//  - shown: process start until all three grids have painted their rows
//    for the first time, with the saved period "месяц" and "все время";
//  - period switch: "месяц" to "все время" and back, each until the window
//    has repainted (filter, statistics, grid reload, footers);
//  - Ctrl+Home and Ctrl+End in the whole history's expenses, sorting them
//    by category and grouping them by it;
//  - scrolling the incomes grid of a full year page by page, each page
//    painted.
// Footer recomputations are counted alongside: a switch may recompute each
// footer once, scrolling never. Every run is a fresh child process with a
// private home whose settings point at the book.
//
//   bench_mainwindow [--runs 7] [--book <book-100k.db>]

#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "widgets/DBGrid.h"
#include "widgets/LedgerlyApplication.h"
#include "mainwindow/PeriodBar.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"
#include "store/dmDataManagerUnit.h"
#include "mainwindow/frmMainUnit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>

namespace {

// The three grids whose first paint is awaited and whose footer recomputations are counted.
QList<DBGrid *> mainGrids()
{
    return {frmMain->dbgIncomings, frmMain->dbgOutcomings, frmMain->dbgAccounts};
}

// Notes the first paint of each grid's rows.
class FirstPaintWatch : public QObject
{
public:
    // Holds 0 while waiting and -1 once all three grids have painted and the timestamp is queued.
    // After that it holds the monotonic time taken when that paint had finished.
    qint64 allPaintedNs = 0;
    qint64 hwmKb = 0;
    // Holds viewports. Because it is a set, repeated paints of one grid count once, so a size of 3
    // means each grid painted at least once.
    QSet<QObject *> painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Skips events that are not paints, every paint once counting is over (allPaintedNs
        // non-zero, including -1), and paints that arrive before the main window and its accounts
        // grid exist. It returns false throughout, so no paint is ever swallowed.
        if (event->type() != QEvent::Paint || allPaintedNs || !frmMain || !frmMain->dbgAccounts)
            return false;
        // Only the viewport, where the rows are drawn, is matched, so painting a header or frame
        // does not count as rows shown.
        for (DBGrid *grid : mainGrids())
            if (watched == grid->view()->viewport())
                painted.insert(watched);
        if (painted.size() == 3) {
            // Counted once this paint is done.
            QTimer::singleShot(0, qApp, [this] {
                allPaintedNs = Bench::monoNs();
                hwmKb = Bench::peakRssKb();
                QCoreApplication::quit();
            });
            // Setting -1 at once makes later paints fail the check above, so only one timer is
            // ever queued.
            allPaintedNs = -1;
        }
        return false;
    }
};

// The shown pass writes the period index to settings, then runs the real start-up and the event
// loop. The loop ends when the filter quits it or when the guard timer exits it with 1.
int childShow(int argc, char *argv[], int period)
{
    // Taken from Bench as the process's start time. A value that is not above 0 makes shown_ms
    // come out as -1 below.
    const qint64 spawn = Bench::spawnNs();
    LedgerlyApplication app(argc, argv);
    ConsolePrompter prompter;
    Prompter::setInstance(&prompter);
    {
        // Written and synced before Startup, so the start-up opens with this period.
        Settings s;
        s.writeInteger(QStringLiteral("Period"), period);
        s.sync();
    }
    FirstPaintWatch watch;
    // The filter is installed on the application before Startup, so it sees every paint from the
    // first one.
    app.installEventFilter(&watch);
    AppStartup startup;
    startup.Startup();
    // The window was mapped as the start-up's last step: from here on the
    // screen shows whatever it has painted, nothing before its first paint.
    const qint64 mappedNs = Bench::monoNs();
    // A 20 s guard: if the grids never all paint, exit(1) ends the loop and rc reports the
    // failure.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });
    const int rc = LedgerlyApplication::exec();
    app.removeEventFilter(&watch);
    // Read before Shutdown. A null manager gives 0.
    const double rows = dmDataManager ? dmDataManager->tbIncomings->recordCount() + dmDataManager->tbOutcomings->recordCount() : 0;
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    // Fails on the guard's exit code, or when the timestamp never arrived (allPaintedNs still 0 or
    // -1).
    if (rc != 0 || watch.allPaintedNs <= 0) {
        std::fprintf(stderr, "the grids were not all painted\n");
        return 1;
    }
    // Both durations end at the same paint. For example, a start at 0, Startup returning at 800 ms
    // and the paint at 1,100 ms give shown 1,100 ms and unpainted 300 ms, converted from ns by
    // dividing by 1e6.
    Bench::printResult({
        {QStringLiteral("shown_ms"), spawn > 0 ? double(watch.allPaintedNs - spawn) / 1e6 : -1},
        {QStringLiteral("hwm_kb"), double(watch.hwmKb)},
        {QStringLiteral("unpainted_ms"), double(watch.allPaintedNs - mappedNs) / 1e6},
        {QStringLiteral("rows"), rows},
    });
    return 0;
}

// Waits for what the change posted, then paints the whole window now.
void settle()
{
    // processEvents runs what the change queued. repaint then paints immediately instead of
    // scheduling a paint, so each measured span includes the painting.
    QCoreApplication::processEvents();
    frmMain->repaint();
}

// One process runs all the interactive measurements in turn, starting from a saved period of a
// month.
int childWork(int argc, char *argv[], int runs)
{
    LedgerlyApplication app(argc, argv);
    ConsolePrompter prompter;
    Prompter::setInstance(&prompter);
    {
        Settings s;
        s.writeInteger(QStringLiteral("Period"), PeriodMath::Month);
        s.sync();
    }
    AppStartup startup;
    startup.Startup();
    QList<QPair<QString, double>> result;
    int footerComputes = 0;
    bool ok = true;

    QTimer::singleShot(0, &app, [&] {
        for (DBGrid *grid : mainGrids())
            QObject::connect(grid, &DBGrid::beforeCalcSummary, &app, [&footerComputes] { ++footerComputes; });
        settle();
        QComboBox *period = frmMain->PeriodSelector->cbPeriod;

        // Month <-> all time; the first round warms up.
        QVector<double> toAll, toMonth, footersToAll, footersToMonth;
        double allRows = 0, monthRows = 0;
        // Round 0 warms up and is not kept, so runs rounds are recorded. Each round switches to
        // all time and then back to a month.
        for (int round = 0; round <= runs; ++round) {
            for (const bool all : {true, false}) {
                footerComputes = 0;
                const qint64 t0 = Bench::monoNs();
                // The PeriodMath values are used directly as combo indices, so the combo must list
                // the periods in that order.
                period->setCurrentIndex(all ? PeriodMath::AllTime : PeriodMath::Month);
                settle();
                const double ms = Bench::msSince(t0);
                (all ? allRows : monthRows) = frmMain->dbgIncomings->rowCount() + frmMain->dbgOutcomings->rowCount();
                if (round == 0)
                    continue;
                (all ? toAll : toMonth) << ms;
                (all ? footersToAll : footersToMonth) << footerComputes;
            }
        }
        // All time must show more rows than a month; otherwise the filter did not take effect, and
        // the run fails.
        ok &= allRows > monthRows;
        result << qMakePair(QStringLiteral("to_all_ms"), Bench::median(toAll))
               << qMakePair(QStringLiteral("to_all_max_ms"), Bench::maxOf(toAll))
               << qMakePair(QStringLiteral("to_month_ms"), Bench::median(toMonth))
               << qMakePair(QStringLiteral("to_month_max_ms"), Bench::maxOf(toMonth))
               << qMakePair(QStringLiteral("footers_to_all"), Bench::maxOf(footersToAll))
               << qMakePair(QStringLiteral("footers_to_month"), Bench::maxOf(footersToMonth))
               << qMakePair(QStringLiteral("all_rows"), allRows) << qMakePair(QStringLiteral("month_rows"), monthRows);

        // Ctrl+End and Ctrl+Home in the whole history's expenses.
        period->setCurrentIndex(PeriodMath::AllTime);
        settle();
        QVector<double> jumps;
        for (int round = 0; round <= runs; ++round) {
            for (const int key : {Qt::Key_Home, Qt::Key_End}) {
                // Each round sends Ctrl+Home and then Ctrl+End, both into one list, so 7 runs give
                // 14 kept times.
                QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
                const qint64 t0 = Bench::monoNs();
                // sendEvent delivers the key event synchronously to the grid's view, so the jump
                // is done when the call returns and settle then paints it.
                QCoreApplication::sendEvent(frmMain->dbgOutcomings->view(), &press);
                settle();
                if (round > 0)
                    jumps << Bench::msSince(t0);
            }
        }
        // A current row of 0 or more shows that the jumps left the table on a record.
        ok &= dmDataManager->tbOutcomings->currentRow() >= 0;
        result << qMakePair(QStringLiteral("jump_ms"), Bench::median(jumps))
               << qMakePair(QStringLiteral("jump_max_ms"), Bench::maxOf(jumps));

        // Sorting the whole history's expenses by category, then grouping by it.
        DBGrid *out = frmMain->dbgOutcomings;
        int category = -1;
        // The category column is found by object name. If it is absent, category stays -1, the
        // loop below still runs with -1, and the check after it fails the run.
        for (int c = 0; c < out->columns().size(); ++c)
            if (out->columns()[c]->objectName() == QStringLiteral("colOutcomings_Category"))
                category = c;
        QVector<double> sorts, groups;
        for (int round = 0; round <= runs; ++round) {
            qint64 t0 = Bench::monoNs();
            // Odd rounds sort descending and even rounds ascending (0 ascending, 1 descending, 2
            // ascending, and so on). Each round also starts from a cleared sort.
            out->sortByColumn(category, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
            settle();
            if (round > 0)
                sorts << Bench::msSince(t0);
            t0 = Bench::monoNs();
            // Showing the panel falls inside the timed span together with the grouping itself.
            out->setGroupPanelVisible(true);
            out->groupByColumn(category);
            settle();
            if (round > 0)
                groups << Bench::msSince(t0);
            // The panel is hidden and the sort cleared outside the timed spans, so the next round
            // starts from an unsorted, ungrouped grid.
            out->setGroupPanelVisible(false);
            out->clearSort();
            settle();
        }
        ok &= category >= 0;
        result << qMakePair(QStringLiteral("sort_ms"), Bench::median(sorts))
               << qMakePair(QStringLiteral("sort_max_ms"), Bench::maxOf(sorts))
               << qMakePair(QStringLiteral("group_ms"), Bench::median(groups))
               << qMakePair(QStringLiteral("group_max_ms"), Bench::maxOf(groups));

        // The last full year, incomes grid scrolled from top to bottom.
        const int lastYear = QDate::currentDate().year() - 1;
        // Selects the Year period with its From date set inside the last full calendar year before
        // today's date.
        period->setCurrentIndex(PeriodMath::Year);
        frmMain->PeriodSelector->cbPeriodFrom->setDate(QDate(lastYear, 6, 15));
        settle();
        DBGrid *grid = frmMain->dbgIncomings;
        QScrollBar *bar = grid->view()->verticalScrollBar();
        QVector<double> pages;
        // Reset here, so footers_scroll counts only what the scrolling below causes.
        footerComputes = 0;
        const qint64 s0 = Bench::monoNs();
        // value advances by pageStep and is clamped to the maximum, and the loop stops after the
        // page that reaches it. For example, a maximum of 250 with pageStep 100 gives 0, 100, 200
        // and 250, which is 4 pages.
        for (int value = 0;; value += bar->pageStep()) {
            const qint64 p0 = Bench::monoNs();
            bar->setValue(qMin(value, bar->maximum()));
            // Only the viewport is repainted, synchronously, so each page's time includes painting
            // it.
            grid->view()->viewport()->repaint();
            pages << Bench::msSince(p0);
            if (value >= bar->maximum())
                break;
        }
        const double scrollMs = Bench::msSince(s0);
        // More than one page means the grid was taller than its viewport, so some scrolling was
        // actually measured.
        ok &= pages.size() > 1;
        result << qMakePair(QStringLiteral("year_rows"), double(grid->rowCount()))
               << qMakePair(QStringLiteral("pages"), double(pages.size()))
               << qMakePair(QStringLiteral("page_ms"), Bench::median(pages))
               << qMakePair(QStringLiteral("page_max_ms"), Bench::maxOf(pages))
               << qMakePair(QStringLiteral("scroll_ms"), scrollMs)
               << qMakePair(QStringLiteral("footers_scroll"), double(footerComputes))
               << qMakePair(QStringLiteral("hwm_kb"), double(Bench::peakRssKb()));
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    if (!ok) {
        std::fprintf(stderr, "the grids did not show what the periods hold\n");
        return 1;
    }
    Bench::printResult(result);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // "--show" takes a period index, and "--work" takes a round count, which is raised to at least
    // 1.
    if (argc > 2 && qstrcmp(argv[1], "--show") == 0)
        return childShow(argc, argv, atoi(argv[2]));
    if (argc > 2 && qstrcmp(argv[1], "--work") == 0)
        return childWork(argc, argv, qMax(1, atoi(argv[2])));

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_mainwindow", 7, &options))
        return 1;
    const int runs = options.runs;
    const QString book = options.book;
    // The window writes its layout back on exit, not into the book; a copy
    // keeps the shared book as generated all the same.
    QTemporaryDir work;
    const QString copy = Bench::copyBook("bench_mainwindow", book, work.path());
    if (copy.isEmpty())
        return 1;
    int failures = 0;
    // Prints any errors under a label, counts only runs that are not ok as failures, and returns
    // ok so the caller can skip a failed run's values.
    auto report = [&](const Bench::ChildRun &run, const QString &what) {
        if (!run.ok || !run.errors.isEmpty())
            std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(run.errors));
        if (!run.ok)
            ++failures;
        return run.ok;
    };

    std::printf("Main window on %s, %s\n\n", qPrintable(QFileInfo(book).fileName()),
                qPrintable(qEnvironmentVariable("BENCH_QPA", QStringLiteral("offscreen"))));
    std::printf("Shown: process start to the first paint of all three grids, and the time the window was on the screen before that, median of %d runs\n\n", runs);
    std::printf("| saved period | records shown | shown ms | on screen, unpainted ms | peak RSS MB |\n|---|---:|---:|---:|---:|\n");
    std::fflush(stdout);
    // The shown measurement is made for a saved month and for all time, each over runs separate
    // children.
    for (const auto &[index, name] : {std::pair{int(PeriodMath::Month), "месяц"}, std::pair{int(PeriodMath::AllTime), "все время"}}) {
        QVector<double> shown, hwm, rows, unpainted;
        for (int r = 0; r < runs; ++r) {
            // The home folder differs for each period and run, so every child starts from settings
            // of its own.
            const QString home = work.filePath(QStringLiteral("home-show-%1-%2").arg(index).arg(r));
            const Bench::ChildRun run = Bench::runChild({QStringLiteral("--show"), QString::number(index)},
                                                        Bench::isolatedEnvironment(home, copy));
            if (!report(run, QStringLiteral("shown, run %1").arg(r + 1)))
                continue;
            shown << run.values.value(QStringLiteral("shown_ms"));
            hwm << run.values.value(QStringLiteral("hwm_kb"));
            unpainted << run.values.value(QStringLiteral("unpainted_ms"));
            rows << run.values.value(QStringLiteral("rows"));
        }
        // Rows and peak memory are reported as maxima, and the times as medians.
        std::printf("| %s | %.0f | %.1f | %.1f | %.1f |\n", name, Bench::maxOf(rows), Bench::median(shown), Bench::median(unpainted),
                    Bench::maxOf(hwm) / 1024.0);
        std::fflush(stdout);
    }

    const Bench::ChildRun run = Bench::runChild({QStringLiteral("--work"), QString::number(runs)},
                                                Bench::isolatedEnvironment(work.filePath(QStringLiteral("home-work")), copy), 600000);
    // Every figure in these tables comes from the single work child, whose own rounds give the
    // medians and maxima.
    if (report(run, QStringLiteral("switch and scroll"))) {
        const auto v = [&](const char *k) { return run.values.value(QLatin1String(k)); };
        std::printf("\nPeriod switch and jumps until repainted, median (max) of %d, ms\n\n", runs);
        std::printf("| action | records shown after | ms | footer recomputations |\n|---|---:|---:|---:|\n");
        std::printf("| месяц → все время | %.0f | %.1f (%.1f) | %.0f |\n", v("all_rows"), v("to_all_ms"), v("to_all_max_ms"),
                    v("footers_to_all"));
        std::printf("| все время → месяц | %.0f | %.1f (%.1f) | %.0f |\n", v("month_rows"), v("to_month_ms"),
                    v("to_month_max_ms"), v("footers_to_month"));
        std::printf("| Ctrl+Home / Ctrl+End in все время | | %.1f (%.1f) | |\n", v("jump_ms"), v("jump_max_ms"));
        std::printf("| sort все время's expenses by category | | %.1f (%.1f) | |\n", v("sort_ms"), v("sort_max_ms"));
        std::printf("| group them by category | | %.1f (%.1f) | |\n", v("group_ms"), v("group_max_ms"));
        std::printf("\nScrolling the incomes of a full year (%.0f rows) page by page, each page painted\n\n", v("year_rows"));
        std::printf("| pages | ms per page, median (max) | whole grid ms | footer recomputations | peak RSS MB |\n"
                    "|---:|---:|---:|---:|---:|\n");
        std::printf("| %.0f | %.2f (%.2f) | %.1f | %.0f | %.1f |\n", v("pages"), v("page_ms"), v("page_max_ms"), v("scroll_ms"),
                    v("footers_scroll"), v("hwm_kb") / 1024.0);
    }
    // Exits with 1 if any shown child or the work child failed.
    return failures ? 1 : 0;
}
