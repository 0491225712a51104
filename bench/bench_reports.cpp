// Printed reports on the big book: the expense list of the whole history up
// to its first page painted, the same report written whole to PDF (time and
// peak memory), the expenses by category over the whole history, and a
// one-month expense list. Every run is a fresh child process.
//
//   bench_reports [--runs 5] [--book <book-100k.db>]

#include "core/Paths.h"
#include "store/DbConnection.h"
#include "store/ReportQuery.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportPainter.h"
#include "bench_support.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Result of one report run: the prepared report, kept alive so its layout can be reused for the
// page count, the row count and the PDF, plus the wall and CPU milliseconds that firstPage
// measured.
struct Shown
{
    std::unique_ptr<PreparedReport> report;
    double ms = 0;
    double cpuMs = 0;
};

// What a report run does up to its first page on the screen.
Shown firstPage(DbConnection &c, const QString &definition, const QDate &from, const QDate &to)
{
    // Both clocks start before the definition file is read, so each figure covers loading the
    // definition and its SQL, running the query, laying out the report and painting page 0.
    const qint64 start = Bench::monoNs();
    const double cpuStart = Bench::cpuMs();
    const QString dir = ReportQuery::reportsDir();
    const ReportDefinition d = ReportDefinition::load(dir + definition);
    const QString sql = ReportQuery::readText(dir + d.sql);
    ReportRows rows = ReportQuery::run(c, sql, from, to);
    Shown shown;
    // The query's rows are moved into the table rather than copied; the context gets the
    // definition's title, the from/to range and today's date.
    shown.report = std::make_unique<PreparedReport>(dir + d.frf, ReportTable{rows.columns, std::move(rows.rows)},
                                                    ReportContext{d.title, from, to, QDate::currentDate()});
    // Page 0 is painted at a scale of 96 / 25.4 ≈ 3.78; the image is only tested for being null
    // and is not kept.
    const QImage page = ReportPainter::pageImage(shown.report->layout(), 0, 96 / 25.4);
    // Timing stops before the null check, so a page that fails to paint throws instead of
    // returning figures.
    shown.ms = Bench::msSince(start);
    shown.cpuMs = Bench::cpuMs() - cpuStart;
    if (page.isNull())
        throw EInOutError(QStringLiteral("no page"));
    return shown;
}

// One measurement in a child process: argv[2] is the book path that runChildren passes after
// --child, and the figures go to stdout as one RESULT line for the parent to parse.
int child(int argc, char *argv[])
{
    // This is set before the application object is built, so Qt picks the offscreen platform and
    // painting works without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString book = QCoreApplication::arguments().value(2);
    QTemporaryDir work;
    try {
        DbConnection c;
        c.setConnectionString(QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), book));
        c.setReadOnly(true);
        c.open();
        // cdate may carry a time after the date, so only the first ten characters (the yyyy-MM-dd
        // part) are parsed; the range runs from the oldest to the newest expense.
        const QDate first = QDate::fromString(
            c.scalar(QStringLiteral("SELECT MIN(cdate) FROM OUTCOMINGS")).toString().left(10), Qt::ISODate);
        const QDate last = QDate::fromString(
            c.scalar(QStringLiteral("SELECT MAX(cdate) FROM OUTCOMINGS")).toString().left(10), Qt::ISODate);
        // First day of the newest expense's month; with addMonths(1).addDays(-1) below it gives
        // that month's last day, e.g. the 30th for a 30-day month.
        const QDate month(last.year(), last.month(), 1);

        const Shown all = firstPage(c, QStringLiteral("outcomings.rep"), first, last);
        // Page and row counts of the whole-history layout are sent as figures so the parent can
        // print them in its heading.
        const double pages = all.report->layout().pageCount();
        const double rows = double(all.report->layout().table().rows.size());
        const qint64 pdfStart = Bench::monoNs();
        const double pdfCpuStart = Bench::cpuMs();
        // The PDF timing starts from the report that is already laid out, so it covers writing
        // every page and not the query; the file sits in a temporary folder that is removed when
        // work goes out of scope.
        ReportPainter::writePdf(all.report->layout(), work.filePath(QStringLiteral("all.pdf")));
        const double pdfMs = Bench::msSince(pdfStart);
        const double pdfCpuMs = Bench::cpuMs() - pdfCpuStart;
        // Decimal megabytes, bytes / 1e6.
        const double pdfMb = double(QFileInfo(work.filePath(QStringLiteral("all.pdf"))).size()) / 1e6;
        const Shown categories = firstPage(c, QStringLiteral("expenses_by_category.rep"), first, last);
        const Shown oneMonth = firstPage(c, QStringLiteral("outcomings.rep"), month, month.addMonths(1).addDays(-1));
        // Keys must match the names the parent passes to runs.median and runs.worst; peak RSS is
        // read after all three reports and the PDF, and is converted from KiB to MiB.
        Bench::printResult({
            {QStringLiteral("first_page_ms"), all.ms},
            {QStringLiteral("first_page_cpu_ms"), all.cpuMs},
            {QStringLiteral("pdf_ms"), pdfMs},
            {QStringLiteral("pdf_cpu_ms"), pdfCpuMs},
            {QStringLiteral("pdf_mb"), pdfMb},
            {QStringLiteral("peak_rss_mb"), double(Bench::peakRssKb()) / 1024.0},
            {QStringLiteral("categories_ms"), categories.ms},
            {QStringLiteral("categories_cpu_ms"), categories.cpuMs},
            {QStringLiteral("month_ms"), oneMonth.ms},
            {QStringLiteral("month_cpu_ms"), oneMonth.cpuMs},
            {QStringLiteral("pages"), pages},
            {QStringLiteral("rows"), rows},
        });
    } catch (const EAppError &e) {
        // No RESULT line has been printed, so the parent counts this run as failed and it adds no
        // figures.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The child is recognised only when a book path follows --child.
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_reports", 5, &options))
        return 1;

    QTemporaryDir work;
    // Each child gets 600000 ms, ten minutes, to start and again to finish.
    const Bench::Runs runs = Bench::runChildren(options.runs, options.book, work.path(), 600000);
    // Medians cover successful runs only; a key with no values gives 0.
    auto med = [&](const char *k) { return runs.median(k); };

    std::printf("Reports on %s (%.0f expenses, %.0f pages), median of %d runs\n\n",
                qPrintable(QFileInfo(options.book).fileName()), med("rows"), med("pages"), options.runs);
    std::printf("| step | wall | CPU |\n|---|---:|---:|\n");
    std::printf("| expenses of the whole history: query, layout, first page painted | %.0f ms | %.0f ms |\n",
                med("first_page_ms"), med("first_page_cpu_ms"));
    std::printf("| the same report written whole to PDF | %.0f ms | %.0f ms |\n", med("pdf_ms"), med("pdf_cpu_ms"));
    std::printf("| expenses by category, whole history, first page | %.0f ms | %.0f ms |\n", med("categories_ms"),
                med("categories_cpu_ms"));
    std::printf("| expenses of one month, first page | %.0f ms | %.0f ms |\n", med("month_ms"), med("month_cpu_ms"));
    // Memory is the largest peak of all runs, not the median.
    std::printf("\nPDF file %.1f MB; peak memory of the whole run %.0f MB.\n", med("pdf_mb"),
                runs.worst("peak_rss_mb"));
    // Exit code 1 when any run failed, even though the table is still printed from the other runs.
    return runs.failures ? 1 : 0;
}
