// The account editor: adding and changing accounts, the balance rule, the
// required fields, Esc and cancel, and saves the database refuses.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/CalculatorDialog.h"
#include "widgets/MoneyEdit.h"
#include "editors/frmEditAccountUnit.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>
#include <memory>
#include <optional>

// What the user finds in the dialog when it comes up.
struct Seen {
    QString caption;
    QString title;
    QString currency; // the shown currency title, empty for none
    Money balance;
    QString comments;
};

// What the user does in the dialog; unset fields are left as found.
struct Fill {
    std::optional<QString> title;
    std::optional<QString> currency; // a currency title; "" chooses none
    std::optional<QString> balance;  // typed text
    std::optional<QString> comments;
};
Q_DECLARE_METATYPE(Fill)

namespace {

const QString longTitle = QString(120, QChar(0x0416)); // "ЖЖЖ…", more than the view's 50

} // namespace

class TestEditAccount : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void addKeepsCurrencyFromLastClose();
    void editKeepsMovement_data();
    void editKeepsMovement();
    void editWithStaleViewKeepsBalanceRule_data();
    void editWithStaleViewKeepsBalanceRule();
    void editWithoutAccountsShowsNothing();
    void requiredFields_data();
    void requiredFields();
    void titleTrimmedBlankRefused_data();
    void titleTrimmedBlankRefused();
    void escapeAndCancelWriteNothing_data();
    void escapeAndCancelWriteNothing();
    void calculatorButton();
    void refusedSave_data();
    void refusedSave();
    void layout();

private:
    // Answers the next showing: records what was found, fills, presses OK.
    // When OK does not close the dialog the user gives up with "Отмена".
    void answerWith(const Fill &fill);
    int accountCount();
    QList<QVariantList> accountRows();
    void verifyBalanceRule();
    void verifyViewMatchesDatabase();
    qint64 currencyId(const QString &title);

    std::unique_ptr<ScriptedPrompter> prompter;
    TfrmEditAccount *dialog = nullptr;
    QList<Seen> seen;
    bool okClosed = false;
    // Showings that came back after a refused save (answered with "Отмена").
    int reshown = 0;
};

// Each test gets its own database file in a new temporary directory, so rows written by one test
// never reach the next. The connection string is written to Settings before the shared data
// manager is created and opened.
void TestEditAccount::init()
{
    reshown = 0;
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(file));
        c.open();
        // A card with records (start 100, +50 -20: current 130) and an account
        // whose currency was never set.
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, comments, start_balance, cur_balance, currencyid) "
                                 "VALUES (2, 'Карта', 'Зарплата', 1000000, 1300000, 2), (3, 'Старый счет', '', 0, 0, -1)"));
        // Amounts are stored in ten-thousandths. Account 2 starts at 1000000 (100) and holds
        // 1300000 (130), which matches its records: 100 + 50 - 20 = 130. Account 3's currencyid of
        // -1 is what the "edit, currency -1" row of requiredFields relies on.
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2024-01-10', 2, 500000, 1, -1)"));
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2024-01-11', 2, 200000, 1, -1)"));
    }
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    prompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    // As the main window does when it is first shown.
    dmDataManager->SetPeriod(QDate(), QDate());
    // The dialog is reached both through the test's own pointer and through the global
    // frmEditAccount, so cleanup must reset both.
    dialog = frmEditAccount = new TfrmEditAccount();
    seen.clear();
    okClosed = false;
}

void TestEditAccount::cleanup()
{
    // The dialog is deleted before the data manager it reads from, which is the reverse of the
    // order in which init created them.
    delete frmEditAccount;
    frmEditAccount = dialog = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    prompter.reset();
    // Removing the stored connection string keeps this test's temporary file from being picked up
    // by whatever runs later.
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

void TestEditAccount::answerWith(const Fill &fill)
{
    // The handler replaces any earlier one for this dialog name. okAt is kept in a shared_ptr so
    // the lambda's copies share one counter that can change inside the call. okAt holds the size
    // of prompter->asked at the moment OK was accepted, and -1 when there is no pending save.
    prompter->modalHandlers[QStringLiteral("frmEditAccount")] = [this, fill, okAt = std::make_shared<qsizetype>(-1)](QObject *o) {
        auto *d = qobject_cast<QDialog *>(o);
        // Back after a refused save: the user gives up.
        if (*okAt >= 0 && prompter->asked.size() > *okAt && prompter->asked.last().caption == QStringLiteral("Ошибка")) {
            *okAt = -1;
            ++reshown;
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            return int(Prompter::Cancel);
        }
        auto *title = d->findChild<QLineEdit *>(QStringLiteral("editTitle"));
        auto *currency = d->findChild<QComboBox *>(QStringLiteral("editCurrency"));
        auto *balance = d->findChild<MoneyEdit *>(QStringLiteral("editBalance"));
        auto *comments = d->findChild<QPlainTextEdit *>(QStringLiteral("editComments"));
        // The snapshot is taken before any field is filled, so seen holds what the dialog offered
        // rather than what the test typed.
        seen << Seen{d->windowTitle(), title->text(), currency->currentText(), balance->value(), comments->toPlainText()};
        if (fill.title)
            title->setText(*fill.title);
        if (fill.currency)
            currency->setCurrentIndex(fill.currency->isEmpty() ? -1 : currency->findText(*fill.currency));
        if (fill.balance)
            balance->setText(*fill.balance);
        if (fill.comments)
            comments->setPlainText(*fill.comments);
        // Clicking OK runs the dialog's own checks. okClosed is then read from result() right
        // after the click, so it tells whether OK closed the dialog, not whether the save
        // succeeded.
        d->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        okClosed = d->result() == QDialog::Accepted;
        if (okClosed) {
            *okAt = prompter->asked.size();
            return int(Prompter::Ok);
        }
        // When OK did not close the dialog, for example because a required field was missing, the
        // handler cancels so that the modal call can end.
        d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        return int(Prompter::Cancel);
    };
}

int TestEditAccount::accountCount()
{
    return dmDataManager->Connection->scalar(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS")).toInt();
}

// The rows are ordered by id. editKeepsMovement finds id 2 at index 1, so the created database
// already holds one account with a lower id.
QList<QVariantList> TestEditAccount::accountRows()
{
    QList<QVariantList> rows;
    QSqlQuery q = dmDataManager->Connection->query(
        QStringLiteral("SELECT id, title, currencyid, start_balance, cur_balance, comments FROM ACCOUNTS ORDER BY id"));
    while (q.next())
        rows << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)};
    return rows;
}

// Every account's current balance is its start balance plus its incomes
// minus its expenses.
void TestEditAccount::verifyBalanceRule()
{
    VERIFY_BALANCE_RULE(*dmDataManager->Connection, QString());
}

// The accounts view shows what the database holds, statistics included.
void TestEditAccount::verifyViewMatchesDatabase()
{
    // The title is compared by prefix, because the view may hold a shortened title while the
    // database keeps it whole (see longTitle).
    DataSet *t = dmDataManager->AccountsTable;
    const QList<QVariantList> rows = accountRows();
    QCOMPARE(t->recordCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        QCOMPARE(t->value(r, QStringLiteral("id")).toLongLong(), rows[r][0].toLongLong());
        QVERIFY(rows[r][1].toString().startsWith(t->value(r, QStringLiteral("title")).toString()));
        QCOMPARE(t->asMoney(r, QStringLiteral("start_balance")).units(), rows[r][3].toLongLong());
        QCOMPARE(t->asMoney(r, QStringLiteral("cur_balance")).units(), rows[r][4].toLongLong());
        // With the period that init sets, the end-of-period balance is expected to equal the
        // current balance for every row.
        QCOMPARE(t->asMoney(r, QStringLiteral("end_period_balance")), t->asMoney(r, QStringLiteral("cur_balance")));
    }
}

qint64 TestEditAccount::currencyId(const QString &title)
{
    // For a title that is not in CURRENCIES, the query yields no value and toLongLong gives 0.
    return dmDataManager->Connection->scalar(QStringLiteral("SELECT id FROM CURRENCIES WHERE title = ?"), {title}).toLongLong();
}

void TestEditAccount::addKeepsCurrencyFromLastClose()
{
    DataSet *t = dmDataManager->AccountsTable;
    // The Fill fields are given in order: title, currency, balance, comments. The typed "1 500"
    // uses a space as group separator and is stored as 1500.
    answerWith({QStringLiteral("Вклад"), QStringLiteral("Доллар США"), QStringLiteral("1 500"), QStringLiteral("Под 5%")});
    QCOMPARE(dialog->AddAccount(), 1);
    QCOMPARE(seen.last().caption, QStringLiteral("Добавление счета"));
    QCOMPARE(seen.last().currency, QString()); // none at the first use

    // The new account is the current row, with cur_balance = start_balance.
    QCOMPARE(t->asString(QStringLiteral("title")), QStringLiteral("Вклад"));
    QCOMPARE(t->asInteger(QStringLiteral("currencyid")), currencyId(QStringLiteral("Доллар США")));
    QCOMPARE(t->asMoney(QStringLiteral("start_balance")), Money::fromInt(1500));
    QCOMPARE(t->asMoney(QStringLiteral("cur_balance")), Money::fromInt(1500));
    QCOMPARE(t->asString(QStringLiteral("comments")), QStringLiteral("Под 5%"));
    // The helper query on accounts must not stay open after the dialog closes.
    QVERIFY(dmDataManager->qAccounts->isOpen() == false); // closed with the dialog
    verifyViewMatchesDatabase();

    // The next one offers the same currency and empty fields; an empty
    // balance stores 0, and a long title is stored whole.
    dialog->editTitle->setText(QStringLiteral("остаток"));
    // An unset currency keeps whatever is offered. This is the dollar chosen by the previous add.
    // The empty balance text is stored as 0 for both balances.
    answerWith({longTitle, std::nullopt, QString(), std::nullopt});
    QCOMPARE(dialog->AddAccount(), 1);
    QCOMPARE(seen.last().title, QString());
    QCOMPARE(seen.last().currency, QStringLiteral("Доллар США"));
    QCOMPARE(seen.last().balance, Money());
    QCOMPARE(seen.last().comments, QString());
    const QVariantList last = accountRows().last();
    QCOMPARE(last[1].toString(), longTitle);
    QCOMPARE(last[2].toLongLong(), currencyId(QStringLiteral("Доллар США")));
    QCOMPARE(last[3].toLongLong(), 0);
    QCOMPARE(last[4].toLongLong(), 0);
    verifyViewMatchesDatabase();
    verifyBalanceRule();

    // Editing it shows the whole title, and saving keeps it whole.
    answerWith({});
    QCOMPARE(dialog->EditAccount(), 1);
    QCOMPARE(seen.last().title, longTitle);
    QCOMPARE(accountRows().last()[1].toString(), longTitle);
    QVERIFY(prompter->asked.isEmpty());
}

// Account 2 has a movement of +50 - 20 = 30, so each expected current balance is start + 30. For
// example, 150 gives 180, -70.25 gives -40.25, and an empty balance gives 0, then 30.
void TestEditAccount::editKeepsMovement_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<qint64>("start");   // ten-thousandths stored afterwards
    QTest::addColumn<qint64>("current");
    QTest::addColumn<QString>("currency");

    QTest::newRow("start balance raised") << Fill{std::nullopt, std::nullopt, QStringLiteral("150"), std::nullopt}
                                          << qint64(150'0000) << qint64(180'0000) << "Доллар США";
    // The empty comments string clears the comments. value_or then yields that empty string as the
    // expected stored value.
    QTest::newRow("balance untouched") << Fill{QStringLiteral("Зарплатная карта"), std::nullopt, std::nullopt, QString()}
                                       << qint64(100'0000) << qint64(130'0000) << "Доллар США";
    // A comma is typed as the decimal separator, and the minus sign gives a negative start
    // balance.
    QTest::newRow("negative start") << Fill{std::nullopt, QStringLiteral("Евро"), QStringLiteral("-70,25"), std::nullopt}
                                    << qint64(-70'2500) << qint64(-40'2500) << "Евро";
    QTest::newRow("empty balance") << Fill{std::nullopt, std::nullopt, QString(), std::nullopt} << qint64(0)
                                   << qint64(30'0000) << "Доллар США";
}

void TestEditAccount::editKeepsMovement()
{
    QFETCH(Fill, fill);
    QFETCH(qint64, start);
    QFETCH(qint64, current);
    QFETCH(QString, currency);

    DataSet *t = dmDataManager->AccountsTable;
    QVERIFY(t->locate(2));
    answerWith(fill);
    QCOMPARE(dialog->EditAccount(), 1);
    QCOMPARE(seen.last().caption, QStringLiteral("Редактирование счета"));
    QCOMPARE(seen.last().title, QStringLiteral("Карта"));
    QCOMPARE(seen.last().currency, QStringLiteral("Доллар США"));
    QCOMPARE(seen.last().balance, Money::fromInt(100));
    QCOMPARE(seen.last().comments, QStringLiteral("Зарплата"));

    const QVariantList row = accountRows().at(1);
    QCOMPARE(row[0].toLongLong(), 2);
    QCOMPARE(row[1].toString(), fill.title.value_or(QStringLiteral("Карта")));
    QCOMPARE(row[2].toLongLong(), currencyId(currency));
    QCOMPARE(row[3].toLongLong(), start);
    QCOMPARE(row[4].toLongLong(), current);
    QCOMPARE(row[5].toString(), fill.comments.value_or(QStringLiteral("Зарплата")));
    // After saving, the view stays on the edited account.
    QCOMPARE(t->bookmark(), 2);
    verifyViewMatchesDatabase();
    verifyBalanceRule();

    // The records show the account's new title.
    DataSet *in = dmDataManager->tbIncomings;
    QVERIFY(in->locate(QStringLiteral("accountid"), 2));
    // The incomings view shows the account title cut to 20 characters. "Зарплатная карта" is
    // shorter than that, so it appears whole.
    QCOMPARE(in->asString(QStringLiteral("account")), fill.title.value_or(QStringLiteral("Карта")).left(20));
    QVERIFY(prompter->asked.isEmpty());
}

void TestEditAccount::editWithStaleViewKeepsBalanceRule_data()
{
    // All amounts are in ten-thousandths. In each row, the stored current balance is the stored
    // start balance plus all movement found in the database: 30 from init, plus the 70 added here.
    QTest::addColumn<bool>("startChanged"); // the other program set the start balance to 120 too
    QTest::addColumn<QString>("typed");     // the start balance typed here; empty: left as shown
    QTest::addColumn<qint64>("shown");      // the start balance the dialog offers
    QTest::addColumn<qint64>("start");      // stored afterwards
    QTest::addColumn<qint64>("current");

    // The view still shows start 100, current 130. The other program adds an
    // income of 70: 150 + 30 + 70.
    QTest::newRow("income added elsewhere")
        << false << "150" << qint64(100'0000) << qint64(150'0000) << qint64(250'0000);
    // ... and sets the start balance to 120 (current 220): 150 + 30 + 70.
    QTest::newRow("start balance changed elsewhere")
        << true << "150" << qint64(120'0000) << qint64(150'0000) << qint64(250'0000);
    // The dialog offers the stored start balance, so saving without touching
    // it keeps the other program's change.
    QTest::newRow("start balance changed elsewhere, left as shown")
        << true << "" << qint64(120'0000) << qint64(120'0000) << qint64(220'0000);
}

// The dialog must compute the current balance from the database, not from the row the view still
// holds. With typed 150 it stores 150 + 30 + 70 = 250, even though the view's stale 130 would
// suggest otherwise.
void TestEditAccount::editWithStaleViewKeepsBalanceRule()
{
    QFETCH(bool, startChanged);
    QFETCH(QString, typed);
    QFETCH(qint64, shown);
    QFETCH(qint64, start);
    QFETCH(qint64, current);

    QVERIFY(dmDataManager->AccountsTable->locate(2));
    {
        // A second copy of the program writes to the same book.
        DbConnection other;
        other.setConnectionString(dmDataManager->GetConnectionString());
        other.open();
        // The income and the optional start-balance change are committed together, before the
        // dialog is opened.
        DbTransaction transaction(other);
        BookWrites::insertRecord(other, BookWrites::incomings(), {QDate(2024, 1, 12), 2, Money::fromInt(70), 1, -1});
        if (startChanged)
            BookWrites::updateAccount(other, 2,
                                      {QStringLiteral("Карта"), 2, Money::fromInt(120), QStringLiteral("Зарплата")});
        transaction.commit();
    }
    // The view has not been refreshed, so it still holds the old current balance of 130 while the
    // database has moved on.
    QCOMPARE(dmDataManager->AccountsTable->asMoney(QStringLiteral("cur_balance")), Money::fromInt(130));

    answerWith(
        {std::nullopt, std::nullopt, typed.isEmpty() ? std::nullopt : std::optional<QString>(typed), std::nullopt});
    QCOMPARE(dialog->EditAccount(), 1);
    QCOMPARE(seen.last().balance, Money::fromUnits(shown));
    const QVariantList row = accountRows().at(1);
    QCOMPARE(row[3].toLongLong(), start);
    QCOMPARE(row[4].toLongLong(), current);
    verifyBalanceRule();
    verifyViewMatchesDatabase();
}

void TestEditAccount::editWithoutAccountsShowsNothing()
{
    dmDataManager->Connection->execute(QStringLiteral("DELETE FROM ACCOUNTS"));
    dmDataManager->AccountsTable->refresh();
    // With no accounts, EditAccount returns 2 without showing the dialog at all.
    QCOMPARE(dialog->EditAccount(), 2);
    QVERIFY(prompter->modalShown.isEmpty());
}

void TestEditAccount::requiredFields_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<qint64>("account");
    QTest::addColumn<Fill>("fill");

    QTest::newRow("new, no currency at the first use")
        << false << qint64(0) << Fill{QStringLiteral("Кошелек"), std::nullopt, QStringLiteral("10"), std::nullopt};
    QTest::newRow("new, empty title")
        << false << qint64(0) << Fill{QString(), QStringLiteral("Евро"), QStringLiteral("10"), std::nullopt};
    // Account 3 was stored with currencyid -1, so the dialog offers no currency, and OK is refused
    // even though other fields are filled.
    QTest::newRow("edit, currency -1") << true << qint64(3)
                                       << Fill{std::nullopt, std::nullopt, QStringLiteral("5"), QStringLiteral("новое")};
    QTest::newRow("edit, title emptied") << true << qint64(2) << Fill{QString(), std::nullopt, std::nullopt, std::nullopt};
}

void TestEditAccount::requiredFields()
{
    QFETCH(bool, editing);
    QFETCH(qint64, account);
    QFETCH(Fill, fill);

    const QList<QVariantList> before = accountRows();
    if (account)
        QVERIFY(dmDataManager->AccountsTable->locate(account));
    answerWith(fill);
    // The refused OK leaves okClosed false. answerWith then cancels, so the call returns 2 after
    // exactly one warning.
    QCOMPARE(editing ? dialog->EditAccount() : dialog->AddAccount(), 2);
    QVERIFY(!okClosed);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Внимание!"));
    QCOMPARE(prompter->asked.first().text, QStringLiteral("Не все обязательные поля заполнены!"));
    QCOMPARE(prompter->asked.first().icon, Prompter::Warning);
    QCOMPARE(prompter->asked.first().buttons, Prompter::OkOnly);
    QCOMPARE(accountRows(), before);
    // What the user entered is still there.
    if (fill.title)
        QCOMPARE(dialog->editTitle->text(), *fill.title);
    if (fill.comments)
        QCOMPARE(dialog->editComments->toPlainText(), *fill.comments);

    // With the missing field filled the same dialog saves.
    Fill complete = fill;
    // Setting both the title and the currency covers every row's missing field. A fresh handler is
    // installed, so okAt starts again at -1.
    complete.title = QStringLiteral("Исправлено");
    complete.currency = QStringLiteral("Российский рубль");
    answerWith(complete);
    QCOMPARE(editing ? dialog->EditAccount() : dialog->AddAccount(), 1);
    // Adding creates one row; editing changes the located row in place.
    QCOMPARE(accountCount(), before.size() + (editing ? 0 : 1));
    QCOMPARE(dmDataManager->AccountsTable->asString(QStringLiteral("title")), QStringLiteral("Исправлено"));
    // The currency titled "Российский рубль" is expected to have id 1.
    QCOMPARE(dmDataManager->AccountsTable->asInteger(QStringLiteral("currencyid")), 1);
    verifyBalanceRule();
}

void TestEditAccount::titleTrimmedBlankRefused_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::addColumn<QString>("message"); // the warning when refused

    // A title that is blank after trimming gets its own message. A title that is truly empty gets
    // the general required-fields warning instead.
    const QString blank = QStringLiteral("Наименование счета не может состоять из одних пробелов.");
    const QString required = QStringLiteral("Не все обязательные поля заполнены!");
    QTest::newRow("new, spaces") << false << "   "
                                 << "" << blank;
    QTest::newRow("new, tabs") << false << "\t\t"
                               << "" << blank;
    QTest::newRow("new, spaces and a tab") << false << " \t "
                                           << "" << blank;
    QTest::newRow("new, empty") << false << ""
                                << "" << required;
    // Leading and trailing whitespace, including a tab, is trimmed before storing. In the "edit"
    // row, the double space inside the title is kept.
    QTest::newRow("new, padded") << false << "  Сейф\t"
                                 << "Сейф"
                                 << "";
    QTest::newRow("edit, spaces") << true << "  "
                                  << "" << blank;
    QTest::newRow("edit, padded inside kept") << true << " Карта  банка "
                                              << "Карта  банка"
                                              << "";
}

void TestEditAccount::titleTrimmedBlankRefused()
{
    QFETCH(bool, editing);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    const QList<QVariantList> before = accountRows();
    // Account 2 is made current in every row. For adding, the new row becomes current after
    // saving.
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    answerWith({typed, QStringLiteral("Евро"), QStringLiteral("10"), std::nullopt});
    const int result = editing ? dialog->EditAccount() : dialog->AddAccount();
    // An empty expected value marks a row where the save must be refused.
    if (stored.isEmpty()) {
        QCOMPARE(result, 2);
        QVERIFY(!okClosed);
        QCOMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked.first().caption, QStringLiteral("Внимание!"));
        QCOMPARE(prompter->asked.first().text, message);
        QCOMPARE(accountRows(), before);
        // The dialog kept what the user typed.
        QCOMPARE(dialog->editTitle->text(), typed);
        return;
    }
    QCOMPARE(result, 1);
    QVERIFY(prompter->asked.isEmpty());
    QCOMPARE(dmDataManager->AccountsTable->asString(QStringLiteral("title")), stored);
    QCOMPARE(accountRows().size(), before.size() + (editing ? 0 : 1));
    // The current row's bookmark gives its id, so the stored title can be read back straight from
    // the table.
    const qint64 id = dmDataManager->AccountsTable->bookmark();
    QCOMPARE(
        dmDataManager->Connection->scalar(QStringLiteral("SELECT title FROM ACCOUNTS WHERE id = ?"), {id}).toString(),
        stored);
    verifyBalanceRule();
}

void TestEditAccount::escapeAndCancelWriteNothing_data()
{
    QTest::addColumn<QString>("where"); // the control that gets Esc, or "click" for "Отмена"
    QTest::addColumn<bool>("editing");
    // For each mode there are seven Esc targets plus one click on "Отмена", so 16 rows in total.
    for (bool editing : {false, true}) {
        const char *kind = editing ? "edit" : "add";
        for (const char *where : {"editTitle", "editCurrency", "editBalance", "editComments", "btnOk", "btnCancel", "form"})
            QTest::addRow("%s, Esc in %s", kind, where) << QString::fromLatin1(where) << editing;
        QTest::addRow("%s, Отмена", kind) << QStringLiteral("click") << editing;
    }
}

void TestEditAccount::escapeAndCancelWriteNothing()
{
    QFETCH(QString, where);
    QFETCH(bool, editing);

    const QList<QVariantList> before = accountRows();
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    // Every field is changed before leaving, so a save would show up as a changed row in
    // accountRows.
    prompter->modalHandlers[QStringLiteral("frmEditAccount")] = [where](QObject *o) {
        auto *d = qobject_cast<QDialog *>(o);
        d->findChild<QLineEdit *>(QStringLiteral("editTitle"))->setText(QStringLiteral("Другое"));
        d->findChild<QComboBox *>(QStringLiteral("editCurrency"))->setCurrentIndex(2);
        d->findChild<MoneyEdit *>(QStringLiteral("editBalance"))->setText(QStringLiteral("999"));
        if (where == QStringLiteral("click"))
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        else
            QTest::keyClick(where == QStringLiteral("form") ? d : d->findChild<QWidget *>(where), Qt::Key_Escape);
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(editing ? dialog->EditAccount() : dialog->AddAccount(), 2);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(accountRows(), before);
    QVERIFY(prompter->asked.isEmpty());
}

void TestEditAccount::calculatorButton()
{
    QString expression = QStringLiteral("1500+250*2");
    QString started;
    // Capturing by reference lets the edit handler clear expression between the two calculator
    // openings, and lets the test read started afterwards.
    prompter->modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
        auto *calc = qobject_cast<CalculatorDialog *>(o);
        started = calc->editExpression->text();
        calc->editExpression->setText(expression);
        return int(expression.isEmpty() ? Prompter::Cancel : Prompter::Ok);
    };
    prompter->modalHandlers[QStringLiteral("frmEditAccount")] = [&](QObject *o) {
        auto *d = qobject_cast<TfrmEditAccount *>(o);
        d->editTitle->setText(QStringLiteral("Сейф"));
        d->editCurrency->setCurrentIndex(0);
        d->editBalance->setValue(Money::fromInt(12));
        // The first calculator run replaces 12 with 1500 + 250 * 2 = 2000 and returns Ok. The
        // second run opens with "2000", which is what started finally holds, and returns Cancel,
        // so the amount stays 2000.
        d->findChild<QToolButton *>(QStringLiteral("btnCalc"))->click();
        // A cancelled calculator leaves the amount alone.
        expression.clear();
        d->btnCalc->click();
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(dialog->AddAccount(), 1);
    QCOMPARE(started, QStringLiteral("2000"));
    // With no movement on a new account, the start and current balances are both 2000, stored as
    // 2000'0000.
    QCOMPARE(accountRows().last()[3].toLongLong(), 2000'0000);
    QCOMPARE(accountRows().last()[4].toLongLong(), 2000'0000);
}

void TestEditAccount::refusedSave_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("title");

    QTest::newRow("new row refused") << false << "BEFORE INSERT ON ACCOUNTS" << "Новый счет";
    QTest::newRow("change refused") << true << "BEFORE UPDATE ON ACCOUNTS" << "Карта банка";
    // The 120-character longTitle passes the length check in the editor but fails this trigger's
    // condition of more than 100.
    QTest::newRow("long title refused") << false << "BEFORE INSERT ON ACCOUNTS WHEN length(NEW.title) > 100"
                                        << longTitle;
    // This trigger fires only when cur_balance is updated, so the save fails partway through
    // writing the account.
    QTest::newRow("balance move refused") << true << "BEFORE UPDATE OF cur_balance ON ACCOUNTS"
                                          << "Карта банка";
}

void TestEditAccount::refusedSave()
{
    QFETCH(bool, editing);
    QFETCH(QString, trigger);
    QFETCH(QString, title);

    DbConnection &c = *dmDataManager->Connection;
    // Each trigger aborts with the text "refused", which the error message is expected to contain.
    c.execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger));
    const QList<QVariantList> before = accountRows();
    QVERIFY(dmDataManager->AccountsTable->locate(2));

    answerWith({title, QStringLiteral("Евро"), QStringLiteral("250,5"), QStringLiteral("комментарий")});
    // OK did close the dialog, but the database refused the write. The "Ошибка" message follows,
    // the dialog is shown again, and answerWith gives up, so the call returns 2.
    QCOMPARE(editing ? dialog->EditAccount() : dialog->AddAccount(), 2);
    QVERIFY(okClosed);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter->asked.first().icon, Prompter::Critical);
    QVERIFY2(prompter->asked.first().text.contains(QStringLiteral("refused")), qPrintable(prompter->asked.first().text));

    // Nothing half-written, the view agrees with the database, and the
    // fields still hold what the user typed.
    QCOMPARE(c.transactionDepth(), 0);
    QCOMPARE(accountRows(), before);
    verifyViewMatchesDatabase();
    verifyBalanceRule();
    // The view must not be left stuck in an insert or edit state after the failure.
    QCOMPARE(dmDataManager->AccountsTable->state(), DataSet::dsBrowse);
    QCOMPARE(dialog->editTitle->text(), title);
    // The typed "250,5" is held as 250'5000 ten-thousandths.
    QCOMPARE(dialog->editBalance->value(), Money::fromUnits(250'5000));
    // It was shown again with that input before the user gave up.
    QCOMPARE(reshown, 1);
    QCOMPARE(dialog->editComments->toPlainText(), QStringLiteral("комментарий"));

    // Once the database accepts again, the same command saves.
    c.execute(QStringLiteral("DROP TRIGGER refuse"));
    // No new handler is installed. The earlier one reset okAt to -1 when it gave up, so it fills
    // the same values again and presses OK.
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    QCOMPARE(editing ? dialog->EditAccount() : dialog->AddAccount(), 1);
    QCOMPARE(accountRows().size(), before.size() + (editing ? 0 : 1));
    verifyViewMatchesDatabase();
    verifyBalanceRule();
}

void TestEditAccount::layout()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("frmEditAccount"));
    // The dialog's size, the title's maxLength of 150 and the default button are all fixed values
    // the test pins down.
    QCOMPARE(dialog->size(), QSize(358, 325));
    QCOMPARE(dialog->editTitle->maxLength(), 150);
    QVERIFY(dialog->btnOk->isDefault());
    QCOMPARE(dialog->btnOk->text(), QStringLiteral("OK"));
    QCOMPARE(dialog->btnCancel->text(), QStringLiteral("Отмена"));
    QVERIFY(!dialog->btnCalc->icon().isNull());

    // Required labels are drawn in the palette's highlight colour and the optional one in dark
    // gray. All four labels are bold.
    const QColor highlight = dialog->palette().color(QPalette::Highlight);
    const struct {
        const char *name;
        const char *text;
        bool required;
    } labels[] = {{"lbTitle", "Наименование:", true},
                  {"lbCurrency", "Валюта:", true},
                  {"lbBalance", "Начальный баланс:", true},
                  {"lbComments", "Примечание:", false}};
    for (const auto &l : labels) {
        auto *label = dialog->findChild<QLabel *>(QLatin1String(l.name));
        QVERIFY2(label, l.name);
        QCOMPARE(label->text(), QString::fromUtf8(l.text));
        QVERIFY(label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), l.required ? highlight : QColor(Qt::darkGray));
    }

    // Tab order: the four fields, then the buttons.
    QWidget *w = dialog->editTitle;
    QStringList order;
    // The loop walks the focus chain from the title field. It skips widgets that take no Tab focus
    // and records the first six that do.
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    QCOMPARE(order, (QStringList{"editTitle", "editCurrency", "editBalance", "editComments", "btnOk", "btnCancel"}));
}

// QTEST_MAIN supplies main() and the application object. The moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditAccount)
#include "tst_editaccount.moc"
