// The income and expense editors: the balance rule under random adds, edits,
// removals and refused writes; exact amounts whatever the locale; what the
// dialog offers and keeps; the amount's display format; required fields;
// Esc and cancel; the category picker; saves the database refuses.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/CalculatorDialog.h"
#include "widgets/DateEdit.h"
#include "widgets/MoneyEdit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <optional>

// What the user finds in the dialog when it comes up.
struct Seen {
    // The window title at the moment of showing; the tests expect a different caption for adding
    // and for editing each kind of record.
    QString caption;
    QDate date;
    QString account; // shown titles, empty for none
    // Read through MoneyEdit::value() before the fill is applied, so an add shows the dialog's
    // starting amount rather than anything typed.
    Money value;
    QString category;
    QString subcategory;
    QString comments;
    QStringList accounts; // every account offered
    QString format;       // the amount's display format
    QString shown;        // the amount as shown at rest
    // Taken from the dialog's oldValue(); when an unchanged record comes up for editing, the tests
    // expect it to equal the shown value.
    Money oldValue;
    // Taken from oldAccountKey() as a string; editing record 1 on the card shows "2", the card's
    // id.
    QString oldAccount;
};

// What the user does in the dialog; unset fields are left as found.
struct Fill {
    std::optional<QDate> date;
    std::optional<QString> account; // a title; "" chooses none
    // Applied with MoneyEdit::setText, so it is parsed under the current default locale; "12,34"
    // and "12.34" are both valid text depending on that locale.
    std::optional<QString> value;   // typed text
    std::optional<QString> category;
    std::optional<QString> subcategory; // chosen after the category; "" chooses none
    std::optional<QString> comments;
};

namespace {

// Maps the expense flag to the table that the SQL in these tests reads and writes.
QString table(bool expense) { return expense ? QStringLiteral("OUTCOMINGS") : QStringLiteral("INCOMINGS"); }
// The dialog's object name; the scripted prompter picks the handler for a modal showing by this
// name, and the layout test checks it.
QString formName(bool expense) { return expense ? QStringLiteral("frmEditOutcoming") : QStringLiteral("frmEditIncoming"); }

// The data module's dataset for one kind of record; the tests position it with locate() and
// compare it against the table.
DataSet *recordView(bool expense) { return expense ? dmDataManager->tbOutcomings : dmDataManager->tbIncomings; }

// Balances before the tests touch anything (ten-thousandths): the card has
// an income of 1500 and an expense of 200 on a start of 1000.
constexpr qint64 kCash = 0;
// 1000 start + 1500 income − 200 expense = 2300, and 2300 × 10000 = 23 000 000 ten-thousandths,
// the cur_balance that init() writes for account 2.
constexpr qint64 kCard = 2300'0000;
// The deposit starts at 1000 and has no records, so each test that changes it can state the result
// as kDeposit plus the amounts saved.
constexpr qint64 kDeposit = 1000'0000;

// Everything the editors may change: both record tables and the balances.
using Snapshot = QList<QVariantList>;

} // namespace

// A Qt Test class. Qt Test calls init() before each test slot and cleanup() after it, so every
// test gets a new database file, data module and pair of editors.
class TestEditRecord : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all slots; later code that loads resources uses the source tree's resource
    // directory.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    // Builds a new book for each test: three accounts with fixed balances, one income and one
    // expense, extra categories, and a trigger that logs balance changes.
    void init();
    void cleanup();

    void balanceRuleHoldsUnderRandomCommands();
    void addMovesBalance_data();
    void addMovesBalance();
    void amountExactUnderAnyLocale_data();
    void amountExactUnderAnyLocale();
    void editMovesOldThenNew_data();
    void editMovesOldThenNew();
    void editKeepsTimeOfDayUnlessDayChanges();
    void editWithEmptyTableShowsNothing_data();
    void editWithEmptyTableShowsNothing();
    void addKeepsChoicesFromLastClose_data();
    void addKeepsChoicesFromLastClose();
    void accountWithoutCurrencyNotOffered();
    void categoryChangePicksFirstSubcategory_data();
    void categoryChangePicksFirstSubcategory();
    void categoryPicker_data();
    void categoryPicker();
    void valueFormat_data();
    void valueFormat();
    void escapeAndCancelWriteNothing_data();
    void escapeAndCancelWriteNothing();
    void calculatorButton();
    void typedDate_data();
    void typedDate();
    void keyboardOpensCalculatorAndPicker_data();
    void keyboardOpensCalculatorAndPicker();
    void recordViewFollowsPeriod();
    void refusedSave_data();
    void refusedSave();
    void balanceOutOfRangeRefused();
    void layout_data();
    void layout();
    void longTitlesKeepTheDialogOnScreen_data();
    void longTitlesKeepTheDialogOnScreen();

private:
    // Both editor globals are returned through their common RecordEditor base; the cast gives the
    // conditional a single type.
    RecordEditor *dialog(bool expense) const
    {
        return expense ? static_cast<RecordEditor *>(frmEditOutcoming) : frmEditIncoming;
    }
    // Returns the editor's result code; the tests treat 1 as a saved record and 2 as nothing saved
    // or nothing shown.
    int add(bool expense) { return expense ? frmEditOutcoming->AddOutcoming() : frmEditIncoming->AddIncoming(); }
    int edit(bool expense) { return expense ? frmEditOutcoming->EditOutcoming() : frmEditIncoming->EditIncoming(); }
    // Answers the next showing: records what was found, fills, presses OK.
    // When OK does not close the dialog the user gives up with "Отмена".
    void answerWith(bool expense, const Fill &fill);
    // The store's removal, in one transaction as the removal command runs
    // it, then the views read again. (Without the command's full
    // recalculation, which would hide a wrong balance move.)
    bool removeRecord(bool expense, qint64 id);
    void refuse(const QString &when);
    void allow();

    // Returns the first column of the first row as qint64, so a NULL or non-numeric result reads
    // as 0.
    qint64 scalar(const QString &sql, const QVariantList &params = {})
    {
        return dmDataManager->Connection->scalar(sql, params).toLongLong();
    }
    qint64 balance(qint64 account)
    {
        return scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = ?"), {account});
    }
    // Balances of accounts 1, 2 and 3 in that order, comparable with lists built from kCash, kCard
    // and kDeposit; account 4 is left out.
    QList<qint64> balances() { return {balance(1), balance(2), balance(3)}; }
    // The balance statements run, as (account, change) pairs; emptied when read.
    QList<qint64> takeBalanceLog();
    // Seven columns in a fixed order. Tests index them as 0 id, 1 cdate, 2 accountid, 3 cvalue, 4
    // categoryid, 5 subcategoryid, 6 comments.
    QList<QVariantList> rows(const QString &table);
    // A single value that compares equal only when neither record table nor any account balance
    // has changed, so refused and cancelled commands can be checked with ==.
    Snapshot snapshot();
    QStringList titles(const QString &table);
    void verifyBalanceRule();
    void verifyViewsMatchDatabase();

    // Answers each modal showing through a handler keyed by object name and records every message
    // box shown in asked; it is recreated in init() and released in cleanup().
    std::unique_ptr<ScriptedPrompter> prompter;
    // Gets one entry per showing answered through answerWith, in showing order; tests read
    // seen.last().
    QList<Seen> seen;
    // Whether the last OK click made the dialog Accepted; after a refused save it is still true
    // because OK did close the dialog before the engine refused.
    bool okClosed = false;
    // Showings that came back after a refused save (answered with "Отмена").
    int reshown = 0;
    // Prefixed to failure messages so a failing step of the random run can be identified.
    QString context; // the step of the random run, for failure messages
};

// Each test gets its own database file, so nothing that a test writes reaches another test.
void TestEditRecord::init()
{
    reshown = 0;
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // The setup connections live in their own scope, so they are destroyed before the data
        // module opens the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(file));
        c.open();
        // The card holds 1000 plus the income of 1500 minus the expense of 200. Account 4's
        // currency id 99 has no currency row here, and the dialog is expected not to offer that
        // account.
        c.execute(QStringLiteral(
            "INSERT INTO ACCOUNTS (id, title, comments, start_balance, cur_balance, currencyid) VALUES "
            "(2, 'Карта', '', 10000000, 23000000, 2), (3, 'Вклад', '', 10000000, 10000000, 3), "
            "(4, 'Без валюты', '', 0, 0, 99)"));
        // A date without a time of day; the edit tests expect this record on the card with
        // category 1 and subcategory 2.
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                                 "VALUES (1, '2024-01-10', 2, 15000000, 1, 2, 'январь')"));
        // Stored with a time of day, so the test that edits it can check that the time survives an
        // edit that keeps the day.
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                                 "VALUES (1, '2024-01-11 14:30:00', 2, 2000000, 1, 1, 'рынок')"));
        // A category whose subcategories were entered out of title order, and
        // one without any.
        for (const char *kind : {"INCOMING", "OUTCOMING"}) {
            // Category 50 has subcategories and 51 has none; adding both to the income and expense
            // lists lets every test run for either kind of record.
            c.execute(QStringLiteral("INSERT INTO %1_CATEGORIES (id, title) VALUES (50, 'Тест'), (51, 'Пустая')")
                          .arg(QLatin1String(kind)));
            // Inserted in the order Яблоки, Бананы, Вишня. The dialog is expected to list them by
            // title as Бананы, Вишня, Яблоки and to choose Бананы first.
            c.execute(QStringLiteral("INSERT INTO %1_SUBCATEGORIES (id, title, parentid) VALUES "
                                     "(100, 'Яблоки', 50), (101, 'Бананы', 50), (102, 'Вишня', 50)")
                          .arg(QLatin1String(kind)));
        }
        // Every balance statement leaves a line here.
        c.execute(QStringLiteral("CREATE TABLE balance_log (n INTEGER PRIMARY KEY, account INTEGER, delta INTEGER)"));
        // Logs every update of cur_balance, including one that changes it by 0. An edit to an
        // amount of 0 therefore still leaves the pair (3, 0).
        c.execute(QStringLiteral("CREATE TRIGGER log_balance AFTER UPDATE OF cur_balance ON ACCOUNTS BEGIN "
                                 "INSERT INTO balance_log (account, delta) VALUES (NEW.id, NEW.cur_balance - OLD.cur_balance); END"));
    }
    // Written before the data module is created, so the module is set up with the new file and not
    // with a previous test's file.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    prompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    // Both period bounds are invalid; verifyViewsMatchDatabase reads that as no period, so every
    // record must be in the views.
    dmDataManager->SetPeriod(QDate(), QDate());
    // New records take this date; the add tests expect cdate "2024-02-01".
    WorkDate = QDate(2024, 2, 1);
    // The editors are created after the data module, because their showings read its datasets.
    frmEditIncoming = new TfrmEditIncoming();
    frmEditOutcoming = new TfrmEditOutcoming();
    seen.clear();
    okClosed = false;
    context.clear();
}

// Objects are deleted before the data module they read. Each global is reset to null so the next
// init() starts from nothing.
void TestEditRecord::cleanup()
{
    delete frmEditCategories;
    frmEditCategories = nullptr;
    delete frmEditOutcoming;
    frmEditOutcoming = nullptr;
    delete frmEditIncoming;
    frmEditIncoming = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    prompter.reset();
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    // amountExactUnderAnyLocale changes the default locale; every later test expects Russian text
    // such as "12,34" and a no-break space as the group separator.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    WorkDate = QDate::currentDate();
}

// Replaces any handler already set for that dialog, so each call scripts every following showing
// until it is replaced.
void TestEditRecord::answerWith(bool expense, const Fill &fill)
{
    // okAt is a shared_ptr, so the counter survives copies of the lambda and is shared across
    // showings. −1 means no OK has been accepted yet. Otherwise it holds the number of messages
    // asked when OK closed the dialog.
    prompter->modalHandlers[formName(expense)] = [this, fill, okAt = std::make_shared<qsizetype>(-1)](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        // Back after a refused save: the user gives up.
        if (*okAt >= 0 && prompter->asked.size() > *okAt && prompter->asked.last().caption == QStringLiteral("Ошибка")) {
            *okAt = -1;
            ++reshown;
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            return int(Prompter::Cancel);
        }
        auto *date = d->findChild<QDateEdit *>(QStringLiteral("editDate"));
        auto *account = d->findChild<QComboBox *>(QStringLiteral("editAccount"));
        auto *value = d->findChild<MoneyEdit *>(QStringLiteral("editValue"));
        auto *category = d->findChild<QComboBox *>(QStringLiteral("editCategory"));
        auto *subcategory = d->findChild<QComboBox *>(QStringLiteral("editSubcategory"));
        auto *comments = d->findChild<QPlainTextEdit *>(QStringLiteral("editComments"));
        QStringList offered;
        for (int i = 0; i < account->count(); ++i)
            offered << account->itemText(i);
        // Captured before any field is changed, so seen holds the dialog exactly as it came up.
        seen << Seen{d->windowTitle(), date->date(), account->currentText(), value->value(),
                     category->currentText(), subcategory->currentText(), comments->toPlainText(), offered,
                     value->displayFormat(), value->text(), d->oldValue(), d->oldAccountKey()};
        if (fill.date)
            date->setDate(*fill.date);
        if (fill.account)
            account->setCurrentIndex(fill.account->isEmpty() ? -1 : account->findText(*fill.account));
        if (fill.value)
            value->setText(*fill.value);
        if (fill.category)
            category->setCurrentIndex(category->findText(*fill.category));
        if (fill.subcategory)
            subcategory->setCurrentIndex(fill.subcategory->isEmpty() ? -1 : subcategory->findText(*fill.subcategory));
        if (fill.comments)
            comments->setPlainText(*fill.comments);
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        // OK leaves the dialog open when it refuses, for example with required fields empty; in
        // that case result() is not Accepted.
        okClosed = d->result() == QDialog::Accepted;
        if (okClosed) {
            *okAt = prompter->asked.size();
            return int(Prompter::Ok);
        }
        // OK refused inside the dialog. Cancel closes it, so the command returns without a record.
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        return int(Prompter::Cancel);
    };
}

// Removes through BookWrites inside one transaction and reports whether it went through. An
// EAppError thrown by the removal or the commit counts as a failed removal.
bool TestEditRecord::removeRecord(bool expense, qint64 id)
{
    DbConnection &c = *dmDataManager->Connection;
    bool removed = false;
    try {
        // If the removal throws, commit() is not reached and the transaction object goes out of
        // scope uncommitted.
        DbTransaction transaction(c);
        removed = BookWrites::removeRecord(c, expense ? BookWrites::outcomings() : BookWrites::incomings(), id);
        transaction.commit();
    } catch (const EAppError &) {
        removed = false;
    }
    // Runs whether the removal worked or not, so the views are re-read before
    // verifyViewsMatchDatabase compares them with the table.
    recordView(expense)->refresh();
    dmDataManager->RefreshStatistics();
    dmDataManager->AccountsTable->refresh();
    return removed;
}

// Adds a trigger named "refuse" on the given timing and event; every matching statement then
// aborts with the text "refused". For example, "BEFORE INSERT ON INCOMINGS" makes every new income
// fail. Only one can exist at a time because of the fixed name.
void TestEditRecord::refuse(const QString &when)
{
    dmDataManager->Connection->execute(
        QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(when));
}

// IF EXISTS lets this run whether or not a refusal was set.
void TestEditRecord::allow() { dmDataManager->Connection->execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse")); }

// Returns the log as flat pairs in the order the statements ran. For example, an unchanged income
// edit gives {2, −1500'0000, 2, 1500'0000}. The log is then emptied, so each check sees only the
// statements since the previous one.
QList<qint64> TestEditRecord::takeBalanceLog()
{
    QList<qint64> log;
    QSqlQuery q = dmDataManager->Connection->query(QStringLiteral("SELECT account, delta FROM balance_log ORDER BY n"));
    while (q.next())
        log << q.value(0).toLongLong() << q.value(1).toLongLong();
    // The read query is finished before the DELETE on the same table is run.
    q.finish();
    dmDataManager->Connection->execute(QStringLiteral("DELETE FROM balance_log"));
    return log;
}

QList<QVariantList> TestEditRecord::rows(const QString &table)
{
    QList<QVariantList> result;
    QSqlQuery q = dmDataManager->Connection->query(
        QStringLiteral("SELECT id, cdate, accountid, cvalue, categoryid, subcategoryid, comments FROM %1 ORDER BY id").arg(table));
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < 7; ++i)
            row << q.value(i);
        result << row;
    }
    return result;
}

// Income rows, then a "--" row, then expense rows, then (id, cur_balance) per account. The marker
// keeps the point where one table ends and the other begins part of the comparison.
Snapshot TestEditRecord::snapshot()
{
    Snapshot s = rows(QStringLiteral("INCOMINGS"));
    s << QVariantList{QStringLiteral("--")};
    s << rows(QStringLiteral("OUTCOMINGS"));
    QSqlQuery q = dmDataManager->Connection->query(QStringLiteral("SELECT id, cur_balance FROM ACCOUNTS ORDER BY id"));
    while (q.next())
        s << QVariantList{q.value(0), q.value(1)};
    return s;
}

QStringList TestEditRecord::titles(const QString &table)
{
    QStringList result;
    // Ordered by id, so the random run's choice of category depends only on the seed and not on
    // title order.
    QSqlQuery q = dmDataManager->Connection->query(QStringLiteral("SELECT title FROM %1 ORDER BY id").arg(table));
    while (q.next())
        result << q.value(0).toString();
    return result;
}

// Every account's current balance is its start balance plus its incomes
// minus its expenses, exactly.
void TestEditRecord::verifyBalanceRule()
{
    VERIFY_BALANCE_RULE(*dmDataManager->Connection, context);
}

// The record views and the accounts view show what the database holds.
void TestEditRecord::verifyViewsMatchDatabase()
{
    for (bool expense : {false, true}) {
        DataSet *view = recordView(expense);
        QString condition;
        QVariantList params;
        // The period ends at PeriodTo plus one day, exclusive. A period ending on 2024-01-31 gives
        // cdate < '2024-02-01', which still includes '2024-01-31 14:30:00'.
        if (dmDataManager->PeriodFrom.isValid() && dmDataManager->PeriodTo.isValid()) {
            condition = QStringLiteral(" WHERE cdate >= ? AND cdate < ?");
            params << dmDataManager->PeriodFrom.toString(Qt::ISODate)
                   << dmDataManager->PeriodTo.addDays(1).toString(Qt::ISODate);
        }
        QSqlQuery q = dmDataManager->Connection->query(
            QStringLiteral("SELECT id, accountid, cvalue FROM %1%2 ORDER BY id").arg(table(expense), condition), params);
        int row = 0;
        // Table rows and view rows are compared in id order, so the view must hold the same
        // records in the same order, with no extra rows and none missing.
        while (q.next()) {
            QVERIFY2(row < view->recordCount(), qPrintable(context + QStringLiteral(": view short of rows")));
            QCOMPARE(view->value(row, QStringLiteral("id")).toLongLong(), q.value(0).toLongLong());
            QCOMPARE(view->value(row, QStringLiteral("accountid")).toLongLong(), q.value(1).toLongLong());
            QCOMPARE(view->asMoney(row, QStringLiteral("cvalue")).units(), q.value(2).toLongLong());
            ++row;
        }
        QVERIFY2(row == view->recordCount(), qPrintable(context + QStringLiteral(": view holds extra rows")));
        // The view must be back in browse state, with no insert or edit left pending after the
        // command.
        QCOMPARE(view->state(), DataSet::dsBrowse);
    }
    DataSet *accounts = dmDataManager->AccountsTable;
    for (int r = 0; r < accounts->recordCount(); ++r) {
        const qint64 id = accounts->value(r, QStringLiteral("id")).toLongLong();
        // The accounts view must have read the balance that the database now holds, not the one
        // from before the command.
        QCOMPARE(accounts->asMoney(r, QStringLiteral("cur_balance")).units(), balance(id));
        // Over all time the statistics end where the balance is.
        if (!dmDataManager->PeriodFrom.isValid() && !dmDataManager->PeriodTo.isValid())
            QCOMPARE(accounts->asMoney(r, QStringLiteral("end_period_balance")),
                     accounts->asMoney(r, QStringLiteral("cur_balance")));
    }
}

// --- the balance rule -------------------------------------------------------

void TestEditRecord::balanceRuleHoldsUnderRandomCommands()
{
    // A fixed seed makes the 300 steps, their amounts and their refusals the same on every run, so
    // a failing step number can be reproduced.
    QRandomGenerator rng(20240601);
    DbConnection &c = *dmDataManager->Connection;
    const QStringList accountTitles{QStringLiteral("Наличные"), QStringLiteral("Карта"), QStringLiteral("Вклад")};
    // Of eight outcomes, one gives 0, one a negative amount down to −5000, and six a positive
    // amount up to 100000. bounded() excludes its upper limit, and the values are in
    // ten-thousandths.
    auto randomAmount = [&rng] {
        switch (rng.bounded(8)) {
        case 0:
            return Money();
        case 1:
            return Money::fromUnits(-rng.bounded(qint64(1), qint64(5000'0000)));
        default:
            return Money::fromUnits(rng.bounded(qint64(1), qint64(100000'0000)));
        }
    };
    int refusedSteps = 0;
    for (int step = 0; step < 300; ++step) {
        const bool expense = rng.bounded(2) == 1;
        const QString t = table(expense);
        QList<qint64> ids;
        for (const QVariantList &r : rows(t))
            ids << r[0].toLongLong();
        const int roll = int(rng.bounded(10));
        // Half the rolls (0–4) add, 5–7 edit and 8–9 remove. An empty table always adds, because
        // there is nothing to edit or remove.
        const int op = ids.isEmpty() || roll < 5 ? 0 : roll < 8 ? 1 : 2; // add, edit, remove
        // About one step in six installs a refusal before the command runs.
        const bool fail = rng.bounded(6) == 0;
        const QStringList categories = titles(expense ? QStringLiteral("OUTCOMING_CATEGORIES") : QStringLiteral("INCOMING_CATEGORIES"));
        context = QStringLiteral("step %1 (%2 %3%4)")
                      .arg(step)
                      .arg(QLatin1String(op == 0 ? "add" : op == 1 ? "edit" : "remove"), t,
                           QLatin1String(fail ? ", refused" : ""));
        const Snapshot before = snapshot();
        prompter->asked.clear();

        int result = 0;
        if (op == 0) {
            const Money amount = randomAmount();
            Fill fill;
            fill.account = accountTitles[rng.bounded(accountTitles.size())];
            fill.value = MoneyEdit::editText(amount);
            // Skip the empty category: its record could not be confirmed.
            do
                fill.category = categories[rng.bounded(categories.size())];
            while (*fill.category == QStringLiteral("Пустая"));
            fill.comments = QStringLiteral("шаг %1").arg(step);
            if (fail)
                refuse(amount.isZero() || rng.bounded(2) ? QStringLiteral("BEFORE INSERT ON ") + t
                                                          : QStringLiteral("BEFORE UPDATE ON ACCOUNTS"));
            answerWith(expense, fill);
            result = add(expense);
        } else {
            const qint64 id = ids[rng.bounded(ids.size())];
            QVERIFY(recordView(expense)->locate(id));
            if (op == 1) {
                Fill fill;
                const int change = int(rng.bounded(3)); // amount, account, both
                const QString account = accountTitles[rng.bounded(accountTitles.size())];
                if (change != 1)
                    fill.value = MoneyEdit::editText(randomAmount());
                if (change != 0)
                    fill.account = account;
                if (fail) {
                    // Either the row is refused, or the second balance
                    // statement is, after the first one went through.
                    const qint64 target = accountTitles.indexOf(fill.account.value_or(account)) + 1;
                    // When only the amount changes, the random title is not applied and may not be
                    // the record's account. Only a refusal on the record table is sure to fire
                    // then.
                    refuse(rng.bounded(2) || change == 0
                               ? QStringLiteral("BEFORE UPDATE ON ") + t
                               : QStringLiteral("BEFORE UPDATE ON ACCOUNTS WHEN OLD.id = %1").arg(target));
                }
                answerWith(expense, fill);
                result = edit(expense);
            } else {
                if (fail)
                    refuse(rng.bounded(2) ? QStringLiteral("BEFORE DELETE ON ") + t : QStringLiteral("BEFORE UPDATE ON ACCOUNTS"));
                // Maps the store's outcome to the editors' codes, so all three commands are
                // checked alike.
                result = removeRecord(expense, id) ? 1 : 2;
            }
        }
        // Dropped before any checks, so the next step starts with no refusal.
        allow();

        // A refused command must not leave a transaction open, whichever statement failed.
        QVERIFY2(c.transactionDepth() == 0, qPrintable(context));
        if (fail) {
            ++refusedSteps;
            QVERIFY2(result == 2, qPrintable(context));
            QVERIFY2(snapshot() == before, qPrintable(context + QStringLiteral(": a refused command changed data")));
            // Removal runs without the dialog or the prompter, so only add and edit are expected
            // to report the error.
            if (op != 2) {
                // The editor reported the engine's refusal once, under "Ошибка".
                QVERIFY2(okClosed, qPrintable(context));
                QStringList told;
                for (const ScriptedPrompter::Asked &a : std::as_const(prompter->asked))
                    told << a.caption + QStringLiteral(": ") + a.text;
                QVERIFY2(told.size() == 1 && told.first().startsWith(QStringLiteral("Ошибка: "))
                             && told.first().contains(QLatin1String("refused")),
                         qPrintable(context + QLatin1Char(' ') + told.join(QLatin1Char(';'))));
            }
        } else {
            QVERIFY2(result == 1, qPrintable(context));
            QVERIFY2(prompter->asked.isEmpty(), qPrintable(context));
            // An add or a removal always changes the snapshot. An edit may write back the values
            // it read, so it is exempt.
            QVERIFY2(snapshot() != before || op == 1, qPrintable(context));
        }
        verifyBalanceRule();
        verifyViewsMatchDatabase();
        // Stops at the first failing step, so its context is the last message and later steps add
        // nothing.
        if (QTest::currentTestFailed())
            return;
    }
    // Guards against a seed that would never take the refused branch.
    QVERIFY(refusedSteps > 0);
}

// Each row adds one record to the deposit, whose balance starts at 1000. For example, an expense
// of 12,34 gives 1000 − 12,34 = 987,66, stored as 987'6600.
void TestEditRecord::addMovesBalance_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("units"); // the amount stored
    QTest::addColumn<qint64>("after"); // the deposit's balance, from 1000

    QTest::newRow("income of 1500") << false << "1500" << qint64(1500'0000) << qint64(2500'0000);
    QTest::newRow("expense of 200") << true << "200" << qint64(200'0000) << qint64(800'0000);
    QTest::newRow("income of 12,34") << false << "12,34" << qint64(12'3400) << qint64(1012'3400);
    QTest::newRow("expense of 12,34") << true << "12,34" << qint64(12'3400) << qint64(987'6600);
    QTest::newRow("income of a ten-thousandth") << false << "0,0001" << qint64(1) << qint64(1000'0001);
    // A negative income lowers the balance and a negative expense raises it; the amount is stored
    // with its sign.
    QTest::newRow("negative income") << false << "-50" << qint64(-50'0000) << qint64(950'0000);
    QTest::newRow("negative expense") << true << "-50" << qint64(-50'0000) << qint64(1050'0000);
    QTest::newRow("zero income") << false << "0" << qint64(0) << qint64(1000'0000);
    // An empty amount is stored as 0 and moves no balance.
    QTest::newRow("empty expense") << true << "" << qint64(0) << qint64(1000'0000);
}

void TestEditRecord::addMovesBalance()
{
    QFETCH(bool, expense);
    QFETCH(QString, typed);
    QFETCH(qint64, units);
    QFETCH(qint64, after);

    Fill fill;
    fill.account = QStringLiteral("Вклад");
    fill.value = typed;
    fill.comments = QStringLiteral("проверка");
    answerWith(expense, fill);
    QCOMPARE(add(expense), 1);
    QCOMPARE(seen.last().caption, expense ? QStringLiteral("Новый расход") : QStringLiteral("Новый доход"));

    const QVariantList row = rows(table(expense)).last();
    // The date comes from WorkDate and is stored without a time of day.
    QCOMPARE(row[1].toString(), QStringLiteral("2024-02-01"));
    QCOMPARE(row[2].toLongLong(), 3);
    QCOMPARE(row[3].toLongLong(), units);
    QCOMPARE(row[6].toString(), QStringLiteral("проверка"));
    QCOMPARE(balances(), (QList<qint64>{kCash, kCard, after}));
    // One statement for a non-zero amount, none for zero.
    const QList<qint64> expected = units ? QList<qint64>{3, after - kDeposit} : QList<qint64>{};
    QCOMPARE(takeBalanceLog(), expected);

    // The new record is the record view's current row.
    DataSet *view = recordView(expense);
    // The dataset's bookmark is the record id, so this checks that the view moved to the new row.
    QCOMPARE(view->bookmark(), row[0].toLongLong());
    QCOMPARE(view->asString(QStringLiteral("account")), QStringLiteral("Вклад"));
    QVERIFY(prompter->asked.isEmpty());
    verifyBalanceRule();
    verifyViewsMatchDatabase();
}

void TestEditRecord::amountExactUnderAnyLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("units");

    // The same amount typed in each locale's own way. Grouped English text "1,234.56" must store
    // 1234,56 exactly.
    QTest::newRow("Russian") << "ru_RU" << "12,34" << qint64(12'3400);
    QTest::newRow("English") << "en_US" << "12.34" << qint64(12'3400);
    QTest::newRow("English, grouped") << "en_US" << "1,234.56" << qint64(1234'5600);
    QTest::newRow("German") << "de_DE" << "12,34" << qint64(12'3400);
    QTest::newRow("Swiss") << "de_CH" << "12.34" << qint64(12'3400);
    QTest::newRow("C") << "C" << "12.34" << qint64(12'3400);
}

void TestEditRecord::amountExactUnderAnyLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(qint64, units);

    // Cleanup restores Russian, so the changed default locale does not reach other tests.
    QLocale::setDefault(QLocale(locale));
    for (bool expense : {false, true}) {
        Fill fill;
        fill.account = QStringLiteral("Вклад");
        fill.value = typed;
        answerWith(expense, fill);
        QCOMPARE(add(expense), 1);
        QCOMPARE(rows(table(expense)).last()[3].toLongLong(), units);
        // The income raises the deposit and the expense lowers it by the same units, so the
        // deposit ends at its start.
        QCOMPARE(takeBalanceLog(), (QList<qint64>{3, expense ? -units : units}));
    }
    QCOMPARE(balance(3), kDeposit);
    verifyBalanceRule();
}

void TestEditRecord::editMovesOldThenNew_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<QString>("account"); // empty: unchanged
    QTest::addColumn<QString>("typed");   // empty: unchanged
    QTest::addColumn<QList<qint64>>("log");
    QTest::addColumn<QList<qint64>>("balances");

    // The income of 1500 on the card; both statements always run.
    QTest::newRow("income unchanged") << false << "" << "" << QList<qint64>{2, -1500'0000, 2, 1500'0000}
                                      << QList<qint64>{kCash, kCard, kDeposit};
    // The old 1500 leaves the card and the new 1700 enters it, which nets +200 on the card.
    QTest::newRow("income 1500 into 1700") << false << "" << "1700" << QList<qint64>{2, -1500'0000, 2, 1700'0000}
                                           << QList<qint64>{kCash, kCard + 200'0000, kDeposit};
    QTest::newRow("income moved to the deposit") << false << "Вклад" << "" << QList<qint64>{2, -1500'0000, 3, 1500'0000}
                                                 << QList<qint64>{kCash, kCard - 1500'0000, kDeposit + 1500'0000};
    QTest::newRow("income 1500 on A into 1700 on B")
        << false << "Вклад" << "1700" << QList<qint64>{2, -1500'0000, 3, 1700'0000}
        << QList<qint64>{kCash, kCard - 1500'0000, kDeposit + 1700'0000};
    // The expense of 200 on the card.
    QTest::newRow("expense unchanged") << true << "" << "" << QList<qint64>{2, 200'0000, 2, -200'0000}
                                       << QList<qint64>{kCash, kCard, kDeposit};
    QTest::newRow("expense 200 into 250") << true << "" << "250" << QList<qint64>{2, 200'0000, 2, -250'0000}
                                          << QList<qint64>{kCash, kCard - 50'0000, kDeposit};
    QTest::newRow("expense moved to cash") << true << "Наличные" << "" << QList<qint64>{2, 200'0000, 1, -200'0000}
                                           << QList<qint64>{kCash - 200'0000, kCard + 200'0000, kDeposit};
    // The expense of 200 is first returned to the card; then 0 is taken from the deposit, which
    // still logs (3, 0).
    QTest::newRow("expense 200 on A into 0 on B") << true << "Вклад" << "0" << QList<qint64>{2, 200'0000, 3, 0}
                                                  << QList<qint64>{kCash, kCard + 200'0000, kDeposit};
}

void TestEditRecord::editMovesOldThenNew()
{
    QFETCH(bool, expense);
    QFETCH(QString, account);
    QFETCH(QString, typed);
    QFETCH(QList<qint64>, log);
    QFETCH(QList<qint64>, balances);

    Fill fill;
    // An empty column leaves that field as the dialog found it.
    if (!account.isEmpty())
        fill.account = account;
    if (!typed.isEmpty())
        fill.value = typed;
    answerWith(expense, fill);
    QCOMPARE(edit(expense), 1);

    // The dialog came up with the record and what it remembers of it.
    const Seen &s = seen.last();
    QCOMPARE(s.caption, expense ? QStringLiteral("Редактирование расхода") : QStringLiteral("Редактирование дохода"));
    QCOMPARE(s.date, expense ? QDate(2024, 1, 11) : QDate(2024, 1, 10));
    QCOMPARE(s.account, QStringLiteral("Карта"));
    QCOMPARE(s.value, Money::fromInt(expense ? 200 : 1500));
    QCOMPARE(s.category, expense ? QStringLiteral("Продукты") : QStringLiteral("Зарплата"));
    // The expense record stores subcategory 1, and the dialog is expected to show it as "-".
    QCOMPARE(s.subcategory, expense ? QStringLiteral("-") : QStringLiteral("Аванс"));
    QCOMPARE(s.comments, expense ? QStringLiteral("рынок") : QStringLiteral("январь"));
    QCOMPARE(s.oldValue, s.value);
    // The old account is reported as the card's id in text form.
    QCOMPARE(s.oldAccount, QStringLiteral("2"));

    QCOMPARE(takeBalanceLog(), log);
    QCOMPARE(this->balances(), balances);
    const QVariantList row = rows(table(expense)).first();
    // When the account changed, the expected id is looked up by its title rather than fixed in the
    // data.
    QCOMPARE(row[2].toLongLong(), account.isEmpty() ? 2 : scalar(QStringLiteral("SELECT id FROM ACCOUNTS WHERE title = ?"), {account}));
    // The dialog must write back the category and subcategory it came up with, even though the
    // fill did not touch them.
    QCOMPARE(row[4].toLongLong(), 1);
    QCOMPARE(row[5].toLongLong(), expense ? 1 : 2);
    QVERIFY(prompter->asked.isEmpty());
    verifyBalanceRule();
    verifyViewsMatchDatabase();
}

void TestEditRecord::editKeepsTimeOfDayUnlessDayChanges()
{
    // Aggregate order is date, account, value, category, subcategory, comments; only the amount
    // changes here.
    answerWith(true, Fill{std::nullopt, std::nullopt, QStringLiteral("210"), std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(edit(true), 1);
    // The day did not change, so the stored time of day 14:30:00 stays.
    QCOMPARE(rows(QStringLiteral("OUTCOMINGS")).first()[1].toString(), QStringLiteral("2024-01-11 14:30:00"));

    answerWith(true, Fill{QDate(2024, 1, 12), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(edit(true), 1);
    // A new day is stored as a plain date with no time of day.
    QCOMPARE(rows(QStringLiteral("OUTCOMINGS")).first()[1].toString(), QStringLiteral("2024-01-12"));
    QCOMPARE(dmDataManager->tbOutcomings->asDate(QStringLiteral("cdate")), QDate(2024, 1, 12));
    verifyBalanceRule();
}

void TestEditRecord::editWithEmptyTableShowsNothing_data()
{
    QTest::addColumn<bool>("expense");
    QTest::newRow("incomes") << false;
    QTest::newRow("expenses") << true;
}

// With no records there is nothing to edit: the command returns 2 and no dialog is shown.
void TestEditRecord::editWithEmptyTableShowsNothing()
{
    QFETCH(bool, expense);
    // The view is refreshed after the DELETE, because the editor looks at the view, not at the
    // table.
    dmDataManager->Connection->execute(QStringLiteral("DELETE FROM ") + table(expense));
    recordView(expense)->refresh();
    QCOMPARE(edit(expense), 2);
    QVERIFY(prompter->modalShown.isEmpty());
}

// --- what the dialog offers and keeps ---------------------------------------

void TestEditRecord::addKeepsChoicesFromLastClose_data() { editWithEmptyTableShowsNothing_data(); }

// The add dialog remembers the account, category and subcategory it last closed with. It always
// starts with the work date, an amount of 0 and no comment.
void TestEditRecord::addKeepsChoicesFromLastClose()
{
    QFETCH(bool, expense);

    // At the first use: the first account of the list, the first category
    // by title and its first subcategory by title.
    answerWith(expense, Fill{std::nullopt, QStringLiteral("Вклад"), QStringLiteral("75,5"), QStringLiteral("Тест"),
                             QStringLiteral("Вишня"), QStringLiteral("первая")});
    QCOMPARE(add(expense), 1);
    QCOMPARE(seen.last().date, QDate(2024, 2, 1));
    // At first use the account is the first one offered, whatever its title.
    QCOMPARE(seen.last().account, seen.last().accounts.value(0));
    QCOMPARE(seen.last().category, expense ? QStringLiteral("Жильё и коммунальные услуги") : QStringLiteral("Зарплата"));
    QCOMPARE(seen.last().subcategory, QStringLiteral("-"));
    QCOMPARE(seen.last().value, Money());
    QCOMPARE(seen.last().comments, QString());

    // The next new record offers the same choices, the work date, 0 and no
    // comment, also when the dialog was left with other text in it.
    WorkDate = QDate(2024, 2, 2);
    // Text is left in the hidden dialog on purpose; the next showing must clear it.
    dialog(expense)->editComments->setPlainText(QStringLiteral("осталось"));
    answerWith(expense, Fill{});
    QCOMPARE(add(expense), 1);
    QCOMPARE(seen.last().date, QDate(2024, 2, 2));
    QCOMPARE(seen.last().account, QStringLiteral("Вклад"));
    QCOMPARE(seen.last().category, QStringLiteral("Тест"));
    QCOMPARE(seen.last().subcategory, QStringLiteral("Вишня"));
    QCOMPARE(seen.last().value, Money());
    QCOMPARE(seen.last().comments, QString());
    const QVariantList row = rows(table(expense)).last();
    QCOMPARE(row[1].toString(), QStringLiteral("2024-02-02"));
    QCOMPARE(row[2].toLongLong(), 3);
    QCOMPARE(row[3].toLongLong(), 0);
    // Category 50 and subcategory 102 are "Тест" and "Вишня" as inserted in init().
    QCOMPARE(row[4].toLongLong(), 50);
    QCOMPARE(row[5].toLongLong(), 102);
    QCOMPARE(row[6].toString(), QString());

    // Editing another record and coming back to adding keeps the edited
    // record's choices, as the dialog last closed with them.
    QVERIFY(recordView(expense)->locate(1));
    answerWith(expense, Fill{});
    QCOMPARE(edit(expense), 1);
    answerWith(expense, Fill{});
    QCOMPARE(add(expense), 1);
    QCOMPARE(seen.last().account, QStringLiteral("Карта"));
    QCOMPARE(seen.last().category, expense ? QStringLiteral("Продукты") : QStringLiteral("Зарплата"));
    QCOMPARE(seen.last().subcategory, expense ? QStringLiteral("-") : QStringLiteral("Аванс"));
    // The pick lists are closed with the dialog.
    QVERIFY(!dmDataManager->qAccounts->isOpen());
    QVERIFY(!dmDataManager->qCurrencies->isOpen());
    verifyBalanceRule();
}

void TestEditRecord::accountWithoutCurrencyNotOffered()
{
    // The lists are sorted before comparing, so only which accounts are offered is checked, not
    // their order.
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    answerWith(false, Fill{std::nullopt, std::nullopt, QStringLiteral("10"), std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(add(false), 1);
    QCOMPARE(sorted(seen.last().accounts), sorted({"Наличные", "Карта", "Вклад"}));
    // The account with currency 99 must not be the one saved.
    QVERIFY(rows(QStringLiteral("INCOMINGS")).last()[2].toLongLong() != 4);

    // An account added while the dialog was hidden is offered at the next showing.
    dmDataManager->Connection->execute(
        QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES (5, 'Новый', 0, 0, 1)"));
    answerWith(false, Fill{});
    QCOMPARE(add(false), 1);
    QCOMPARE(sorted(seen.last().accounts), sorted({"Наличные", "Карта", "Вклад", "Новый"}));
    verifyBalanceRule();
}

void TestEditRecord::categoryChangePicksFirstSubcategory_data() { editWithEmptyTableShowsNothing_data(); }

void TestEditRecord::categoryChangePicksFirstSubcategory()
{
    QFETCH(bool, expense);
    QStringList shown;
    QStringList listed;
    // The handler captures locals by reference. add() runs the showing before it returns, so they
    // are still alive.
    prompter->modalHandlers[formName(expense)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        // Choosing "Тест" selects its first subcategory by title, "Бананы", although "Яблоки" has
        // the lowest id.
        d->editCategory->setCurrentIndex(d->editCategory->findText(QStringLiteral("Тест")));
        shown << d->editSubcategory->currentText();
        for (int i = 0; i < d->editSubcategory->count(); ++i)
            listed << d->editSubcategory->itemText(i);
        d->editSubcategory->setCurrentIndex(d->editSubcategory->findText(QStringLiteral("Яблоки")));
        d->editValue->setText(QStringLiteral("5"));
        d->editComments->setPlainText(QStringLiteral("фрукты"));
        // A category without subcategories leaves none, and OK refuses.
        d->editCategory->setCurrentIndex(d->editCategory->findText(QStringLiteral("Пустая")));
        shown << d->editSubcategory->currentText();
        d->btnOk->click();
        if (d->result() == QDialog::Accepted)
            return int(Prompter::Ok);
        // After the refused OK the amount is still 5, shown in its storage text "5.0000", and the
        // comment is kept.
        shown << d->editValue->value().toStorageString() << d->editComments->toPlainText();
        // Coming back to "Тест" selects "Бананы" again, not the "Яблоки" chosen before, so the
        // saved subcategory is 101.
        d->editCategory->setCurrentIndex(d->editCategory->findText(QStringLiteral("Тест")));
        shown << d->editSubcategory->currentText();
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(add(expense), 1);
    QCOMPARE(listed, (QStringList{"Бананы", "Вишня", "Яблоки"}));
    QCOMPARE(shown, (QStringList{"Бананы", "", "5.0000", "фрукты", "Бананы"}));
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Внимание!"));
    QCOMPARE(prompter->asked.first().text, QStringLiteral("Не все обязательные поля заполнены!"));
    QCOMPARE(prompter->asked.first().icon, Prompter::Warning);
    QCOMPARE(prompter->asked.first().buttons, Prompter::OkOnly);
    const QVariantList row = rows(table(expense)).last();
    QCOMPARE(row[4].toLongLong(), 50);
    QCOMPARE(row[5].toLongLong(), 101);
    // The record in the table from init() plus the one new record; the refused OK wrote nothing.
    QCOMPARE(rows(table(expense)).size(), 2);
}

void TestEditRecord::categoryPicker_data() { editWithEmptyTableShowsNothing_data(); }

void TestEditRecord::categoryPicker()
{
    QFETCH(bool, expense);
    // The picker is created here because the editor's picker button shows it; cleanup() deletes
    // it.
    frmEditCategories = new TfrmEditCategories();
    DataSet *cats = expense ? dmDataManager->tbOutcomingCategories : dmDataManager->tbIncomingCategories;
    DataSet *subs = expense ? dmDataManager->tbOutcomingSubcategories : dmDataManager->tbIncomingSubcategories;

    // The user picks "Тест" / "Вишня" and confirms; then goes to another
    // category and cancels.
    QString page;
    bool confirm = true;
    // The picker is answered by moving the category datasets. On Ok the editor takes the current
    // rows as its category and subcategory.
    prompter->modalHandlers[QStringLiteral("frmEditCategories")] = [&](QObject *o) {
        auto *picker = qobject_cast<TfrmEditCategories *>(o);
        page = picker->tcPages->tabText(picker->tcPages->currentIndex());
        if (confirm) {
            cats->locate(50);
            subs->locate(102);
            return int(Prompter::Ok);
        }
        // On Cancel the category dataset is moved to another row, and the editor must keep its own
        // choice anyway.
        cats->locate(1);
        return int(Prompter::Cancel);
    };
    QStringList shown;
    prompter->modalHandlers[formName(expense)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        d->SpeedButton1->click();
        shown << d->editCategory->currentText() << d->editSubcategory->currentText();
        confirm = false;
        d->SpeedButton1->click();
        shown << d->editCategory->currentText() << d->editSubcategory->currentText()
              << QString::number(d->editSubcategory->count());
        d->editValue->setText(QStringLiteral("1"));
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(add(expense), 1);
    QCOMPARE(page, expense ? QStringLiteral("Расходы") : QStringLiteral("Доходы"));
    QCOMPARE(shown, (QStringList{"Тест", "Вишня", "Тест", "Вишня", "3"}));
    const QVariantList row = rows(table(expense)).last();
    QCOMPARE(row[4].toLongLong(), 50);
    QCOMPARE(row[5].toLongLong(), 102);
}

void TestEditRecord::valueFormat_data()
{
    QTest::addColumn<QString>("shortTitle");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("shown"); // 1500 at rest

    const QString nbsp(QChar(0x00A0));
    // Three examples follow. The final period of the short title is quoted as '.'. The inner
    // period of "бел. руб." is left as it is. An empty short title leaves a trailing space after
    // 0.00. The shown text uses a no-break space to group thousands.
    QTest::newRow("руб.") << "руб." << ",0.00 руб'.';-,0.00 руб'.'" << "1" + nbsp + "500,00 руб.";
    QTest::newRow("р.") << "р." << ",0.00 р'.';-,0.00 р'.'" << "1" + nbsp + "500,00 р.";
    QTest::newRow("USD") << "USD" << ",0.00 USD;-,0.00 USD" << "1" + nbsp + "500,00 USD";
    QTest::newRow("inner period") << "бел. руб." << ",0.00 бел. руб'.';-,0.00 бел. руб'.'"
                                  << "1" + nbsp + "500,00 бел. руб.";
    QTest::newRow("empty") << "" << ",0.00 ;-,0.00 " << "1" + nbsp + "500,00 ";
}

void TestEditRecord::valueFormat()
{
    QFETCH(QString, shortTitle);
    QFETCH(QString, format);
    QFETCH(QString, shown);

    // Currency 3 belongs to the deposit, so choosing "Вклад" in the dialog uses this short title.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET shorttitle = ? WHERE id = 3"), {shortTitle});
    for (bool expense : {false, true}) {
        QStringList found;
        prompter->modalHandlers[formName(expense)] = [&](QObject *o) {
            auto *d = qobject_cast<RecordEditor *>(o);
            d->editAccount->setCurrentIndex(d->editAccount->findText(QStringLiteral("Вклад")));
            d->editValue->setValue(Money::fromInt(1500));
            found << d->editValue->displayFormat() << d->editValue->text();
            d->editValue->setValue(Money::fromInt(-1500));
            found << d->editValue->text();
            // No account: the plain format.
            d->editAccount->setCurrentIndex(-1);
            found << d->editValue->displayFormat();
            // The cash account keeps its own currency, so its format does not depend on the row
            // being tested.
            d->editAccount->setCurrentIndex(d->editAccount->findText(QStringLiteral("Наличные")));
            found << d->editValue->displayFormat();
            return int(Prompter::Cancel);
        };
        // The handler cancels, so nothing is saved and the command returns 2.
        QCOMPARE(add(expense), 2);
        QCOMPARE(found, (QStringList{format, shown, QStringLiteral("-") + shown, QStringLiteral(",0.00;-,0.00"),
                                     QStringLiteral(",0.00 руб'.';-,0.00 руб'.'")}));
    }
    // Showing the dialog sets the format of the account it comes up with.
    QVERIFY(recordView(false)->locate(1));
    // Moves the card onto currency 3. Record 1 is on the card, so the edit dialog must come up
    // with this row's format.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET currencyid = 3 WHERE id = 2"));
    answerWith(false, Fill{});
    QCOMPARE(edit(false), 1);
    QCOMPARE(seen.last().format, format);
    QCOMPARE(seen.last().shown, shown);
}

void TestEditRecord::escapeAndCancelWriteNothing_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<bool>("editing");
    // Two kinds, add or edit, and ten targets per kind give 40 rows.
    QTest::addColumn<QString>("where"); // the control that gets Esc, or "click" for "Отмена"
    for (bool expense : {false, true})
        for (bool editing : {false, true})
            for (const char *where : {"editDate", "editAccount", "editValue", "editCategory", "editSubcategory",
                                      "editComments", "btnOk", "btnCancel", "form", "click"})
                QTest::addRow("%s %s, %s", editing ? "edit" : "add", expense ? "expense" : "income", where)
                    << expense << editing << QString::fromLatin1(where);
}

void TestEditRecord::escapeAndCancelWriteNothing()
{
    QFETCH(bool, expense);
    QFETCH(bool, editing);
    QFETCH(QString, where);

    const Snapshot before = snapshot();
    prompter->modalHandlers[formName(expense)] = [where](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        // Fields are changed first, so a save on Esc or on cancel would show up in the snapshot.
        d->editAccount->setCurrentIndex(2);
        d->editValue->setText(QStringLiteral("999"));
        d->editComments->setPlainText(QStringLiteral("не сохранять"));
        if (where == QLatin1String("click"))
            d->btnCancel->click();
        else
            QTest::keyClick(where == QLatin1String("form") ? d : d->findChild<QWidget *>(where), Qt::Key_Escape);
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    // Every row must end with nothing saved, no balance statement and no message.
    QCOMPARE(editing ? edit(expense) : add(expense), 2);
    QCOMPARE(dialog(expense)->result(), int(QDialog::Rejected));
    QCOMPARE(snapshot(), before);
    QCOMPARE(takeBalanceLog(), QList<qint64>{});
    QVERIFY(prompter->asked.isEmpty());
}

void TestEditRecord::calculatorButton()
{
    // The calculator evaluates 1500 + 250 × 2 = 2000, and that result becomes the amount.
    QString expression = QStringLiteral("1500+250*2");
    QString started;
    prompter->modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
        auto *calc = qobject_cast<CalculatorDialog *>(o);
        started = calc->editExpression->text();
        calc->editExpression->setText(expression);
        // An empty expression answers Cancel. Clearing it below scripts the second showing as a
        // cancel.
        return int(expression.isEmpty() ? Prompter::Cancel : Prompter::Ok);
    };
    prompter->modalHandlers[formName(true)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        d->editAccount->setCurrentIndex(d->editAccount->findText(QStringLiteral("Вклад")));
        d->editValue->setValue(Money::fromInt(12));
        // The first click finds the button by name, as a user would; the second uses the member.
        d->findChild<QToolButton *>(QStringLiteral("btnCalc"))->click();
        // A cancelled calculator leaves the amount alone.
        expression.clear();
        d->btnCalc->click();
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(add(true), 1);
    // The second showing starts from the first one's result.
    QCOMPARE(started, QStringLiteral("2000"));
    QCOMPARE(rows(QStringLiteral("OUTCOMINGS")).last()[3].toLongLong(), 2000'0000);
    QCOMPARE(balance(3), kDeposit - 2000'0000);
    verifyBalanceRule();
}

void TestEditRecord::typedDate_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("keys");   // typed into the date field as the dialog comes up
    QTest::addColumn<QString>("leave");  // "Tab" then OK clicked, or "Enter" straight from the field
    QTest::addColumn<QString>("stored"); // the stored date, empty when nothing may be stored
    // Ten typed dates, two ways to leave the field and both commands give 40 rows. An empty stored
    // date means the dialog must refuse the date.
    const struct
    {
        const char *keys;
        const char *stored;
    } typed[] = {
        {"15.11.2025", "2025-11-15"}, {"01.11.2025", "2025-11-01"}, {"5.11.2025", "2025-11-05"},
        {"15.1.2025", "2025-01-15"},  {"1.11.2025", "2025-11-01"},  {"5.1.2025", "2025-01-05"},
        {"05.01.25", "2025-01-05"},   {"15112025", "2025-11-15"},   {"10.12.1752", ""},
        {"01.01.5112", ""},
    };
    for (bool editing : {false, true})
        for (const char *leave : {"Tab", "Enter"})
            for (const auto &t : typed)
                QTest::addRow("%s, %s, %s", editing ? "edit" : "add", t.keys, leave)
                    << editing << QString::fromLatin1(t.keys) << QString::fromLatin1(leave)
                    << QString::fromLatin1(t.stored);
}

// The dialog as a person uses it: it comes up with the focus in the date
// field, the date is typed, then Tab and OK, or Enter.
void TestEditRecord::typedDate()
{
    QFETCH(bool, editing);
    QFETCH(QString, keys);
    QFETCH(QString, leave);
    QFETCH(QString, stored);
    const Snapshot before = snapshot();
    prompter->modalHandlers[formName(false)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        // The dialog is shown and exposed for real, because keystrokes go to the widget that has
        // the focus.
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            return int(Prompter::Cancel);
        QApplication::setActiveWindow(d);
        d->editDate->setFocus();
        // Keys go to the widget that has the focus, so focus moves such as the Tab below happen as
        // they would for a user.
        QTest::keyClicks(QApplication::focusWidget(), keys);
        if (leave == QLatin1String("Tab")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            d->btnOk->click();
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // On a refused date the dialog stays open. Cancel closes it, and the command returns 2
        // with nothing written.
        if (d->result() == QDialog::Accepted)
            return int(Prompter::Ok);
        d->btnCancel->click();
        return int(Prompter::Cancel);
    };
    const int result = editing ? frmEditIncoming->EditIncoming() : frmEditIncoming->AddIncoming();
    if (stored.isEmpty()) {
        QCOMPARE(result, 2);
        QCOMPARE(snapshot(), before);
        // Told on Tab (the focus stays) and again on OK; Enter tells once.
        QCOMPARE(prompter->asked.size(), leave == QLatin1String("Tab") ? 2 : 1);
        for (const ScriptedPrompter::Asked &a : std::as_const(prompter->asked))
            QVERIFY(a.text.contains(QStringLiteral("вне допустимого диапазона")));
        return;
    }
    QCOMPARE(result, 1);
    QVERIFY(prompter->asked.isEmpty());
    const QList<QVariantList> incomings = rows(QStringLiteral("INCOMINGS"));
    // Editing changes record 1, the first row; an add appends the last row.
    QCOMPARE((editing ? incomings.first() : incomings.last())[1].toString(), stored);
    verifyBalanceRule();
}

void TestEditRecord::keyboardOpensCalculatorAndPicker_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("opens"); // "calculator" or "picker"
    QTest::newRow("F4 in the amount") << "editValue" << QKeySequence(Qt::Key_F4) << "calculator";
    QTest::newRow("Alt+Down in the amount") << "editValue" << QKeySequence(Qt::ALT | Qt::Key_Down) << "calculator";
    QTest::newRow("Ctrl+Enter in the category")
        << "editCategory" << QKeySequence(Qt::CTRL | Qt::Key_Return) << "picker";
    QTest::newRow("Ctrl+Enter in the subcategory")
        << "editSubcategory" << QKeySequence(Qt::CTRL | Qt::Key_Return) << "picker";
    // Ctrl+Enter in the amount field opens the category picker too, not the calculator.
    QTest::newRow("Ctrl+Enter in the amount") << "editValue" << QKeySequence(Qt::CTRL | Qt::Key_Return) << "picker";
}

// The calculator and the category picker take no focus; their keys are
// named in their tooltips. The calculator starts from the amount with the
// caret after it, so "+50" adds to it.
void TestEditRecord::keyboardOpensCalculatorAndPicker()
{
    QFETCH(QString, field);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, opens);
    frmEditCategories = new TfrmEditCategories();
    QStringList shown;
    // Records the object name of every other modal shown, so the test can check that one key
    // sequence opened exactly one dialog.
    prompter->anyModal = [&](QObject *o) {
        shown << o->objectName();
        if (auto *calc = qobject_cast<CalculatorDialog *>(o)) {
            calc->show();
            // "+50" is appended after the 100 already in the expression, so the accepted result is
            // 150.
            QTest::keyClicks(calc->editExpression, QStringLiteral("+50"));
            calc->btnOk->click();
            return calc->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
        }
        return int(Prompter::Cancel);
    };
    Money amount;
    QString calcTip;
    QString pickerTip;
    prompter->modalHandlers[formName(true)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            return int(Prompter::Cancel);
        QApplication::setActiveWindow(d);
        d->editValue->setValue(Money::fromInt(100));
        // Looks the field up by object name, so one handler covers each row of the table.
        d->findChild<QWidget *>(field)->setFocus();
        QTest::keySequence(QApplication::focusWidget(), keys);
        amount = d->editValue->value();
        calcTip = d->btnCalc->toolTip();
        pickerTip = d->SpeedButton1->toolTip();
        // The dialog is cancelled, so the add returns 2 however the calculator ended.
        d->btnCancel->click();
        return int(Prompter::Cancel);
    };
    QCOMPARE(add(true), 2);
    QCOMPARE(shown, QStringList{opens == QLatin1String("calculator") ? QStringLiteral("frmCalculator")
                                                                     : QStringLiteral("frmEditCategories")});
    // Only the calculator changes the amount; a cancelled picker leaves 100.
    QCOMPARE(amount, Money::fromInt(opens == QLatin1String("calculator") ? 150 : 100));
    QCOMPARE(calcTip, QStringLiteral("Калькулятор (F4)"));
    QCOMPARE(pickerTip, QStringLiteral("Категории (Ctrl+Enter)"));
}

void TestEditRecord::recordViewFollowsPeriod()
{
    // Limits the views to January 2024; the balances still count every record.
    dmDataManager->SetPeriod(QDate(2024, 1, 1), QDate(2024, 1, 31));
    DataSet *view = dmDataManager->tbIncomings;

    // Inside the period: shown, as the current row, with its lookups.
    answerWith(false, Fill{QDate(2024, 1, 31), QStringLiteral("Вклад"), QStringLiteral("10"), std::nullopt, std::nullopt,
                           std::nullopt});
    QCOMPARE(add(false), 1);
    const qint64 inside = rows(QStringLiteral("INCOMINGS")).last()[0].toLongLong();
    QCOMPARE(view->bookmark(), inside);
    QCOMPARE(view->asString(QStringLiteral("account")), QStringLiteral("Вклад"));
    // The view supplies the account and currency titles of the new row as well as its values.
    QCOMPARE(view->asString(QStringLiteral("currtitle")), QStringLiteral("евро"));
    verifyViewsMatchDatabase();

    // Outside it: stored, counted in the balance, not shown.
    answerWith(false, Fill{QDate(2024, 2, 1), std::nullopt, QStringLiteral("20"), std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(add(false), 1);
    // The table holds the original income, the one inside the period and the one outside it. The
    // view holds the first two.
    QCOMPARE(rows(QStringLiteral("INCOMINGS")).size(), 3);
    QCOMPARE(view->recordCount(), 2);
    verifyViewsMatchDatabase();

    // A record moved out of the period leaves the view.
    QVERIFY(view->locate(inside));
    answerWith(false, Fill{QDate(2023, 12, 31), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(edit(false), 1);
    // Moving a record before the period drops it from the view, leaving only the original income.
    QCOMPARE(view->recordCount(), 1);
    verifyViewsMatchDatabase();
    // Both new incomes, 10 and 20, count in the deposit whatever their dates.
    QCOMPARE(balance(3), kDeposit + 30'0000);
    verifyBalanceRule();
}

void TestEditRecord::refusedSave_data()
{
    QTest::addColumn<bool>("expense");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("trigger");

    for (bool expense : {false, true}) {
        const QString t = table(expense);
        const char *k = expense ? "expense" : "income";
        // An add refused on the record table itself, before any balance statement runs.
        QTest::addRow("%s: new row refused", k) << expense << false << "BEFORE INSERT ON " + t;
        // The row is already in the view when the balance statement fails.
        QTest::addRow("%s: balance refused after the new row", k) << expense << false << "BEFORE UPDATE ON ACCOUNTS";
        // An edit refused on its own row, before either balance statement runs.
        QTest::addRow("%s: change refused", k) << expense << true << "BEFORE UPDATE ON " + t;
        // The old amount has left the card when the deposit refuses the new one.
        QTest::addRow("%s: second balance statement refused", k) << expense << true
                                                                 << "BEFORE UPDATE ON ACCOUNTS WHEN OLD.id = 3";
    }
}

void TestEditRecord::refusedSave()
{
    QFETCH(bool, expense);
    QFETCH(bool, editing);
    QFETCH(QString, trigger);

    DbConnection &c = *dmDataManager->Connection;
    // The refusal is set before the snapshot. Creating a trigger adds no row, so the snapshot
    // still shows the data unchanged.
    refuse(trigger);
    const Snapshot before = snapshot();
    // Record 1 is made current, so an edit changes it and an add must leave the view back on it.
    QVERIFY(recordView(expense)->locate(1));

    const Fill fill{QDate(2024, 1, 20), QStringLiteral("Вклад"), QStringLiteral("250,5"), QStringLiteral("Тест"),
                    QStringLiteral("Яблоки"), QStringLiteral("комментарий")};
    answerWith(expense, fill);
    QCOMPARE(editing ? edit(expense) : add(expense), 2);
    QVERIFY(okClosed);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter->asked.first().icon, Prompter::Critical);
    QVERIFY2(prompter->asked.first().text.contains(QStringLiteral("refused")), qPrintable(prompter->asked.first().text));

    // Nothing half-written, the views agree with the database, and the
    // dialog still holds what the user entered.
    QCOMPARE(c.transactionDepth(), 0);
    QCOMPARE(snapshot(), before);
    verifyViewsMatchDatabase();
    verifyBalanceRule();
    // After a refused add the view is back on the record it was on before.
    QCOMPARE(recordView(expense)->bookmark(), 1);
    RecordEditor *d = dialog(expense);
    QCOMPARE(d->editDate->date(), QDate(2024, 1, 20));
    QCOMPARE(d->editValue->value(), Money::fromUnits(250'5000));
    QCOMPARE(d->editComments->toPlainText(), QStringLiteral("комментарий"));
    // The dialog still holds the deposit, category 50 and subcategory 100 ("Яблоки") as ids.
    QCOMPARE(d->selectedAccount(), 3);
    QCOMPARE(d->selectedCategory(), 50);
    QCOMPARE(d->selectedSubcategory(), 100);
    // The dialog came back once, holding the input, and the user gave up.
    QCOMPARE(reshown, 1);

    // Once the database accepts again, OK on the returned dialog saves what
    // was typed, without typing it again.
    takeBalanceLog();
    int showings = 0;
    answerWith(expense, fill);
    // A copy of the scripted handler, with its own okAt. It answers the first showing: fill, OK,
    // then the refusal.
    const auto fillFirst = prompter->modalHandlers[formName(expense)];
    prompter->modalHandlers[formName(expense)] = [&](QObject *o) {
        // The refusal is set again inside the first showing, because the allow() call below drops
        // it before the command starts.
        if (++showings == 1) {
            refuse(trigger);
            return fillFirst(o);
        }
        // On the second showing the refusal is dropped, and OK is clicked on the dialog as it came
        // back, without filling it again.
        allow();
        auto *again = qobject_cast<RecordEditor *>(o);
        again->btnOk->click();
        return again->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    // The refusal from the start of the test is dropped here; otherwise refuse() in the first
    // showing would fail, since a trigger named "refuse" would still exist.
    allow();
    QCOMPARE(editing ? edit(expense) : add(expense), 1);
    QCOMPARE(showings, 2);
    // An edit keeps a single income or expense row; an add leaves two.
    QCOMPARE(rows(table(expense)).size(), editing ? 1 : 2);
    // 250,5 reaches the deposit once, so the refused first try left no trace in the balance.
    QCOMPARE(balance(3), kDeposit + (expense ? -250'5000 : 250'5000));
    verifyViewsMatchDatabase();
    verifyBalanceRule();
}

// The engine would carry an integer sum past its range into a floating-point
// value; the editor refuses such a save instead.
void TestEditRecord::balanceOutOfRangeRefused()
{
    // Ten units below the largest amount. Adding 0,0011, that is 11 units, passes the limit by one
    // unit.
    const qint64 nearMax = Money::max().units() - 10;
    dmDataManager->Connection->execute(
        QStringLiteral("UPDATE ACCOUNTS SET start_balance = ?, cur_balance = ? WHERE id = 1"), {nearMax, nearMax});
    // The view is refreshed after the direct UPDATE, so the dialog sees the near-limit balance.
    dmDataManager->AccountsTable->refresh();
    const Snapshot before = snapshot();
    answerWith(false, Fill{std::nullopt, QStringLiteral("Наличные"), QStringLiteral("0,0011"), std::nullopt, std::nullopt,
                           std::nullopt});
    // The editor refuses with one error message, and the snapshot shows nothing written.
    QCOMPARE(add(false), 2);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Ошибка"));
    QCOMPARE(snapshot(), before);
    verifyBalanceRule();
    verifyViewsMatchDatabase();
}

void TestEditRecord::longTitlesKeepTheDialogOnScreen_data() { editWithEmptyTableShowsNothing_data(); }

void TestEditRecord::longTitlesKeepTheDialogOnScreen()
{
    QFETCH(bool, expense);
    // Fifty copies of one wide letter, much wider than the account box.
    const QString longTitle = QStringLiteral("Ш").repeated(50);
    dmDataManager->Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET title = ? WHERE id = 1"), {longTitle});
    dmDataManager->AccountsTable->refresh();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize shown;
    QSize asked;
    QString offered;
    prompter->modalHandlers[formName(expense)] = [&](QObject *o) {
        auto *d = qobject_cast<RecordEditor *>(o);
        // The full title must still be offered and selectable, even though the box shows it
        // shortened.
        const int at = d->editAccount->findText(longTitle);
        d->editAccount->setCurrentIndex(at);
        offered = d->editAccount->currentText();
        d->show();
        shown = d->size();
        asked = d->sizeHint();
        d->hide();
        return int(Prompter::Cancel);
    };
    QCOMPARE(add(expense), int(Prompter::Cancel));
    // The chosen text must not be empty and must be the start of the full title.
    QVERIFY(!offered.isEmpty() && longTitle.startsWith(offered));
    // The designed width holds; the box elides the title.
    QVERIFY2(shown.width() <= qMin(430, screen.width()), qPrintable(QString::number(shown.width())));
    // Nor does it ask for more (a window manager or a restored placement
    // would give it that).
    QVERIFY2(asked.width() <= 430, qPrintable(QString::number(asked.width())));
}

void TestEditRecord::layout_data() { editWithEmptyTableShowsNothing_data(); }

void TestEditRecord::layout()
{
    QFETCH(bool, expense);
    RecordEditor *d = dialog(expense);
    QCOMPARE(d->objectName(), formName(expense));
    QCOMPARE(d->windowTitle(), expense ? QStringLiteral("Расход") : QStringLiteral("Доход"));
    // The size the width checks in the long-title test are measured against.
    QCOMPARE(d->size(), QSize(430, 373));
    QVERIFY(d->btnOk->isDefault());
    QCOMPARE(d->btnOk->text(), QStringLiteral("OK"));
    QCOMPARE(d->btnCancel->text(), QStringLiteral("Отмена"));
    QVERIFY(!d->btnCalc->icon().isNull());
    QVERIFY(!d->SpeedButton1->icon().isNull());

    const QColor highlight = d->palette().color(QPalette::Highlight);
    const struct {
        const char *name;
        const char *text;
        bool required;
    } labels[] = {{"lbDate", "Дата:", true},
                  {"lbAccount", "Счет:", true},
                  {"lbValue", "Сумма:", true},
                  {"lbCategory", "Категория:", true},
                  {"lbSubcategory", "Подкатегория:", true},
                  {"lbComments", "Примечание:", false}};
    for (const auto &l : labels) {
        auto *label = d->findChild<QLabel *>(QLatin1String(l.name));
        QVERIFY2(label, l.name);
        QCOMPARE(label->text(), QString::fromUtf8(l.text));
        QVERIFY(label->font().bold());
        // Labels of required fields use the palette's highlight colour; the comments label is dark
        // gray.
        QCOMPARE(label->palette().color(QPalette::WindowText), l.required ? highlight : QColor(Qt::darkGray));
    }

    // Tab order: the six fields, then the buttons; the fields' own buttons are no stops.
    QStringList order;
    QWidget *w = d->editDate;
    // Eight stops: six fields and two buttons. The walk starts at the date field and follows the
    // focus chain.
    for (int i = 0; i < 8; ++i) {
        order << w->objectName();
        do
            w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || w->objectName().startsWith(QLatin1String("qt_")));
    }
    QCOMPARE(order, (QStringList{"editDate", "editAccount", "editValue", "editCategory", "editSubcategory",
                                 "editComments", "btnOk", "btnCancel"}));
}

// Creates the application object that the widgets need and runs the slots with init() and
// cleanup() around each one.
QTEST_MAIN(TestEditRecord)
#include "tst_editrecord.moc"
