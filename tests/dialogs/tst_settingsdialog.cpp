// The settings dialog in the running program: each showing reads the owners'
// values, OK hands them back and cancel applies nothing; a book that cannot be
// opened leaves the open book and every value as they were; the connection
// string dialog; the list length's range; the shading taken at once.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "dialogs/ConnectionStringDialog.h"
#include "dialogs/frmSettingsUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/SettingsDialogLink.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <functional>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {
// The book a row types into the connection string.
enum class Book { Same, SameWithBlanks, Other, Missing, NotABook };

// What the dialog showed when it came up.
struct Shown
{
    QString connectionString;
    QString currenciesQuery;
    int maxRecent = 0;
    bool shade = false;
};

// Reads the four fields at the moment it is called. Calling it first in a handler captures what
// the dialog showed before any edit.
Shown shownBy(TfrmSettings *d)
{
    return {d->editConnectionString->text(), d->editCurrenciesQuery->text(), d->editMaxRecentDBFiles->value(),
            d->cbShadeInactiveGrid->isChecked()};
}

// Turns the dialog's outcome into the Prompter code that a modal handler returns.
int resultOf(QDialog *d)
{
    return d->result() == QDialog::Accepted ? Prompter::Ok : Prompter::Cancel;
}
} // namespace
// Registers Book so it can be a QTest column type. okAndCancel maps each value to a connection
// string: the open one as is, the same padded with blanks, other.db, gone.db which is never
// created, and notes.db which is plain text.
Q_DECLARE_METATYPE(Book)

class TestSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void okAndCancel_data();
    void okAndCancel();
    void recentListRange_data();
    void recentListRange();
    void connectionStringDialog_data();
    void connectionStringDialog();
    void connectionStringDialogRefuses_data();
    void connectionStringDialogRefuses();
    void withoutBookSettingsOpenOne();
    void unlentValuesDisabled();
    void mainWindowValuesAndShadingAtOnce();

private:
    // Writes the two settings, runs the full startup without showing the main window, and then
    // gives the settings dialog callbacks over FMaxRecent and FShade. Every test calls it first,
    // because init does not start the program.
    void start(const QString &connectionString);
    // Runs the command as the menu does; the handler plays the user.
    void runSettings(const std::function<int(TfrmSettings *)> &user);
    // Creates a book file under FDir. qFatal ends the whole run, since no test can go on without
    // its books.
    QString makeBook(const QString &name);

    // Stays null until start runs, which is why cleanup checks it before calling Shutdown.
    AppStartup *FApp = nullptr;
    // Created in init and deleted in cleanup, after the program has shut down.
    ScriptedPrompter *FPrompter = nullptr;
    QString FDir;
    QString FBook;
    QString FOther;
    // The main window's two values as a fake owner holds them.
    int FMaxRecent = 6;
    bool FShade = false;
};

QString TestSettingsDialog::makeBook(const QString &name)
{
    const QString file = FDir + name;
    TdmDataManager maker;
    if (!maker.CreateDatabase(TestSupport::connectionString(file)))
        qFatal("cannot create %s", qPrintable(file));
    return file;
}

void TestSettingsDialog::init()
{
    FDir = TestSupport::makeTempDir();
    FBook = makeBook(QStringLiteral("home.db"));
    FOther = makeBook(QStringLiteral("other.db"));
    // A file with a book's extension but plain text inside it, used by the NotABook rows.
    TestSupport::writeFile(FDir + QStringLiteral("notes.db"), "just some notes, not a book\n");
    // These are reset for every test because the handlers and OK change them.
    FMaxRecent = 6;
    FShade = false;
    FPrompter = new ScriptedPrompter;
}

void TestSettingsDialog::start(const QString &connectionString)
{
    Settings().writeString(QStringLiteral("ConnectionString"), connectionString);
    // The template is written before startup so the data manager reads it. Tests compare against
    // the value it then holds.
    Settings().writeString(QStringLiteral("CurrenciesQuery"), QStringLiteral("http://rates.test/?d=%dd%/%mm%/%yyyy%"));
    FApp = new AppStartup;
    // The main window stays hidden. Only mainWindowValuesAndShadingAtOnce shows it.
    FApp->ShowMainWindow = false;
    FApp->Startup();
    QVERIFY(frmSettings);
    // Four callbacks: get and set the list length, then get and set the shading. The dialog reads
    // them on each showing and, going by the OK tests, writes them back on OK.
    frmSettings->MainWindow = {[this] { return FMaxRecent; }, [this](int n) { FMaxRecent = n; },
                               [this] { return FShade; }, [this](bool on) { FShade = on; }};
}

void TestSettingsDialog::cleanup()
{
    // Shutdown is called only when start has run.
    if (FApp)
        FApp->Shutdown();
    delete FApp;
    FApp = nullptr;
    // The prompter is deleted only after the program is gone.
    delete FPrompter;
    FPrompter = nullptr;
}

void TestSettingsDialog::runSettings(const std::function<int(TfrmSettings *)> &user)
{
    // The prompter passes the settings dialog to this handler when the dialog is run modally, and
    // takes the handler's return as the dialog's result.
    FPrompter->modalHandlers[QStringLiteral("frmSettings")] = [user](QObject *d) {
        return user(qobject_cast<TfrmSettings *>(d));
    };
    QAction *action = dmActionManager->actEditSettings;
    // A failed QVERIFY here returns only from runSettings, but the failure is still recorded for
    // the test.
    QVERIFY(action->isEnabled());
    action->trigger();
}

// --- OK and cancel --------------------------------------------------------------

void TestSettingsDialog::okAndCancel_data()
{
    QTest::addColumn<Book>("book");
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<bool>("taken");    // the template and the main window's values handed back
    QTest::addColumn<bool>("switched"); // the typed book is the open one
    QTest::addColumn<bool>("refused");  // a message, and the dialog stays until cancel

    QTest::newRow("ok, string untouched: values taken, book not reopened")
        << Book::Same << true << true << false << false;
    QTest::newRow("ok, blanks around the same string: not reopened")
        << Book::SameWithBlanks << true << true << false << false;
    QTest::newRow("ok, another book: opened, values taken") << Book::Other << true << true << true << false;
    QTest::newRow("cancel, another book typed: nothing applied") << Book::Other << false << false << false << false;
    QTest::newRow("ok, missing book: refused, the open book stays") << Book::Missing << true << false << false << true;
    QTest::newRow("ok, not a book: refused, the open book stays") << Book::NotABook << true << false << false << true;
}

void TestSettingsDialog::okAndCancel()
{
    QFETCH(Book, book);
    QFETCH(bool, pressOk);
    QFETCH(bool, taken);
    QFETCH(bool, switched);
    QFETCH(bool, refused);

    start(TestSupport::connectionString(FBook));
    QVERIFY(dmDataManager->IsBookOpen());
    const QString before = dmDataManager->GetConnectionString();
    const QString templateBefore = dmDataManager->CurrenciesQuery;
    QString typed;
    switch (book) {
    case Book::Same:
        typed = before;
        break;
    case Book::SameWithBlanks:
        // The open string with two leading blanks and one trailing blank. Because no reopening is
        // expected, the comparison with the open book's string has to ignore surrounding blanks.
        typed = QStringLiteral("  ") + before + QStringLiteral(" ");
        break;
    case Book::Other:
        typed = TestSupport::connectionString(FOther);
        break;
    case Book::Missing:
        typed = TestSupport::connectionString(FDir + QStringLiteral("gone.db"));
        break;
    case Book::NotABook:
        typed = TestSupport::connectionString(FDir + QStringLiteral("notes.db"));
        break;
    }
    // Typed as is: blanks and all, no check.
    const QString newTemplate = QStringLiteral(" https://other.test/rates?date=%yyyy%-%mm%-%dd% ");

    // Counts bookStateChanged signals. None may occur when the book is neither switched nor
    // refused.
    QSignalSpy bookChanges(dmDataManager, &TdmDataManager::bookStateChanged);
    Shown first;
    bool stayedUp = false;
    runSettings([&](TfrmSettings *d) {
        first = shownBy(d);
        d->editConnectionString->setText(typed);
        d->editCurrenciesQuery->setText(newTemplate);
        d->editMaxRecentDBFiles->setValue(12);
        d->cbShadeInactiveGrid->setChecked(true);
        (pressOk ? d->btnOk : d->btnCancel)->click();
        // A refused OK leaves the dialog up. The handler checks that the typed string is still
        // there and then cancels.
        if (pressOk && d->result() != QDialog::Accepted) {
            stayedUp = true;
            // What was typed is still there to be corrected.
            if (d->editConnectionString->text() != typed)
                return -1;
            d->btnCancel->click();
        }
        return resultOf(d);
    });
    // The first showing must show what is in effect: the open string, the stored template, 6 and
    // no shading.
    QCOMPARE(first.connectionString, before);
    QCOMPARE(first.currenciesQuery, templateBefore);
    QCOMPARE(first.maxRecent, 6);
    QCOMPARE(first.shade, false);

    // Only the Missing and NotABook rows are refused, and only they leave the dialog up after OK.
    QCOMPARE(stayedUp, refused);
    if (refused) {
        QCOMPARE(FPrompter->asked.size(), 1);
        QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
        // The error must name the typed file, taken from its Data Source pair and written with
        // native separators.
        QVERIFY2(
            FPrompter->asked[0].text.contains(QDir::toNativeSeparators(DbConnection::readKey(typed, "Data Source"))),
            qPrintable(FPrompter->asked[0].text));
    } else {
        QVERIFY(FPrompter->asked.isEmpty());
    }
    // The signal count is checked only when neither a switch nor a refusal happened.
    if (!switched && !refused)
        QCOMPARE(bookChanges.count(), 0);

    // A book is open whatever happened: the typed one or the one before.
    QVERIFY(dmDataManager->IsBookOpen());
    // After a switch the open connection string equals the typed text exactly.
    QCOMPARE(dmDataManager->GetConnectionString(), switched ? typed : before);
    QCOMPARE(dmDataManager->GetDatabaseFile(), switched ? FOther : FBook);
    // A refused or cancelled row takes none of the values. Otherwise the template is kept exactly
    // as typed, surrounding blanks included.
    QCOMPARE(dmDataManager->CurrenciesQuery, taken ? newTemplate : templateBefore);
    QCOMPARE(FMaxRecent, taken ? 12 : 6);
    QCOMPARE(FShade, taken);

    // The next showing shows what is in effect, not what was typed before.
    Shown second;
    runSettings([&](TfrmSettings *d) {
        second = shownBy(d);
        d->btnCancel->click();
        return resultOf(d);
    });
    QCOMPARE(second.connectionString, dmDataManager->GetConnectionString());
    QCOMPARE(second.currenciesQuery, dmDataManager->CurrenciesQuery);
    QCOMPARE(second.maxRecent, FMaxRecent);
    QCOMPARE(second.shade, FShade);
}

// --- the length of the recent list -----------------------------------------------

void TestSettingsDialog::recentListRange_data()
{
    QTest::addColumn<int>("held");      // what the main window holds
    QTest::addColumn<QString>("typed"); // keys typed over the number; empty: none
    QTest::addColumn<bool>("leave");    // the field is left before OK (it puts its last value back)
    QTest::addColumn<int>("handed");    // what OK hands back; 0: OK refuses what was typed

    // The range is 4 to 20. A held value outside it is shown clamped, and OK with nothing typed
    // hands back the clamped value: 2 becomes 4 and 30 becomes 20.
    QTest::newRow("held 2: shown and handed as 4") << 2 << QString() << false << 4;
    QTest::newRow("held 30: shown and handed as 20") << 30 << QString() << false << 20;
    QTest::newRow("typed 12") << 6 << QStringLiteral("12") << false << 12;
    QTest::newRow("typed 20") << 6 << QStringLiteral("20") << false << 20;
    QTest::newRow("typed 4, the field left") << 6 << QStringLiteral("4") << true << 4;
    QTest::newRow("typed 25: more than 20, refused") << 6 << QStringLiteral("25") << false << 0;
    QTest::newRow("typed 3: less than 4, refused") << 6 << QStringLiteral("3") << false << 0;
    QTest::newRow("typed 3, the field left: still refused") << 6 << QStringLiteral("3") << true << 0;
    QTest::newRow("typed 25, the field left: still refused") << 6 << QStringLiteral("25") << true << 0;
}

void TestSettingsDialog::recentListRange()
{
    // A number the field cannot take is never dropped in silence: OK says
    // what the range is and keeps the dialog up with the number in sight.
    QFETCH(int, held);
    QFETCH(QString, typed);
    QFETCH(bool, leave);
    QFETCH(int, handed);
    start(TestSupport::connectionString(FBook));
    FMaxRecent = held;
    bool refused = false;
    QString shownAfter;
    runSettings([&](TfrmSettings *d) {
        if (!typed.isEmpty()) {
            // Selecting everything first makes the typed keys replace the whole number instead of
            // adding to it.
            d->editMaxRecentDBFiles->selectAll();
            QTest::keyClicks(d->editMaxRecentDBFiles, typed);
        }
        if (leave)
            d->editMaxRecentDBFiles->interpretText();
        d->btnOk->click();
        refused = d->result() != QDialog::Accepted;
        if (refused) {
            shownAfter = d->editMaxRecentDBFiles->text();
            // Nothing was handed back; the user corrects the number.
            if (FMaxRecent != held)
                return int(Prompter::Cancel);
            // If nothing was handed back, the user types 15, which is in range, and the second OK
            // is accepted.
            d->editMaxRecentDBFiles->selectAll();
            QTest::keyClicks(d->editMaxRecentDBFiles, QStringLiteral("15"));
            d->btnOk->click();
        }
        return resultOf(d);
    });
    // Only a refused OK shows a message. An accepted one hands back the number silently.
    QCOMPARE(refused, handed == 0);
    if (handed != 0) {
        QCOMPARE(FMaxRecent, handed);
        QVERIFY(FPrompter->asked.isEmpty());
        return;
    }
    QCOMPARE(FPrompter->asked.size(), 1);
    const QString text = FPrompter->asked.first().text;
    // The message gives the range and quotes the typed text in «».
    QVERIFY2(text.contains(QStringLiteral("от 4 до 20")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("«%1»").arg(typed)), qPrintable(text));
    QCOMPARE(shownAfter, typed);
    // The corrected number is taken.
    QCOMPARE(FMaxRecent, 15);
}

// --- the connection string dialog ---------------------------------------------------

void TestSettingsDialog::connectionStringDialog_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("chosen"); // the file chooser's answer; empty: cancelled
    QTest::addColumn<QString>("others"); // typed over the other pairs; "-": untouched
    QTest::addColumn<bool>("pressOk");
    QTest::addColumn<QString>("expected");

    // This string has three pairs, and the middle one names the file.
    const QString home = QStringLiteral("Provider=SQLite;Data Source=/books/home.db;Persist Security Info=False");
    QTest::newRow("file chosen, other pairs kept")
        << home << "/books/new.db"
        << "-" << true << "Provider=SQLite;Data Source=/books/new.db;Persist Security Info=False";
    // No file is chosen and nothing is typed, so OK returns the text verbatim, lower-case provider
    // and trailing semicolon included.
    QTest::newRow("untouched: the very same text") << "provider=sqlite;Data Source=/books/home.db;"
                                                   << ""
                                                   << "-" << true << "provider=sqlite;Data Source=/books/home.db;";
    // Any provider is replaced by SQLite, and the chosen file replaces the old data source. The
    // remaining pairs are kept.
    QTest::newRow("another provider becomes SQLite")
        << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\data\\db.mdb;Persist Security Info=False"
        << "/books/new.db"
        << "-" << true << "Provider=SQLite;Data Source=/books/new.db;Persist Security Info=False";
    QTest::newRow("no file in the string: the chosen one added")
        << "Provider=SQLite"
        << "/books/new.db"
        << "-" << true << "Provider=SQLite;Data Source=/books/new.db";
    // Pairs typed with a blank after ";" come back without it, joined after the Data Source pair.
    QTest::newRow("other pairs edited") << home << ""
                                        << "Mode=ro; Cache=Shared" << true
                                        << "Provider=SQLite;Data Source=/books/home.db;Mode=ro;Cache=Shared";
    QTest::newRow("other pairs cleared") << home << ""
                                         << "" << true << "Provider=SQLite;Data Source=/books/home.db";
    // Cancel leaves the settings dialog's text exactly as it started.
    QTest::newRow("cancel keeps the text") << home << "/books/new.db"
                                           << "Mode=ro" << false << home;
}

void TestSettingsDialog::connectionStringDialog()
{
    QFETCH(QString, start);
    QFETCH(QString, chosen);
    QFETCH(QString, others);
    QFETCH(bool, pressOk);
    QFETCH(QString, expected);
    this->start(TestSupport::connectionString(FBook));
    const QString before = dmDataManager->GetConnectionString();

    // When chosen is empty, no answer is queued, and the row counts that as a cancelled chooser.
    if (!chosen.isEmpty())
        FPrompter->fileAnswers << chosen;
    QString provider;
    FPrompter->modalHandlers[QStringLiteral("dlgConnectionString")] = [&](QObject *o) {
        auto *d = qobject_cast<ConnectionStringDialog *>(o);
        // The provider field shows SQLite whatever the string had, the Jet row included.
        provider = d->editProvider->text();
        // This button asks the prompter's file chooser for the book file.
        d->btnDataSource->click();
        if (others != QStringLiteral("-"))
            d->editOtherPairs->setText(others);
        (pressOk ? d->btnOk : d->btnCancel)->click();
        return resultOf(d);
    };
    QString edited;
    runSettings([&](TfrmSettings *d) {
        d->editConnectionString->setText(start);
        d->btnConnectionString->click();
        edited = d->editConnectionString->text();
        // The settings dialog is cancelled so that only its text is checked. The open book's
        // string must stay as it was.
        d->btnCancel->click();
        return resultOf(d);
    });
    QCOMPARE(provider, QStringLiteral("SQLite"));
    QCOMPARE(edited, expected);
    QVERIFY(FPrompter->asked.isEmpty());
    QCOMPARE(dmDataManager->GetConnectionString(), before);
}

void TestSettingsDialog::connectionStringDialogRefuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("others");
    QTest::addColumn<QString>("told"); // part of the warning

    // The rest of such a path would be read as a pair and another file opened.
    QTest::newRow("a path with ;") << "/books/a;b/home.db"
                                   << ""
                                   << "«;»";
    // A file field holding only blanks counts as no file.
    QTest::newRow("no file") << "  "
                             << ""
                             << "Укажите файл книги";
    // A Data Source pair typed among the other pairs is refused, and the warning names that key.
    QTest::newRow("the file among the other pairs") << "/books/home.db"
                                                    << "Data Source=/books/x.db"
                                                    << "Data Source";
    // The key is recognised in lower case too, so "provider" is refused like "Provider".
    QTest::newRow("the provider among the other pairs") << "/books/home.db"
                                                        << "provider=Jet"
                                                        << "provider";
}

void TestSettingsDialog::connectionStringDialogRefuses()
{
    QFETCH(QString, file);
    QFETCH(QString, others);
    QFETCH(QString, told);
    start(TestSupport::connectionString(FBook));
    const QString original = QStringLiteral("Provider=SQLite;Data Source=/books/home.db");

    bool stayedUp = false;
    FPrompter->modalHandlers[QStringLiteral("dlgConnectionString")] = [&](QObject *o) {
        auto *d = qobject_cast<ConnectionStringDialog *>(o);
        d->editDataSource->setText(file);
        d->editOtherPairs->setText(others);
        d->btnOk->click();
        // A refused OK must leave the dialog up. Cancel then closes it.
        stayedUp = d->result() != QDialog::Accepted;
        d->btnCancel->click();
        return resultOf(d);
    };
    QString edited;
    runSettings([&](TfrmSettings *d) {
        d->editConnectionString->setText(original);
        d->btnConnectionString->click();
        edited = d->editConnectionString->text();
        d->btnCancel->click();
        return resultOf(d);
    });
    QVERIFY(stayedUp);
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QVERIFY2(FPrompter->asked[0].text.contains(told), qPrintable(FPrompter->asked[0].text));
    // A refusal followed by cancel changes nothing in the settings dialog's text.
    QCOMPARE(edited, original);
}

// --- without a book ---------------------------------------------------------------------

void TestSettingsDialog::withoutBookSettingsOpenOne()
{
    // The remembered book is gone: the program runs without one, and the
    // settings are where another is named.
    start(TestSupport::connectionString(FDir + QStringLiteral("gone.db")));
    // gone.db is never created, so startup leaves no book open, yet the About command stays
    // enabled.
    QVERIFY(!dmDataManager->IsBookOpen());
    QVERIFY(dmActionManager->actAbout->isEnabled());
    dmActionManager->actAbout->trigger();
    // modalShown records the object name of each dialog run modally.
    QCOMPARE(FPrompter->modalShown, QStringList{QStringLiteral("frmAbout")});
    // Anything said earlier is cleared, so the check after OK sees only what the settings dialog
    // said.
    FPrompter->asked.clear();
    runSettings([&](TfrmSettings *d) {
        d->editConnectionString->setText(TestSupport::connectionString(FOther));
        d->btnOk->click();
        return resultOf(d);
    });
    QVERIFY(FPrompter->asked.isEmpty());
    QVERIFY(dmDataManager->IsBookOpen());
    QCOMPARE(dmDataManager->GetDatabaseFile(), FOther);
}

void TestSettingsDialog::unlentValuesDisabled()
{
    start(TestSupport::connectionString(FBook));
    // Emptying the callbacks disables both main-window fields. OK still hands the template back to
    // the data store.
    frmSettings->MainWindow = {};
    bool recentEnabled = true;
    bool shadeEnabled = true;
    runSettings([&](TfrmSettings *d) {
        recentEnabled = d->editMaxRecentDBFiles->isEnabled();
        shadeEnabled = d->cbShadeInactiveGrid->isEnabled();
        d->editCurrenciesQuery->setText(QStringLiteral("http://rates.test/%dd%"));
        d->btnOk->click();
        return resultOf(d);
    });
    QVERIFY(!recentEnabled);
    QVERIFY(!shadeEnabled);
    // The data store's values are still handed back.
    QCOMPARE(dmDataManager->CurrenciesQuery, QStringLiteral("http://rates.test/%dd%"));
}

// --- the main window's values and the shading, with the real window ------------------------------------------

void TestSettingsDialog::mainWindowValuesAndShadingAtOnce()
{
    start(TestSupport::connectionString(FBook));
    // Links the real main window, replacing the test callbacks set up in start.
    LinkSettingsDialog(frmMain, frmSettings);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    frmMain->activateWindow();
    // The incomings grid holds the focus, and the shading must never touch it.
    frmMain->dbgIncomings->view()->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(frmMain->dbgIncomings->isAncestorOf(frmMain->focusWidget()));

    // The value is set directly on the window, so the first showing must read 7 from it.
    frmMain->MaxRecentDBFiles = 7;
    // The first pass turns shading on and sets 9. The second turns it off and sets 7, and each
    // showing must show what the previous pass handed back.
    for (const bool on : {true, false}) {
        bool shown = !on;
        int recentShown = 0;
        runSettings([&](TfrmSettings *d) {
            shown = d->cbShadeInactiveGrid->isChecked();
            recentShown = d->editMaxRecentDBFiles->value();
            d->cbShadeInactiveGrid->setChecked(on);
            d->editMaxRecentDBFiles->setValue(on ? 9 : 7);
            d->btnOk->click();
            return resultOf(d);
        });
        QCOMPARE(shown, !on);
        QCOMPARE(recentShown, on ? 7 : 9);
        QCOMPARE(frmMain->MaxRecentDBFiles, on ? 9 : 7);
        QCOMPARE(frmMain->ShadeInactiveGrid, on);
        // The grids without the focus change now, not at their next focus change.
        QCOMPARE(frmMain->dbgOutcomings->isShaded(), on);
        // Shading reaches the grids without focus as soon as OK is pressed.
        QCOMPARE(frmMain->dbgAccounts->isShaded(), on);
        // The focused incomings grid is never shaded, whichever value was chosen.
        QVERIFY(!frmMain->dbgIncomings->isShaded());
    }
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
