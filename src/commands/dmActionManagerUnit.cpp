/*
 * Builds every command as a QAction from one table, keeps the actions' enabled state in step with
 * the book's state, and holds their handlers. ActionList owns the actions and finds them by object
 * name; each action's category and image index are kept as dynamic properties. Most handlers
 * forward to a window created at start-up and do nothing when that window is null. Removing a
 * record and copying it into a reference book share one path for incomes and expenses, driven by a
 * RecordKind. Until HookDataManager runs, the call made during construction leaves every book
 * command disabled.
 */
#include "commands/dmActionManagerUnit.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/Guarded.h"
#include "core/Money.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "widgets/HelpWindow.h"
#include "widgets/WaitCursor.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "editors/frmEditAccountUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "editors/frmIncomingsReferenceUnit.h"
#include "editors/frmOutcomingsReferenceUnit.h"
#include "dialogs/frmAboutUnit.h"
#include "dialogs/frmCurrenciesUnit.h"
#include "dialogs/frmExportUnit.h"
#include "dialogs/frmReportPreviewUnit.h"
#include "dialogs/frmSettingsUnit.h"

#include <QAction>
#include <QDialog>
#include <QKeySequence>
#include <QLocale>
#include <QUrl>

namespace {
// Dynamic property names under which CreateActions stores the table's category and image index,
// read back by category() and imageIndex().
const char *const kCategoryProperty = "category";
const char *const kImageProperty = "imageIndex";

// Shows one of the windows created at start-up modally; the result is not used.
void showWindow(QDialog *window)
{
    if (window)
        Prompter::instance()->showModal(window);
}

// The table's texts are UTF-8 literals; a null entry (no hint or no category) becomes an empty
// string.
QString tr8(const char *text) { return text ? QString::fromUtf8(text) : QString(); }
} // namespace

// --- ActionList ---------------------------------------------------------------

ActionList::ActionList(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("alMain")); }

// Returns the first action whose object name equals name, or null when there is none.
QAction *ActionList::action(const QString &name) const
{
    for (QAction *a : FActions)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// A null action, or one without the property, gives an empty string.
QString ActionList::category(const QAction *action)
{
    return action ? action->property(kCategoryProperty).toString() : QString();
}

// -1 for a null action or a missing property, the same value the table uses for an action without
// an image.
int ActionList::imageIndex(const QAction *action)
{
    const QVariant v = action ? action->property(kImageProperty) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

// --- the income and expense twins ------------------------------------------------

struct TdmActionManager::RecordKind {
    // Pointers to TdmDataManager members, so the shared code reads the income or the expense
    // dataset from whichever dmDataManager exists at call time.
    DataSet *TdmDataManager::*records;
    DataSet *TdmDataManager::*reference;
    // The record type's description, passed to BookWrites::removeRecord.
    const BookWrites::RecordBook &book;
    // Opening of the removal question, ended by the date, amount, arrow and account in
    // RemoveRecord.
    QString questionStart;
    QString arrow;
    // The first line of the error shown when the removal fails, followed by the failure's message.
    QString failure;
    // Told after a copy into the reference book.
    QString copied;
};

const TdmActionManager::RecordKind &TdmActionManager::Incomings()
{
    // Built on the first call and then shared by every later one.
    static const RecordKind kind{&TdmDataManager::tbIncomings,
                                 &TdmDataManager::tbIncomingsReference,
                                 BookWrites::incomings(),
                                 QStringLiteral("Удалить доход ["),
                                 QStringLiteral(" -> "),
                                 QStringLiteral("Доход не удален."),
                                 QStringLiteral("Доход добавлен в справочник доходов.")};
    return kind;
}

const TdmActionManager::RecordKind &TdmActionManager::Outcomings()
{
    static const RecordKind kind{&TdmDataManager::tbOutcomings,
                                 &TdmDataManager::tbOutcomingsReference,
                                 BookWrites::outcomings(),
                                 QStringLiteral("Вы уверены, что хотите удалить расход ["),
                                 QStringLiteral(" <- "),
                                 QStringLiteral("Расход не удален."),
                                 QStringLiteral("Расход добавлен в справочник расходов.")};
    return kind;
}

// --- TdmActionManager ------------------------------------------------------------

TdmActionManager::TdmActionManager(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmActionManager"));
    // alMain must exist before CreateActions, which adds each action to it.
    alMain = new ActionList(this);
    CreateActions();
    // The help router of the common module shows our own help window.
    if (dmCommon)
        HelpWindow::InstallHelpRouter(dmCommon);
}

TdmActionManager::~TdmActionManager() = default;

void TdmActionManager::CreateActions()
{
    using M = TdmActionManager;
    // One row per command: field is the member that receives the action, image is -1 for no icon,
    // and a null handler leaves the action disabled.
    struct ActionDef {
        QAction *M::*field;
        const char *name;
        const char *category;
        const char *caption;
        const char *hint;
        int image;
        void (M::*handler)();
    };
    // The order of alMain.
    static const ActionDef table[] = {
        {&M::actEditCategories, "actEditCategories", "Справочники", "&Категории...", nullptr, 14,
         &M::actEditCategoriesExecute},
        {&M::actEditCurrencies, "actEditCurrencies", "Справочники", "&Валюты...", nullptr, 14,
         &M::actEditCurrenciesExecute},
        {&M::actExit, "actExit", "Сервис", "В&ыход", nullptr, 6, &M::actExitExecute},
        {&M::actAbout, "actAbout", "Справка", "&О программе...", nullptr, 18, &M::actAboutExecute},
        {&M::actContents, "actContents", "Справка", "&Содержание...", nullptr, 7, &M::actContentsExecute},
        {&M::actAddAccount, "actAddAccount", "Сервис_Счета", "&Новый...", "Добавить новый счет", 2,
         &M::actAddAccountExecute},
        {&M::actEditAccount, "actEditAccount", "Сервис_Счета", "&Редактировать...", "Редактировать выделенный счет", 1,
         &M::actEditAccountExecute},
        {&M::actRemoveAccount, "actRemoveAccount", "Сервис_Счета", "&Удалить", "Удалить выделенный счет", 4,
         &M::actRemoveAccountExecute},
        {&M::actAddIncoming, "actAddIncoming", "Сервис_Доходы", "&Новый...", "Добавить новый доход", 2,
         &M::actAddIncomingExecute},
        {&M::actEditIncoming, "actEditIncoming", "Сервис_Доходы", "&Редактировать...", "Редактировать выделенный доход",
         1, &M::actEditIncomingExecute},
        {&M::actRemoveIncoming, "actRemoveIncoming", "Сервис_Доходы", "&Удалить", "Удалить выделенный доход", 4,
         &M::actRemoveIncomingExecute},
        {&M::actPlaneIncoming, "actPlaneIncoming", "Сервис_Доходы", "Запланировать...", nullptr, -1, nullptr},
        {&M::actAddOutcoming, "actAddOutcoming", "Сервис_Расходы", "&Новый...", "Добавить новый расход", 2,
         &M::actAddOutcomingExecute},
        {&M::actEditOutcoming, "actEditOutcoming", "Сервис_Расходы", "&Редактировать...",
         "Редактировать выделенный расход", 1, &M::actEditOutcomingExecute},
        {&M::actRemoveOutcoming, "actRemoveOutcoming", "Сервис_Расходы", "&Удалить", "Удалить выделенный расход", 4,
         &M::actRemoveOutcomingExecute},
        {&M::actPlaneOutcoming, "actPlaneOutcoming", "Сервис_Расходы", "Запланировать...", nullptr, -1, nullptr},
        {&M::actClearDB, "actClearDB", "Сервис", "&Очистить БД...", "Очистка базы данных", 4, &M::actClearDBExecute},
        {&M::actEditSettings, "actEditSettings", "Сервис", "&Настройки...", nullptr, 10, &M::actEditSettingsExecute},
        {&M::actAccountsReport, "actAccountsReport", "Сервис_Счета", "Отчет", "Распечатать отчет по счетам", 12,
         &M::actAccountsReportExecute},
        {&M::actIncomingsReport, "actIncomingsReport", "Сервис_Доходы", "Отчет", "Распечатать отчет по доходам", 12,
         &M::actIncomingsReportExecute},
        {&M::actOutcomingsReport, "actOutcomingsReport", "Сервис_Расходы", "Отчет", "Распечатать отчет по расходам", 12,
         &M::actOutcomingsReportExecute},
        {&M::actBackupDB, "actBackupDB", "Сервис", "Создать &резервную копию БД..",
         "Создание резервной копии базы данных", -1, &M::actBackupDBExecute},
        {&M::actRecoveryDB, "actRecoveryDB", "Сервис", "&Восстановить БД из резервной копии...",
         "Восстановление базы данных из резервной копии", -1, &M::actRecoveryDBExecute},
        {&M::actRecalc, "actRecalc", "Сервис_Счета", "&Пересчитать", "Пересчитать все счета", 8, &M::actRecalcExecute},
        {&M::actProductSite, "actProductSite", "Справка", "Ст&раница программы...", nullptr, 17,
         &M::actProductSiteExecute},
        {&M::actImport, "actImport", nullptr, "&Импорт данных...", nullptr, -1, nullptr},
        {&M::actExport, "actExport", nullptr, "&Экспорт данных...", nullptr, -1, &M::actExportExecute},
        {&M::actOpenDB, "actOpenDB", "Сервис", "&Открыть БД...", "Открыть базу данных", 19, &M::actOpenDBExecute},
        {&M::actAddOutcomingFromReference, "actAddOutcomingFromReference", "Сервис_Расходы", "&Из справочника....",
         nullptr, 14, &M::actAddOutcomingFromReferenceExecute},
        {&M::actAddIncomingFromReference, "actAddIncomingFromReference", "Сервис_Доходы", "&Из справочника...", nullptr,
         14, &M::actAddIncomingFromReferenceExecute},
        {&M::actIncomingsReference, "actIncomingsReference", "Справочники", "&Доходы...", nullptr, 14,
         &M::actIncomingsReferenceExecute},
        {&M::actOutcomingReference, "actOutcomingReference", "Справочники", "&Расходы...", nullptr, 14,
         &M::actOutcomingReferenceExecute},
        {&M::actAddIncomingToReference, "actAddIncomingToReference", "Сервис_Доходы", "&Добавить в справочник", nullptr,
         14, &M::actAddIncomingToReferenceExecute},
        {&M::actAddOutcomingToreference, "actAddOutcomingToreference", "Сервис_Расходы", "&Добавить в справочник",
         nullptr, 14, &M::actAddOutcomingToreferenceExecute},
        {&M::actCreateNewDB, "actCreateNewDB", "Сервис", "&Создать БД...", nullptr, 22, &M::actCreateNewDBExecute},
        {&M::actCompactDB, "actCompactDB", "Сервис", "С&жать БД", nullptr, 21, &M::actCompactDBExecute},
        {&M::actIncomingsGraph, "actIncomingsGraph", "Сервис_Доходы", "Гр&афик...", nullptr, 29,
         &M::actIncomingsGraphExecute},
        {&M::actOutcomingsGraph, "actOutcomingsGraph", "Сервис_Расходы", "Гр&афик...", nullptr, 29,
         &M::actOutcomingsGraphExecute},
        {&M::actAccountsGraph, "actAccountsGraph", "Сервис_Счета", "Гр&афик...", nullptr, 29,
         &M::actAccountsGraphExecute},
    };

    for (const ActionDef &s : table) {
        // Parented to alMain, so the actions are destroyed with the list.
        auto *a = new QAction(tr8(s.caption), alMain);
        a->setObjectName(QLatin1String(s.name));
        a->setProperty(kCategoryProperty, tr8(s.category));
        // Stored even when it is -1, so imageIndex reports -1 for these actions.
        a->setProperty(kImageProperty, s.image);
        if (s.hint) {
            a->setToolTip(tr8(s.hint));
            a->setStatusTip(tr8(s.hint));
        }
        if (s.image >= 0)
            a->setIcon(TdmStyleManager::Image(s.image));
        // An action without a handler does nothing and shows disabled.
        if (s.handler)
            connect(a, &QAction::triggered, this, guarded(this, s.handler));
        else
            a->setEnabled(false);
        // Stores the new action in the member named by the row, which the handlers and
        // UpdateBookActions use.
        this->*s.field = a;
        alMain->add(a);
    }
    // The table has no shortcut column, so the one shortcut is set here.
    actExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    // With no data manager at construction, this disables every book command until HookDataManager
    // runs.
    UpdateBookActions();
}

void TdmActionManager::HookDataManager()
{
    // Only with a data manager present does the enabled state follow later changes of the book.
    if (dmDataManager)
        connect(dmDataManager, &TdmDataManager::bookStateChanged, this, guarded(this, &TdmActionManager::UpdateBookActions));
    // Applies the current book state at once instead of waiting for the first signal.
    UpdateBookActions();
}

void TdmActionManager::UpdateBookActions()
{
    // Edit, remove and copying into a reference book follow the grids'
    // current rows: the main window sets them.
    const bool open = dmDataManager && dmDataManager->IsBookOpen();
    const bool writable = dmDataManager && dmDataManager->IsBookWritable();
    const auto set = [](const QList<QAction *> &actions, bool on) {
        for (QAction *a : actions)
            a->setEnabled(on);
    };
    set({actAddAccount, actAddIncoming, actAddOutcoming, actRecalc, actEditCategories, actCompactDB, actClearDB,
         actAddIncomingFromReference, actAddOutcomingFromReference},
        writable);
    // The reference books can be browsed in a read-only book; their window
    // then offers no command that writes.
    set({actIncomingsGraph, actOutcomingsGraph, actAccountsGraph, actBackupDB, actIncomingsReference,
         actOutcomingReference, actEditCurrencies},
        open);
    // Export reads the book: a read-only one too.
    set({actExport}, open);
    // A book that did not open (missing, damaged) can still be replaced by a
    // backup; an open one only when it may be written.
    actRecoveryDB->setEnabled(writable || (dmDataManager && !open && !dmDataManager->GetDatabaseFile().isEmpty()));
}

// Example with 100 units to the hundredth: -123456 units gives magnitude 123456, (123456 + 50) /
// 100 = 1235 hundredths, so the text is "-12.35 р.". An amount of -40 units rounds to 0 hundredths
// and shows as "0.00 р." with no minus.
QString TdmActionManager::RemovalAmountText(const Money &amount)
{
    // "0.00": rounded half away from zero to hundredths, no grouping.
    const qint64 units = amount.units();
    const bool negative = units < 0;
    // Negating in unsigned arithmetic keeps the smallest qint64 from overflowing.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    const quint64 hundredths = (magnitude + 50) / 100;
    QString text;
    if (negative && hundredths != 0)
        text += QLatin1Char('-');
    // The whole part is printed without grouping, the decimal point comes from the default locale,
    // and the hundredths are zero-padded to two digits.
    text += QString::number(hundredths / 100) + QLocale().decimalPoint()
        + QStringLiteral("%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    return text + QStringLiteral(" р.");
}

// --- one-line handlers -------------------------------------------------------------

void TdmActionManager::actEditCategoriesExecute()
{
    if (frmEditCategories)
        frmEditCategories->Execute();
}

// The three fixed reports; without a book the run says so itself.
void TdmActionManager::actAccountsReportExecute() { MakeReport(QStringLiteral("accounts.rep")); }
void TdmActionManager::actIncomingsReportExecute() { MakeReport(QStringLiteral("incomings.rep")); }
void TdmActionManager::actOutcomingsReportExecute() { MakeReport(QStringLiteral("outcomings.rep")); }

void TdmActionManager::actEditCurrenciesExecute()
{
    if (frmCurrencies)
        frmCurrencies->Execute();
}

// The main window sits above this module and closes itself on this signal.
void TdmActionManager::actExitExecute() { emit exitRequested(); }

// The result of the modal window is not used.
void TdmActionManager::actAboutExecute() { showWindow(frmAbout); }

void TdmActionManager::actContentsExecute()
{
    // Help contents come from the common module; without it the command does nothing.
    if (dmCommon)
        dmCommon->ShowHelpContents();
}

void TdmActionManager::actAddAccountExecute()
{
    if (frmEditAccount)
        frmEditAccount->AddAccount();
}

void TdmActionManager::actEditAccountExecute()
{
    if (frmEditAccount)
        frmEditAccount->EditAccount();
}

void TdmActionManager::actAddIncomingExecute()
{
    if (frmEditIncoming)
        frmEditIncoming->AddIncoming();
}

void TdmActionManager::actEditIncomingExecute()
{
    if (frmEditIncoming)
        frmEditIncoming->EditIncoming();
}

void TdmActionManager::actAddOutcomingExecute()
{
    if (frmEditOutcoming)
        frmEditOutcoming->AddOutcoming();
}

void TdmActionManager::actEditOutcomingExecute()
{
    if (frmEditOutcoming)
        frmEditOutcoming->EditOutcoming();
}

// Also without a book: the settings are where a wrong book is put right.
void TdmActionManager::actEditSettingsExecute()
{
    if (frmSettings)
        frmSettings->Execute();
}
void TdmActionManager::actExportExecute()
{
    if (frmExport)
        frmExport->Execute();
}

// Both commands of a kind open the same window the same way.
void TdmActionManager::actAddOutcomingFromReferenceExecute()
{
    if (frmOutcomingsReference)
        frmOutcomingsReference->Execute();
}

void TdmActionManager::actAddIncomingFromReferenceExecute()
{
    if (frmIncomingsReference)
        frmIncomingsReference->Execute();
}

void TdmActionManager::actIncomingsReferenceExecute()
{
    if (frmIncomingsReference)
        frmIncomingsReference->Execute();
}

void TdmActionManager::actOutcomingReferenceExecute()
{
    if (frmOutcomingsReference)
        frmOutcomingsReference->Execute();
}

namespace {
// The chart window stays open beside the main window and follows its period.
void showGraph(TfrmGraphPreview::Chart chart)
{
    // Without the window, a data manager or an open book, the command does nothing.
    if (!frmGraphPreview || !dmDataManager || !dmDataManager->IsBookOpen())
        return;
    // The months chart answers both the incomes and the expenses command: a
    // user who left it there finds it again.
    if (chart != TfrmGraphPreview::chBalances && frmGraphPreview->CurrentChart() == TfrmGraphPreview::chMonths)
        chart = TfrmGraphPreview::chMonths;
    // Raising and activating brings an already open chart window in front instead of leaving it
    // behind the main window.
    frmGraphPreview->ShowChart(chart);
    frmGraphPreview->show();
    frmGraphPreview->raise();
    frmGraphPreview->activateWindow();
}
} // namespace

void TdmActionManager::actIncomingsGraphExecute() { showGraph(TfrmGraphPreview::chIncomings); }

void TdmActionManager::actOutcomingsGraphExecute() { showGraph(TfrmGraphPreview::chOutcomings); }

void TdmActionManager::actAccountsGraphExecute() { showGraph(TfrmGraphPreview::chBalances); }

void TdmActionManager::actRecalcExecute()
{
    if (!dmDataManager)
        return;
    // The wait cursor stays up for the whole recalculation and goes when the handler returns.
    WaitCursor wait;
    // Refreshes the statistics and the accounts itself.
    dmDataManager->RecalcBalances();
}

void TdmActionManager::actProductSiteExecute()
{
    // A site query that is empty or only whitespace is ignored; otherwise the trimmed text is
    // parsed leniently.
    if (!dmDataManager || dmDataManager->ProductSiteQuery.trimmed().isEmpty())
        return;
    Prompter::instance()->openUrl(QUrl(dmDataManager->ProductSiteQuery.trimmed(), QUrl::TolerantMode));
}

// --- removing an account --------------------------------------------------------------

void TdmActionManager::actRemoveAccountExecute()
{
    if (!dmDataManager)
        return;
    DataSet *accounts = dmDataManager->AccountsTable;
    // Nothing is done without an open, non-empty dataset and a current row.
    if (!accounts->isOpen() || accounts->isEmpty() || accounts->currentRow() < 0)
        return;
    const qint64 id = accounts->asInteger(QStringLiteral("id"));
    const QString title = accounts->asString(QStringLiteral("title"));

    // Any row in these four tables whose accountid matches blocks the removal; the first match
    // shows the message and stops.
    for (const char *table : {"INCOMINGS", "OUTCOMINGS", "INCOMINGS_REFERENCE", "OUTCOMINGS_REFERENCE"}) {
        if (dmDataManager->ValueExists(QStringLiteral("accountid"), id, QLatin1String(table))) {
            Prompter::message(QStringLiteral("Счет [") + title + QStringLiteral("] не может быть удален, так как используется другой таблицей"),
                              QStringLiteral("Блокировка"), Prompter::Critical, Prompter::OkOnly);
            return;
        }
    }
    if (!Prompter::confirm(QStringLiteral("Вы уверены, что хотите удалить счет [") + title + QStringLiteral("]?")))
        return;

    try {
        // Only a database error is caught here; any other exception passes on to the caller
        // without a refresh.
        accounts->remove();
    } catch (const EDatabaseError &e) {
        // Nothing was deleted; the grid shows what is stored.
        accounts->refresh();
        Prompter::error(QStringLiteral("Счет не удален.\n") + e.message());
    }
}

// --- removing an income or an expense -------------------------------------------------

void TdmActionManager::actRemoveIncomingExecute() { RemoveRecord(Incomings()); }
void TdmActionManager::actRemoveOutcomingExecute() { RemoveRecord(Outcomings()); }

void TdmActionManager::RemoveRecord(const RecordKind &kind)
{
    if (!dmDataManager)
        return;
    // The dataset comes through the kind's member pointer from the current data manager.
    DataSet *records = dmDataManager->*kind.records;
    if (!records->isOpen() || records->isEmpty() || records->currentRow() < 0)
        return;

    const qint64 id = records->asInteger(QStringLiteral("id"));
    // The question reads: the kind's opening, the short date, " / ", the rounded amount, the
    // kind's arrow, the account, then "]?".
    const QString question = kind.questionStart + DateUtils::shortDate(records->asDate(QStringLiteral("cdate")))
        + QStringLiteral(" / ") + RemovalAmountText(records->asMoney(QStringLiteral("cvalue"))) + kind.arrow
        + records->asString(QStringLiteral("account")) + QStringLiteral("]?");
    if (!Prompter::confirm(question))
        return;

    // The balance correction, the deletion and the recalculation stand or
    // fall together. The stored row decides the correction, not the grid's
    // copy of it.
    QString failure;
    try {
        WaitCursor wait;
        DbTransaction transaction(*dmDataManager->Connection);
        BookWrites::removeRecord(*dmDataManager->Connection, kind.book, id);
        // The running totals moved with the deletion, inside this transaction.
        dmDataManager->RecalcBalances(TdmDataManager::Recount::FromRunningTotals);
        transaction.commit();
    } catch (const EAppError &e) {
        // Only application errors are caught; the message is kept until the dataset has been
        // brought back in line with what is stored.
        failure = e.message();
    }
    // The grids show what is stored, whether or not the removal went through.
    if (failure.isEmpty() && records->locate(id)) {
        records->forgetCurrent();
        return;
    }
    records->refresh();
    if (failure.isEmpty())
        return;
    // Nothing was removed; the balances are still recomputed from what is
    // stored. The removal's failure is what the user is told: a recalculation
    // refused for the same reason leaves the book as it was stored.
    try {
        WaitCursor wait;
        // A failure of this second recalculation is dropped so that only the removal's failure is
        // reported.
        dmDataManager->RecalcBalances();
    } catch (const EAppError &) {
    }
    Prompter::error(kind.failure + QLatin1Char('\n') + failure);
}

// --- copying into a reference book ----------------------------------------------------

void TdmActionManager::actAddIncomingToReferenceExecute() { CopyToReference(Incomings()); }
void TdmActionManager::actAddOutcomingToreferenceExecute() { CopyToReference(Outcomings()); }

void TdmActionManager::CopyToReference(const RecordKind &kind)
{
    if (!dmDataManager)
        return;
    DataSet *records = dmDataManager->*kind.records;
    // Without a selected record there is nothing to copy.
    if (!records->isOpen() || records->isEmpty() || records->currentRow() < 0)
        return;
    DataSet *reference = dmDataManager->*kind.reference;
    // Open only while this command uses it, unless a window already holds it open.
    const bool wasOpen = reference->isOpen();
    reference->open();
    try {
        reference->append();
        // Only these four fields are copied from the current record into the new reference row.
        for (const char *field : {"categoryid", "subcategoryid", "cvalue", "accountid"})
            reference->setValue(QLatin1String(field), records->value(QLatin1String(field)));
        reference->post();
    } catch (...) {
        reference->cancel();
        if (!wasOpen)
            reference->close();
        throw;
    }
    if (!wasOpen)
        reference->close();
    // Told only after the new row has been posted.
    Prompter::message(kind.copied, QStringLiteral("Справочник"), Prompter::Information);
}
