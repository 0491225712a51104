// Adding, editing and removing one income and one expense on the big book,
// each through its real entry point: the editors' AddIncoming/EditIncoming
// (showing answered by a prompter that fills the fields and presses OK, then
// the write, the statistics refresh and the accounts re-read) and the
// removal command (question answered Yes, then its write and recalculation).
// The book is copied first, so the shared one stays as generated. All runs
// happen in one child process with a private home; the first round warms up
// and is not counted.
//
//   bench_records [--runs 25] [--book <book-100k.db>]

#include "core/Prompter.h"
#include "widgets/MoneyEdit.h"
#include "bench_support.h"
#include "store/dmDataManagerUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "commands/dmActionManagerUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QPushButton>
#include <QTemporaryDir>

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

int child(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Ledgerly Lite FREE"));
    const bool wholeHistory = app.arguments().contains(QStringLiteral("--all"));
    int runs = 25;
    const int at = app.arguments().indexOf(QStringLiteral("--runs"));
    if (at > 0 && at + 1 < app.arguments().size())
        runs = qMax(1, app.arguments().at(at + 1).toInt());

    FillingPrompter prompter;
    Prompter::setInstance(&prompter);
    auto *dm = new TdmDataManager();
    dmDataManager = dm;
    dm->DataModuleCreate();
    const QDate today = QDate::currentDate();
    WorkDate = today;
    if (wholeHistory)
        dm->SetPeriod(QDate(), QDate());
    else
        dm->SetPeriod(QDate(today.year(), today.month(), 1), QDate(today.year(), today.month(), today.daysInMonth()));
    dmActionManager = new TdmActionManager();
    frmEditIncoming = new TfrmEditIncoming();
    frmEditOutcoming = new TfrmEditOutcoming();

    QMap<QString, QVector<double>> times;
    auto timed = [&](const QString &key, bool counted, auto &&body) {
        const qint64 start = Bench::monoNs();
        const int result = body();
        if (counted)
            times[key] << Bench::msSince(start);
        return result;
    };
    bool ok = true;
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
            timed(kind + QStringLiteral("_remove"), counted, [&] {
                expense ? dmActionManager->actRemoveOutcomingExecute() : dmActionManager->actRemoveIncomingExecute();
                return 0;
            });
            ok &= view->recordCount() == before;
        }
    }
    const double rows = dm->tbIncomings->recordCount() + dm->tbOutcomings->recordCount();
    const double total = dm->Connection->scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM INCOMINGS) + (SELECT COUNT(*) FROM OUTCOMINGS)")).toDouble();

    delete frmEditOutcoming;
    frmEditOutcoming = nullptr;
    delete frmEditIncoming;
    frmEditIncoming = nullptr;
    delete dmActionManager;
    dmActionManager = nullptr;
    dm->DataModuleDestroy();
    dmDataManager = nullptr;
    delete dm;
    Prompter::setInstance(nullptr);
    if (!ok || prompter.failures) {
        std::fprintf(stderr, "a command did not go through\n");
        return 1;
    }

    QList<QPair<QString, double>> result{{QStringLiteral("rows_shown"), rows}, {QStringLiteral("records"), total}};
    for (auto it = times.cbegin(); it != times.cend(); ++it) {
        result << qMakePair(it.key(), Bench::median(it.value()));
        result << qMakePair(it.key() + QStringLiteral("_max"), Bench::maxOf(it.value()));
    }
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
    std::printf("One record on %s (%.0f records), median (max) of %d runs, ms\n\n", qPrintable(QFileInfo(book).fileName()),
                all.value(QStringLiteral("records")), runs);
    std::printf("| command | period: current month (%.0f shown) | period: whole history (%.0f shown) |\n|---|---:|---:|\n",
                month.value(QStringLiteral("rows_shown")), all.value(QStringLiteral("rows_shown")));
    const struct {
        const char *key;
        const char *label;
    } rowsOut[] = {{"in_add", "add income (AddIncoming)"},          {"in_edit", "edit income (EditIncoming)"},
                   {"in_remove", "remove income (actRemoveIncoming)"}, {"out_add", "add expense (AddOutcoming)"},
                   {"out_edit", "edit expense (EditOutcoming)"},    {"out_remove", "remove expense (actRemoveOutcoming)"}};
    for (const auto &r : rowsOut) {
        const QString k = QLatin1String(r.key);
        std::printf("| %s | %.1f (%.1f) | %.1f (%.1f) |\n", r.label, month.value(k), month.value(k + QStringLiteral("_max")),
                    all.value(k), all.value(k + QStringLiteral("_max")));
    }
    return failures ? 1 : 0;
}
