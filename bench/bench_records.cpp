// Adding, editing and removing one income and one expense on the big book,
// as the user waits for them: the program starts as it always does, with its
// main window shown, and each command runs through its real entry point (the
// editors' AddIncoming/EditIncoming answered by a prompter that fills the
// fields and presses OK; the removal command answered Yes) and is timed until
// the window has repainted. "Пересчитать" and, in "месяц", a step to the
// previous month and back are timed the same way. The book is copied first,
// so the shared one stays as generated. All runs of a period happen in one
// child process with a private home; the first round warms up and is not
// counted.
//
//   bench_records [--runs 25] [--book <book-100k.db>]

#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "widgets/LedgerlyApplication.h"
#include "widgets/MoneyEdit.h"
#include "app/LedgerlyLiteFree.h"
#include "bench_support.h"
#include "store/dmDataManagerUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/PeriodBar.h"
#include "mainwindow/frmMainUnit.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Answers without a screen: every question with Yes, every editor by
// typing the next amount, choosing the next account and pressing OK.
class FillingPrompter : public Prompter
{
public:
    QString amount;
    int accountRow = 0;
    int failures = 0;

    int messageBox(const QString &text, const QString &, Icon icon, Buttons buttons, Button) override
    {
        if (icon == Critical || icon == Warning) {
            ++failures;
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        }
        return buttons == YesNo || buttons == YesNoCancel ? Yes : Ok;
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString getSaveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString getExistingDirectory(const QString &, const QString &) override { return {}; }
    void openUrl(const QUrl &) override {}
    int showModal(QObject *dialog) override
    {
        auto *editor = qobject_cast<RecordEditor *>(dialog);
        if (!editor)
            return Cancel;
        editor->editAccount->setCurrentIndex(accountRow % qMax(1, editor->editAccount->count()));
        editor->editValue->setText(amount);
        editor->btnOk->click();
        return editor->result() == QDialog::Accepted ? Ok : Cancel;
    }
};

// Waits for what the command posted, then paints the whole window now: the
// user waits until the window shows the change.
void settle()
{
    QCoreApplication::processEvents();
    frmMain->repaint();
}

int child(int argc, char *argv[])
{
    LedgerlyApplication app(argc, argv);
    const bool wholeHistory = app.arguments().contains(QStringLiteral("--all"));
    int runs = 25;
    const int at = app.arguments().indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < app.arguments().size())
        runs = qMax(1, app.arguments().at(at + 1).toInt());

    FillingPrompter prompter;
    Prompter::setInstance(&prompter);
    {
        Settings s;
        s.writeInteger(QStringLiteral("Period"), wholeHistory ? PeriodMath::AllTime : PeriodMath::Month);
        s.sync();
    }
    AppStartup startup;
    startup.Startup();
    TdmDataManager *dm = dmDataManager;
    if (!dm || !frmMain || !frmEditIncoming || !frmEditOutcoming || !dmActionManager) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }

    QMap<QString, QVector<double>> times;
    auto timed = [&](const QString &key, bool counted, auto &&body) {
        const qint64 start = Bench::monoNs();
        const int result = body();
        settle();
        if (counted)
            times[key] << Bench::msSince(start);
        return result;
    };
    bool ok = true;
    QTimer::singleShot(0, &app, [&] {
        settle();
        for (int round = 0; round <= runs; ++round) {
            const bool counted = round > 0;
            for (bool expense : {false, true}) {
                const QString kind = expense ? QStringLiteral("out") : QStringLiteral("in");
                DataSet *view = expense ? dm->tbOutcomings : dm->tbIncomings;
                const int before = view->recordCount();
                prompter.amount = MoneyEdit::editText(Money::fromUnits(1234'5600 + round));
                prompter.accountRow = round;
                ok &= timed(kind + QStringLiteral("_add"), counted, [&] {
                    return expense ? frmEditOutcoming->AddOutcoming() : frmEditIncoming->AddIncoming();
                }) == Prompter::Ok;
                ok &= view->recordCount() == before + 1;
                // The new record is the current row: change its amount and account.
                prompter.amount = MoneyEdit::editText(Money::fromUnits(987'6500 + round));
                prompter.accountRow = round + 1;
                ok &= timed(kind + QStringLiteral("_edit"), counted, [&] {
                    return expense ? frmEditOutcoming->EditOutcoming() : frmEditIncoming->EditIncoming();
                }) == Prompter::Ok;
                // The new record is still the current row.
                timed(kind + QStringLiteral("_remove"), counted, [&] {
                    (expense ? dmActionManager->actRemoveOutcoming : dmActionManager->actRemoveIncoming)->trigger();
                    return 0;
                });
                ok &= view->recordCount() == before;
            }
            timed(QStringLiteral("recalc"), counted, [&] {
                dmActionManager->actRecalc->trigger();
                return 0;
            });
            if (!wholeHistory) {
                // The previous month and back, through the period bar.
                DateBox *from = frmMain->PeriodSelector->cbPeriodFrom;
                const QDate month = from->date();
                timed(QStringLiteral("month_back"), counted, [&] {
                    from->setDate(month.addMonths(-1));
                    return 0;
                });
                timed(QStringLiteral("month_forth"), counted, [&] {
                    from->setDate(month);
                    return 0;
                });
            }
        }
        QCoreApplication::quit();
    });
    LedgerlyApplication::exec();
    const double rows = dm->tbIncomings->recordCount() + dm->tbOutcomings->recordCount();
    const double total = dm->Connection->scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM INCOMINGS) + (SELECT COUNT(*) FROM OUTCOMINGS)")).toDouble();
    const double hwm = double(Bench::peakRssKb());
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    if (!ok || prompter.failures) {
        std::fprintf(stderr, "a command failed\n");
        return 1;
    }
    QList<QPair<QString, double>> result;
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        result << qMakePair(it.key(), Bench::median(it.value())) << qMakePair(it.key() + QStringLiteral("_max"), Bench::maxOf(it.value()));
    result << qMakePair(QStringLiteral("rows_shown"), rows) << qMakePair(QStringLiteral("records"), total)
           << qMakePair(QStringLiteral("hwm_kb"), hwm);
    Bench::printResult(result);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_records", 25, &options))
        return 1;
    const int runs = options.runs;
    const QString book = options.book;

    QTemporaryDir work;
    const QString copy = Bench::copyBook("bench_records", book, work.path());
    if (copy.isEmpty())
        return 1;
    int failures = 0;
    struct Period {
        const char *name;
        const char *flag;
        Bench::ChildRun run;
    } periods[] = {{"current month", "--month", {}}, {"whole history", "--all", {}}};
    for (Period &p : periods) {
        const QString home = work.filePath(QStringLiteral("home-%1").arg(QLatin1String(p.flag).mid(2)));
        p.run = Bench::runChild({QStringLiteral("--child"), QLatin1String(p.flag), QStringLiteral("--runs"), QString::number(runs)},
                                Bench::isolatedEnvironment(home, copy), 600000);
        if (!p.run.ok || !p.run.errors.isEmpty())
            std::fprintf(stderr, "%s: %s\n", p.name, qPrintable(p.run.errors));
        if (!p.run.ok)
            ++failures;
    }

    const auto &month = periods[0].run.values;
    const auto &all = periods[1].run.values;
    std::printf("One record on %s (%.0f records), main window shown, until repainted, median (max) of %d runs, ms\n\n", qPrintable(QFileInfo(book).fileName()),
                all.value(QStringLiteral("records")), runs);
    std::printf("| command | period: current month (%.0f shown) | period: whole history (%.0f shown) |\n|---|---:|---:|\n",
                month.value(QStringLiteral("rows_shown")), all.value(QStringLiteral("rows_shown")));
    const struct {
        const char *key;
        const char *label;
    } rowsOut[] = {{"in_add", "add income (AddIncoming)"},          {"in_edit", "edit income (EditIncoming)"},
                   {"in_remove", "remove income (actRemoveIncoming)"}, {"out_add", "add expense (AddOutcoming)"},
                   {"out_edit", "edit expense (EditOutcoming)"},    {"out_remove", "remove expense (actRemoveOutcoming)"},
                   {"recalc", "\"Пересчитать\" (actRecalc)"},   {"month_back", "month → previous month"},
                   {"month_forth", "previous month → month"}};
    const auto cell = [](const QMap<QString, double> &values, const QString &key) {
        return values.contains(key) ? QStringLiteral("%1 (%2)").arg(values.value(key), 0, 'f', 1).arg(values.value(key + QStringLiteral("_max")), 0, 'f', 1)
                                    : QString();
    };
    for (const auto &r : rowsOut) {
        const QString k = QLatin1String(r.key);
        std::printf("| %s | %s | %s |\n", r.label, qPrintable(cell(month, k)), qPrintable(cell(all, k)));
    }
    std::printf("| peak RSS, MB | %.1f | %.1f |\n", month.value(QStringLiteral("hwm_kb")) / 1024.0, all.value(QStringLiteral("hwm_kb")) / 1024.0);
    return failures ? 1 : 0;
}
