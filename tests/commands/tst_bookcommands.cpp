// The commands on the book file as a whole, as the user runs them: open,
// create, back up, restore, compact, clear, and the recent-books list they
// feed. What is refused leaves the open book open and unchanged.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "dialogs/frmClearDBUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {
// Shorthand for the connection of the app's data store. It is valid only after initTestCase has
// created dmDataManager, and it always points at whichever book is open at the time.
DbConnection &db() { return *dmDataManager->Connection; }

// Counts the rows of a table in the book the app has open. The table name is joined straight into
// the SQL, so only the fixed table names used in this file are passed.
int count(const QString &table) { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(); }

// A new book with one extra account and a few records on both accounts.
QString makeBook(const QString &file, int incomes = 3)
{
    {
        // The prompter exists only for this block, so it is in place while createBook runs and is
        // gone before the records are written.
        ScriptedPrompter prompter;
        TestSupport::createBook(file);
    }
    // A connection of its own, apart from the app's. makeBook can then fill a book before the data
    // store exists, as initTestCase needs, and fill books the app has not opened.
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(file));
    c.open();
    // Every insert and the balance update share one transaction, committed at the end. A test
    // never sees a half-filled book.
    DbTransaction t(c);
    // A second account beside account 1 of the new book, so records can be spread over two
    // accounts.
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) "
                             "VALUES (2, 'Карта', 1000000, 1000000, 1)"));
    // Incomes alternate between accounts 1 and 2 with growing values. With the default of 3, i=0
    // puts 100000 on account 1, i=1 puts 200000 on account 2, and i=2 puts 300000 on account 1.
    for (int i = 0; i < incomes; ++i)
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2024-01-05', ?, ?, 1, -1)"),
                  {1 + i % 2, 100000 * (i + 1)});
    // One expense of 25000 on account 2, so OUTCOMINGS is never empty; clearTables depends on that
    // when it lists it as kept.
    c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                             "VALUES ('2024-01-06', 2, 25000, 1, -1)"));
    // One row in the income reference book, so clearing that book alone can be checked.
    c.execute(QStringLiteral("INSERT INTO INCOMINGS_REFERENCE (categoryId, subcategoryId, cvalue, accountId) "
                             "VALUES (1, -1, 12345, 1)"));
    // Sets each current balance to its start balance plus its incomes minus its expenses. COALESCE
    // turns the sum of an account with no records into 0 rather than NULL. With 3 incomes, account
    // 2 gets 1000000 + 200000 - 25000 = 1175000.
    c.execute(QStringLiteral(
        "UPDATE ACCOUNTS SET cur_balance = start_balance"
        " + (SELECT COALESCE(SUM(cvalue), 0) FROM INCOMINGS WHERE accountid = ACCOUNTS.id)"
        " - (SELECT COALESCE(SUM(cvalue), 0) FROM OUTCOMINGS WHERE accountid = ACCOUNTS.id)"));
    t.commit();
    // Returns the path it was given, so a call can be used inline where the path is needed.
    return file;
}

// The file of the book the data store has open. Tests compare it with the expected path after each
// command.
QString file() { return dmDataManager->GetDatabaseFile(); }

// The recent entries of "Переключиться на другую БД": caption and whether enabled.
QStringList recentEntries()
{
    // The captions of the recent entries, in menu order. A disabled entry is prefixed with "(нет)
    // ".
    QStringList entries;
    // Sends the signal the menu gets just before it is shown, so the entries are rebuilt as the
    // user would see them. Without it, a file removed since the last rebuild would still show as
    // enabled.
    emit frmMain->bsiDBList->aboutToShow();
    for (QAction *a : frmMain->bsiDBList->actions())
        if (!a->isSeparator() && a != dmActionManager->actOpenDB)
            entries << (a->isEnabled() ? QString() : QStringLiteral("(нет) ")) + a->text();
    // The open command and the separators are left out, so only the recent books remain.
    return entries;
}

// Enables the box before setting its state. Every clearing test then starts with no box still
// locked by a rule from an earlier row, and clearBoxRules can compare the enabled state
// afterwards.
void setBox(QCheckBox *box, bool on)
{
    box->setEnabled(true);
    box->setChecked(on);
}
} // namespace

// Qt Test runs the private slots in the order declared. It calls init before each test, and it
// runs each test once per row of its _data slot.
class TestBookCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void clearBoxRules_data();
    void clearBoxRules();
    void clearTables_data();
    void clearTables();

    void openRefused_data();
    void openRefused();
    void openAndRecentList();
    void createRefusesAnExistingFile();
    void semicolonInANameIsRefused();
    void backupAsksBeforeReplacingUnderTheAddedExtension();
    void backupAndRestore();
    void restoreRefused_data();
    void restoreRefused();
    void restoreOverAMissingBook();
    void compact();
    void commandsKeepTheBookShared_data();
    void commandsKeepTheBookShared();

private:
    // Temporary folder made once for the whole run; it holds the main book.
    QString FFolder;
    // The main book, which init reopens before every test that left another book open or none.
    QString FBook;
};

void TestBookCommands::initTestCase()
{
    // Resources are taken from the source tree before any book is created.
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    FFolder = TestSupport::makeTempDir();
    // The main book is made before any module exists. Writing its connection string to the
    // settings next means DataModuleCreate opens this book, as the check at the end confirms.
    FBook = makeBook(FFolder + QStringLiteral("main.db"));
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(FBook));

    // Start-up order: common module, commands, styles, main window, data store, dialogs.
    new TdmCommon();
    dmActionManager = new TdmActionManager();
    dmStyleManager = new TdmStyleManager();
    frmMain = new TfrmMain();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    // frmMain is the parent of the clearing dialog, so deleting frmMain also deletes it. For that
    // reason cleanupTestCase only clears the pointer.
    frmClearDB = new TfrmClearDB(frmMain);
    // The hooks run only after both the main window and the data store exist.
    frmMain->HookDataManager();
    dmActionManager->HookDataManager();
    QVERIFY(dmDataManager->IsBookOpen());
}

void TestBookCommands::cleanupTestCase()
{
    // Teardown runs roughly in reverse order of creation. The main window goes first, taking the
    // clearing dialog with it, and the data store is destroyed through DataModuleDestroy before it
    // is deleted.
    delete frmMain;
    frmMain = nullptr;
    frmClearDB = nullptr;
    dmDataManager->DataModuleDestroy();
    delete dmDataManager;
    dmDataManager = nullptr;
    delete dmStyleManager;
    dmStyleManager = nullptr;
    delete dmActionManager;
    dmActionManager = nullptr;
    delete dmCommon;
}

// Every test starts on the main book, open and writable.
void TestBookCommands::init()
{
    // Passes two null dates to SetPeriod at the start of every test, so each test begins from the
    // same period setting.
    dmDataManager->SetPeriod(QDate(), QDate());
    // Several tests open books of their own, and restoreOverAMissingBook can leave none open. The
    // main book is reopened only in those cases, after closing the data sets.
    if (!dmDataManager->IsBookOpen() || file() != FBook) {
        dmDataManager->CloseDataSets();
        dmDataManager->SetDatabaseFile(FBook);
    }
    // Stops the test at once if the main book cannot be written, since every later check assumes
    // it can.
    QVERIFY(dmDataManager->IsBookWritable());
}

// --- clearing ----------------------------------------------------------------

void TestBookCommands::clearBoxRules_data()
{
    QTest::addColumn<QStringList>("steps"); // "+box" checks it, "-box" unchecks it
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("locked");
    // Checking currencies checks and locks accounts, and accounts in turn check and lock both
    // kinds of records.
    QTest::newRow("currencies lock accounts, and accounts the records")
        << QStringList{"+cbCurrencies"} << QStringList{"cbCurrencies", "cbAccounts", "cbIncomings", "cbOutcomings"}
        << QStringList{"cbAccounts", "cbIncomings", "cbOutcomings"};
    // Unchecking frees the boxes a rule had locked but leaves them checked.
    QTest::newRow("currencies unchecked: accounts free and still checked")
        << QStringList{"+cbCurrencies", "-cbCurrencies"} << QStringList{"cbAccounts", "cbIncomings", "cbOutcomings"}
        << QStringList{"cbIncomings", "cbOutcomings"};
    QTest::newRow("accounts unchecked: the records free and still checked")
        << QStringList{"+cbAccounts", "-cbAccounts"} << QStringList{"cbIncomings", "cbOutcomings"} << QStringList{};
    QTest::newRow("income categories lock their subcategories")
        << QStringList{"+cbIncomingCategories"} << QStringList{"cbIncomingCategories", "cbIncomingSubcategories"}
        << QStringList{"cbIncomingSubcategories"};
    QTest::newRow("expense categories unchecked")
        << QStringList{"+cbOutcomingCategories", "-cbOutcomingCategories"} << QStringList{"cbOutcomingSubcategories"}
        << QStringList{};
    // cbIncomings was checked by hand before the accounts rule reached it. Unchecking accounts
    // leaves it and cbOutcomings checked, and neither is locked.
    QTest::newRow("a checked box checked again by a rule stays as it is")
        << QStringList{"+cbIncomings", "+cbAccounts", "-cbAccounts"} << QStringList{"cbIncomings", "cbOutcomings"}
        << QStringList{};
    // The reference books may be checked alone; nothing else changes with them.
    QTest::newRow("the reference books have no rule")
        << QStringList{"+cbIncomingsReference", "+cbOutcomingsReference"}
        << QStringList{"cbIncomingsReference", "cbOutcomingsReference"} << QStringList{};
}

void TestBookCommands::clearBoxRules()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, locked);
    const QList<QCheckBox *> boxes = frmClearDB->findChildren<QCheckBox *>();
    // The dialog has exactly ten boxes; adding or removing one fails every row here.
    QCOMPARE(boxes.size(), 10);
    // All boxes start unchecked and enabled, so only the steps of the row decide the result.
    for (QCheckBox *box : boxes)
        setBox(box, false);
    for (const QString &step : steps)
        frmClearDB->findChild<QCheckBox *>(step.mid(1))->setChecked(step.startsWith(QLatin1Char('+')));
    QStringList isChecked;
    QStringList isLocked;
    for (QCheckBox *box : boxes) {
        if (box->isChecked())
            isChecked << box->objectName();
        if (!box->isEnabled())
            isLocked << box->objectName();
    }
    // findChildren returns the boxes in an order of its own, so both sides are sorted before
    // comparing.
    isChecked.sort();
    isLocked.sort();
    checked.sort();
    locked.sort();
    QCOMPARE(isChecked, checked);
    QCOMPARE(isLocked, locked);
}

void TestBookCommands::clearTables_data()
{
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("refuseExpenses"); // the book refuses to delete expenses
    QTest::addColumn<bool>("refuseBalances"); // the book refuses to write the balances
    QTest::addColumn<QStringList>("emptied");
    QTest::addColumn<QStringList>("kept");
    // Even with nothing checked, the command still recalculates the balances; clearTables checks
    // this by first setting a wrong balance.
    QTest::newRow("nothing checked: nothing cleared, balances still recalculated")
        << QStringList{} << false << false << QStringList{}
        << QStringList{"INCOMINGS", "OUTCOMINGS", "INCOMINGS_REFERENCE"};
    QTest::newRow("incomes alone") << QStringList{"cbIncomings"} << false << false << QStringList{"INCOMINGS"}
                                   << QStringList{"OUTCOMINGS", "ACCOUNTS", "INCOMINGS_REFERENCE"};
    QTest::newRow("the income reference book alone")
        << QStringList{"cbIncomingsReference"} << false << false << QStringList{"INCOMINGS_REFERENCE"}
        << QStringList{"INCOMINGS", "OUTCOMINGS"};
    // A trigger refuses the delete on OUTCOMINGS. The other checked tables are still emptied, and
    // the message names the refused table.
    QTest::newRow("a refused table is named, the others still cleared")
        << QStringList{"cbIncomings", "cbOutcomings", "cbIncomingsReference"} << true << false
        << QStringList{"INCOMINGS", "INCOMINGS_REFERENCE"} << QStringList{"OUTCOMINGS"};
    // When the balances cannot be written, nothing is cleared at all. The clearing and the balance
    // update succeed or fail together.
    QTest::newRow("balances refused: nothing cleared, the balances still right")
        << QStringList{"cbIncomings", "cbOutcomings"} << false << true << QStringList{}
        << QStringList{"INCOMINGS", "OUTCOMINGS"};
}

void TestBookCommands::clearTables()
{
    QFETCH(QStringList, boxes);
    QFETCH(bool, refuseExpenses);
    QFETCH(bool, refuseBalances);
    QFETCH(QStringList, emptied);
    QFETCH(QStringList, kept);
    // A separate book each time: clearing is for good.
    const QString book = makeBook(TestSupport::makeTempDir() + QStringLiteral("clear.db"));
    // The app opens the throwaway book, so everything below acts on it and not on the main book.
    dmDataManager->SetDatabaseFile(book);
    if (refuseExpenses)
        db().execute(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE DELETE ON OUTCOMINGS BEGIN SELECT RAISE(ABORT, 'запрещено'); END"));
    // A balance out of step: the recalculation after the clearing mends it.
    if (!refuseBalances)
        db().execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = 777 WHERE id = 2"));
    else
        db().execute(QStringLiteral("CREATE TRIGGER refuse_balances BEFORE UPDATE OF cur_balance ON ACCOUNTS "
                                    "BEGIN SELECT RAISE(ABORT, 'баланс запрещен'); END"));

    // Each box is checked exactly when the row lists its objectName.
    for (QCheckBox *box : frmClearDB->findChildren<QCheckBox *>())
        setBox(box, boxes.contains(box->objectName()));
    ScriptedPrompter prompter;
    int shown = 0;
    // Runs in place of the modal dialog. It presses Clear as the user would and returns Cancel as
    // the dialog's result. shown counts the showings, which must come to one.
    prompter.modalHandlers.insert(QStringLiteral("frmClearDB"), [&](QObject *) {
        ++shown;
        frmClearDB->btnClear->click();
        return int(Prompter::Cancel);
    });
    dmActionManager->actClearDB->trigger();
    QCOMPARE(shown, 1);

    for (const QString &table : emptied)
        QVERIFY2(count(table) == 0, qPrintable(table));
    for (const QString &table : kept)
        QVERIFY2(count(table) > 0, qPrintable(table));
    // The balances must match the records after the command in every row, including the row where
    // the balance writes were refused.
    VERIFY_BALANCE_RULE(db(), QString());
    // The app's income table was reloaded after the clearing, so its row count matches the book.
    QCOMPARE(dmDataManager->tbIncomings->rowCount(), count(QStringLiteral("INCOMINGS")));
    if (refuseBalances) {
        // A refused balance update gives one message that starts with the not-cleared sentence and
        // includes the trigger's text.
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY2(prompter.asked[0].text.startsWith(QStringLiteral("Таблицы не очищены.")) &&
                     prompter.asked[0].text.contains(QStringLiteral("баланс запрещен")),
                 qPrintable(prompter.asked[0].text));
    } else if (refuseExpenses) {
        QCOMPARE(prompter.asked.size(), 1);
        // A refused table gives one error message naming the expenses table and including the
        // trigger's text.
        QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
        QVERIFY2(prompter.asked[0].text.contains(QStringLiteral("«Расходы»")) &&
                     prompter.asked[0].text.contains(QStringLiteral("запрещено")),
                 qPrintable(prompter.asked[0].text));
    } else {
        QVERIFY(prompter.asked.isEmpty());
    }
    // The boxes keep their state for the next showing.
    for (QCheckBox *box : frmClearDB->findChildren<QCheckBox *>())
        QCOMPARE(box->isChecked(), boxes.contains(box->objectName()));
}

// --- opening and creating --------------------------------------------------------

void TestBookCommands::openRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file at all
    QTest::addColumn<QString>("words");      // part of the message
    // Only the missing file has words to look for. In the other rows the text is empty, and
    // QString::contains with an empty string is always true, so only the path is checked there.
    QTest::newRow("missing") << QByteArray("-") << QStringLiteral("не найден");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("text") << QByteArray("это не книга\n") << QString();
    // "sqlite" is a marker. The test builds a real SQLite file holding one unrelated table, which
    // is a valid database but not a book.
    QTest::newRow("another program's database") << QByteArray("sqlite") << QString();
}

void TestBookCommands::openRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, words);
    const QString path = TestSupport::makeTempDir() + QStringLiteral("other.db");
    // Creates the file, then adds a table that no book has.
    if (content == "sqlite") {
        DbConnection::createDatabaseFile(TestSupport::connectionString(path));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(path));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
    } else if (content != "-") {
        // Writes the row's bytes as they are; the empty row leaves a file of zero length.
        TestSupport::writeFile(path, content);
    }
    // The recent list and the income row count are taken before the command, so anything that
    // changes can be seen.
    const QStringList recentBefore = frmMain->RecentDBFiles();
    const int incomes = dmDataManager->tbIncomings->rowCount();
    ScriptedPrompter prompter;
    // The path queued here is the answer given to the file dialog the open command shows.
    prompter.fileAnswers << path;
    dmActionManager->actOpenDB->trigger();
    // Told in a plain message, not as a program fault.
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
    QVERIFY2(prompter.asked[0].text.contains(path) && prompter.asked[0].text.contains(words),
             qPrintable(prompter.asked[0].text));
    // The dialog's caption and its starting folder, the data folder.
    QCOMPARE(prompter.fileCaptions, QStringList{QStringLiteral("Файл базы данных")});
    QCOMPARE(prompter.fileFolders, QStringList{Paths::dataDir()});
    // The open book stays open, as it was.
    QVERIFY(dmDataManager->IsBookWritable());
    QCOMPARE(file(), FBook);
    QCOMPARE(dmDataManager->tbIncomings->rowCount(), incomes);
    QCOMPARE(frmMain->RecentDBFiles(), recentBefore);
    QVERIFY(frmMain->windowTitle().contains(QStringLiteral("[main.db]")));
    // Nothing was written into the refused file.
    if (content != "-" && content != "sqlite")
        QCOMPARE(TestSupport::readAll(path), content);
    // SQLite keeps a rollback journal beside the file under the "-journal" suffix. Its absence
    // shows no write was left open on the refused file.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
}

void TestBookCommands::openAndRecentList()
{
    const QString folder = TestSupport::makeTempDir();
    // 5 and 7 incomes make each book recognisable by its row count.
    const QString second = makeBook(folder + QStringLiteral("second.db"), 5);
    const QString third = makeBook(folder + QStringLiteral("third.db"), 7);
    ScriptedPrompter prompter;
    // Two answers are queued; each trigger of the open command takes the next one.
    prompter.fileAnswers << second << third;
    dmActionManager->actOpenDB->trigger();
    QCOMPARE(file(), second);
    QCOMPARE(dmDataManager->tbIncomings->rowCount(), 5);
    QVERIFY(frmMain->windowTitle().contains(QStringLiteral("[second.db]")));
    dmActionManager->actOpenDB->trigger();
    QCOMPARE(file(), third);
    // The next start opens it, even after a run that did not end normally.
    QCOMPARE(DbConnection::readKey(Settings().readString(QStringLiteral("ConnectionString")), QStringLiteral("Data Source")),
             third);
    // Newest first: the main book is third because init opened it before this test.
    QCOMPARE(frmMain->RecentDBFiles().mid(0, 3), (QStringList{third, second, FBook}));
    QCOMPARE(recentEntries().mid(0, 3), (QStringList{third, second, FBook}));
    // "Открыть БД...", then the recent books as a group of their own.
    const QList<QAction *> entries = frmMain->bsiDBList->actions();
    // The open command comes first, then a separator, then the newest book.
    QCOMPARE(entries.value(0), dmActionManager->actOpenDB);
    QVERIFY(entries.value(1) && entries.value(1)->isSeparator());
    QCOMPARE(entries.value(2)->text(), third);

    // A listed book opened again moves to the top; one that went away shows disabled.
    QAction *entry = nullptr;
    // The entries are captioned with the full path, so the second book's entry is found by its
    // path.
    for (QAction *a : frmMain->bsiDBList->actions())
        if (a->text() == second)
            entry = a;
    QVERIFY(entry);
    entry->trigger();
    QCOMPARE(file(), second);
    QCOMPARE(frmMain->RecentDBFiles().mid(0, 3), (QStringList{second, third, FBook}));
    // The third book's file is removed, so its entry must show disabled while staying in the list.
    QVERIFY(QFile::remove(third));
    QCOMPARE(recentEntries().mid(0, 3), (QStringList{second, QStringLiteral("(нет) ") + third, FBook}));

    // The list is stored at once, without repeats.
    RecentFiles stored;
    stored.read(Settings());
    QCOMPARE(stored.files().mid(0, 3), (QStringList{second, third, FBook}));
    // The main book was opened again and again over the run, yet it is stored only once.
    QCOMPARE(stored.files().count(FBook), 1);

    // A shorter list (the settings dialog) drops the oldest books at once.
    frmMain->SetMaxRecentDBFiles(2);
    // With a maximum of 2, the main book drops out of the menu and out of the stored list alike.
    QCOMPARE(recentEntries(), (QStringList{second, QStringLiteral("(нет) ") + third}));
    stored.read(Settings());
    QCOMPARE(stored.files(), (QStringList{second, third}));
    // The default is put back, so later tests see the full list.
    frmMain->SetMaxRecentDBFiles(RecentFiles::DefaultMaximum);
}

void TestBookCommands::createRefusesAnExistingFile()
{
    const QString folder = TestSupport::makeTempDir();
    const QString taken = folder + QStringLiteral("taken.db");
    // A plain file with one byte, not a book, under the name the user picks first.
    TestSupport::writeFile(taken, "x");
    ScriptedPrompter prompter;
    // The taken name, then a name typed without its extension; "open it now?" — no.
    prompter.fileAnswers << taken << folder + QStringLiteral("новая");
    dmActionManager->actCreateNewDB->trigger();
    QCOMPARE(prompter.fileCaptions, (QStringList{QStringLiteral("Новая база данных"), QStringLiteral("Новая база данных")}));
    QCOMPARE(prompter.fileFolders.value(0), Paths::dataDir());
    QCOMPARE(prompter.fileFolders.value(1), taken); // shown again with the refused name
    QCOMPARE(prompter.asked.size(), 2);
    // The exact refusal text, with the taken path in brackets.
    QCOMPARE(prompter.asked[0].text, QStringLiteral("Файл [%1] уже существует!").arg(taken));
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter.asked[0].icon, Prompter::Critical);
    // The refused file was not overwritten.
    QCOMPARE(TestSupport::readAll(taken), QByteArray("x"));
    // ".db" is added to a name typed without an extension.
    const QString made = folder + QStringLiteral("новая.db");
    QVERIFY(QFileInfo::exists(made));
    // After creating the book, a yes/no question asks whether to open it.
    QCOMPARE(prompter.asked[1].buttons, Prompter::YesNo);
    // Declined: the book that was open stays open.
    QCOMPARE(file(), FBook);

    // Accepted: the new, empty book is opened.
    prompter.fileAnswers << folder + QStringLiteral("третья.db");
    // This time the question is answered yes, so the new book is opened.
    prompter.answers << Prompter::Yes;
    dmActionManager->actCreateNewDB->trigger();
    QCOMPARE(file(), folder + QStringLiteral("третья.db"));
    QVERIFY(dmDataManager->IsBookWritable());
    // The newly created book starts with no incomes.
    QCOMPARE(count(QStringLiteral("INCOMINGS")), 0);
}

// The connection string separates its pairs with ";": such a name would open
// or create another file than the one chosen.
void TestBookCommands::semicolonInANameIsRefused()
{
    const QString folder = TestSupport::makeTempDir();
    // A copy of the main book under a name with a semicolon, so only the name can be the reason
    // for the refusal.
    const QString odd = folder + QStringLiteral("Семья; 2026.db");
    QVERIFY(QFile::copy(FBook, odd));
    ScriptedPrompter prompter;
    prompter.fileAnswers << odd;
    dmActionManager->actOpenDB->trigger();
    // The refused open leaves the main book open.
    QCOMPARE(file(), FBook);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked[0].text.contains(QStringLiteral("«;»")), qPrintable(prompter.asked[0].text));

    // Creating under such a name is refused and the dialog comes back.
    prompter.asked.clear();
    prompter.fileAnswers << folder + QStringLiteral("Новая; книга.db");
    dmActionManager->actCreateNewDB->trigger();
    QCOMPARE(prompter.fileCaptions.size(), 3); // open once, create twice (the second cancelled)
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked[0].text.contains(QStringLiteral("«;»")));
    // The folder still holds only the copy: no book was created under the semicolon name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Семья; 2026.db")});
}

// The dialog asked about the name as typed; ".db" added afterwards may name a
// file that exists, which is not replaced without a question.
void TestBookCommands::backupAsksBeforeReplacingUnderTheAddedExtension()
{
    const QString folder = TestSupport::makeTempDir();
    // A file already under the name the backup will get once ".db" is added.
    TestSupport::writeFile(folder + QStringLiteral("копия.db"), "earlier backup");
    ScriptedPrompter prompter;
    prompter.fileAnswers << folder + QStringLiteral("копия");
    // Answering no keeps the earlier file byte for byte.
    prompter.answers << Prompter::No;
    dmActionManager->actBackupDB->trigger();
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Подтверждение"));
    QCOMPARE(TestSupport::readAll(folder + QStringLiteral("копия.db")), QByteArray("earlier backup"));

    prompter.fileAnswers << folder + QStringLiteral("копия");
    prompter.answers << Prompter::Yes;
    dmActionManager->actBackupDB->trigger();
    // Answering yes replaces it. "SQLite format 3" is the header every SQLite database file starts
    // with.
    QVERIFY(TestSupport::readAll(folder + QStringLiteral("копия.db")).startsWith("SQLite format 3"));
}

// --- backup, restore, compaction ----------------------------------------------------

void TestBookCommands::backupAndRestore()
{
    // Named without an extension; the backup must add ".db".
    const QString copy = TestSupport::makeTempDir() + QStringLiteral("copy");
    ScriptedPrompter prompter;
    prompter.fileAnswers << copy;
    dmActionManager->actBackupDB->trigger();
    QCOMPARE(prompter.fileCaptions.value(0), QStringLiteral("Резервное копирование данных"));
    QCOMPARE(prompter.fileFolders.value(0), Paths::backupDir());
    QVERIFY(QFileInfo::exists(copy + QStringLiteral(".db")));
    // Exactly one message, informational, reports the backup.
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].icon, Prompter::Information);
    // The open book stayed open throughout.
    QVERIFY(dmDataManager->IsBookWritable());

    // Remembers the income count, deletes every income, and recalculates, so the book is in a
    // damaged but consistent state before the restore.
    const int incomes = count(QStringLiteral("INCOMINGS"));
    db().execute(QStringLiteral("DELETE FROM INCOMINGS"));
    dmDataManager->RecalcBalances();
    // The backup folder is shared by every test, so earlier "-before-restore" copies are counted
    // first.
    const QStringList before = QDir(Paths::backupDir()).entryList({QStringLiteral("*-before-restore.db")});

    // This time the path is given with its extension.
    prompter.fileAnswers << copy + QStringLiteral(".db");
    dmActionManager->actRecoveryDB->trigger();
    QCOMPARE(prompter.fileCaptions.value(1), QStringLiteral("Восстановление данных"));
    QVERIFY(dmDataManager->IsBookWritable());
    // The restore writes the copy in place of the main book, at the same path.
    QCOMPARE(file(), FBook);
    QCOMPARE(count(QStringLiteral("INCOMINGS")), incomes);
    QCOMPARE(dmDataManager->tbIncomings->rowCount(), incomes);
    VERIFY_BALANCE_RULE(db(), QString());
    // The replaced book is kept, and the message says where.
    const QStringList after = QDir(Paths::backupDir()).entryList({QStringLiteral("*-before-restore.db")});
    // Exactly one new copy of the replaced book.
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY(prompter.asked.last().text.contains(QStringLiteral("-before-restore.db")));
}

void TestBookCommands::restoreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("просто текст");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another program's database") << QByteArray("sqlite");
    // "self" makes the open book the source of its own restore.
    QTest::newRow("the book itself") << QByteArray("self");
}

void TestBookCommands::restoreRefused()
{
    QFETCH(QByteArray, content);
    QString source = TestSupport::makeTempDir() + QStringLiteral("source.db");
    if (content == "sqlite") {
        DbConnection::createDatabaseFile(TestSupport::connectionString(source));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(source));
        c.open();
        c.execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY)"));
    } else if (content == "self") {
        source = FBook;
    } else {
        TestSupport::writeFile(source, content);
    }
    // Snapshots of the book's bytes and of the backup folder, so any write by the refused restore
    // shows up.
    const QByteArray book = TestSupport::readAll(FBook);
    const QStringList backups = QDir(Paths::backupDir()).entryList(QDir::Files);
    ScriptedPrompter prompter;
    prompter.fileAnswers << source;
    dmActionManager->actRecoveryDB->trigger();
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Ошибка"));
    // Nothing touched, and the book is open again.
    QCOMPARE(TestSupport::readAll(FBook), book);
    // No copy of the book is kept when the restore is refused.
    QCOMPARE(QDir(Paths::backupDir()).entryList(QDir::Files), backups);
    QVERIFY(dmDataManager->IsBookWritable());
    // The data sets are open and loaded again after the refusal.
    QVERIFY(dmDataManager->tbIncomings->rowCount() > 0);
}

void TestBookCommands::restoreOverAMissingBook()
{
    const QString folder = TestSupport::makeTempDir();
    const QString book = makeBook(folder + QStringLiteral("lost.db"), 4);
    const QString copy = folder + QStringLiteral("copy.db");
    QVERIFY(QFile::copy(book, copy));
    // The lost book is opened first, so the data store points at its path.
    dmDataManager->SetDatabaseFile(book);
    // The book went away (a drive not mounted): the program stays without one.
    dmDataManager->CloseDataSets();
    QVERIFY(QFile::remove(book));
    // Opening a missing book throws EAppError and leaves no book open.
    QVERIFY_THROWS_EXCEPTION(EAppError, dmDataManager->OpenDataSets());
    QVERIFY(!dmDataManager->IsBookOpen());
    // With no book open, the restore command is still available.
    QVERIFY(dmActionManager->actRecoveryDB->isEnabled());

    ScriptedPrompter prompter;
    prompter.fileAnswers << copy;
    dmActionManager->actRecoveryDB->trigger();
    QVERIFY(dmDataManager->IsBookWritable());
    // The book is restored to the path that went missing, from a copy holding 4 incomes.
    QCOMPARE(file(), book);
    QCOMPARE(count(QStringLiteral("INCOMINGS")), 4);
}

void TestBookCommands::compact()
{
    const QString folder = TestSupport::makeTempDir();
    // 50 incomes are added and all but ten are deleted, leaving free space for the compaction.
    const QString book = makeBook(folder + QStringLiteral("compact.db"), 50);
    dmDataManager->SetDatabaseFile(book);
    db().execute(QStringLiteral("DELETE FROM INCOMINGS WHERE id > 10"));
    dmDataManager->RecalcBalances();
    // The day's backup copy is named after the current date in yyyyMMdd form. Any copy from an
    // earlier run today is removed first, so the first message names the plain day name.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QFile::remove(Paths::backupDir() + day + QStringLiteral(".db"));

    ScriptedPrompter prompter;
    // Two runs on the same day, so the second must not overwrite the first run's copy.
    dmActionManager->actCompactDB->trigger();
    dmActionManager->actCompactDB->trigger();
    QVERIFY(dmDataManager->IsBookWritable());
    QCOMPARE(count(QStringLiteral("INCOMINGS")), 10);
    // One message for each run.
    QCOMPARE(prompter.asked.size(), 2);
    QVERIFY(prompter.asked[0].text.contains(day + QStringLiteral(".db")));
    // The second run of the day keeps its own copy too.
    const QStringList kept = QDir(Paths::backupDir()).entryList({day + QStringLiteral("*.db")});
    // At least two copies start with today's date; if not, the names are joined into the failure
    // message.
    QVERIFY2(kept.size() >= 2, qPrintable(kept.join(QLatin1Char(' '))));
    // No temporary file is left beside the book.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.tmp*")}, QDir::Files | QDir::Hidden), QStringList());
}

void TestBookCommands::commandsKeepTheBookShared_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("restore") << "restore";
    QTest::newRow("compaction") << "compact";
}

void TestBookCommands::commandsKeepTheBookShared()
{
    // A book the family's second account reads through its group stays
    // readable to it after the command, and so does the copy kept of it.
    QFETCH(QString, command);
    const QString folder = TestSupport::makeTempDir();
    const QString book = makeBook(folder + QStringLiteral("shared.db"), 20);
    const QString copy = folder + QStringLiteral("copy.db");
    QVERIFY(QFile::copy(book, copy));
    // The book's mode: read and write for the owner, and read for the group.
    const QFileDevice::Permissions shared =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
        QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(book, shared));
    dmDataManager->SetDatabaseFile(book);
    // The backup folder is listed before the command, so only the new file is left after removing
    // the names seen here.
    const QStringList before = QDir(Paths::backupDir()).entryList(QDir::Files);

    ScriptedPrompter prompter;
    // The answer is used only by the restore command; compaction is given no file.
    prompter.fileAnswers << copy;
    (command == QLatin1String("restore") ? dmActionManager->actRecoveryDB : dmActionManager->actCompactDB)->trigger();
    QVERIFY(dmDataManager->IsBookWritable());
    // The book keeps its mode after the command replaced its file.
    QCOMPARE(QFileInfo(book).permissions(), shared);
    QStringList kept = QDir(Paths::backupDir()).entryList(QDir::Files);
    for (const QString &name : before)
        kept.removeAll(name);
    // Exactly one new file in the backup folder: the copy made by the restore or by the
    // compaction. It must carry the same mode.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(QFileInfo(Paths::backupDir() + kept.first()).permissions(), shared);
}

// QTEST_MAIN provides main, creates the application object and runs the test slots.
QTEST_MAIN(TestBookCommands)
#include "tst_bookcommands.moc"
