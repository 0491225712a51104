// The command set: the action table, the pictures, the record removal and
// reference-book copy commands, recalculation, the help window and the chart
// window.
#include "core/Money.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "widgets/HelpWindow.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "editors/frmEditAccountUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmIncomingsReferenceUnit.h"
#include "editors/frmOutcomingsReferenceUnit.h"
#include "dialogs/frmAboutUnit.h"
#include "dialogs/frmClearDBUnit.h"
#include "dialogs/frmCurrenciesUnit.h"
#include "dialogs/frmExportUnit.h"
#include "dialogs/frmSettingsUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "TestSupport.h"

#include <QAction>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {
// Every helper below goes through the connection held by the global data manager, so they work
// only between initTestCase, which creates it, and cleanupTestCase, which deletes it.
DbConnection &db() { return *dmDataManager->Connection; }

// Reads the first column of the query's result as a 64-bit integer; a value the QVariant cannot
// convert reads as 0. Money columns hold raw units, 10000 per currency unit.
qint64 scalarInt(const QString &sql, const QVariantList &params = {})
{
    return db().scalar(sql, params).toLongLong();
}

// Returns the stored current balance in raw units; for account 2 after init that is 15497500, that
// is 1549.75.
qint64 balanceOf(qint64 account)
{
    return scalarInt(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = ?"), {account});
}

// Runs the shared balance check on the book with an empty message; tests call it only where every
// account is expected to be consistent, and skip it where a stale balance is left on purpose.
void verifyBalanceInvariant()
{
    VERIFY_BALANCE_RULE(db(), QString());
}

// Every balance write that survives leaves an (account, change) line: a
// recalculation that follows a wrong statement shows as a second line.
void startBalanceLog()
{
    // The INTEGER PRIMARY KEY makes n grow with each insert, so ordering by n replays the writes
    // in order. The trigger fires only on updates of cur_balance, and its rows roll back with the
    // transaction that caused them, so only writes that stayed are logged. cleanup drops both the
    // trigger and the table.
    db().execute(QStringLiteral("CREATE TABLE balance_log (n INTEGER PRIMARY KEY, account INTEGER, delta INTEGER)"));
    db().execute(QStringLiteral(
        "CREATE TRIGGER log_balance AFTER UPDATE OF cur_balance ON ACCOUNTS BEGIN "
        "INSERT INTO balance_log (account, delta) VALUES (NEW.id, NEW.cur_balance - OLD.cur_balance); END"));
}

// Flattens the log into account, change pairs in write order; a removed income of 1500 followed by
// a mended stale cash account reads {2, -15000000, 1, -9990000}.
QList<qint64> balanceLog()
{
    QList<qint64> log;
    QSqlQuery q = db().query(QStringLiteral("SELECT account, delta FROM balance_log ORDER BY n"));
    while (q.next())
        log << q.value(0).toLongLong() << q.value(1).toLongLong();
    return log;
}

// One expected action: object name, category, caption with its & mnemonic, status hint and picture
// index, all compared by actionTable.
struct ActionRow {
    const char *name;
    const char *category;
    const char *caption;
    const char *hint;
    // Index into the style manager's 16x16 pictures; -1 means the action must have no icon at all.
    int image;
};

// The command table in the order of alMain.
const ActionRow kActions[] = {
    {"actEditCategories", "Справочники", "&Категории...", "", 14},
    {"actEditCurrencies", "Справочники", "&Валюты...", "", 14},
    {"actExit", "Сервис", "В&ыход", "", 6},
    {"actAbout", "Справка", "&О программе...", "", 18},
    {"actContents", "Справка", "&Содержание...", "", 7},
    {"actAddAccount", "Сервис_Счета", "&Новый...", "Добавить новый счет", 2},
    {"actEditAccount", "Сервис_Счета", "&Редактировать...", "Редактировать выделенный счет", 1},
    {"actRemoveAccount", "Сервис_Счета", "&Удалить", "Удалить выделенный счет", 4},
    {"actAddIncoming", "Сервис_Доходы", "&Новый...", "Добавить новый доход", 2},
    {"actEditIncoming", "Сервис_Доходы", "&Редактировать...", "Редактировать выделенный доход", 1},
    {"actRemoveIncoming", "Сервис_Доходы", "&Удалить", "Удалить выделенный доход", 4},
    {"actPlaneIncoming", "Сервис_Доходы", "Запланировать...", "", -1},
    {"actAddOutcoming", "Сервис_Расходы", "&Новый...", "Добавить новый расход", 2},
    {"actEditOutcoming", "Сервис_Расходы", "&Редактировать...", "Редактировать выделенный расход", 1},
    {"actRemoveOutcoming", "Сервис_Расходы", "&Удалить", "Удалить выделенный расход", 4},
    {"actPlaneOutcoming", "Сервис_Расходы", "Запланировать...", "", -1},
    {"actClearDB", "Сервис", "&Очистить БД...", "Очистка базы данных", 4},
    {"actEditSettings", "Сервис", "&Настройки...", "", 10},
    {"actAccountsReport", "Сервис_Счета", "Отчет", "Распечатать отчет по счетам", 12},
    {"actIncomingsReport", "Сервис_Доходы", "Отчет", "Распечатать отчет по доходам", 12},
    {"actOutcomingsReport", "Сервис_Расходы", "Отчет", "Распечатать отчет по расходам", 12},
    {"actBackupDB", "Сервис", "Создать &резервную копию БД..", "Создание резервной копии базы данных", -1},
    {"actRecoveryDB", "Сервис", "&Восстановить БД из резервной копии...",
     "Восстановление базы данных из резервной копии", -1},
    {"actRecalc", "Сервис_Счета", "&Пересчитать", "Пересчитать все счета", 8},
    {"actProductSite", "Справка", "Ст&раница программы...", "", 17},
    {"actImport", "", "&Импорт данных...", "", -1},
    {"actExport", "", "&Экспорт данных...", "", -1},
    {"actOpenDB", "Сервис", "&Открыть БД...", "Открыть базу данных", 19},
    {"actAddOutcomingFromReference", "Сервис_Расходы", "&Из справочника....", "", 14},
    {"actAddIncomingFromReference", "Сервис_Доходы", "&Из справочника...", "", 14},
    {"actIncomingsReference", "Справочники", "&Доходы...", "", 14},
    {"actOutcomingReference", "Справочники", "&Расходы...", "", 14},
    {"actAddIncomingToReference", "Сервис_Доходы", "&Добавить в справочник", "", 14},
    {"actAddOutcomingToreference", "Сервис_Расходы", "&Добавить в справочник", "", 14},
    {"actCreateNewDB", "Сервис", "&Создать БД...", "", 22},
    {"actCompactDB", "Сервис", "С&жать БД", "", 21},
    {"actIncomingsGraph", "Сервис_Доходы", "Гр&афик...", "", 29},
    {"actOutcomingsGraph", "Сервис_Расходы", "Гр&афик...", "", 29},
    {"actAccountsGraph", "Сервис_Счета", "Гр&афик...", "", 29},
};

// True when the picture has at least one visible pixel.
bool hasVisiblePixels(const QPixmap &pixmap)
{
    // Converting to ARGB32 gives every pixel a real alpha channel whatever the pixmap's own
    // format. A fully transparent or zero-sized image returns false.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}
} // namespace

// QtTest runs the private slots in declaration order, calling init before and cleanup after each
// test function and each data row; all of them share the one book and the global modules made in
// initTestCase.
class TestActions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void actionTable_data();
    void actionTable();
    void pictures_data();
    void pictures();
    void actionsWithoutHandler();
    void exitClosesMainWindow();

    void removeAccount_data();
    void removeAccount();
    void removeFromEmptyGrid_data();
    void removeFromEmptyGrid();
    void removalAmountText_data();
    void removalAmountText();
    void removeRecord_data();
    void removeRecord();
    void removalRefusedByDatabase_data();
    void removalRefusedByDatabase();

    void copyToReferenceTwice_data();
    void copyToReferenceTwice();
    void copyToReferenceNeedsShownRecord();
    void recalcAndProductPage();
    void windowsOpenModally_data();
    void windowsOpenModally();
    void graphWindow();

    void helpPages_data();
    void helpPages();
    void helpLinks();

    // Last: it reopens the book.
    void commandsFollowTheBook();
};

void TestActions::initTestCase()
{
    // The resource folder and icon theme are set before any module is created, so the pictures and
    // help pages load from the source tree with the breeze theme.
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    QIcon::setThemeName(QStringLiteral("breeze"));

    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // A separate, short-lived manager only creates the empty book file; it is destroyed at the
        // end of this block, before the global manager is made.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    // The global data manager created below is expected to open the book named by this setting.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));

    // Start-up order: common module, commands, styles, main window, data store, dialogs.
    new TdmCommon();
    // The common module is not assigned here, yet cleanupTestCase deletes dmCommon, so its
    // constructor sets that global itself. The remaining globals are assigned in the order the
    // comment above gives.
    dmActionManager = new TdmActionManager();
    dmStyleManager = new TdmStyleManager();
    frmMain = new TfrmMain();
    dmDataManager = new TdmDataManager();
    // Construction and DataModuleCreate are separate steps; cleanupTestCase pairs this with
    // DataModuleDestroy before deleting the manager.
    dmDataManager->DataModuleCreate();
    // Each dialog takes frmMain as parent, so deleting the main window in cleanupTestCase deletes
    // them too.
    frmCurrencies = new TfrmCurrencies(frmMain);
    frmEditAccount = new TfrmEditAccount(frmMain);
    frmAbout = new TfrmAbout(frmMain);
    frmEditCategories = new TfrmEditCategories(frmMain);
    frmClearDB = new TfrmClearDB(frmMain);
    frmSettings = new TfrmSettings(frmMain);
    frmExport = new TfrmExport(frmMain);
    frmIncomingsReference = new TfrmIncomingsReference(frmMain);
    frmOutcomingsReference = new TfrmOutcomingsReference(frmMain);
    frmGraphPreview = new TfrmGraphPreview(frmMain);
    // As at start-up: the window's grids meet the datasets, and the edit and
    // remove commands follow the rows they show.
    frmMain->HookDataManager();
    // Both hooks need the main window and the data manager to exist, which is why they come after
    // every constructor.
    dmActionManager->HookDataManager();
}

void TestActions::commandsFollowTheBook()
{
    // Kept so the book can be reopened at the end; this test runs last because it closes and
    // reopens the book.
    const QString book = dmDataManager->GetConnectionString();
    // absolutePath of a name inside the fresh temp folder yields the folder itself, with no
    // trailing separator, so appending "/нет.db" names a file that does not exist.
    const QString file = QFileInfo(TestSupport::makeTempDir() + QStringLiteral("x")).absolutePath();
    TdmActionManager *am = dmActionManager;
    // The list mixes add, edit, remove and recalculation commands with the main window's delete
    // button; all of them need an open, writable book.
    const QList<QAction *> writes = {am->actAddAccount,  am->actAddIncoming,    am->actAddOutcoming,
                                     am->actRecalc,      am->actEditCategories, am->actEditIncoming,
                                     am->actRemoveAccount, frmMain->btnIncomingsDelete};
    // Returns the object names of the enabled actions in list order, so comparing with a
    // QStringList checks both which are on and that nothing else is.
    const auto enabled = [](const QList<QAction *> &actions) {
        QStringList on;
        for (QAction *a : actions)
            if (a->isEnabled())
                on << a->objectName();
        return on;
    };
    // Putting the incomes grid on record 1 gives the edit and remove commands a current row;
    // without it they would be off for that reason alone and the full-count checks would fail.
    QVERIFY(dmDataManager->tbIncomings->locate(1));
    frmMain->dbgIncomings->selectAll();
    QCOMPARE(enabled(writes).size(), writes.size());

    // A missing book is refused and the open one stays open.
    const QString missing = TestSupport::connectionString(file + QStringLiteral("/нет.db"));
    // Setting a missing book must throw EAppError without closing the book already open, as the
    // next two checks confirm.
    QVERIFY_THROWS_EXCEPTION(EAppError, dmDataManager->SetConnectionString(missing));
    QVERIFY(dmDataManager->IsBookOpen());
    QCOMPARE(dmDataManager->GetConnectionString(), book);

    // No book: nothing that needs one can run, but another book can be
    // opened or made, and a backup put in the place of the one that failed.
    dmDataManager->CloseDataSets();
    QCOMPARE(enabled(writes), QStringList());
    QVERIFY(!am->actIncomingsGraph->isEnabled());
    // Only the three commands that need no open book stay on: open, create and restore from
    // backup.
    QCOMPARE(enabled({am->actOpenDB, am->actCreateNewDB, am->actRecoveryDB, am->actBackupDB, am->actCompactDB,
                      am->actClearDB}),
             QStringList({"actOpenDB", "actCreateNewDB", "actRecoveryDB"}));
    QVERIFY(!am->actExport->isEnabled());

    // Open in another copy and taken read-only: reading yes, writing no.
    const QString path = DbConnection::readKey(book, QStringLiteral("Data Source"));
    // Holding the ".lock" file stands for another running copy; tryLock(0) gives up at once
    // instead of waiting.
    QLockFile other(path + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    // The callback answers the book-in-use question; its true answer here leads to a read-only
    // book, as the checks that follow show.
    dmDataManager->OnBookInUse = [](const QString &) { return true; };
    dmDataManager->SetConnectionString(book);
    QVERIFY(dmDataManager->IsBookOpen());
    QVERIFY(dmDataManager->IsReadOnly());
    QCOMPARE(enabled(writes), QStringList());
    QVERIFY(am->actIncomingsGraph->isEnabled());
    // A read-only book allows a backup, but restore, compact and clear are off because they write.
    QCOMPARE(enabled({am->actBackupDB, am->actRecoveryDB, am->actCompactDB, am->actClearDB}),
             QStringList({"actBackupDB"}));
    QVERIFY(am->actExport->isEnabled());

    // The other copy gone: a normal book again.
    other.unlock();
    dmDataManager->OnBookInUse = nullptr;
    // The read-only book is closed first so that SetConnectionString opens it again in normal
    // mode.
    dmDataManager->CloseDataSets();
    dmDataManager->SetConnectionString(book);
    QVERIFY(!dmDataManager->IsReadOnly());
    // Reopening loses the grid position, so record 1 is located again before the full count is
    // checked.
    QVERIFY(dmDataManager->tbIncomings->locate(1));
    frmMain->dbgIncomings->selectAll();
    QCOMPARE(enabled(writes).size(), writes.size());
}

void TestActions::cleanupTestCase()
{
    // The dialogs go with the main window.
    delete frmMain;
    frmMain = nullptr;
    dmDataManager->DataModuleDestroy();
    delete dmDataManager;
    dmDataManager = nullptr;
    delete dmStyleManager;
    dmStyleManager = nullptr;
    delete dmActionManager;
    dmActionManager = nullptr;
    delete dmCommon;
    // frmHelp is cleared when dmCommon is deleted; a help window left over from helpPages must not
    // outlive it.
    QVERIFY(!frmHelp); // the help window goes with the common module
}

// Each test starts from the same book: three accounts, one income of 1500 and
// one expense of 50.25 (with a time of day) on "Кошелек" (a dollar account,
// start balance 100, current balance 1549.75).
void TestActions::init()
{
    // Amounts are raw units of 1/10000: start 1000000 is 100, income 15000000 is 1500, expense
    // 502500 is 50.25, and 100 + 1500 - 50.25 gives the stored 15497500. Account 3 has no records,
    // which removeAccount relies on.
    DbConnection &c = db();
    // Records and templates are emptied before ACCOUNTS, since they refer to accounts.
    for (const char *table : {"INCOMINGS", "OUTCOMINGS", "INCOMINGS_REFERENCE", "OUTCOMINGS_REFERENCE", "ACCOUNTS"})
        c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                             "(1, 'Наличные', 0, 0, 1), (2, 'Кошелек', 1000000, 15497500, 2), (3, 'Запасной', 0, 0, 1)"));
    c.execute(QStringLiteral("INSERT INTO INCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid) "
                             "VALUES (1, '2006-03-05', 2, 15000000, 1, 2)"));
    c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (id, cdate, accountid, cvalue, categoryid, subcategoryid) "
                             "VALUES (1, '2006-03-06 14:30:00', 2, 502500, 3, 4)"));
    // The null dates reset any period a test set, such as the January 1990 one in
    // copyToReferenceNeedsShownRecord, so the 2006 records show again.
    dmDataManager->SetPeriod(QDate(), QDate());
    // The data sets are refreshed because the rows were written by plain SQL behind them; locating
    // record 1 then gives the edit, remove and copy commands a target.
    dmDataManager->tbIncomings->refresh();
    dmDataManager->tbOutcomings->refresh();
    dmDataManager->tbIncomings->locate(1);
    dmDataManager->tbOutcomings->locate(1);
}

void TestActions::cleanup()
{
    // Every trigger any test may create is dropped, with IF EXISTS so tests that made none pass
    // quietly; a refusal trigger left in place would break every later write.
    for (const char *trigger : {"refuse_in", "refuse_out", "refuse_accounts", "refuse_account_delete", "log_balance"})
        db().execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    db().execute(QStringLiteral("DROP TABLE IF EXISTS balance_log"));
}

// --- the table -------------------------------------------------------------------

void TestActions::actionTable_data()
{
    // One data row per table entry, named after the action, carrying its position in alMain.
    QTest::addColumn<int>("position");
    for (int i = 0; i < int(std::size(kActions)); ++i)
        QTest::newRow(kActions[i].name) << i;
}

void TestActions::actionTable()
{
    QFETCH(int, position);
    const ActionRow &row = kActions[position];
    // The list's size is compared in every row, so a missing or extra action fails each row rather
    // than only the last.
    const QList<QAction *> actions = dmActionManager->alMain->actions();
    QCOMPARE(actions.size(), int(std::size(kActions)));
    QAction *a = actions.at(position);
    QCOMPARE(a->objectName(), QLatin1String(row.name));
    // The action must also be a child of the action manager under the same name, which is how
    // alMain->action and findChild reach it.
    QCOMPARE(dmActionManager->findChild<QAction *>(QLatin1String(row.name)), a);
    QCOMPARE(ActionList::category(a), QString::fromUtf8(row.category));
    QCOMPARE(a->text(), QString::fromUtf8(row.caption));
    QCOMPARE(a->statusTip(), QString::fromUtf8(row.hint));
    // The tooltip is only compared when a hint exists; with no tooltip set, QAction falls back to
    // its text, which is not the empty hint.
    if (*row.hint)
        QCOMPARE(a->toolTip(), QString::fromUtf8(row.hint));
    QCOMPARE(ActionList::imageIndex(a), row.image);
    // Any entry with a picture index must give a 16x16 pixmap with at least one visible pixel;
    // entries with -1 must have no icon at all.
    if (row.image >= 0) {
        const QPixmap pixmap = a->icon().pixmap(16, 16);
        QVERIFY(!pixmap.isNull());
        QVERIFY(hasVisiblePixels(pixmap));
    } else {
        QVERIFY(a->icon().isNull());
    }
    // Only "Выход" has a shortcut: Alt+X.
    if (a == dmActionManager->actExit)
        QCOMPARE(a->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
    else
        QVERIFY(a->shortcut().isEmpty());
}

void TestActions::pictures_data()
{
    // The second row names a theme that is not installed, so all the pictures must still come out
    // complete and visible without one.
    QTest::addColumn<QString>("theme");
    QTest::newRow("breeze") << QStringLiteral("breeze");
    QTest::newRow("no theme installed") << QStringLiteral("no-such-theme");
}

void TestActions::pictures()
{
    QFETCH(QString, theme);
    const QString before = QIcon::themeName();
    QIcon::setThemeName(theme);
    // A local style manager builds its picture list under the theme just set, leaving the global
    // one untouched.
    TdmStyleManager styles;
    QCOMPARE(styles.ImageList16x16.size(), TdmStyleManager::ImageCount);
    for (int i = 0; i < TdmStyleManager::ImageCount; ++i) {
        const QPixmap pixmap = styles.ImageList16x16.at(i).pixmap(16, 16);
        QVERIFY2(!pixmap.isNull() && pixmap.deviceIndependentSize().toSize() == QSize(16, 16), qPrintable(QString::number(i)));
        QVERIFY2(hasVisiblePixels(pixmap), qPrintable(QStringLiteral("picture %1 is blank").arg(i)));
    }
    // Indexes one below and one past the range both give a null icon rather than failing.
    QVERIFY(TdmStyleManager::Image(-1).isNull());
    QVERIFY(TdmStyleManager::Image(TdmStyleManager::ImageCount).isNull());
    QIcon::setThemeName(before);
}

void TestActions::actionsWithoutHandler()
{
    // ScriptedPrompter collects the questions (asked), modal windows (modalShown) and opened
    // addresses (urlsOpened) that commands produce instead of showing them, and answers questions
    // from its answers list.
    ScriptedPrompter prompter;
    const QStringList without = {"actPlaneIncoming", "actPlaneOutcoming", "actImport"};
    for (const QString &name : without) {
        QAction *a = dmActionManager->alMain->action(name);
        QVERIFY2(!a->isEnabled(), qPrintable(name));
        // QAction::trigger does nothing on a disabled action, so the empty prompter lists show
        // that none of these three has a handler that ran.
        a->trigger();
    }
    QVERIFY(prompter.asked.isEmpty());
    QVERIFY(prompter.modalShown.isEmpty());

    // These must be on with the book from init and its located records; the three report commands
    // appear in neither list. The odd name actAddOutcomingToreference is the action's real object
    // name.
    const QStringList with = {"actEditCategories",
                              "actExit",
                              "actContents",
                              "actAddAccount",
                              "actEditAccount",
                              "actRemoveAccount",
                              "actAddIncoming",
                              "actEditIncoming",
                              "actRemoveIncoming",
                              "actAddOutcoming",
                              "actEditOutcoming",
                              "actRemoveOutcoming",
                              "actRecalc",
                              "actProductSite",
                              "actAddIncomingToReference",
                              "actAddOutcomingToreference",
                              "actIncomingsGraph",
                              "actOutcomingsGraph",
                              "actAccountsGraph",
                              "actOpenDB",
                              "actCreateNewDB",
                              "actBackupDB",
                              "actRecoveryDB",
                              "actCompactDB",
                              "actClearDB",
                              "actAddOutcomingFromReference",
                              "actAddIncomingFromReference",
                              "actIncomingsReference",
                              "actOutcomingReference",
                              "actExport",
                              "actEditCurrencies",
                              "actAbout",
                              "actEditSettings"};
    for (const QString &name : with)
        QVERIFY2(dmActionManager->alMain->action(name)->isEnabled(), qPrintable(name));
}

void TestActions::exitClosesMainWindow()
{
    // Adding the action to the window gives its Alt+X shortcut a window to live in; it is removed
    // at the end so later tests see the window as before.
    frmMain->addAction(dmActionManager->actExit);
    frmMain->show();
    QVERIFY(frmMain->isVisible());
    dmActionManager->actExit->trigger();
    QVERIFY(!frmMain->isVisible());

    // Alt+X reaches the action through the window it is bound to.
    frmMain->show();
    // A window shortcut fires only in the active window, so the test waits until frmMain is active
    // before sending the key.
    QApplication::setActiveWindow(frmMain);
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
    QTest::keyClick(frmMain, Qt::Key_X, Qt::AltModifier);
    QVERIFY(!frmMain->isVisible());
    frmMain->removeAction(dmActionManager->actExit);
}

// --- removing an account ------------------------------------------------------------

void TestActions::removeAccount_data()
{
    // usedBy names the table given a row on account 3; an empty name leaves the account unused.
    // answer is what the prompter replies.
    QTest::addColumn<QString>("usedBy");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("removed");

    QTest::newRow("used by an income") << "INCOMINGS" << int(Prompter::Yes) << false;
    QTest::newRow("used by an expense") << "OUTCOMINGS" << int(Prompter::Yes) << false;
    QTest::newRow("used by an income template") << "INCOMINGS_REFERENCE" << int(Prompter::Yes) << false;
    // Templates block removal too: even a reference to the account only from an expense template
    // must keep it.
    QTest::newRow("used only by an expense template") << "OUTCOMINGS_REFERENCE" << int(Prompter::Yes) << false;
    QTest::newRow("unused, Yes") << "" << int(Prompter::Yes) << true;
    QTest::newRow("unused, No") << "" << int(Prompter::No) << false;
}

void TestActions::removeAccount()
{
    QFETCH(QString, usedBy);
    QFETCH(int, answer);
    QFETCH(bool, removed);

    // Reference tables get a template with no date; record tables get a record of value 0, so
    // account 3's balance stays correct and the balance check still holds.
    if (usedBy.endsWith(QLatin1String("_REFERENCE")))
        db().execute(QStringLiteral("INSERT INTO %1 (categoryId, subcategoryId, cvalue, accountId) VALUES (1, 1, 10000, 3)").arg(usedBy));
    else if (!usedBy.isEmpty())
        db().execute(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                    "VALUES ('2006-04-01', 3, 0, 1, 1)").arg(usedBy));
    DataSet *accounts = dmDataManager->AccountsTable;
    // The command removes the accounts grid's current row, so account 3 is made current first.
    QVERIFY(accounts->locate(3));

    ScriptedPrompter prompter;
    prompter.answers = {answer};
    dmActionManager->actRemoveAccount->trigger();

    // Exactly one prompt in every case: the Yes/No confirmation for an unused account, or an
    // OK-only refusal for a used one, which asks nothing more.
    QCOMPARE(prompter.asked.size(), 1);
    const ScriptedPrompter::Asked &asked = prompter.asked.first();
    if (usedBy.isEmpty()) {
        QCOMPARE(asked.text, QStringLiteral("Вы уверены, что хотите удалить счет [Запасной]?"));
        QCOMPARE(asked.caption, QStringLiteral("Подтверждение"));
        QCOMPARE(asked.icon, Prompter::Question);
        QCOMPARE(asked.buttons, Prompter::YesNo);
    } else {
        QCOMPARE(asked.text, QStringLiteral("Счет [Запасной] не может быть удален, так как используется другой таблицей"));
        QCOMPARE(asked.caption, QStringLiteral("Блокировка"));
        QCOMPARE(asked.icon, Prompter::Critical);
        QCOMPARE(asked.buttons, Prompter::OkOnly);
    }
    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM ACCOUNTS WHERE id = 3")), removed ? 0 : 1);
    // rowOfId below 0 means the row is gone from the data set, so the grid must follow the table.
    QCOMPARE(accounts->rowOfId(3) < 0, removed);
    verifyBalanceInvariant();
}

void TestActions::removeFromEmptyGrid_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("actionName");
    QTest::newRow("accounts") << "ACCOUNTS" << "actRemoveAccount";
    QTest::newRow("incomes") << "INCOMINGS" << "actRemoveIncoming";
    QTest::newRow("expenses") << "OUTCOMINGS" << "actRemoveOutcoming";
    QTest::newRow("copy of an income") << "INCOMINGS" << "actAddIncomingToReference";
    QTest::newRow("copy of an expense") << "OUTCOMINGS" << "actAddOutcomingToreference";
}

void TestActions::removeFromEmptyGrid()
{
    QFETCH(QString, table);
    QFETCH(QString, actionName);
    // Incomes and expenses refer to accounts, so they are emptied before the accounts table can
    // be.
    if (table == QLatin1String("ACCOUNTS")) {
        db().execute(QStringLiteral("DELETE FROM INCOMINGS"));
        db().execute(QStringLiteral("DELETE FROM OUTCOMINGS"));
    }
    db().execute(QStringLiteral("DELETE FROM %1").arg(table));
    // All three data sets are refreshed so their grids show no rows and the commands have no
    // current record.
    for (DataSet *ds : {dmDataManager->AccountsTable, dmDataManager->tbIncomings, dmDataManager->tbOutcomings})
        ds->refresh();

    ScriptedPrompter prompter;
    dmActionManager->alMain->action(actionName)->trigger();
    // With no current row each command returns without any prompt, and neither copy command adds a
    // template.
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS_REFERENCE")), 0);
    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM OUTCOMINGS_REFERENCE")), 0);
}

// --- removing an income or an expense ---------------------------------------------------

void TestActions::removalAmountText_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("text");
    // Units are 1/10000 with a comma and " р.": 15000000 is 1500,00; 12345678000 is 1234567,80
    // with no thousands separator; 12345678 is 1234,5678, so 1234,57.
    QTest::newRow("whole") << qint64(15000000) << "1500,00 р.";
    QTest::newRow("no grouping") << qint64(12345678000) << "1234567,80 р.";
    QTest::newRow("rounded up") << qint64(12345678) << "1234,57 р.";
    // 50 units is 0.005, rounded away from zero to 0,01; 49 is 0.0049, giving 0,00; -123450 is
    // -12.345, giving -12,35.
    QTest::newRow("half away from zero") << qint64(50) << "0,01 р.";
    QTest::newRow("below half") << qint64(49) << "0,00 р.";
    QTest::newRow("negative") << qint64(-123450) << "-12,35 р.";
    QTest::newRow("zero") << qint64(0) << "0,00 р.";
}

void TestActions::removalAmountText()
{
    QFETCH(qint64, units);
    QFETCH(QString, text);
    QCOMPARE(TdmActionManager::RemovalAmountText(Money::fromUnits(units)), text);
}

void TestActions::removeRecord_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("answer");
    QTest::addColumn<qint64>("balanceAfter");

    // Start 100, income 1500, expense 50.25: current 1549.75. The account is
    // in dollars; the question still says "р.", and the time of day is not shown.
    QTest::newRow("income, Yes") << "actRemoveIncoming" << "INCOMINGS"
                                 << "Удалить доход [05.03.2006 / 1500,00 р. -> Кошелек]?" << int(Prompter::Yes)
                                 << qint64(497500);
    QTest::newRow("income, No") << "actRemoveIncoming" << "INCOMINGS"
                                << "Удалить доход [05.03.2006 / 1500,00 р. -> Кошелек]?" << int(Prompter::No)
                                << qint64(15497500);
    QTest::newRow("expense, Yes") << "actRemoveOutcoming" << "OUTCOMINGS"
                                  << "Вы уверены, что хотите удалить расход [06.03.2006 / 50,25 р. <- Кошелек]?"
                                  << int(Prompter::Yes) << qint64(16000000);
    QTest::newRow("expense, No") << "actRemoveOutcoming" << "OUTCOMINGS"
                                 << "Вы уверены, что хотите удалить расход [06.03.2006 / 50,25 р. <- Кошелек]?"
                                 << int(Prompter::No) << qint64(15497500);
}

void TestActions::removeRecord()
{
    QFETCH(QString, actionName);
    QFETCH(QString, table);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(qint64, balanceAfter);
    const bool yes = answer == Prompter::Yes;

    // A stale balance elsewhere shows whether the full recalculation ran.
    db().execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = 9990000 WHERE id = 1"));
    dmDataManager->AccountsTable->refresh();
    // The log starts after the stale write, so that write is not part of the expected lines.
    startBalanceLog();

    ScriptedPrompter prompter;
    prompter.answers = {answer};
    dmActionManager->alMain->action(actionName)->trigger();

    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked[0].text, question);
    QCOMPARE(prompter.asked[0].caption, QStringLiteral("Подтверждение"));
    QCOMPARE(prompter.asked[0].icon, Prompter::Question);
    QCOMPARE(prompter.asked[0].buttons, Prompter::YesNo);

    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), yes ? 0 : 1);
    QCOMPARE(balanceOf(2), balanceAfter);
    QCOMPARE(balanceOf(1), yes ? 0 : 9990000);
    // The removal's own statement moved the balance by exactly the amount;
    // the recalculation then only mended the stale account.
    const QList<qint64> log = yes ? QList<qint64>{2, balanceAfter - 15497500, 1, -9990000} : QList<qint64>{};
    QCOMPARE(balanceLog(), log);
    // Whatever the answer, no transaction may be left open.
    QVERIFY(!db().inTransaction());
    DataSet *records = table == QLatin1String("INCOMINGS") ? dmDataManager->tbIncomings : dmDataManager->tbOutcomings;
    QCOMPARE(records->rowOfId(1) < 0, yes);
    // The accounts grid shows the new balance.
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    QCOMPARE(dmDataManager->AccountsTable->asMoney(QStringLiteral("cur_balance")), Money::fromUnits(balanceAfter));
    // After No the stale 999 on account 1 remains, so the balance check is only run after Yes.
    if (yes)
        verifyBalanceInvariant();
}

void TestActions::removalRefusedByDatabase_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("trigger");

    // The balance statement runs first: a refused deletion must take it back.
    QTest::newRow("income deletion refused") << "actRemoveIncoming" << "INCOMINGS"
                                             << "CREATE TRIGGER refuse_in BEFORE DELETE ON INCOMINGS "
                                                "BEGIN SELECT RAISE(ABORT, 'refused'); END";
    QTest::newRow("expense deletion refused") << "actRemoveOutcoming" << "OUTCOMINGS"
                                              << "CREATE TRIGGER refuse_out BEFORE DELETE ON OUTCOMINGS "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END";
    // Refusing every update of ACCOUNTS makes the balance statement itself fail, before the record
    // is deleted.
    QTest::newRow("balance update refused") << "actRemoveIncoming" << "INCOMINGS"
                                            << "CREATE TRIGGER refuse_accounts BEFORE UPDATE ON ACCOUNTS "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END";
    // The recalculation runs after the deletion, in the same transaction:
    // when it is refused the deletion goes back too.
    QTest::newRow("recalculation refused after the deletion")
        << "actRemoveIncoming"
        << "INCOMINGS"
        << "CREATE TRIGGER refuse_accounts BEFORE UPDATE ON ACCOUNTS WHEN OLD.id = 1 "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END";
    QTest::newRow("account deletion refused") << "actRemoveAccount" << "ACCOUNTS"
                                              << "CREATE TRIGGER refuse_account_delete BEFORE DELETE ON ACCOUNTS "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END";
}

void TestActions::removalRefusedByDatabase()
{
    QFETCH(QString, actionName);
    QFETCH(QString, table);
    QFETCH(QString, trigger);
    // A stale balance the recalculation would mend, where the trigger refuses it.
    const bool staleCash = trigger.contains(QLatin1String("OLD.id = 1"));
    if (staleCash)
        db().execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = 9990000 WHERE id = 1"));
    // The trigger is created before the log, so the log records only writes made by the command.
    db().execute(trigger);
    // The recalculation that follows would otherwise hide a correction left behind.
    startBalanceLog();

    // The unused account 3, or the income or expense 1.
    const bool account = table == QLatin1String("ACCOUNTS");
    const qint64 id = account ? 3 : 1;
    DataSet *grid = account ? dmDataManager->AccountsTable
                             : table == QLatin1String("INCOMINGS") ? dmDataManager->tbIncomings : dmDataManager->tbOutcomings;
    QVERIFY(grid->locate(id));

    ScriptedPrompter prompter;
    prompter.answers = {Prompter::Yes};
    dmActionManager->alMain->action(actionName)->trigger();

    // Two prompts: the confirmation answered Yes, then an error box whose text carries the
    // database's message.
    QCOMPARE(prompter.asked.size(), 2);
    QCOMPARE(prompter.asked[1].caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter.asked[1].icon, Prompter::Critical);
    QVERIFY2(prompter.asked[1].text.contains(QLatin1String("refused")), qPrintable(prompter.asked[1].text));

    // The record is still there, account 2 keeps 15497500, and the log is empty because
    // rolled-back balance writes take their log lines with them.
    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE id = ?").arg(table), {id}), 1);
    QCOMPARE(balanceOf(2), qint64(15497500));
    QCOMPARE(balanceLog(), QList<qint64>{});
    QVERIFY(!db().inTransaction());
    QVERIFY(grid->rowOfId(id) >= 0);
    // The refused mending leaves 999 on account 1, so the balance check would not hold; the stale
    // value is compared instead.
    if (staleCash)
        QCOMPARE(balanceOf(1), qint64(9990000));
    else
        verifyBalanceInvariant();
}

// --- copying into a reference book ------------------------------------------------------

void TestActions::copyToReferenceTwice_data()
{
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reference");
    QTest::newRow("income") << "actAddIncomingToReference" << "INCOMINGS" << "INCOMINGS_REFERENCE";
    QTest::newRow("expense") << "actAddOutcomingToreference" << "OUTCOMINGS" << "OUTCOMINGS_REFERENCE";
}

void TestActions::copyToReferenceTwice()
{
    QFETCH(QString, actionName);
    QFETCH(QString, source);
    QFETCH(QString, reference);
    // The reference data set is closed before and after, so the copy writes straight to the table
    // without opening its grid.
    DataSet *view = reference == QLatin1String("INCOMINGS_REFERENCE") ? dmDataManager->tbIncomingsReference
                                                                       : dmDataManager->tbOutcomingsReference;
    QVERIFY(!view->isOpen());

    ScriptedPrompter prompter;
    QAction *a = dmActionManager->alMain->action(actionName);
    // Two triggers on the same record give two identical templates: copying does not check for a
    // template already there.
    a->trigger();
    a->trigger();
    // Each copy says what it did.
    const QString told = source == QLatin1String("INCOMINGS")
                             ? QStringLiteral("Доход добавлен в справочник доходов.")
                             : QStringLiteral("Расход добавлен в справочник расходов.");
    QCOMPARE(prompter.asked.size(), 2);
    // Each copy reports with an OK-only information box titled "Справочник".
    for (const ScriptedPrompter::Asked &asked : std::as_const(prompter.asked)) {
        QCOMPARE(asked.text, told);
        QCOMPARE(asked.caption, QStringLiteral("Справочник"));
        QCOMPARE(asked.icon, Prompter::Information);
        QCOMPARE(asked.buttons, Prompter::OkOnly);
    }
    QVERIFY(!view->isOpen());

    // init leaves one source row; each template must match its category, subcategory, value and
    // account.
    QSqlQuery src = db().query(QStringLiteral("SELECT categoryid, subcategoryid, cvalue, accountid FROM %1").arg(source));
    QVERIFY(src.next());
    QSqlQuery ref = db().query(QStringLiteral("SELECT categoryId, subcategoryId, cvalue, accountId FROM %1 ORDER BY id").arg(reference));
    int rows = 0;
    while (ref.next()) {
        ++rows;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(ref.value(i).toLongLong(), src.value(i).toLongLong());
    }
    QCOMPARE(rows, 2);
    verifyBalanceInvariant();
}

void TestActions::copyToReferenceNeedsShownRecord()
{
    // The book's state told again does not re-enable the copy on a group row:
    // the grid's current row decides, as for editing and removing.
    DBGrid *grid = frmMain->dbgIncomings;
    QAction *copy = dmActionManager->actAddIncomingToReference;
    QVERIFY(grid->hasCurrentRecord());
    QVERIFY(copy->isEnabled());
    grid->setGroupPanelVisible(true);
    QVERIFY(grid->groupByColumn(grid->columns().indexOf(grid->columnByName(QStringLiteral("colIncomings_Account")))));
    grid->view()->setCurrentIndex(grid->view()->model()->index(0, 0));
    // On a group row the grid has no current record and the copy command turns off, the same rule
    // as for editing and removing.
    QVERIFY(!grid->hasCurrentRecord());
    QVERIFY(!copy->isEnabled());
    // Recomputing the actions from the book's state must not switch the copy back on while the
    // grid is on a group row.
    dmActionManager->UpdateBookActions();
    QVERIFY(!copy->isEnabled());
    // Hiding the group panel brings back plain rows with a current record, and the copy command
    // turns on again.
    grid->setGroupPanelVisible(false);
    QVERIFY(grid->hasCurrentRecord());
    QVERIFY(copy->isEnabled());

    // The handler itself, reached by a key or a menu however its action
    // stands, copies nothing from a period without records.
    ScriptedPrompter prompter;
    // A January 1990 period leaves the incomes empty; the handler is called directly, past its
    // action's enabled state, and must neither prompt nor copy. init resets the period for the
    // next test.
    dmDataManager->SetPeriod(QDate(1990, 1, 1), QDate(1990, 1, 31));
    QVERIFY(dmDataManager->tbIncomings->isEmpty());
    dmActionManager->actAddIncomingToReferenceExecute();
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(scalarInt(QStringLiteral("SELECT COUNT(*) FROM INCOMINGS_REFERENCE")), 0LL);
}

// --- other commands -------------------------------------------------------------------

void TestActions::recalcAndProductPage()
{
    // Account 2's stored balance is made wrong on purpose; recalculation must bring back 100 +
    // 1500 - 50.25, that is 15497500 units.
    db().execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = 1 WHERE id = 2"));
    ScriptedPrompter prompter;
    dmActionManager->actRecalc->trigger();
    verifyBalanceInvariant();
    QVERIFY(dmDataManager->AccountsTable->locate(2));
    QCOMPARE(dmDataManager->AccountsTable->asMoney(QStringLiteral("cur_balance")), Money::fromUnits(15497500));

    // The address comes from the data manager's field and reaches the opener unchanged, without
    // any prompt.
    dmDataManager->ProductSiteQuery = QStringLiteral("https://example.org/ledgerly?from=app");
    dmActionManager->actProductSite->trigger();
    QCOMPARE(prompter.urlsOpened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/ledgerly?from=app"))});
    QVERIFY(prompter.asked.isEmpty());
}

void TestActions::windowsOpenModally_data()
{
    // window is the object name the prompter records when a command shows a window modally.
    QTest::addColumn<QString>("actionName");
    QTest::addColumn<QString>("window");
    QTest::newRow("categories") << "actEditCategories"
                                << "frmEditCategories";
    QTest::newRow("new account") << "actAddAccount"
                                 << "frmEditAccount";
    QTest::newRow("clear database") << "actClearDB" << "frmClearDB";
}

void TestActions::windowsOpenModally()
{
    QFETCH(QString, actionName);
    QFETCH(QString, window);
    ScriptedPrompter prompter;
    dmActionManager->alMain->action(actionName)->trigger();
    // Each command shows exactly one window modally, the one named in its row.
    QCOMPARE(prompter.modalShown, QStringList{window});
}

void TestActions::graphWindow()
{
    // Each chart command opens the window beside the main one (it follows the
    // main window's period) on its own chart.
    struct Opening
    {
        QAction *action;
        TfrmGraphPreview::Chart chart;
    };
    // The commands run in an order unlike the table's, so each must set its own chart rather than
    // keep the last one. The window is hidden after each so the next command must show it again.
    for (const Opening &o : {Opening{dmActionManager->actOutcomingsGraph, TfrmGraphPreview::chOutcomings},
                             Opening{dmActionManager->actAccountsGraph, TfrmGraphPreview::chBalances},
                             Opening{dmActionManager->actIncomingsGraph, TfrmGraphPreview::chIncomings}}) {
        ScriptedPrompter prompter;
        o.action->trigger();
        // The chart window must open without modal: nothing is recorded as modal and isModal is
        // false.
        QVERIFY2(prompter.modalShown.isEmpty(), qPrintable(o.action->objectName()));
        QVERIFY(frmGraphPreview->isVisible());
        QVERIFY(!frmGraphPreview->isModal());
        QCOMPARE(frmGraphPreview->CurrentChart(), o.chart);
        frmGraphPreview->hide();
    }

    QCOMPARE(frmGraphPreview->windowTitle(), QStringLiteral("Диаграммы и графики"));
    QVERIFY(frmGraphPreview->findChild<QChartView *>());
    QPushButton *close = frmGraphPreview->findChild<QPushButton *>(QStringLiteral("btnClose"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("Закрыть"));
    frmGraphPreview->show();
    // Clicking the close button hides the window and sets the dialog's result to Rejected.
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(!frmGraphPreview->isVisible());
    QCOMPARE(frmGraphPreview->result(), int(QDialog::Rejected));
}

// --- help ---------------------------------------------------------------------------------

void TestActions::helpPages_data()
{
    QTest::addColumn<int>("context"); // 0: the contents command
    QTest::addColumn<QString>("page");
    // Each grid's help number opens its page; a number with no page, such as 4242, falls back to
    // index.html like the contents command.
    QTest::newRow("contents") << 0 << "index.html";
    QTest::newRow("accounts grid") << 1000 << "accounts.html";
    QTest::newRow("incomes grid") << 2000 << "incomings.html";
    QTest::newRow("expenses grid") << 3000 << "outcomings.html";
    QTest::newRow("categories grid") << 5000 << "categories.html";
    QTest::newRow("subcategories grid") << 6000 << "subcategories.html";
    QTest::newRow("unknown number") << 4242 << "index.html";
}

void TestActions::helpPages()
{
    QFETCH(int, context);
    QFETCH(QString, page);
    ScriptedPrompter prompter;
    if (context == 0)
        dmActionManager->actContents->trigger();
    else
        dmCommon->ShowHelpContext(context);

    // Either route must leave frmHelp set and visible, showing the expected file.
    QVERIFY(frmHelp);
    QCOMPARE(frmHelp->objectName(), QStringLiteral("frmHelp"));
    QVERIFY(frmHelp->isVisible());
    QTextBrowser *browser = frmHelp->findChild<QTextBrowser *>();
    QVERIFY(browser);
    QCOMPARE(browser->source().fileName(), page);
    QVERIFY(!browser->documentTitle().isEmpty());
    // More than 200 characters of text shows a page was really loaded, not an empty document; the
    // window title must include the page's title.
    QVERIFY(browser->toPlainText().size() > 200);
    QVERIFY(frmHelp->windowTitle().contains(browser->documentTitle()));
}

void TestActions::helpLinks()
{
    // Every page link leads to a page of the folder; web addresses go to the shell.
    const QDir dir(Paths::helpDir());
    const QStringList pages = dir.entryList({QStringLiteral("*.html")});
    QVERIFY(pages.contains(QStringLiteral("index.html")));
    // The capture stops at a quote or '#', so "page.html#part" checks "page.html", and a link
    // holding only a fragment does not match at all.
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)"));
    for (const QString &page : pages) {
        QFile f(dir.filePath(page));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        // Each page must declare UTF-8, which matches how it is read here.
        QVERIFY2(html.contains(QLatin1String("charset=\"utf-8\"")), qPrintable(page));
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            QVERIFY2(dir.exists(target), qPrintable(page + QStringLiteral(" -> ") + target));
        }
    }

    ScriptedPrompter prompter;
    dmCommon->ShowHelpContents();
    // Emitting anchorClicked acts as a click: a local page replaces the current one and enables
    // the back button.
    emit frmHelp->HelpBrowser->anchorClicked(QUrl(QStringLiteral("period.html")));
    QCOMPARE(frmHelp->HelpBrowser->source().fileName(), QStringLiteral("period.html"));
    QVERIFY(frmHelp->btnBack->isEnabled());
    // A web address goes to the prompter's opener, and the browser stays on period.html.
    emit frmHelp->HelpBrowser->anchorClicked(QUrl(QStringLiteral("https://example.org/")));
    QCOMPARE(prompter.urlsOpened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    QCOMPARE(frmHelp->HelpBrowser->source().fileName(), QStringLiteral("period.html"));
}

// QTEST_MAIN builds the application object the widgets need; the moc include is there because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
