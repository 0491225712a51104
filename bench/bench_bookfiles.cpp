// Work on the big book as a whole, on a private copy of it: a backup, a
// restore of that backup over the copy (the replaced book kept first), a
// compaction (the uncompacted book kept), and the clearing of every table.
// Every run is a fresh child process.
//
//   bench_bookfiles [--runs 7] [--book <book-100k.db>]

#include "store/BookFiles.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Runs one measured pass in a process of its own. Argument 2 is the book, which is first copied
// into a temporary folder, so every step below writes only to that copy or to files beside it.
int child(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString book = QCoreApplication::arguments().value(2);
    QTemporaryDir work;
    // An empty path is taken as a failed copy, and the pass ends with 1 before anything is timed.
    const QString copy = Bench::copyBook("bench_bookfiles", book, work.path());
    if (copy.isEmpty())
        return 1;
    // backups is the path that restore and compact are given. backup is the single file that the
    // backup step writes and that the check and the restore then read.
    const QString backups = work.filePath(QStringLiteral("backup"));
    const QString backup = work.filePath(QStringLiteral("backup.db"));
    // Times any callable in wall-clock milliseconds. If the callable throws, no time is returned,
    // and control goes straight to the catch below.
    auto timed = [](auto &&body) {
        const qint64 start = Bench::monoNs();
        body();
        return Bench::msSince(start);
    };
    // The steps depend on their order: the check and the restore read the backup written first,
    // and compaction and clearing then work on the book that the restore put in place.
    try {
        const double backupMs = timed([&] { BookFiles::backUp(copy, backup); });
        const double checkMs = timed([&] { BookFiles::checkBook(backup); });
        const double restoreMs = timed([&] { BookFiles::restore(backup, copy, backups); });
        // compact takes a data manager, so one is built here and pointed at the copy through a
        // provider and data-source connection string.
        TdmDataManager dm;
        dm.Connection->setConnectionString(
            QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), copy));
        const double compactMs = timed([&] {
            // An empty result from compact is turned into an exception, so the whole run fails
            // rather than reporting a compaction time.
            if (BookFiles::compact(dm, backups).isEmpty())
                throw EDatabaseError(QStringLiteral("compaction failed"));
        });
        // A new connection is opened from the manager's connection string after compaction, so the
        // row count and the clearing both see the book as compaction left it.
        DbConnection c;
        c.setConnectionString(dm.GetConnectionString());
        c.open();
        // Counts incomes and expenses before clearing. For example, 60,000 incomes and 40,000
        // expenses give rows = 100,000.
        const double rows = c.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM INCOMINGS) + "
                                                    "(SELECT COUNT(*) FROM OUTCOMINGS)"))
                                .toDouble();
        double failed = 0;
        // failed is the number of entries that clearTables returns. The parent accepts a run only
        // when this number is 0.
        const double clearMs =
            timed([&] { failed = double(BookFiles::clearTables(c, BookFiles::clearOrder()).size()); });
        Bench::printResult({
            {QStringLiteral("backup_ms"), backupMs},
            {QStringLiteral("check_ms"), checkMs},
            {QStringLiteral("restore_ms"), restoreMs},
            {QStringLiteral("compact_ms"), compactMs},
            {QStringLiteral("clear_ms"), clearMs},
            {QStringLiteral("clear_failed"), failed},
            {QStringLiteral("rows"), rows},
        });
    } catch (const EAppError &e) {
        // An app error in any step ends the pass with 1 and prints its message. In that case no
        // figures are printed at all.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The same executable serves as its own child: "--child" together with a book path selects the
    // measured pass.
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_bookfiles", 7, &options))
        return 1;

    QTemporaryDir work;
    // The callback accepts a run only when clear_failed is 0, so a pass that returned any entries
    // from clearTables counts as failed.
    const Bench::Runs runs = Bench::runChildren(options.runs, options.book, work.path(), 120000, [](const Bench::ChildRun &run) {
        return run.values.value(QStringLiteral("clear_failed")) == 0;
    });
    auto med = [&](const char *k) { return runs.median(k); };

    std::printf("Book files on %s (%.0f records), median of %d runs\n\n",
                qPrintable(QFileInfo(options.book).fileName()), med("rows"), options.runs);
    std::printf("| step | ms |\n|---|---:|\n");
    std::printf("| back up (copy through the engine, integrity check) | %.1f |\n", med("backup_ms"));
    std::printf("| check a book before restoring | %.1f |\n", med("check_ms"));
    std::printf("| restore (check, keep the replaced book, copy into place) | %.1f |\n", med("restore_ms"));
    std::printf("| compact (compacted copy, keep the uncompacted book, rename) | %.1f |\n", med("compact_ms"));
    std::printf("| clear every table | %.1f |\n", med("clear_ms"));
    // The table is printed even if some runs failed; only the exit code reports the failures.
    return runs.failures ? 1 : 0;
}
