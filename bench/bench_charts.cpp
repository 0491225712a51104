// The chart window on the big book: each chart for the whole history computed
// and painted, and a period change with the window open (the store's
// statistics and the chart drawn again). Every run is a fresh child process.
//
//   bench_charts [--runs 5] [--book <book-100k.db>]

#include "store/ChartData.h"
#include "store/dmDataManagerUnit.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "bench_support.h"

#include <QApplication>
#include <QChartView>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Draws the chart and paints it once, as the screen would.
double shown(TfrmGraphPreview &window, TfrmGraphPreview::Chart chart)
{
    // The timing starts before ShowChart, so both computing the chart and painting it in the grab
    // below are counted.
    const qint64 start = Bench::monoNs();
    window.ShowChart(chart);
    // grab renders the chart widget into a pixmap. This forces a full paint even on the offscreen
    // platform, where nothing reaches a screen.
    const QPixmap painted = window.DBChart->grab();
    const double ms = Bench::msSince(start);
    // A null pixmap is taken as nothing painted. The throw fails the whole run rather than
    // reporting a time for it.
    if (painted.isNull())
        throw EInOutError(QStringLiteral("nothing painted"));
    return ms;
}

int child(int argc, char *argv[])
{
    // This is set before QApplication is constructed, because the platform plugin is chosen at
    // construction. As a result, the child needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString book = QCoreApplication::arguments().value(2);
    try {
        // The global dmDataManager is created, pointed at the book and opened before the chart
        // window is built. It is deleted again only on the normal path at the end of the try
        // block.
        dmDataManager = new TdmDataManager();
        dmDataManager->Connection->setConnectionString(
            QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), book));
        dmDataManager->OpenDataSets();
        // "все время"
        dmDataManager->SetPeriod(QDate(), QDate());
        TfrmGraphPreview window;
        // A fixed size makes every run paint the same pixel area, which is the size quoted in the
        // table header.
        window.resize(915, 534);
        window.show();
        // Processing events after show lets the window finish its first layout and paint before
        // any timing starts.
        QCoreApplication::processEvents();

        // The figures alone, then the figures drawn and painted.
        auto timed = [](auto &&f) {
            const qint64 start = Bench::monoNs();
            f();
            return Bench::msSince(start);
        };
        DbConnection &c = *dmDataManager->Connection;
        // These three timings call ChartData directly, so they measure only the queries. The
        // shown() timings below also include drawing and painting the charts.
        const double sharesData =
            timed([&] { ChartData::categoryShares(c, ChartData::Kind::Outcomings, QDate(), QDate()); });
        const double monthsData = timed([&] { ChartData::months(c, QDate(), QDate()); });
        const double balancesData = timed([&] { ChartData::balances(c, QDate(), QDate()); });
        const double incomings = shown(window, TfrmGraphPreview::chIncomings);
        const double outcomings = shown(window, TfrmGraphPreview::chOutcomings);
        const double months = shown(window, TfrmGraphPreview::chMonths);
        const double balances = shown(window, TfrmGraphPreview::chBalances);

        // A period change with the expenses donut open: what the main window
        // does (statistics, filtered grids) and the chart drawn again.
        window.ShowChart(TfrmGraphPreview::chOutcomings);
        // Takes the latest expense date as text and keeps its first ten characters as an ISO date.
        // A value of the form YYYY-MM-DD hh:mm:ss therefore gives its date part.
        const QDate last = QDate::fromString(
            c.scalar(QStringLiteral("SELECT MAX(cdate) FROM OUTCOMINGS")).toString().left(10), Qt::ISODate);
        // The range runs from 1 January of that year to addYears(1).addDays(-1), which is 31
        // December, so it covers exactly one calendar year.
        const QDate year(last.year(), 1, 1);
        // switchMs covers the store's period change plus redrawing and painting the open donut.
        // chartOnlyMs repeats only the chart part with the period unchanged, so the gap between
        // the two approximates the store's share.
        const double switchMs = timed([&] {
            dmDataManager->SetPeriod(year, year.addYears(1).addDays(-1));
            window.RefreshChart();
            window.DBChart->grab();
        });
        const double chartOnlyMs = timed([&] {
            window.RefreshChart();
            window.DBChart->grab();
        });
        Bench::printResult({
            {QStringLiteral("shares_data_ms"), sharesData},
            {QStringLiteral("months_data_ms"), monthsData},
            {QStringLiteral("balances_data_ms"), balancesData},
            {QStringLiteral("incomings_ms"), incomings},
            {QStringLiteral("outcomings_ms"), outcomings},
            {QStringLiteral("months_ms"), months},
            {QStringLiteral("balances_ms"), balances},
            {QStringLiteral("switch_ms"), switchMs},
            {QStringLiteral("switch_chart_ms"), chartOnlyMs},
        });
        window.hide();
        delete dmDataManager;
        // Reset after the delete, so the global no longer points at the freed manager.
        dmDataManager = nullptr;
    } catch (const EAppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // "--child" together with a book path selects the measured child pass.
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_charts", 5, &options))
        return 1;

    QTemporaryDir work;
    // The children read a private copy, so the shared book is not opened by the chart code.
    const QString book = Bench::copyBook("bench_charts", options.book, work.path());
    if (book.isEmpty())
        return 1;
    const Bench::Runs runs = Bench::runChildren(options.runs, book, work.path(), 600000);
    auto med = [&](const char *k) { return runs.median(k); };
    // worst reports the slowest run of each figure, which is printed beside the median.
    auto worst = [&](const char *k) { return runs.worst(k); };

    std::printf("Charts on %s, \"все время\", window 915 x 534, median (max) of %d runs\n\n",
                qPrintable(QFileInfo(options.book).fileName()), options.runs);
    std::printf("| step | median | max |\n|---|---:|---:|\n");
    std::printf("| expenses by category: query only | %.0f ms | %.0f ms |\n", med("shares_data_ms"),
                worst("shares_data_ms"));
    std::printf("| months: query only | %.0f ms | %.0f ms |\n", med("months_data_ms"), worst("months_data_ms"));
    std::printf("| balances: query only | %.0f ms | %.0f ms |\n", med("balances_data_ms"), worst("balances_data_ms"));
    std::printf("| incomes donut computed and painted | %.0f ms | %.0f ms |\n", med("incomings_ms"),
                worst("incomings_ms"));
    std::printf("| expenses donut computed and painted | %.0f ms | %.0f ms |\n", med("outcomings_ms"),
                worst("outcomings_ms"));
    std::printf("| months computed and painted | %.0f ms | %.0f ms |\n", med("months_ms"), worst("months_ms"));
    std::printf("| balances computed and painted | %.0f ms | %.0f ms |\n", med("balances_ms"), worst("balances_ms"));
    std::printf("| period changed with the donut open (store and chart) | %.0f ms | %.0f ms |\n", med("switch_ms"),
                worst("switch_ms"));
    std::printf("| the chart's own part of it | %.0f ms | %.0f ms |\n", med("switch_chart_ms"),
                worst("switch_chart_ms"));
    // Failures only set the exit code; the table is printed either way.
    return runs.failures ? 1 : 0;
}
