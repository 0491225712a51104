// Turning 1,000 selected templates into records on the big book, through the
// real program: start-up as usual, then the reference window shown by its
// command, every template selected and "В доходы" / "В расходы" pressed (the
// records, their balance moves, the recalculation of every account in the
// same transaction, the statistics and the accounts read again, the record
// view re-read), until the main window has repainted. Measured with the
// period "месяц" (the work date inside it) and "все время". The templates are
// copies of the book's first 1,000 incomes and expenses, put into a private
// copy of the book. CPU time is given beside the wall time: it tells less of
// other work on a busy machine. Every period runs in a fresh child process;
// the first round warms up and is not counted.
//
//   bench_reference [--runs 7] [--book <book-100k.db>]

#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/LedgerlyApplication.h"
#include "editors/frmIncomingsReferenceUnit.h"
#include "editors/frmOutcomingsReferenceUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kTemplates = 1000;

// Answers the reference window by selecting every template and pressing the
// button that turns them into records; any warning or error counts as a failure.
class SelectAllPrompter : public ConsolePrompter
{
public:
    int failures = 0;
    int selected = 0;

    int messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                   Button defaultButton) override
    {
        if (icon == Critical || icon == Warning)
            ++failures;
        return ConsolePrompter::messageBox(text, caption, icon, buttons, defaultButton);
    }
    int showModal(QObject *dialog) override
    {
        auto *window = qobject_cast<ReferenceWindow *>(dialog);
        if (!window)
            return Cancel;
        window->Grid->selectAll();
        selected = int(window->Grid->selectedRows().size());
        window->IPCButton2->click();
        return window->result() == QDialog::Accepted ? Ok : Cancel;
    }
};

void settle()
{
    QCoreApplication::processEvents();
    frmMain->repaint();
}

int child(int argc, char *argv[], int period, int runs)
{
    LedgerlyApplication app(argc, argv);
    SelectAllPrompter prompter;
    Prompter::setInstance(&prompter);
    {
        Settings s;
        s.writeInteger(QStringLiteral("Period"), period);
        s.sync();
    }
    AppStartup startup;
    startup.Startup();
    QMap<QString, QVector<double>> times;
    bool ok = true;
    double shown = 0;
    QTimer::singleShot(0, &app, [&] {
        settle();
        for (int round = 0; round <= runs; ++round) {
            for (const bool expense : {false, true}) {
                DbConnection &c = *dmDataManager->Connection;
                const QString table = expense ? QStringLiteral("OUTCOMINGS") : QStringLiteral("INCOMINGS");
                const qint64 before = c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
                const qint64 t0 = Bench::monoNs();
                const double cpu0 = Bench::cpuMs();
                if (expense)
                    frmOutcomingsReference->Execute();
                else
                    frmIncomingsReference->Execute();
                settle();
                const double ms = Bench::msSince(t0);
                const double cpu = Bench::cpuMs() - cpu0;
                const qint64 after = c.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
                ok &= prompter.selected == kTemplates && after - before == kTemplates;
                const QString key = expense ? QStringLiteral("out") : QStringLiteral("in");
                if (round > 0) {
                    times[key] << ms;
                    times[key + QStringLiteral("_cpu")] << cpu;
                }
            }
        }
        shown = frmMain->dbgIncomings->rowCount() + frmMain->dbgOutcomings->rowCount();
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    if (!ok || prompter.failures) {
        std::fprintf(stderr, "the templates did not all become records\n");
        return 1;
    }
    QList<QPair<QString, double>> result{{QStringLiteral("shown"), shown}};
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        result << qMakePair(it.key(), Bench::median(it.value()))
               << qMakePair(it.key() + QStringLiteral("_max"), Bench::maxOf(it.value()));
    Bench::printResult(result);
    return 0;
}

// The book's first incomes and expenses as templates: accounts, categories
// and subcategories that exist.
bool addTemplates(const QString &book)
{
    try {
        DbConnection c(QStringLiteral("bench_reference"));
        c.setConnectionString(QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), book));
        c.open();
        for (const char *kind : {"INCOMING", "OUTCOMING"})
            c.execute(
                QStringLiteral("INSERT INTO %1S_REFERENCE (accountId, categoryId, subcategoryId, cvalue) "
                               "SELECT accountid, categoryid, subcategoryid, cvalue FROM %1S ORDER BY id LIMIT %2")
                    .arg(QLatin1String(kind))
                    .arg(kTemplates));
        return true;
    } catch (const EAppError &e) {
        std::fprintf(stderr, "bench_reference: %s\n", e.what());
        return false;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, atoi(argv[2]), qMax(1, atoi(argv[3])));

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_reference", 7, &options))
        return 1;
    QTemporaryDir work;
    int failures = 0;
    std::printf("1,000 templates into records on %s, until the main window repainted, median (max) of %d runs, ms\n\n",
                qPrintable(QFileInfo(options.book).fileName()), options.runs);
    std::printf("| saved period | records shown after | incomes (В доходы) | expenses (В расходы) "
                "| CPU ms, incomes / expenses |\n|---|---:|---:|---:|---:|\n");
    for (const auto &[index, name] :
         {std::pair{int(PeriodMath::Month), "месяц"}, std::pair{int(PeriodMath::AllTime), "все время"}}) {
        const QString folder = work.filePath(QStringLiteral("period-%1").arg(index));
        QDir().mkpath(folder);
        const QString copy = Bench::copyBook("bench_reference", options.book, folder);
        if (copy.isEmpty() || !addTemplates(copy))
            return 1;
        const Bench::ChildRun run =
            Bench::runChild({QStringLiteral("--child"), QString::number(index), QString::number(options.runs)},
                            Bench::isolatedEnvironment(folder + QStringLiteral("/home"), copy), 600000);
        if (!run.ok || !run.errors.isEmpty())
            std::fprintf(stderr, "%s: %s\n", name, qPrintable(run.errors));
        if (!run.ok) {
            ++failures;
            continue;
        }
        const auto v = [&](const char *k) { return run.values.value(QLatin1String(k)); };
        std::printf("| %s | %.0f | %.1f (%.1f) | %.1f (%.1f) | %.1f / %.1f |\n", name, v("shown"), v("in"), v("in_max"),
                    v("out"), v("out_max"), v("in_cpu"), v("out_cpu"));
        std::fflush(stdout);
    }
    std::printf("\nTarget: under 500 ms.\n");
    return failures ? 1 : 0;
}
