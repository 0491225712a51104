// The book file commands as the user waits for them: the program started
// through its own start-up, the main window shown, each command timed from
// its start until the window has repainted:
//  - "Создать резервную копию БД.." (the copy through the engine, checked);
//  - "Восстановить БД из резервной копии..." (check, keep the replaced book,
//    copy into place, the datasets closed and reopened);
//  - "Сжать БД" (compacted copy, the uncompacted one kept, reopened);
//  - "Открыть БД..." with another book, then back;
//  - "Очистить" with every table checked, and the recalculation.
//
//   bench_bookcommands [--runs 7] [--book <book-100k.db>]

#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/LedgerlyApplication.h"
#include "dialogs/frmClearDBUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers the file choices from a list; every message box with its default.
class BenchPrompter : public ConsolePrompter
{
public:
    QStringList files;
    int messageBox(const QString &, const QString &, Icon, Buttons buttons, Button defaultButton) override
    {
        if (defaultButton != NoButton)
            return defaultButton;
        return buttons == YesNo || buttons == YesNoCancel ? No : Ok;
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return next(); }
    QString getSaveFileName(const QString &, const QString &, const QString &) override { return next(); }

private:
    QString next() { return files.isEmpty() ? QString() : files.takeFirst(); }
};

void settle()
{
    QCoreApplication::processEvents();
    frmMain->repaint();
}

int childWork(int argc, char *argv[], int runs, const QString &folder)
{
    LedgerlyApplication app(argc, argv);
    BenchPrompter prompter;
    Prompter::setInstance(&prompter);
    {
        Settings s;
        s.writeInteger(QStringLiteral("Period"), PeriodMath::Month);
        s.sync();
    }
    AppStartup startup;
    startup.Startup();
    QList<QPair<QString, double>> result;
    bool ok = true;

    QTimer::singleShot(0, &app, [&] {
        settle();
        const QString book = dmDataManager->GetDatabaseFile();
        const QString copy = folder + QStringLiteral("/copy.db");
        const QString other = folder + QStringLiteral("/other.db");
        const qint64 records = dmDataManager->Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMINGS")).toLongLong();
        QVector<double> backups, restores, compactions, opens, clears;
        // A step that throws ends the run as failed.
        const auto timed = [&](QVector<double> &into, bool keep, const std::function<void()> &step) {
            const qint64 t0 = Bench::monoNs();
            try {
                step();
            } catch (...) {
                ok = false;
            }
            settle();
            if (keep)
                into << Bench::msSince(t0);
        };
        for (int round = 0; round <= runs; ++round) {
            const bool keep = round > 0; // the first round warms up
            QFile::remove(copy);
            prompter.files = {copy};
            timed(backups, keep, [] { dmActionManager->actBackupDBExecute(); });
            prompter.files = {copy};
            timed(restores, keep, [] { dmActionManager->actRecoveryDBExecute(); });
            timed(compactions, keep, [] { dmActionManager->actCompactDBExecute(); });
            if (round == 0)
                QFile::copy(copy, other);
            prompter.files = {other};
            timed(opens, keep, [] { dmActionManager->actOpenDBExecute(); });
            prompter.files = {book};
            timed(opens, keep, [] { dmActionManager->actOpenDBExecute(); });
            ok &= dmDataManager->GetDatabaseFile() == book;
        }
        // Clearing is for good: once, at the end, on the book itself (a copy).
        for (QCheckBox *box : frmClearDB->findChildren<QCheckBox *>()) {
            box->setEnabled(true);
            box->setChecked(true);
        }
        timed(clears, true, [] { frmClearDB->btnClearClick(); });
        ok &= dmDataManager->Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM OUTCOMINGS")).toLongLong() == 0;
        result << qMakePair(QStringLiteral("records"), double(records))
               << qMakePair(QStringLiteral("backup_ms"), Bench::median(backups))
               << qMakePair(QStringLiteral("restore_ms"), Bench::median(restores))
               << qMakePair(QStringLiteral("compact_ms"), Bench::median(compactions))
               << qMakePair(QStringLiteral("open_ms"), Bench::median(opens))
               << qMakePair(QStringLiteral("clear_ms"), Bench::median(clears))
               << qMakePair(QStringLiteral("hwm_kb"), double(Bench::peakRssKb()));
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    if (!ok) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
    }
    Bench::printResult(result);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 3 && qstrcmp(argv[1], "--work") == 0)
        return childWork(argc, argv, qMax(1, atoi(argv[2])), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_bookcommands", 7, &options))
        return 1;
    QTemporaryDir work;
    const QString copy = Bench::copyBook("bench_bookcommands", options.book, work.path());
    if (copy.isEmpty())
        return 1;
    const Bench::ChildRun run =
        Bench::runChild({QStringLiteral("--work"), QString::number(options.runs), work.path()},
                        Bench::isolatedEnvironment(work.filePath(QStringLiteral("home")), copy), 600000);
    if (!run.ok || !run.errors.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(run.errors));
    if (!run.ok)
        return 1;
    const auto v = [&](const char *k) { return run.values.value(QLatin1String(k)); };
    std::printf("Book file commands on %s (%.0f expenses), main window shown, until repainted; median of %d, ms\n\n",
                qPrintable(QFileInfo(options.book).fileName()), v("records"), options.runs);
    std::printf("| command | ms | target |\n|---|---:|---|\n");
    std::printf("| back up | %.0f | < 300 |\n", v("backup_ms"));
    std::printf("| restore (the datasets closed and reopened) | %.0f | < 500 |\n", v("restore_ms"));
    std::printf("| compact (the datasets closed and reopened) | %.0f | < 1,000 |\n", v("compact_ms"));
    std::printf("| open another book | %.0f | |\n", v("open_ms"));
    std::printf("| clear every table, then recalculate | %.0f | < 300 |\n", v("clear_ms"));
    std::printf("\npeak RSS %.1f MB\n", v("hwm_kb") / 1024.0);
    return 0;
}
