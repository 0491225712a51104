// The category editor and the value prompt: adding with the "-" subcategory,
// removal rules, renaming seen in the record views, the picker mode, keys,
// and database refusals that must be rolled back and reported.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "editors/frmAskValueUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {
// Title of the placeholder subcategory. The tests expect each new category to receive exactly one
// subcategory with this title, and they expect it to be removable only together with its category.
const QString Dash = QStringLiteral("-");

// These values are the tab index of tcPages and the argument to SetPage. showPage, catTable and
// subTable all take them.
enum Page { Incomes = 0, Outcomes = 1 };

// Any value other than Incomes selects the expense table, so only the two enum values give
// meaningful results.
QString catTable(int page) { return page == Incomes ? "INCOMING_CATEGORIES" : "OUTCOMING_CATEGORIES"; }
QString subTable(int page) { return page == Incomes ? "INCOMING_SUBCATEGORIES" : "OUTCOMING_SUBCATEGORIES"; }

// Every SQL check goes through the data manager's own connection, so assertions read the same
// database the form writes to.
DbConnection &db() { return *dmDataManager->Connection; }

// Returns the first column of the first row as an int. It is used mainly for COUNT(*) queries,
// which always return a row.
int count(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params).toInt(); }

// Exact title match. Returns -1 when scalar gives no valid value, and tests use that -1 to prove a
// category is gone.
qint64 categoryId(int page, const QString &title)
{
    const QVariant v = db().scalar(QStringLiteral("SELECT id FROM %1 WHERE title = ?").arg(catTable(page)), {title});
    return v.isValid() ? v.toLongLong() : -1;
}

// Sorting by title makes the expected lists independent of insertion order. Under byte ordering
// "-" sorts before the Cyrillic titles, which is why Dash comes first in every expected list.
QStringList subcategoriesOf(int page, qint64 parent)
{
    QStringList titles;
    QSqlQuery q = db().query(QStringLiteral("SELECT title FROM %1 WHERE parentid = ? ORDER BY title").arg(subTable(page)),
                             {parent});
    while (q.next())
        titles << q.value(0).toString();
    return titles;
}

// Looks only under frmEditCategories. A missing control aborts the whole run through qFatal
// instead of returning null, so a renamed object fails loudly at the lookup rather than crashing
// later.
template <typename T>
T *child(const char *name)
{
    T *w = frmEditCategories->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// Going through QAbstractButton lets the same helper press both push buttons and tool buttons.
void click(const char *button) { child<QAbstractButton>(button)->click(); }

// Selects a row the way a user does: through the grid.
void selectRow(const char *grid, const QString &title)
{
    auto *view = child<QTableView>(grid);
    QAbstractItemModel *m = view->model();
    // Every visible cell of every row is compared, and the first match wins. Hidden columns are
    // skipped so an id or parent column whose text happens to equal the title cannot be picked.
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (!view->isColumnHidden(c) && m->index(r, c).data().toString() == title) {
                // ClearAndSelect with Rows leaves exactly one selected row and moves the current
                // index. gridsFollowSelection checks that this moves the form's data set to that
                // record.
                view->selectionModel()->setCurrentIndex(m->index(r, c), QItemSelectionModel::ClearAndSelect
                                                                            | QItemSelectionModel::Rows);
                return;
            }
    // A title absent from the grid aborts the run rather than silently leaving the old selection
    // in place.
    qFatal("no row %s in %s", qPrintable(title), grid);
}
} // namespace

// Each test gets a fresh database file and fresh form instances from init, so no test sees rows
// written by another.
class TestEditCategories : public QObject
{
    Q_OBJECT

    struct PromptAnswer {
        bool ok;
        QString text;
    };
    // What the value prompt displayed when it opened: window title, message label and the edit's
    // text before the scripted reply overwrote it.
    struct PromptSeen {
        QString caption;
        QString prompt;
        QString initial;
    };

    // As used here, message boxes are recorded in asked and answered from the answers queue, and
    // modal dialogs are handed by object name to modalHandlers.
    std::unique_ptr<ScriptedPrompter> FPrompter;
    QList<PromptAnswer> FAnswers; // the value prompt's answers, in order; none left = cancel
    // Filled by the frmAskValue handler, one entry per showing, in order.
    QList<PromptSeen> FSeen;

    // ok = false still types the text, so a cancel test can prove typed text is discarded.
    void answer(const QString &text, bool ok = true) { FAnswers << PromptAnswer{ok, text}; }
    // Sets the tab bar as a user would, then calls SetPage. Afterwards cats() and subs() return
    // that page's data sets, as gridsFollowSelection checks.
    void showPage(int page)
    {
        child<QTabBar>("tcPages")->setCurrentIndex(page);
        frmEditCategories->SetPage(page);
    }
    // The category data set bound to the upper grid. It changes with the page, so tests compare it
    // with the data manager's tables.
    DataSet *cats() const { return frmEditCategories->CategoryView(); }
    DataSet *subs() const { return frmEditCategories->SubcategoryView(); }
    // An empty result means no message box was shown; keys relies on this when it expects none.
    QString lastCaption() const { return FPrompter->asked.isEmpty() ? QString() : FPrompter->asked.last().caption; }

private slots:
    // Done once for the whole run, before any init creates forms that load resources.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void gridsFollowSelection();
    void addCategoryCreatesDash_data();
    void addCategoryCreatesDash();
    void addSubcategory();
    void nothingAskedNothingChanged_data();
    void nothingAskedNothingChanged();
    void namesTrimmedBlankRefused_data();
    void namesTrimmedBlankRefused();
    void refusedWritesRollBackAndReport_data();
    void refusedWritesRollBackAndReport();
    void removalBlockedWhenUsed_data();
    void removalBlockedWhenUsed();
    void removeCategoryTakesSubcategories();
    void dashRemovedOnlyWithCategory();
    void renameShownInRecords();
    void pickerModeLastsOneShowing_data();
    void pickerModeLastsOneShowing();
    void keys_data();
    void keys();
    void escapeClosesWritingNothing_data();
    void escapeClosesWritingNothing();
    void askValue_data();
    void askValue();
};

// Builds a new database per test, points the settings at it, then creates the shared globals that
// the form uses.
void TestEditCategories::init()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    FPrompter = std::make_unique<ScriptedPrompter>();
    {
        // The maker lives in its own scope so it is destroyed before the shared data manager opens
        // the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    // Written before the shared data manager is created, so the new manager sees this test's file.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    frmAskValue = new TfrmAskValue();
    frmEditCategories = new TfrmEditCategories();
    // Clears replies left unused by the previous test so they cannot answer a prompt in this one.
    FAnswers.clear();
    FSeen.clear();
    // The value prompt is filled and closed through its own controls.
    FPrompter->modalHandlers[QStringLiteral("frmAskValue")] = [this](QObject *dialog) {
        // The dialog's contents are recorded before the reply is typed, so initial holds the text
        // the form itself put in the edit.
        auto *dlg = qobject_cast<QDialog *>(dialog);
        auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("editValue"));
        FSeen << PromptSeen{dlg->windowTitle(), dlg->findChild<QLabel *>(QStringLiteral("lbMessage"))->text(),
                            edit->text()};
        // An empty queue acts as a cancel with blank text. This lets a re-shown prompt, for
        // example after a refused name, close without extra scripting.
        const PromptAnswer a = FAnswers.isEmpty() ? PromptAnswer{false, QString()} : FAnswers.takeFirst();
        edit->setText(a.text);
        // Clicking the real button lets the dialog's own accept and reject logic set its result.
        // The returned code is read from that result, not from a.ok.
        dlg->findChild<QPushButton *>(a.ok ? QStringLiteral("btnOk") : QStringLiteral("btnCancel"))->click();
        return dlg->result() == QDialog::Accepted ? Prompter::Ok : Prompter::Cancel;
    };
    // Every test starts on the income page.
    showPage(Incomes);
}

// The forms are deleted before the data manager because their grids show the manager's data sets.
// The null check covers an init that failed its QVERIFY before creating the manager.
void TestEditCategories::cleanup()
{
    delete frmEditCategories;
    frmEditCategories = nullptr;
    delete frmAskValue;
    frmAskValue = nullptr;
    if (dmDataManager)
        dmDataManager->DataModuleDestroy();
    delete dmDataManager;
    dmDataManager = nullptr;
    FPrompter.reset();
}

// Checks that selection syncs in both directions between the grid and the data set, and that
// switching page swaps both views.
void TestEditCategories::gridsFollowSelection()
{
    auto *grid = child<QTableView>("dbgCategory");
    QCOMPARE(cats(), dmDataManager->tbIncomingCategories);
    // Only the title shows, under its caption.
    int shown = 0;
    // Exactly one column may be visible, and it must carry the category caption.
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) {
            ++shown;
            QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), QStringLiteral("Категория"));
        }
    QCOMPARE(shown, 1);

    // Grid to view: the lower grid lists the subcategories of the selected category.
    selectRow("dbgCategory", QStringLiteral("Проценты и дивиденды"));
    QCOMPARE(cats()->asString("title"), QStringLiteral("Проценты и дивиденды"));
    const QStringList expected = {Dash, QStringLiteral("Вклады"), QStringLiteral("Дивиденды")};
    // bookmark() of the category view is its row id, the same value categoryId returns, as
    // addCategoryCreatesDash also checks.
    QCOMPARE(subcategoriesOf(Incomes, cats()->bookmark()), expected);
    auto *lower = child<QTableView>("dbgSubcategory");
    QCOMPARE(lower->model()->rowCount(), 3);

    // View to grid.
    cats()->locate(categoryId(Incomes, QStringLiteral("Зарплата")));
    QCOMPARE(grid->selectionModel()->currentIndex().row(), cats()->currentRow());
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);

    showPage(Outcomes);
    QCOMPARE(cats(), dmDataManager->tbOutcomingCategories);
    QCOMPARE(subs(), dmDataManager->tbOutcomingSubcategories);
}

// Runs the add test once per page, since each page writes to its own pair of tables.
void TestEditCategories::addCategoryCreatesDash_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("income") << int(Incomes);
    QTest::newRow("expense") << int(Outcomes);
}

void TestEditCategories::addCategoryCreatesDash()
{
    QFETCH(int, page);
    showPage(page);
    // Taken before the add. The only new subcategory is the "-" row, so a lookup with, say, 10
    // rows before must have 11 afterwards.
    const int lookupRows = (page == Incomes ? dmDataManager->qInSubcat : dmDataManager->qOutSubcat)->recordCount();
    answer(QStringLiteral("Командировки"));
    click("btnAddCategory");

    QCOMPARE(FSeen.size(), 1);
    QCOMPARE(FSeen[0].caption, QStringLiteral("Новая категория"));
    QCOMPARE(FSeen[0].prompt, QStringLiteral("Введите название новой категории"));
    // A new category starts with an empty edit, unlike a rename, which pre-fills the old title.
    QCOMPARE(FSeen[0].initial, QString());
    const qint64 id = categoryId(page, QStringLiteral("Командировки"));
    QVERIFY(id > 0);
    QCOMPARE(subcategoriesOf(page, id), QStringList{Dash});
    // The new category is selected and its "-" listed below it.
    QCOMPARE(cats()->bookmark(), id);
    QCOMPARE(subs()->recordCount(), 1);
    QCOMPARE(subs()->asString("title"), Dash);
    // The record grids' subcategory lookups know the new row.
    QCOMPARE((page == Incomes ? dmDataManager->qInSubcat : dmDataManager->qOutSubcat)->recordCount(), lookupRows + 1);
    // A depth of zero shows that whatever transaction covered the category and its "-" was closed.
    QCOMPARE(db().transactionDepth(), 0);
    // A successful add shows no message box at all.
    QVERIFY(FPrompter->asked.isEmpty());
}

// The prompt names the selected category in brackets. The new row becomes current in the lower
// view and is found by the income subcategory lookup.
void TestEditCategories::addSubcategory()
{
    selectRow("dbgCategory", QStringLiteral("Премии"));
    answer(QStringLiteral("Квартальная"));
    click("btnAddSubcategory");
    QCOMPARE(FSeen.size(), 1);
    QCOMPARE(FSeen[0].caption, QStringLiteral("Новая подкатегория"));
    QCOMPARE(FSeen[0].prompt, QStringLiteral("Введите название новой подкатегории категории [Премии]"));
    const QStringList expected = {Dash, QStringLiteral("Квартальная")};
    QCOMPARE(subcategoriesOf(Incomes, categoryId(Incomes, QStringLiteral("Премии"))), expected);
    QCOMPARE(subs()->asString("title"), QStringLiteral("Квартальная"));
    QVERIFY(dmDataManager->qInSubcat->locate("title", QStringLiteral("Квартальная")));
}

void TestEditCategories::nothingAskedNothingChanged_data()
{
    // Covers cancel for all four actions, plus OK with an unchanged name for the two renames.
    // "Аванс" is the subcategory the test selects.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("add category, cancel") << QByteArray("btnAddCategory") << false << "Новая";
    QTest::newRow("add subcategory, cancel") << QByteArray("btnAddSubcategory") << false << "Новая";
    QTest::newRow("rename category, cancel") << QByteArray("btnEditCategory") << false << "Новая";
    QTest::newRow("rename category, same name") << QByteArray("btnEditCategory") << true << "Зарплата";
    QTest::newRow("rename subcategory, cancel") << QByteArray("btnEditSubcategory") << false << "Новая";
    QTest::newRow("rename subcategory, same name") << QByteArray("btnEditSubcategory") << true << "Аванс";
}

void TestEditCategories::nothingAskedNothingChanged()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    selectRow("dbgCategory", QStringLiteral("Зарплата"));
    selectRow("dbgSubcategory", QStringLiteral("Аванс"));
    // The first two columns of every row of both income tables, ordered by id. An equal snapshot
    // afterwards proves nothing was written.
    auto snapshot = [] {
        QStringList rows;
        for (const QString &t : {catTable(Incomes), subTable(Incomes)}) {
            QSqlQuery q = db().query(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" ORDER BY id"));
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        }
        return rows;
    };
    const QStringList before = snapshot();
    answer(text, ok);
    click(button.constData());
    // Exactly one prompt shows that a cancel, or an unchanged name, does not re-ask.
    QCOMPARE(FSeen.size(), 1);
    QCOMPARE(snapshot(), before);
    QVERIFY(FPrompter->asked.isEmpty());
    // The category selection survives the aborted action.
    QCOMPARE(cats()->asString("title"), QStringLiteral("Зарплата"));
}

void TestEditCategories::namesTrimmedBlankRefused_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("table");  // where the name is stored
    // For example, "  Командировки\t" must be stored as "Командировки". The padded same-name
    // rename must leave the single existing row rather than add one.
    QTest::addColumn<QString>("stored"); // empty: refused

    const QString cats = catTable(Incomes);
    const QString subs = subTable(Incomes);
    QTest::newRow("add category, spaces") << QByteArray("btnAddCategory") << "   " << cats << "";
    QTest::newRow("add category, tabs") << QByteArray("btnAddCategory") << "\t\t" << cats << "";
    QTest::newRow("add category, empty") << QByteArray("btnAddCategory") << "" << cats << "";
    QTest::newRow("add category, padded")
        << QByteArray("btnAddCategory") << "  Командировки\t" << cats << "Командировки";
    QTest::newRow("add subcategory, spaces") << QByteArray("btnAddSubcategory") << "  " << subs << "";
    QTest::newRow("add subcategory, empty") << QByteArray("btnAddSubcategory") << "" << subs << "";
    QTest::newRow("add subcategory, padded")
        << QByteArray("btnAddSubcategory") << " Квартальная " << subs << "Квартальная";
    QTest::newRow("rename category, empty") << QByteArray("btnEditCategory") << "" << cats << "";
    QTest::newRow("rename category, spaces") << QByteArray("btnEditCategory") << "    " << cats << "";
    QTest::newRow("rename category, padded") << QByteArray("btnEditCategory") << " Оклад " << cats << "Оклад";
    QTest::newRow("rename category, padded same name")
        << QByteArray("btnEditCategory") << " Зарплата " << cats << "Зарплата";
    QTest::newRow("rename subcategory, tabs") << QByteArray("btnEditSubcategory") << "\t" << subs << "";
    QTest::newRow("rename subcategory, padded") << QByteArray("btnEditSubcategory") << "Прочее  " << subs << "Прочее";
}

void TestEditCategories::namesTrimmedBlankRefused()
{
    QFETCH(QByteArray, button);
    QFETCH(QString, typed);
    QFETCH(QString, table);
    QFETCH(QString, stored);

    selectRow("dbgCategory", QStringLiteral("Зарплата"));
    selectRow("dbgSubcategory", QStringLiteral("Аванс"));
    auto snapshot = [] {
        QStringList rows;
        for (const QString &t : {catTable(Incomes), subTable(Incomes)}) {
            QSqlQuery q = db().query(QStringLiteral("SELECT id, title FROM ") + t + QStringLiteral(" ORDER BY id"));
            while (q.next())
                rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        }
        return rows;
    };
    const QStringList before = snapshot();
    // A refused name brings the prompt back; the user then cancels.
    answer(typed);
    click(button.constData());

    if (stored.isEmpty()) {
        // For "   " on add category this gives two prompts, the second starting with "   " and
        // keeping the first prompt's caption.
        QCOMPARE(FSeen.size(), 2);
        QCOMPARE(FSeen[1].initial, typed);
        QCOMPARE(FSeen[1].caption, FSeen[0].caption);
        QCOMPARE(FPrompter->asked.size(), 1);
        QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
        QCOMPARE(FPrompter->asked[0].icon, Prompter::Warning);
        QCOMPARE(FPrompter->asked[0].text,
                 QStringLiteral("Название не может быть пустым или состоять из одних пробелов."));
        QCOMPARE(snapshot(), before);
        return;
    }
    QCOMPARE(FSeen.size(), 1);
    QVERIFY(FPrompter->asked.isEmpty());
    // An accepted name is stored once in trimmed form, and no title in that table keeps spaces at
    // either end.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE title = ?").arg(table), {stored}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE title <> trim(title)").arg(table)), 0);
}

void TestEditCategories::refusedWritesRollBackAndReport_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("answerText");
    QTest::addColumn<bool>("categoryKept");

    // The "-" fails alone: the category stays, the failure is still reported.
    QTest::newRow("dash refused") << "BEFORE INSERT ON INCOMING_SUBCATEGORIES WHEN NEW.title = '-'"
                                  << QByteArray("btnAddCategory") << "Командировки" << true;
    QTest::newRow("category refused") << "BEFORE INSERT ON INCOMING_CATEGORIES" << QByteArray("btnAddCategory")
                                      << "Командировки" << false;
    QTest::newRow("subcategory refused") << "BEFORE INSERT ON INCOMING_SUBCATEGORIES" << QByteArray("btnAddSubcategory")
                                         << "Квартальная" << false;
    QTest::newRow("category rename refused") << "BEFORE UPDATE ON INCOMING_CATEGORIES" << QByteArray("btnEditCategory")
                                             << "Оклад" << false;
    QTest::newRow("subcategory rename refused") << "BEFORE UPDATE ON INCOMING_SUBCATEGORIES"
                                                << QByteArray("btnEditSubcategory") << "Прочее" << false;
}

void TestEditCategories::refusedWritesRollBackAndReport()
{
    QFETCH(QString, trigger);
    QFETCH(QByteArray, button);
    QFETCH(QString, answerText);
    QFETCH(bool, categoryKept);

    // RAISE(ABORT) fails only the matching statement, and its message must reach the error box
    // text.
    db().execute(QStringLiteral("CREATE TRIGGER refuse ") + trigger
                 + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused by the book'); END"));
    selectRow("dbgCategory", QStringLiteral("Зарплата"));
    // Selecting "-" makes the subcategory rename case target that row.
    selectRow("dbgSubcategory", Dash);
    const int categories = count("SELECT COUNT(*) FROM INCOMING_CATEGORIES");
    const int subcategories = count("SELECT COUNT(*) FROM INCOMING_SUBCATEGORIES");
    const int viewRows = cats()->recordCount();

    answer(answerText);
    click(button.constData());

    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(FPrompter->asked[0].icon, Prompter::Critical);
    QVERIFY2(FPrompter->asked[0].text.contains(QLatin1String("refused by the book")),
             qPrintable(FPrompter->asked[0].text));
    // Even after a refusal, the transaction depth must return to zero.
    QCOMPARE(db().transactionDepth(), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM INCOMING_SUBCATEGORIES"), subcategories);
    // For example, with 5 categories before, the dash case expects 6 and every other case expects
    // 5. No case may add a subcategory.
    QCOMPARE(count("SELECT COUNT(*) FROM INCOMING_CATEGORIES"), categories + (categoryKept ? 1 : 0));
    QCOMPARE(count("SELECT COUNT(*) FROM INCOMING_CATEGORIES WHERE title = 'Зарплата'"), 1);
    // The original category and the "-" row with parent id 1 must survive the refused change.
    QCOMPARE(count("SELECT COUNT(*) FROM INCOMING_SUBCATEGORIES WHERE title = '-' AND parentid = 1"), 1);
    // The views hold what the file holds, nothing half-written.
    QCOMPARE(cats()->recordCount(), viewRows + (categoryKept ? 1 : 0));
    // Both views must be back in browse state, with no pending insert or edit left open.
    QCOMPARE(cats()->state(), DataSet::dsBrowse);
    QCOMPARE(subs()->state(), DataSet::dsBrowse);
    // The lower view holds exactly the file's subcategories for whatever category is current.
    QCOMPARE(subs()->recordCount(), int(subcategoriesOf(Incomes, cats()->bookmark()).size()));
    if (categoryKept) {
        // In the dash case the kept category is selected and has no subcategories at all, because
        // its "-" insert was refused.
        const qint64 id = categoryId(Incomes, answerText);
        QVERIFY(id > 0);
        QCOMPARE(cats()->bookmark(), id);
        QVERIFY(subcategoriesOf(Incomes, id).isEmpty());
    } else {
        QCOMPARE(categoryId(Incomes, answerText), qint64(-1));
        // Otherwise the selection returns to the category chosen before, and no view row carries
        // the refused name.
        QCOMPARE(cats()->asString("title"), QStringLiteral("Зарплата"));
        for (int r = 0; r < cats()->recordCount(); ++r)
            QVERIFY(cats()->value(r, "title").toString() != answerText);
        for (int r = 0; r < subs()->recordCount(); ++r)
            QVERIFY(subs()->value(r, "title").toString() != answerText);
    }
}

void TestEditCategories::removalBlockedWhenUsed_data()
{
    // Each row places one reference in one table. Tables ending in _REFERENCE hold templates and
    // have no date column.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("subcategory");

    QTest::newRow("category of an income") << int(Incomes) << "INCOMINGS" << false;
    QTest::newRow("category of an income template only") << int(Incomes) << "INCOMINGS_REFERENCE" << false;
    QTest::newRow("category of an expense") << int(Outcomes) << "OUTCOMINGS" << false;
    QTest::newRow("category of an expense template only") << int(Outcomes) << "OUTCOMINGS_REFERENCE" << false;
    QTest::newRow("subcategory of an income") << int(Incomes) << "INCOMINGS" << true;
    QTest::newRow("subcategory of an expense template only") << int(Outcomes) << "OUTCOMINGS_REFERENCE" << true;
}

void TestEditCategories::removalBlockedWhenUsed()
{
    QFETCH(int, page);
    QFETCH(QString, table);
    QFETCH(bool, subcategory);

    // A fresh category with one subcategory ensures that the only reference to them is the one
    // inserted below.
    showPage(page);
    answer(QStringLiteral("Ремонт дачи"));
    click("btnAddCategory");
    answer(QStringLiteral("Сантехника"));
    click("btnAddSubcategory");
    const qint64 cat = categoryId(page, QStringLiteral("Ремонт дачи"));
    // Adding a subcategory selects it, so the lower view's bookmark is its id.
    const qint64 sub = subs()->bookmark();
    QCOMPARE(subs()->asString("title"), QStringLiteral("Сантехника"));
    if (table.endsWith(QLatin1String("_REFERENCE")))
        db().execute(QStringLiteral("INSERT INTO %1 (categoryId, subcategoryId, cvalue, accountId) VALUES (?, ?, 100, 1)")
                         .arg(table),
                     {cat, sub});
    else
        db().execute(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                    "VALUES ('2024-01-05', 1, 100, ?, ?)")
                         .arg(table),
                     {cat, sub});

    // Two Yes answers are queued, yet only one box may be recorded, the block. So the usage check
    // runs before any confirmation is asked.
    FPrompter->answers << Prompter::Yes << Prompter::Yes;
    click(subcategory ? "btnRemoveSubcategory" : "btnRemoveCategory");

    QCOMPARE(FPrompter->asked.size(), 1);
    const auto &box = FPrompter->asked[0];
    QCOMPARE(box.caption, QStringLiteral("Блокировка"));
    QCOMPARE(box.icon, Prompter::Critical);
    QCOMPARE(box.buttons, Prompter::OkOnly);
    QCOMPARE(box.text, subcategory
                           ? QStringLiteral("Подкатегория [Сантехника] не может быть удалена, так как используется другой таблицей")
                           : QStringLiteral("Категория [Ремонт дачи] не может быть удалена, так как используется другой таблицей"));
    // After the block, both the category and its two subcategories remain.
    QCOMPARE(categoryId(page, QStringLiteral("Ремонт дачи")), cat);
    const QStringList expected = {Dash, QStringLiteral("Сантехника")};
    QCOMPARE(subcategoriesOf(page, cat), expected);
}

// "No" leaves everything in place. "Yes" removes the category together with its "-" and its added
// subcategory, updates both views and the lookup, and closes the transaction.
void TestEditCategories::removeCategoryTakesSubcategories()
{
    answer(QStringLiteral("Ремонт дачи"));
    click("btnAddCategory");
    answer(QStringLiteral("Сантехника"));
    click("btnAddSubcategory");
    const qint64 cat = categoryId(Incomes, QStringLiteral("Ремонт дачи"));

    // "No" keeps everything.
    FPrompter->answers << Prompter::No;
    click("btnRemoveCategory");
    QCOMPARE(FPrompter->asked.last().caption, QStringLiteral("Подтверждение"));
    QCOMPARE(FPrompter->asked.last().text, QStringLiteral("Вы уверены, что хотите удалить категорию [Ремонт дачи]?"));
    QCOMPARE(FPrompter->asked.last().buttons, Prompter::YesNo);
    QCOMPARE(categoryId(Incomes, QStringLiteral("Ремонт дачи")), cat);

    FPrompter->answers << Prompter::Yes;
    click("btnRemoveCategory");
    QCOMPARE(categoryId(Incomes, QStringLiteral("Ремонт дачи")), qint64(-1));
    QVERIFY(subcategoriesOf(Incomes, cat).isEmpty());
    // rowOfId returning -1 shows the removed row also left the category view.
    QCOMPARE(cats()->rowOfId(cat), -1);
    QVERIFY(cats()->isOpen() && subs()->isOpen());
    QCOMPARE(subs()->recordCount(), int(subcategoriesOf(Incomes, cats()->bookmark()).size()));
    QVERIFY(!dmDataManager->qInSubcat->locate("title", QStringLiteral("Сантехника")));
    QCOMPARE(db().transactionDepth(), 0);
}

// The "-" row is refused removal with a warning and no confirmation, even though Yes is queued.
// After a rename it is removed like any other subcategory.
void TestEditCategories::dashRemovedOnlyWithCategory()
{
    selectRow("dbgCategory", QStringLiteral("Премии"));
    selectRow("dbgSubcategory", Dash);
    FPrompter->answers << Prompter::Yes;
    click("btnRemoveSubcategory");
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Внимание!"));
    QCOMPARE(FPrompter->asked[0].icon, Prompter::Warning);
    QCOMPARE(FPrompter->asked[0].text,
             QStringLiteral("Подкатегория \"-\" может быть удалена только при удалении категории!"));
    const qint64 cat = categoryId(Incomes, QStringLiteral("Премии"));
    QCOMPARE(subcategoriesOf(Incomes, cat), QStringList{Dash});

    // Renamed, it is an ordinary subcategory.
    answer(QStringLiteral("Годовая"));
    click("btnEditSubcategory");
    QCOMPARE(FSeen.last().caption, QStringLiteral("Переименование подкатегории"));
    QCOMPARE(FSeen.last().prompt, QStringLiteral("Введите новое название подкатегории [-] категории [Премии]"));
    // The rename prompt is pre-filled with the current title, here "-".
    QCOMPARE(FSeen.last().initial, Dash);
    QCOMPARE(subcategoriesOf(Incomes, cat), QStringList{QStringLiteral("Годовая")});

    // Clearing the record makes lastCaption report the box shown by the next removal, not the
    // earlier warning.
    FPrompter->asked.clear();
    FPrompter->answers << Prompter::Yes;
    click("btnRemoveSubcategory");
    QCOMPARE(lastCaption(), QStringLiteral("Подтверждение"));
    QCOMPARE(FPrompter->asked.last().text,
             QStringLiteral("Вы уверены, что хотите удалить подкатегорию [Годовая] категории [Премии]?"));
    QVERIFY(subcategoriesOf(Incomes, cat).isEmpty());
    // The category can end up with no subcategories at all once its renamed "-" is removed.
    QCOMPARE(subs()->recordCount(), 0);
}

void TestEditCategories::renameShownInRecords()
{
    // An income record referring to the first category and to its "Аванс" subcategory. The refresh
    // below makes the record view show it.
    db().execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                "VALUES ('2024-01-05', 1, 100, 1, (SELECT id FROM INCOMING_SUBCATEGORIES "
                                "WHERE parentid = 1 AND title = 'Аванс'))"));
    DataSet *records = dmDataManager->tbIncomings;
    records->refresh();
    QCOMPARE(records->recordCount(), 1);
    // The record view shows the category title, not its id.
    QCOMPARE(records->value(0, "category").toString(), QStringLiteral("Зарплата"));

    selectRow("dbgCategory", QStringLiteral("Зарплата"));
    answer(QStringLiteral("Оклад"));
    click("btnEditCategory");
    QCOMPARE(FSeen.last().caption, QStringLiteral("Переименование категории"));
    QCOMPARE(FSeen.last().prompt, QStringLiteral("Введите новое название категории [Зарплата]"));
    QCOMPARE(FSeen.last().initial, QStringLiteral("Зарплата"));
    // The record view shows the new title without the test refreshing it again.
    QCOMPARE(records->value(0, "category").toString(), QStringLiteral("Оклад"));
    QCOMPARE(cats()->asString("title"), QStringLiteral("Оклад"));

    selectRow("dbgSubcategory", QStringLiteral("Аванс"));
    answer(QStringLiteral("Предоплата"));
    click("btnEditSubcategory");
    QCOMPARE(records->value(0, "subcategory").toString(), QStringLiteral("Предоплата"));
    // Neither rename shows a message box.
    QVERIFY(FPrompter->asked.isEmpty());
}

void TestEditCategories::pickerModeLastsOneShowing_data()
{
    // Each page is combined with both ways of closing the picker.
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("ok");
    QTest::newRow("income, OK") << int(Incomes) << true;
    QTest::newRow("income, cancel") << int(Incomes) << false;
    QTest::newRow("expense, OK") << int(Outcomes) << true;
    QTest::newRow("expense, cancel") << int(Outcomes) << false;
}

void TestEditCategories::pickerModeLastsOneShowing()
{
    QFETCH(int, page);
    QFETCH(bool, ok);
    // Starting on the other page proves the picker switches to its own page.
    showPage(1 - page);
    auto *btnOk = child<QPushButton>("btnOk");
    auto *btnCancel = child<QPushButton>("btnCancel");
    DataSet *pageCats = page == Incomes ? dmDataManager->tbIncomingCategories : dmDataManager->tbOutcomingCategories;
    // The last row is the target so the selection has to move.
    const QString wanted = pageCats->value(pageCats->recordCount() - 1, "title").toString();

    bool seenPicker = false;
    // Runs while the picker is modal. It records whether the picker look is on (OK shown, Cancel
    // captioned for cancelling, right page and view), then picks the row and closes.
    FPrompter->modalHandlers[QStringLiteral("frmEditCategories")] = [&](QObject *dialog) {
        auto *dlg = qobject_cast<QDialog *>(dialog);
        seenPicker = !btnOk->isHidden() && btnCancel->text() == QStringLiteral("Отмена")
                     && child<QTabBar>("tcPages")->currentIndex() == page && cats() == pageCats;
        selectRow("dbgCategory", wanted);
        (ok ? btnOk : btnCancel)->click();
        return dlg->result() == QDialog::Accepted ? Prompter::Ok : Prompter::Cancel;
    };
    const bool picked = page == Incomes ? frmEditCategories->SelectIncomingCategory()
                                        : frmEditCategories->SelectOutcomingCategory();
    QVERIFY(seenPicker);
    // Select*Category returns true only when the picker was closed with OK.
    QCOMPARE(picked, ok);
    // What the record editors read afterwards.
    QCOMPARE(pageCats->asString("title"), wanted);
    // After closing, the form is back to its management look: OK hidden and Cancel captioned as
    // Close.
    QVERIFY(btnOk->isHidden());
    QCOMPARE(btnCancel->text(), QStringLiteral("Закрыть"));

    // Opened from the menu afterwards: management, page "Доходы".
    bool seenManagement = false;
    // Execute must show the management look on the first page, whichever page the picker used.
    FPrompter->modalHandlers[QStringLiteral("frmEditCategories")] = [&](QObject *) {
        seenManagement = btnOk->isHidden() && btnCancel->text() == QStringLiteral("Закрыть")
                         && child<QTabBar>("tcPages")->currentIndex() == 0
                         && cats() == dmDataManager->tbIncomingCategories;
        btnCancel->click();
        return Prompter::Cancel;
    };
    frmEditCategories->Execute();
    QVERIFY(seenManagement);
}

void TestEditCategories::keys_data()
{
    QTest::addColumn<QByteArray>("grid");
    QTest::addColumn<int>("key");
    // An empty promptCaption means no value prompt is expected, and an empty messageCaption means
    // no message box is expected.
    QTest::addColumn<QString>("promptCaption");  // the value prompt asked, or
    QTest::addColumn<QString>("messageCaption"); // the message box shown

    QTest::newRow("category Insert") << QByteArray("dbgCategory") << int(Qt::Key_Insert) << "Новая категория" << "";
    QTest::newRow("category Enter") << QByteArray("dbgCategory") << int(Qt::Key_Return) << "Переименование категории"
                                    << "";
    QTest::newRow("category keypad Enter") << QByteArray("dbgCategory") << int(Qt::Key_Enter)
                                           << "Переименование категории" << "";
    QTest::newRow("category Delete") << QByteArray("dbgCategory") << int(Qt::Key_Delete) << "" << "Подтверждение";
    QTest::newRow("subcategory Insert") << QByteArray("dbgSubcategory") << int(Qt::Key_Insert) << "Новая подкатегория"
                                        << "";
    QTest::newRow("subcategory Enter") << QByteArray("dbgSubcategory") << int(Qt::Key_Return)
                                       << "Переименование подкатегории" << "";
    QTest::newRow("subcategory Delete") << QByteArray("dbgSubcategory") << int(Qt::Key_Delete) << "" << "Подтверждение";
}

void TestEditCategories::keys()
{
    QFETCH(QByteArray, grid);
    QFETCH(int, key);
    QFETCH(QString, promptCaption);
    QFETCH(QString, messageCaption);
    selectRow("dbgCategory", QStringLiteral("Зарплата"));
    selectRow("dbgSubcategory", QStringLiteral("Аванс"));
    // The queued No answers the Delete confirmation, so nothing is removed. Other keys leave it
    // unused.
    FPrompter->answers << Prompter::No;
    QTest::keyClick(child<QTableView>(grid.constData()), Qt::Key(key));
    // Both Return and keypad Enter must open the rename prompt.
    QCOMPARE(FSeen.isEmpty() ? QString() : FSeen.last().caption, promptCaption);
    QCOMPARE(lastCaption(), messageCaption);
}

void TestEditCategories::escapeClosesWritingNothing_data()
{
    QTest::addColumn<bool>("picker");
    QTest::addColumn<QByteArray>("target");
    // Each mode is tried with focus on the window itself ("") and on each control. btnOk appears
    // only in picker mode because it is hidden in management mode.
    for (bool picker : {false, true}) {
        for (const char *target : {"", "dbgCategory", "dbgSubcategory", "btnCancel", "tcPages"})
            QTest::addRow("%s, %s", picker ? "picker" : "management", *target ? target : "window")
                << picker << QByteArray(target);
    }
    QTest::newRow("picker, btnOk") << true << QByteArray("btnOk");
}

void TestEditCategories::escapeClosesWritingNothing()
{
    QFETCH(bool, picker);
    QFETCH(QByteArray, target);
    // Covers all four category tables, each row prefixed with its table name, so a write on either
    // page is detected.
    const auto contents = [] {
        QStringList rows;
        for (int page : {Incomes, Outcomes}) {
            for (const QString &table : {catTable(page), subTable(page)}) {
                QSqlQuery q = db().query(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
                while (q.next())
                    rows << table + QLatin1Char(':') + q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
            }
        }
        return rows;
    };
    const QStringList before = contents();
    bool closed = false;
    FPrompter->modalHandlers[QStringLiteral("frmEditCategories")] = [&](QObject *dialog) {
        auto *dlg = qobject_cast<QDialog *>(dialog);
        // Key events need a real, exposed window. If exposure fails, Cancel is returned and closed
        // stays false, so the test fails.
        dlg->show();
        if (!QTest::qWaitForWindowExposed(dlg))
            return int(Prompter::Cancel);
        selectRow("dbgCategory", QStringLiteral("Зарплата"));
        QWidget *w = target.isEmpty() ? dlg : dlg->findChild<QWidget *>(QString::fromLatin1(target));
        if (!w)
            qFatal("no control %s", target.constData());
        w->setFocus();
        // A result of -1 ensures that Rejected afterwards can only come from the Escape key.
        dlg->setResult(-1);
        QTest::keyClick(w, Qt::Key_Escape);
        // Closed means hidden and rejected, not merely hidden.
        closed = !dlg->isVisible() && dlg->result() == QDialog::Rejected;
        // Hides the dialog regardless of outcome so the handler never leaves a visible window
        // behind.
        dlg->hide();
        return int(dlg->result() == QDialog::Accepted ? Prompter::Ok : Prompter::Cancel);
    };
    if (picker)
        QVERIFY(!frmEditCategories->SelectIncomingCategory());
    else
        frmEditCategories->Execute();
    QVERIFY(closed);
    // Escape must never open the value prompt or a message box, and nothing may be written.
    QCOMPARE(FPrompter->modalShown.count(QStringLiteral("frmAskValue")), 0);
    QVERIFY(FPrompter->asked.isEmpty());
    QCOMPARE(contents(), before);
}

void TestEditCategories::askValue_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("after");
    // Result 1 means OK and 2 means cancel. OK stores the text exactly as typed, spaces and
    // emptiness included, while cancel keeps the old value.
    QTest::newRow("OK") << true << "Новое значение" << 1 << "Новое значение";
    QTest::newRow("OK keeps spaces") << true << "  с пробелами " << 1 << "  с пробелами ";
    QTest::newRow("OK empty") << true << "" << 1 << "";
    QTest::newRow("cancel") << false << "Новое значение" << 2 << "Старое";
}

void TestEditCategories::askValue()
{
    QFETCH(bool, ok);
    QFETCH(QString, typed);
    QFETCH(int, result);
    QFETCH(QString, after);
    QString value = QStringLiteral("Старое");
    answer(typed, ok);
    // The value passed by reference is shown as the initial text and is overwritten only when the
    // dialog is accepted.
    QCOMPARE(frmAskValue->AskValue(QStringLiteral("Заголовок"), QStringLiteral("Введите значение"), value), result);
    QCOMPARE(value, after);
    QCOMPARE(FSeen.size(), 1);
    QCOMPARE(FSeen[0].caption, QStringLiteral("Заголовок"));
    QCOMPARE(FSeen[0].prompt, QStringLiteral("Введите значение"));
    QCOMPARE(FSeen[0].initial, QStringLiteral("Старое"));
    // OK being the default button means Enter accepts the prompt.
    QVERIFY(frmAskValue->findChild<QPushButton *>(QStringLiteral("btnOk"))->isDefault());
}

// QTEST_MAIN creates the application and runs every private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditCategories)
#include "tst_editcategories.moc"
