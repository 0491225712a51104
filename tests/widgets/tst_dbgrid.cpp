// The data grid over a dataset: order, filter, totals, grouping, current row,
// selection, layout storage and the column chooser, on a real book.
#include "core/AppErrors.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridColumnMenu.h"
#include "TestSupport.h"

#include <memory>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>
#include <QVBoxLayout>

// Registers the sort key type with Qt's meta-type system, so `QList<TDBGridSortKey>` can be a
// QTest data column and be read back with QFETCH in `sorting` and
// `rowsPlacedOneByOneMatchARebuild`.
Q_DECLARE_METATYPE(TDBGridSortKey)

namespace {
// Short form, used where a book file is created, filled and named in the settings.
QString cs(const QString &file) { return TestSupport::connectionString(file); }

// One income row to insert into the book. The array order fixes the ids, and every expected id
// list in the data slots depends on it.
struct Record
{
    // ISO text such as "2006-03-05", bound as a string. Several records share a date, so date
    // sorts have ties.
    const char *date;
    qint64 account;
    // Worked example: 5005000 units is 500,50 and 100 units is 0,01, the smallest amount in the
    // set.
    qint64 units; // ten-thousandths
    qint64 category;
    // A null pointer is bound as an empty QVariant, so the column is SQL NULL rather than an empty
    // string. Newlines give a comment several lines for the preview tests.
    const char *comments;
};

// Account 1 is in roubles (rate 1), account 2 in dollars. Ids are 1..12 in this order.
const Record Records[] = {
    {"2006-03-01", 1, 10000000, 1, "аванс"},                 // 1 Зарплата 1000,00
    {"2006-03-15", 1, 250000000, 1, nullptr},                // 2 Зарплата 25000,00
    {"2006-03-05", 1, 5005000, 2, nullptr},                  // 3 Премии 500,50
    {"2006-03-05", 1, 1000000, 3, "первая\nвторая\nтретья"}, // 4 Подработка 100,00
    {"2006-03-10", 2, 500000, 4, nullptr},                   // 5 Проценты и дивиденды 50,00 долл.
    {"2006-03-02", 1, 100, 5, nullptr},                      // 6 Подарки 0,01
    {"2006-03-20", 1, 30000000, 3, nullptr},                 // 7 Подработка 3000,00
    {"2006-03-05", 1, 7000000, 1, nullptr},                  // 8 Зарплата 700,00
    {"2006-03-11", 1, 12345600, 6, nullptr},                 // 9 Прочие доходы 1234,56
    {"2006-03-11", 1, 999900, 2, nullptr},                   // 10 Премии 99,99
    {"2006-03-28", 1, 101000, 5, nullptr},                   // 11 Подарки 10,10
    {"2006-03-31", 1, 3300, 6, nullptr},                     // 12 Прочие доходы 0,33
};

// Column numbers in the order `makeGrid` adds the columns (Date = 0 … Currency = 5). Tests pass
// them wherever the grid wants a column index.
enum Col { Date, Category, Subcategory, Account, Value, Currency };

// Turns a braced list into the exact type of the `QList<qint64>` data columns. A bare braced list
// cannot be streamed into a QTest row. `ids({})` gives the empty list.
QList<qint64> ids(std::initializer_list<qint64> list)
{
    return QList<qint64>(list);
}
} // namespace

// Every test slot gets a new book with the same twelve records, a data store opened on it and a
// six-column incomes grid. `cleanup` then tears them down in a fixed order.
class TestDBGrid : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before all tests: `CreateDatabase` in `init` reads its statement lists from this
    // folder.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    // QTest calls this before each test slot, and once per data row for data-driven slots.
    void init();
    void cleanup();

    void modelStaysConsistent();
    // Each `_data` slot adds rows; QTest then runs the slot of the same name once per row.
    void sorting_data();
    void sorting();
    void headerClicksSort();
    void filter_data();
    void filter();
    void footerTotals();
    void lookupChangeMovesOnlyWhatDependsOnIt();
    void unchangedLookupSourceLeavesRowsAlone();
    void rowsPlacedOneByOneMatchARebuild_data();
    void rowsPlacedOneByOneMatchARebuild();
    void grouping();
    void dragHeaderToGroupPanel();
    void focusSignals();
    void currentRowFollowsBothWays();
    void filterMovesHiddenCurrentRecord();
    void groupRowIsNoCurrentRecord();
    void selectedRowsAfterSort();
    void suspendedUpdatesKeepSelection();
    void keys_data();
    void keys();
    void filterBoxKeepsEnterAndInsert();
    void previewLineMakesRowTaller();
    void layoutRoundTrip();
    void badLayoutChangesNothing_data();
    void badLayoutChangesNothing();
    void columnChooser();
    void columnMenuFailureStopsAtTheEntry();
    void amountsStayWhole_data();
    void amountsStayWhole();
    void savedWidthsAreKept();
    void scrollBarFollowsWidth();
    void cutTextShowsAsTooltip();
    void columnChooserOnScreen_data();
    void columnChooserOnScreen();
    void escClosesColumnChooser();

private:
    // The incomes grid as the main window sets it up.
    std::unique_ptr<DBGrid> makeGrid(const QString &prefix = QStringLiteral("colIncomings_"));
    // Realistic columns with the widths the main window gives them, a long
    // comment and a large amount among the rows.
    std::unique_ptr<DBGrid> makeWideGrid();
    // Maps a display row to the dataset row through the grid, then reads that record's id.
    // Comparing ids keeps the checks independent of where rows sit in the dataset.
    qint64 idAt(int displayRow) const
    {
        return FIn->value(FGrid->sourceRow(displayRow), QStringLiteral("id")).toLongLong();
    }
    // Ids of all rows the grid shows, in display order.
    QList<qint64> shownIds() const;
    // Dataset row of a record id. Rows shift as records are added or removed, so tests look them
    // up by id rather than keeping row numbers.
    int rowOfId(qint64 id) const { return FIn->rowOfId(id); }

    // Owns the data store and, through it, the dataset `FIn` points to.
    std::unique_ptr<TdmDataManager> FDm;
    // Borrowed from `FDm`; cleared in `cleanup` once its owner is gone.
    DataSet *FIn = nullptr;
    // Holds `FIn` as its dataset, so `cleanup` must destroy it before `FDm`.
    std::unique_ptr<DBGrid> FGrid;
};

// Builds the book in three steps: create it, insert rows through a plain connection, then open it
// the way the program does.
void TestDBGrid::init()
{
    // A fresh folder per test, so no test sees another's records.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // Scoped so this creating data store is gone before the connection below and the real data
        // store open the same file.
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(cs(file)));
    }
    {
        // The rows go in through a bare connection rather than the dataset, so the grid first
        // meets them as an already filled book.
        DbConnection c;
        c.setConnectionString(cs(file));
        c.open();
        // Account 2 starts at zero balance in currency 2; record 5 is the only record on it.
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(2, 'Карта', 0, 0, 2)"));
        // Every record gets subcategory -1, and the comments column gets NULL where the record has
        // none.
        for (const Record &r : Records)
            c.execute(
                QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                               "VALUES (?, ?, ?, ?, -1, ?)"),
                {QString::fromLatin1(r.date), r.account, r.units, r.category,
                 r.comments ? QVariant(QString::fromUtf8(r.comments)) : QVariant()});
    }
    // `DataModuleCreate` opens the book named in the settings, so the file must be written there
    // first.
    Settings().writeString(QStringLiteral("ConnectionString"), cs(file));
    FDm = std::make_unique<TdmDataManager>();
    FDm->DataModuleCreate();
    // Both dates are null. The count check that follows confirms all twelve records are in the
    // dataset.
    FDm->SetPeriod(QDate(), QDate());
    FIn = FDm->tbIncomings;
    QCOMPARE(FIn->recordCount(), 12);
    // Built last, so the grid attaches to a dataset that already holds every row.
    FGrid = makeGrid();
}

// Order matters: the grid refers to the dataset, and the dataset belongs to `FDm`.
void TestDBGrid::cleanup()
{
    FGrid.reset();
    FDm.reset();
    FIn = nullptr;
}

// The prefix becomes part of each column's objectName. Filter boxes are then found as "edFilter_"
// plus that name. A layout saved under another prefix is refused (see the "another grid's columns"
// row).
std::unique_ptr<DBGrid> TestDBGrid::makeGrid(const QString &prefix)
{
    auto grid = std::make_unique<DBGrid>();
    grid->addColumn(prefix + QStringLiteral("Date"), QStringLiteral("Дата"), QStringLiteral("cdate"));
    grid->addColumn(prefix + QStringLiteral("Category"), QStringLiteral("Категория"), QStringLiteral("category"));
    grid->addColumn(prefix + QStringLiteral("Subcategory"), QStringLiteral("Подкатегория"),
                    QStringLiteral("subcategory"));
    grid->addColumn(prefix + QStringLiteral("Account"), QStringLiteral("Счет"), QStringLiteral("account"));
    DBGridColumn *value =
        grid->addColumn(prefix + QStringLiteral("Value"), QStringLiteral("Сумма"), QStringLiteral("cvalue"));
    // Only the amount column sums, so `footerText(Date)` is empty until a test gives Date a custom
    // summary.
    value->setSummaryKind(DBGridColumn::skSum);
    grid->addColumn(prefix + QStringLiteral("Currency"), QStringLiteral("Валюта"), QStringLiteral("currtitle"));
    // Lets the selection tests hold several rows at once.
    grid->setMultiSelect(true);
    grid->setDataSet(FIn);
    grid->resize(700, 400);
    return grid;
}

// Adds a thirteenth record with a huge amount and a long one-line comment. It then builds a grid
// in a different column order (see `WideCol`) with set widths: 78+90+110+200+60+50 = 588 pixels.
std::unique_ptr<DBGrid> TestDBGrid::makeWideGrid()
{
    FIn->append();
    FIn->setValue(QStringLiteral("cdate"), QDate(2006, 3, 7));
    FIn->setValue(QStringLiteral("accountid"), 1);
    // Far wider as text than the 60 pixels set for the amount column below, so the fitting checks
    // have something to widen.
    FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromUnits(123456789012LL))); // 12 345 678,9012
    FIn->setValue(QStringLiteral("categoryid"), 2);
    FIn->setValue(QStringLiteral("subcategoryid"), -1);
    FIn->setValue(QStringLiteral("comments"),
                  QStringLiteral("Премия по итогам года за перевыполнение плана продаж в третьем квартале"));
    // After posting, later tests read this record back as the dataset's last row (`recordCount() -
    // 1`).
    FIn->post();
    auto grid = std::make_unique<DBGrid>();
    grid->addColumn(QStringLiteral("colDate"), QStringLiteral("Дата"), QStringLiteral("cdate"))->setWidth(78);
    grid->addColumn(QStringLiteral("colAccount"), QStringLiteral("Счет"), QStringLiteral("account"))->setWidth(90);
    grid->addColumn(QStringLiteral("colCategory"), QStringLiteral("Категория"), QStringLiteral("category"))
        ->setWidth(110);
    grid->addColumn(QStringLiteral("colComments"), QStringLiteral("Комментарий"), QStringLiteral("comments"))
        ->setWidth(200);
    DBGridColumn *value =
        grid->addColumn(QStringLiteral("colValue"), QStringLiteral("Сумма"), QStringLiteral("cvalue"));
    value->setSummaryKind(DBGridColumn::skSum);
    // The suffix makes the footer text longer than any cell, so the footer width gets its own
    // check in `amountsStayWhole`.
    value->setSumText([](const Money &m) { return m.toDisplayString() + QStringLiteral(" руб."); });
    // Kept as the caller's width: `amountsStayWhole` checks that `columnWidth` still reports 60
    // after fitting.
    value->setWidth(60);
    grid->addColumn(QStringLiteral("colCurrency"), QStringLiteral("Валюта"), QStringLiteral("currtitle"))->setWidth(50);
    grid->setDataSet(FIn);
    return grid;
}

// `rowCount()` counts data rows, and `idAt` maps each through the grid. The list therefore follows
// the current sort and filter.
QList<qint64> TestDBGrid::shownIds() const
{
    QList<qint64> result;
    for (int i = 0; i < FGrid->rowCount(); ++i)
        result << idAt(i);
    return result;
}

// The tester checks every signal and index the model emits, failing the test on any inconsistency.
// The steps then drive the model through each kind of change while it is sorted, filtered and
// grouped on two levels.
void TestDBGrid::modelStaysConsistent()
{
    QAbstractItemModelTester tester(FGrid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    FGrid->sortByColumn(Value, Qt::DescendingOrder);
    FGrid->setFilterVisible(true);
    FGrid->setColumnFilter(Category, QStringLiteral("п"));
    FGrid->setGroupPanelVisible(true);
    QVERIFY(FGrid->groupByColumn(Category));
    QVERIFY(FGrid->groupByColumn(Currency));
    // A full re-read while grouped and filtered.
    FIn->refresh();
    // A new record and a removed one while grouped and filtered.
    FIn->append();
    FIn->setValue(QStringLiteral("cdate"), QDate(2006, 3, 3));
    FIn->setValue(QStringLiteral("accountid"), 1);
    FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromInt(5)));
    FIn->setValue(QStringLiteral("categoryid"), 2);
    FIn->setValue(QStringLiteral("subcategoryid"), -1);
    FIn->post();
    // Removes record 3 right after an append, so one insertion and one removal pass through the
    // grouped model.
    QVERIFY(FIn->locate(3));
    FIn->remove();
    FGrid->setGroupPanelVisible(false);
    FGrid->clearFilter();
    // Closing the dataset must empty the grid.
    FIn->close();
    QCOMPARE(FGrid->rowCount(), 0);
    FIn->open();
    // Twelve again: the appended record and the removed record 3 cancel out (12 + 1 − 1).
    QCOMPARE(FGrid->rowCount(), 12);
}

// Expected orders traced from `Records`, by raw stored amount. Record 5 (50,00 in dollars) sorts
// between 10,10 (id 11) and 99,99 (id 10), with no rate applied.
void TestDBGrid::sorting_data()
{
    QTest::addColumn<QList<TDBGridSortKey>>("keys");
    QTest::addColumn<QList<qint64>>("expected");
    // Amounts by their exact value, not by their text ("1 000,00" < "10,10" as text).
    QTest::newRow("money ascending") << QList<TDBGridSortKey>{{Value, Qt::AscendingOrder}}
                                     << ids({6, 12, 11, 5, 10, 4, 3, 8, 1, 9, 7, 2});
    // Exactly the reverse of the ascending row, as no two amounts are equal.
    QTest::newRow("money descending") << QList<TDBGridSortKey>{{Value, Qt::DescendingOrder}}
                                      << ids({2, 7, 9, 1, 8, 3, 4, 10, 5, 11, 12, 6});
    // Equal dates keep the dataset's order.
    QTest::newRow("date descending, ties stable")
        << QList<TDBGridSortKey>{{Date, Qt::DescendingOrder}} << ids({12, 11, 7, 2, 9, 10, 5, 3, 4, 8, 6, 1});
    // Within 05.03 the amounts 700,00 (id 8), 500,50 (id 3) and 100,00 (id 4) give 8, 3, 4; within
    // 11.03, 1234,56 (id 9) comes before 99,99 (id 10).
    QTest::newRow("date, then money descending")
        << QList<TDBGridSortKey>{{Date, Qt::AscendingOrder}, {Value, Qt::DescendingOrder}}
        << ids({1, 6, 8, 3, 4, 5, 9, 10, 2, 7, 11, 12});
    // Russian alphabetical order: "Проценты" before "Прочие" (ц < ч).
    QTest::newRow("category, then date descending")
        << QList<TDBGridSortKey>{{Category, Qt::AscendingOrder}, {Date, Qt::DescendingOrder}}
        << ids({2, 8, 1, 11, 6, 7, 4, 10, 3, 5, 12, 9});
    // No keys gives the dataset's own order, which is id order here.
    QTest::newRow("unsorted") << QList<TDBGridSortKey>{} << ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
}

// Sets keys, checks they read back unchanged and produce the expected order, then checks the order
// again after a re-read.
void TestDBGrid::sorting()
{
    QFETCH(QList<TDBGridSortKey>, keys);
    QFETCH(QList<qint64>, expected);
    // The "unsorted" row thus checks that an empty key list clears an existing sort rather than
    // leaving it.
    FGrid->sortByColumn(Account, Qt::DescendingOrder); // replaced below
    FGrid->setSortKeys(keys);
    QCOMPARE(FGrid->sortKeys(), keys);
    QCOMPARE(shownIds(), expected);
    // The order survives a re-read of the dataset.
    FIn->refresh();
    QCOMPARE(shownIds(), expected);
}

// Plain click sets one key and toggles its direction. Shift+click adds or toggles a secondary key.
// Ctrl+click removes a column's key. A plain click on another column replaces all keys.
void TestDBGrid::headerClicksSort()
{
    FGrid->show();
    QHeaderView *h = FGrid->header();
    auto click = [h](int column, Qt::KeyboardModifiers mods = {}) {
        // Centre of the section horizontally, five pixels down, so the click lands inside the
        // header and not on a section edge that would start a resize.
        const QPoint pos(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, 5);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods, pos);
    };
    click(Date);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Date, Qt::AscendingOrder}}));
    click(Date);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Date, Qt::DescendingOrder}}));
    click(Value, Qt::ShiftModifier);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Date, Qt::DescendingOrder}, {Value, Qt::AscendingOrder}}));
    click(Value, Qt::ShiftModifier);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Date, Qt::DescendingOrder}, {Value, Qt::DescendingOrder}}));
    // The column object keeps its own sort state in step with the grid's key list.
    QCOMPARE(FGrid->column(Value)->sortOrder(), DBGridColumn::soDescending);
    click(Date, Qt::ControlModifier);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Value, Qt::DescendingOrder}}));
    click(Category);
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Category, Qt::AscendingOrder}}));
}

// Matching is a case-insensitive substring test on the shown text. "пр" catches Премии (3, 10),
// Проценты (5) and Прочие (9, 12), but not Подработка or Подарки.
void TestDBGrid::filter_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("expected");
    QTest::newRow("upper case finds Зарплата") << int(Category) << QStringLiteral("ЗАРП") << ids({1, 2, 8});
    QTest::newRow("lower case") << int(Category) << QStringLiteral("зарплата") << ids({1, 2, 8});
    QTest::newRow("inside the text") << int(Category) << QStringLiteral("пр") << ids({3, 5, 9, 10, 12});
    // Typed with a plain space, shown with the locale's no-break group separator.
    QTest::newRow("grouped amount") << int(Value) << QStringLiteral("1 000") << ids({1});
    // Dates are shown as dd.MM.yyyy, so "05.03" picks the three records of 5 March: 3, 4 and 8.
    QTest::newRow("date text") << int(Date) << QStringLiteral("05.03") << ids({3, 4, 8});
    QTest::newRow("nothing matches") << int(Currency) << QStringLiteral("евро") << ids({});
    // Whitespace-only text is no filter, although `columnFilter` still returns it unchanged.
    QTest::newRow("blank is no filter") << int(Category) << QStringLiteral("  ")
                                        << ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
}

// Drives the filter through the box as a user would, then shows that hiding the filter row
// suspends the filter without losing its text.
void TestDBGrid::filter()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QList<qint64>, expected);
    const QList<qint64> all = ids({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    FGrid->setFilterVisible(true);
    // The box exists only after `setFilterVisible(true)` and is named from the column's
    // objectName.
    auto *edit = FGrid->findChild<QLineEdit *>(QStringLiteral("edFilter_") + FGrid->column(column)->objectName());
    QVERIFY(edit);
    edit->setText(text); // as the user types it
    // The stored filter is the text as typed, untrimmed; the "blank" row relies on this.
    QCOMPARE(FGrid->columnFilter(column), text);
    QCOMPARE(shownIds(), expected);
    // The filter works exactly while it is shown.
    FGrid->setFilterVisible(false);
    QCOMPARE(shownIds(), all);
    FGrid->setFilterVisible(true);
    QCOMPARE(shownIds(), expected);
    // Clearing must also empty the box itself, not only the grid's filter.
    FGrid->clearFilter();
    QCOMPARE(edit->text(), QString());
    QCOMPARE(shownIds(), all);
}

// Footer sums in four forms: plain, filtered, converted per row with a handler-set text, and
// custom. The last check shows that an edited record moves the total.
void TestDBGrid::footerTotals()
{
    // All twelve amounts add up to 316954900 units (31 695,49). The dollar record counts at face
    // value because no row value is set yet.
    qint64 total = 0;
    for (const Record &r : Records)
        total += r.units;
    QCOMPARE(FGrid->footerSum(Value), Money::fromUnits(total));
    QCOMPARE(FGrid->footerText(Value), Money::fromUnits(total).toDisplayString());
    QCOMPARE(FGrid->footerText(Date), QString());

    // Only the shown rows count.
    FGrid->setFilterVisible(true);
    FGrid->setColumnFilter(Category, QStringLiteral("ЗАРП"));
    // Ids 1, 2, 8: 1000 + 25000 + 700 = 26 700,00. Groups are shown with a no-break space.
    QCOMPARE(FGrid->footerText(Value), QStringLiteral("26\u00A0700,00"));

    // Converted into the main currency row by row, with its own text; the
    // pattern handler runs before every recalculation.
    FGrid->clearFilter();
    DBGridColumn *value = FGrid->column(Value);
    // Each row's amount is scaled by its own "scale" value before summing. The existing comment on
    // `Records` gives account 1 rate 1, so only record 5 changes.
    value->setRowValue([](const DataSet &ds, int row) {
        return ds.asMoney(row, QStringLiteral("cvalue")).mulRate(ds.value(row, QStringLiteral("scale")).toDouble());
    });
    QString suffix = QStringLiteral(" руб.");
    // The outer lambda captures `suffix` by reference, the inner one by value. The text therefore
    // uses whatever `suffix` holds when `beforeCalcSummary` fires, not when it was connected.
    connect(FGrid.get(), &DBGrid::beforeCalcSummary, this,
            [&] { value->setSumText([suffix](const Money &m) { return m.toDisplayString() + suffix; }); });
    const double rate = FIn->value(rowOfId(5), QStringLiteral("scale")).toDouble();
    // A rate of 1 would make the converted sum equal the plain one and prove nothing.
    QVERIFY(rate > 1.0);
    // The total with record 5's 500000 units taken out at face value and put back converted.
    const Money converted = Money::fromUnits(total - 500000) + Money::fromUnits(500000).mulRate(rate);
    QCOMPARE(FGrid->footerSum(Value), converted);
    QCOMPARE(FGrid->footerText(Value), converted.toDisplayString() + QStringLiteral(" руб."));
    suffix = QStringLiteral(" р.");
    // Changing `suffix` alone changes nothing shown. Only a recalculation runs the handler again
    // and picks up " р.".
    FGrid->invalidateSummary();
    QCOMPARE(FGrid->footerText(Value), converted.toDisplayString() + QStringLiteral(" р."));

    // A caller-computed text.
    DBGridColumn *date = FGrid->column(Date);
    // A custom summary takes its text from the callback: 12 shown rows give "12 записей".
    date->setSummaryKind(DBGridColumn::skCustom);
    date->setFooterText(
        [](const DBGrid &g, const DBGridColumn &) { return QStringLiteral("%1 записей").arg(g.rowCount()); });
    QCOMPARE(FGrid->footerText(Date), QStringLiteral("12 записей"));
    // A changed record changes the total.
    QVERIFY(FIn->locate(2));
    FIn->edit();
    FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromInt(1)));
    FIn->post();
    // Record 2 goes from 25000,00 to 1,00 at rate 1, so the converted total drops by 24999.
    QCOMPARE(FGrid->footerSum(Value), converted - Money::fromInt(24999));
}

// Renames category 6 (Прочие доходы, records 9 and 12) under three views. The sort and filter
// react only when they use the category column.
void TestDBGrid::lookupChangeMovesOnlyWhatDependsOnIt()
{
    DataSet *cats = FDm->tbIncomingCategories;
    auto rename = [&](const QString &title) {
        QVERIFY(cats->locate(6));
        cats->edit();
        cats->setValue(QStringLiteral("title"), title);
        cats->post();
    };
    // Sets, because the order of 9 and 12 within their equal category text is not what is being
    // checked.
    auto firstTwo = [&] { return QSet<qint64>{idAt(0), idAt(1)}; };
    auto lastTwo = [&] { return QSet<qint64>{idAt(FGrid->rowCount() - 2), idAt(FGrid->rowCount() - 1)}; };

    // Sorted by another column: the order and the current row stay, the text is new.
    FGrid->sortByColumn(Value, Qt::AscendingOrder);
    const QList<qint64> byValue = shownIds();
    QVERIFY(FIn->locate(9));
    rename(QStringLiteral("Аренда"));
    QCOMPARE(shownIds(), byValue);
    // The row keeps its place but shows the new lookup text.
    QCOMPARE(FGrid->cellText(FGrid->displayRow(rowOfId(9)), Category), QStringLiteral("Аренда"));
    QCOMPARE(FIn->asInteger(QStringLiteral("id")), 9LL);
    QCOMPARE(FGrid->model()->sourceRow(FGrid->view()->currentIndex()), rowOfId(9));

    // Sorted by the renamed lookup: its rows move.
    FGrid->sortByColumn(Category, Qt::AscendingOrder);
    // "Аренда" sorts before every other category, so its two records lead.
    QCOMPARE(firstTwo(), (QSet<qint64>{9, 12}));
    rename(QStringLiteral("Яхта"));
    // "Яхта" sorts after every other title, so the same two records now trail.
    QCOMPARE(lastTwo(), (QSet<qint64>{9, 12}));

    // Filtered by it: its rows come and go.
    FGrid->setFilterVisible(true);
    FGrid->setColumnFilter(Category, QStringLiteral("яхт"));
    QCOMPARE(FGrid->rowCount(), 2);
    rename(QStringLiteral("Аренда"));
    // Renamed back, the title no longer contains "яхт", so both rows leave the filter.
    QCOMPARE(FGrid->rowCount(), 0);
}

// The accounts are read again after every record command, their balances
// moved: the record grids must not take that for a change of what they show.
void TestDBGrid::unchangedLookupSourceLeavesRowsAlone()
{
    DataSet *accounts = FDm->AccountsTable;
    QSignalSpy changed(FGrid->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy content(FGrid->model(), &DBGridModel::contentChanged);
    QSignalSpy resets(FGrid->model(), &QAbstractItemModel::modelReset);
    QSignalSpy sums(FGrid.get(), &DBGrid::beforeCalcSummary);
    (void)FGrid->footerText(Value);
    sums.clear();
    // Changed behind the dataset's back and then re-read: only balances differ, and the grid shows
    // none of them.
    FDm->Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = cur_balance + 10000"));
    accounts->refresh();
    QCOMPARE(changed.count() + content.count() + resets.count(), 0);
    (void)FGrid->footerText(Value);
    // The footer is answered from the cached sum, with no new `beforeCalcSummary`.
    QCOMPARE(sums.count(), 0);

    // A renamed account is a change: its rows show the new title.
    QVERIFY(accounts->locate(2));
    accounts->edit();
    accounts->setValue(QStringLiteral("title"), QStringLiteral("Вклад"));
    accounts->post();
    QVERIFY(changed.count() + content.count() > 0);
    QCOMPARE(FGrid->cellText(FGrid->displayRow(rowOfId(5)), Account), QStringLiteral("Вклад"));
}

// Orders with ties, several keys and a filter. The rows added, moved and hidden in the test slot
// must land in the right place under each.
void TestDBGrid::rowsPlacedOneByOneMatchARebuild_data()
{
    QTest::addColumn<QList<TDBGridSortKey>>("keys");
    QTest::addColumn<QString>("filter"); // on the category column
    QTest::newRow("dataset order") << QList<TDBGridSortKey>{} << QString();
    QTest::newRow("date ascending") << QList<TDBGridSortKey>{{Date, Qt::AscendingOrder}} << QString();
    QTest::newRow("date descending, ties stable") << QList<TDBGridSortKey>{{Date, Qt::DescendingOrder}} << QString();
    QTest::newRow("money descending") << QList<TDBGridSortKey>{{Value, Qt::DescendingOrder}} << QString();
    QTest::newRow("category, then date") << QList<TDBGridSortKey>{{Category, Qt::AscendingOrder}, {Date, Qt::AscendingOrder}}
                                         << QString();
    QTest::newRow("date, filtered") << QList<TDBGridSortKey>{{Date, Qt::AscendingOrder}} << QStringLiteral("пр");
}

// A record added, changed (moving it, hiding it, showing it) and removed is
// put in its place without a rebuild; the grid then shows exactly what a
// grid built afresh shows, with the same total.
void TestDBGrid::rowsPlacedOneByOneMatchARebuild()
{
    QFETCH(QList<TDBGridSortKey>, keys);
    QFETCH(QString, filter);
    // Watches every incremental insert, move and remove the model makes during the steps below.
    QAbstractItemModelTester tester(FGrid->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto setUp = [&](DBGrid &grid) {
        grid.setSortKeys(keys);
        if (!filter.isEmpty()) {
            grid.setFilterVisible(true);
            grid.setColumnFilter(Category, filter);
        }
    };
    setUp(*FGrid);
    QSignalSpy resets(FGrid->model(), &QAbstractItemModel::modelReset);
    // After each step, builds a new grid under another prefix and compares shown ids, the footer
    // sum, and the model's inverse mapping from dataset row back to display position.
    auto matchesRebuild = [&](const char *step) {
        const std::unique_ptr<DBGrid> fresh = makeGrid(QStringLiteral("colFresh_"));
        setUp(*fresh);
        QList<qint64> expected;
        for (int i = 0; i < fresh->rowCount(); ++i)
            expected << FIn->value(fresh->sourceRow(i), QStringLiteral("id")).toLongLong();
        // Names the failing step and both lists before the comparison aborts the slot.
        if (shownIds() != expected)
            qWarning() << step << shownIds() << expected;
        QCOMPARE(shownIds(), expected);
        QCOMPARE(FGrid->footerSum(Value), fresh->footerSum(Value));
        for (int i = 0; i < FGrid->rowCount(); ++i)
            QCOMPARE(FGrid->model()->positionOfSourceRow(FGrid->sourceRow(i)), i);
    };
    auto change = [&](qint64 id, const QDate &date, qint64 category, qint64 units) {
        QVERIFY(FIn->locate(id));
        FIn->edit();
        FIn->setValue(QStringLiteral("cdate"), date);
        FIn->setValue(QStringLiteral("categoryid"), category);
        FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromUnits(units)));
        FIn->post();
    };
    (void)FGrid->footerSum(Value); // amounts held, so they must follow

    // Dated 5 March like records 3, 4 and 8, so date-sorted rows must place it among ties. Later
    // steps remove it as id 13.
    FIn->append();
    FIn->setValue(QStringLiteral("cdate"), QDate(2006, 3, 5));
    FIn->setValue(QStringLiteral("accountid"), 2);
    FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromUnits(4200000)));
    FIn->setValue(QStringLiteral("categoryid"), 2);
    FIn->setValue(QStringLiteral("subcategoryid"), -1);
    // Category 2 is Премии, so with the "пр" filter the new record is shown.
    FIn->post();
    matchesRebuild("added");
    change(2, QDate(2006, 3, 1), 2, 1);           // to the front, still shown when filtered
    matchesRebuild("moved");
    // Category 1 is Зарплата, which "пр" does not match.
    change(3, QDate(2006, 3, 30), 1, 77000000);   // out of the filter's rows
    matchesRebuild("hidden");
    change(1, QDate(2006, 3, 12), 6, 10000000);   // into them
    matchesRebuild("shown");
    change(9, QDate(2006, 3, 11), 6, 12345601);   // in place, amount only
    matchesRebuild("in place");
    QVERIFY(FIn->locate(10));
    FIn->remove();
    matchesRebuild("removed");
    QVERIFY(FIn->locate(13));
    FIn->remove();
    matchesRebuild("added one removed");
    // Every change above was placed row by row; none fell back to a model reset.
    QCOMPARE(resets.count(), 0);
}

// Groups by category, then by currency under it. Checks titles, counts, raw sums and in-group
// order, then shows that hiding the panel undoes all of it.
void TestDBGrid::grouping()
{
    DBGridModel *m = FGrid->model();
    QSignalSpy panelSpy(FGrid.get(), &DBGrid::groupPanelVisibleChanged);
    FGrid->setGroupPanelVisible(true);
    QCOMPARE(panelSpy.count(), 1);
    FGrid->sortByColumn(Category, Qt::DescendingOrder);
    // The third argument keeps the category key and adds the amount as a second key. The grouping
    // below then drops the category key, leaving only the amount.
    FGrid->sortByColumn(Value, Qt::AscendingOrder, true);
    QVERIFY(FGrid->groupByColumn(Category));
    // The grouped column leaves the header and the sort.
    QVERIFY(!FGrid->isColumnVisible(Category));
    QCOMPARE(FGrid->sortKeys(), (QList<TDBGridSortKey>{{Value, Qt::AscendingOrder}}));
    // The grid's row count stays twelve data rows, while the model's top level now has one row per
    // group.
    QCOMPARE(FGrid->rowCount(), 12);

    struct Expect
    {
        QString title;
        int count;
        qint64 units;
    };
    // Ascending by title, whatever the column's sort was before grouping. Worked sum: Зарплата is
    // ids 1, 2, 8: 10000000 + 250000000 + 7000000 = 267000000 units.
    const QList<Expect> groups = {
        {QStringLiteral("Зарплата"), 3, 267000000},          {QStringLiteral("Подарки"), 2, 101100},
        {QStringLiteral("Подработка"), 2, 31000000},         {QStringLiteral("Премии"), 2, 6004900},
        {QStringLiteral("Проценты и дивиденды"), 1, 500000}, {QStringLiteral("Прочие доходы"), 2, 12348900}};
    QCOMPARE(m->rowCount(), groups.size());
    for (int g = 0; g < groups.size(); ++g) {
        const QModelIndex group = m->index(g, 0);
        QVERIFY(m->isGroup(group));
        QCOMPARE(group.data().toString(), QStringLiteral("Категория: ") + groups[g].title);
        QCOMPARE(group.data(DBGridModel::GroupCountRole).toInt(), groups[g].count);
        QCOMPARE(m->rowCount(group), groups[g].count);
        // The group sum lives on the group row's amount column and is the raw stored sum, without
        // rates.
        QCOMPARE(m->index(g, Value).data(DBGridModel::GroupSumRole).value<Money>(), Money::fromUnits(groups[g].units));
        // Inside a group the sort keys hold.
        for (int r = 1; r < m->rowCount(group); ++r)
            QVERIFY(m->index(r - 1, Value, group).data(DataSet::RawRole).toLongLong() <=
                    m->index(r, Value, group).data(DataSet::RawRole).toLongLong());
    }
    // Descending groups.
    FGrid->setGroupOrder(Category, Qt::DescendingOrder);
    QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("Категория: Прочие доходы"));

    // A second level.
    QVERIFY(FGrid->groupByColumn(Currency));
    QCOMPARE(FGrid->groupedColumns(), (QList<int>{Category, Currency}));
    // With groups descending, Зарплата is last. All three of its records are in roubles, so one
    // currency group holds all three.
    const QModelIndex outer = m->index(m->rowCount() - 1, 0); // Зарплата
    QCOMPARE(m->rowCount(outer), 1);
    const QModelIndex inner = m->index(0, 0, outer);
    QCOMPARE(inner.data().toString(), QStringLiteral("Валюта: руб."));
    QCOMPARE(m->rowCount(inner), 3);
    QCOMPARE(inner.siblingAtColumn(Value).data(DBGridModel::GroupSumRole).value<Money>(), Money::fromUnits(267000000));

    // Turning the panel off ungroups both columns and shows them, unsorted.
    FGrid->setGroupPanelVisible(false);
    QCOMPARE(panelSpy.count(), 2);
    QVERIFY(FGrid->groupedColumns().isEmpty());
    QVERIFY(FGrid->isColumnVisible(Category));
    QVERIFY(FGrid->isColumnVisible(Currency));
    QCOMPARE(FGrid->column(Category)->sortOrder(), DBGridColumn::soNone);
    QCOMPARE(m->rowCount(), 12);
    QVERIFY(!m->isGroup(m->index(0, 0)));
}

// Drags the Category header onto the group panel with real mouse events and checks that it becomes
// the only grouped column.
void TestDBGrid::dragHeaderToGroupPanel()
{
    FGrid->setGroupPanelVisible(true);
    FGrid->show();
    QVERIFY(QTest::qWaitForWindowExposed(FGrid.get()));
    QWidget *panel = FGrid->findChild<QWidget *>(QStringLiteral("GroupPanel"));
    QVERIFY(panel && panel->isVisible());
    QHeaderView *h = FGrid->header();
    const QList<int> order = FGrid->visibleColumns();
    // Ten pixels into the section, clear of its left edge where a press would start a resize.
    const QPoint press(h->sectionViewportPosition(Category) + 10, 5);
    const QPoint drop = h->viewport()->mapFromGlobal(panel->mapToGlobal(panel->rect().center()));
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, press);
    // Sent directly with the left button held, so the header sees a drag that ends over the panel,
    // in header viewport coordinates.
    QMouseEvent move(QEvent::MouseMove, QPointF(drop), QPointF(h->viewport()->mapToGlobal(drop)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &move);
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, drop);
    // Polls until its timeout in case the drop is handled through the event loop.
    QTRY_COMPARE(FGrid->groupedColumns(), QList<int>{Category});
    // Dropping is not a click: no sort; the other columns keep their order.
    QVERIFY(FGrid->sortKeys().isEmpty());
    QList<int> rest = order;
    rest.removeAll(int(Category));
    QCOMPARE(FGrid->visibleColumns(), rest);
    FGrid->ungroupColumn(Category);
    // Ungrouping returns the column to its former place among the others.
    QCOMPARE(FGrid->visibleColumns(), order);
}

// Checks that focus signals fire once on entering the grid and once on leaving it. Moving between
// the grid's own children counts as neither.
void TestDBGrid::focusSignals()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QLineEdit(&window);
    layout->addWidget(other);
    FGrid->setParent(&window);
    // Declared after `window`, so it runs first and takes the grid back out before the window
    // destroys its children. Otherwise both the window and `FGrid` would delete it.
    const auto giveBack = qScopeGuard([this] { FGrid->setParent(nullptr); });
    layout->addWidget(FGrid.get());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy entered(FGrid.get(), &DBGrid::focusEntered);
    QSignalSpy left(FGrid.get(), &DBGrid::focusLeft);
    other->setFocus();
    FGrid->view()->setFocus();
    // Focus events arrive through the event loop, so the count is polled.
    QTRY_COMPARE(entered.count(), 1);
    // Moving inside the grid (to its filter box) is not leaving it.
    FGrid->setFilterVisible(true);
    FGrid->findChild<QLineEdit *>(QStringLiteral("edFilter_colIncomings_Date"))->setFocus();
    FGrid->view()->setFocus();
    // From the grid's own filter box back to its rows: still inside, so no leave.
    QCOMPARE(left.count(), 0);
    other->setFocus();
    QTRY_COMPARE(left.count(), 1);
    QCOMPARE(entered.count(), 1);
}

// Checks that the current row follows both ways between dataset and grid, and survives re-sorting
// and grouping.
void TestDBGrid::currentRowFollowsBothWays()
{
    QTreeView *view = FGrid->view();
    FGrid->sortByColumn(Value, Qt::DescendingOrder);
    // Dataset -> grid.
    QVERIFY(FIn->locate(9));
    QCOMPARE(FGrid->model()->sourceRow(view->currentIndex()), rowOfId(9));
    // By descending amount the order starts 2, 7, 9, so record 9 is display row 2.
    QCOMPARE(FGrid->displayRow(rowOfId(9)), 2);
    // Grid -> dataset.
    view->setCurrentIndex(FGrid->model()->index(4, Value));
    // Display row 4 in that order (2, 7, 9, 1, 8) is record 8.
    QCOMPARE(FIn->currentRow(), rowOfId(8));
    // Re-sorting keeps the record current.
    FGrid->sortByColumn(Date, Qt::AscendingOrder);
    QCOMPARE(FIn->currentRow(), rowOfId(8));
    QCOMPARE(FGrid->model()->sourceRow(view->currentIndex()), rowOfId(8));
    // Inside a group too.
    FGrid->setGroupPanelVisible(true);
    FGrid->groupByColumn(Category);
    QVERIFY(FIn->locate(5));
    // Grouped, the current index is a data row under a group row.
    QVERIFY(FGrid->model()->isGroup(view->currentIndex().parent()));
    QCOMPARE(FGrid->model()->sourceRow(view->currentIndex()), rowOfId(5));
    // Sorted by date ascending, Зарплата's rows are 1 (01.03), 8 (05.03) and 2 (15.03); the first
    // is record 1.
    view->setCurrentIndex(FGrid->model()->index(0, 0, FGrid->model()->index(0, 0))); // first Зарплата row by date
    QCOMPARE(FIn->currentRow(), rowOfId(1));
    FGrid->gotoLastRow();
    QCOMPARE(FIn->currentRow(), FGrid->sourceRow(FGrid->rowCount() - 1));
}

// A filter that hides the current record moves the dataset to the grid's current row. An empty
// result leaves no current record.
void TestDBGrid::filterMovesHiddenCurrentRecord()
{
    QTreeView *view = FGrid->view();
    QVERIFY(FIn->locate(9)); // Прочие доходы
    QVERIFY(FGrid->hasCurrentRecord());
    QCOMPARE(FGrid->currentRecordRow(), rowOfId(9));
    QSignalSpy changed(FGrid.get(), &DBGrid::currentRecordChanged);
    FGrid->setFilterVisible(true);
    auto *box = FGrid->findChild<QLineEdit *>(QStringLiteral("edFilter_colIncomings_Category"));
    box->setText(QStringLiteral("зарп"));
    // The dataset leaves the hidden record for the row the grid shows as current.
    QCOMPARE(shownIds(), ids({1, 2, 8}));
    // Record 9 is filtered out, so the dataset moves to record 1, the first of the three shown.
    QCOMPARE(FIn->asInteger(QStringLiteral("id")), 1LL);
    QVERIFY(FGrid->hasCurrentRecord());
    QCOMPARE(FGrid->model()->sourceRow(view->currentIndex()), FIn->currentRow());
    QVERIFY(!changed.isEmpty());

    // Nothing shown: no record to act on.
    changed.clear();
    box->setText(QStringLiteral("нет такой"));
    QCOMPARE(FGrid->rowCount(), 0);
    QVERIFY(!FGrid->hasCurrentRecord());
    QCOMPARE(FGrid->currentRecordRow(), -1);
    // Exactly one change notice on going from some record to none.
    QCOMPARE(changed.count(), 1);
    box->clear();
    QVERIFY(FGrid->hasCurrentRecord());
    QCOMPARE(changed.count(), 2);

    // The dataset moved elsewhere by a command onto a hidden record: the grid
    // says so rather than showing another row as current.
    box->setText(QStringLiteral("зарп"));
    // A move made from outside onto a hidden record is not replaced by another row. The grid
    // reports no current record and clears its index.
    QVERIFY(FIn->locate(9));
    QVERIFY(!FGrid->hasCurrentRecord());
    QVERIFY(!view->currentIndex().isValid());
}

// A group row is never a record: making it current, or collapsing the group of the current row,
// leaves the grid with no current record.
void TestDBGrid::groupRowIsNoCurrentRecord()
{
    DBGridModel *m = FGrid->model();
    QTreeView *view = FGrid->view();
    QVERIFY(FIn->locate(5));
    FGrid->setGroupPanelVisible(true);
    QVERIFY(FGrid->groupByColumn(Category));
    QCOMPARE(FGrid->currentRecordRow(), rowOfId(5));
    QSignalSpy changed(FGrid.get(), &DBGrid::currentRecordChanged);
    QSignalSpy edits(FGrid.get(), &DBGrid::enterPressed);

    // A group row made current: there is no record, whatever the dataset stands on.
    view->setCurrentIndex(m->index(0, 0));
    QVERIFY(m->isGroup(view->currentIndex()));
    QVERIFY(!FGrid->hasCurrentRecord());
    QCOMPARE(changed.count(), 1);
    // Enter closes and opens the group, and edits nothing.
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(!view->isExpanded(m->index(0, 0)));
    QTest::keyClick(view, Qt::Key_Return);
    QVERIFY(view->isExpanded(m->index(0, 0)));
    QCOMPARE(edits.count(), 0);

    // Back on a data row, then its group collapsed.
    const QModelIndex group = m->indexOfSourceRow(rowOfId(1)).parent();
    view->setCurrentIndex(m->indexOfSourceRow(rowOfId(1)));
    QVERIFY(view->isExpanded(group));
    QCOMPARE(FGrid->currentRecordRow(), rowOfId(1));
    // Collapsing hides the current data row, so there is no current record until it is expanded
    // again.
    view->collapse(group);
    QVERIFY(!FGrid->hasCurrentRecord());
    view->expand(group);
    QCOMPARE(FGrid->currentRecordRow(), rowOfId(1));

    // Ungrouped with a group row current: the dataset's record is current again, and said so.
    view->setCurrentIndex(m->index(1, 0));
    QVERIFY(!FGrid->hasCurrentRecord());
    changed.clear();
    // Ungrouping while a group row is current returns to the dataset's record (still 1) and emits
    // a change.
    FGrid->setGroupPanelVisible(false);
    QVERIFY(FGrid->hasCurrentRecord());
    QCOMPARE(FGrid->currentRecordRow(), FIn->currentRow());
    QCOMPARE(FIn->asInteger(QStringLiteral("id")), 1LL);
    QVERIFY(changed.count() >= 1);
}

// Selects rows out of order while sorted, and checks they come back in display order as dataset
// rows.
void TestDBGrid::selectedRowsAfterSort()
{
    QSignalSpy countSpy(FGrid.get(), &DBGrid::selectionCountChanged);
    FGrid->sortByColumn(Value, Qt::DescendingOrder);
    QItemSelectionModel *sm = FGrid->view()->selectionModel();
    sm->clear();
    // Picked out of order; reported in display order.
    for (int row : {5, 0, 2})
        sm->select(FGrid->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QList<qint64> picked;
    for (int row : FGrid->selectedRows())
        picked << FIn->value(row, QStringLiteral("id")).toLongLong();
    // By descending amount the display rows 0, 2 and 5 are records 2, 9 and 3, reported in that
    // order.
    QCOMPARE(picked, ids({2, 9, 3}));
    QVERIFY(!countSpy.isEmpty());
    QCOMPARE(countSpy.last().at(0).toInt(), 3);
    FGrid->clearSelection();
    QVERIFY(FGrid->selectedRows().isEmpty());
    FGrid->selectAll();
    QCOMPARE(FGrid->selectedRows().size(), 12);
}

// Appends a copy of each selected record while updates are held. The selection must not change
// until `endUpdate`, even across a re-read.
void TestDBGrid::suspendedUpdatesKeepSelection()
{
    QItemSelectionModel *sm = FGrid->view()->selectionModel();
    sm->clear();
    for (int row : {1, 3})
        sm->select(FGrid->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QList<int> selected = FGrid->selectedRows();
    QCOMPARE(selected.size(), 2);
    FGrid->beginUpdate();
    for (int row : selected) {
        // `selectedRows` returns dataset rows, so it can be handed straight to `setCurrentRow`.
        FIn->setCurrentRow(row);
        const Money value = FIn->asMoney(QStringLiteral("cvalue"));
        FIn->append();
        FIn->setValue(QStringLiteral("cdate"), QDate(2006, 4, 1));
        FIn->setValue(QStringLiteral("accountid"), 1);
        FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(value));
        FIn->setValue(QStringLiteral("categoryid"), 1);
        FIn->setValue(QStringLiteral("subcategoryid"), -1);
        FIn->post();
        QCOMPARE(FGrid->selectedRows(), selected);
    }
    FIn->refresh();
    FGrid->endUpdate();
    // Twelve records plus one copy for each of the two selected rows.
    QCOMPARE(FGrid->rowCount(), 14);
    QCOMPARE(FGrid->model()->sourceRow(FGrid->view()->currentIndex()), FIn->currentRow());
}

void TestDBGrid::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("signal");
    // Old-style signatures, because QSignalSpy is built here from a const char* signature taken
    // from the data row.
    QTest::newRow("Enter") << int(Qt::Key_Return) << QString() << QByteArray(SIGNAL(enterPressed()));
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << QString() << QByteArray(SIGNAL(enterPressed()));
    QTest::newRow("Insert") << int(Qt::Key_Insert) << QString() << QByteArray(SIGNAL(insertPressed()));
    QTest::newRow("Delete") << int(Qt::Key_Delete) << QString() << QByteArray(SIGNAL(deletePressed()));
    QTest::newRow("plus") << int(Qt::Key_Plus) << QStringLiteral("+") << QByteArray(SIGNAL(plusPressed()));
    QTest::newRow("minus") << int(Qt::Key_Minus) << QStringLiteral("-") << QByteArray(SIGNAL(minusPressed()));
}

void TestDBGrid::keys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QByteArray, signal);
    QSignalSpy spy(FGrid.get(), signal.constData());
    // Sent straight to the view, so the key reaches it without the grid being shown or focused.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(FGrid->view(), &press);
    QCOMPARE(spy.count(), 1);
}

// Keys typed into a filter box stay with the box. Only on the rows do Enter and Insert reach the
// grid's edit and add signals.
void TestDBGrid::filterBoxKeepsEnterAndInsert()
{
    // Bound as the main window binds its edit and add commands.
    QAction edit, add;
    QSignalSpy edits(&edit, &QAction::triggered);
    QSignalSpy adds(&add, &QAction::triggered);
    connect(FGrid.get(), &DBGrid::enterPressed, &edit, &QAction::trigger);
    connect(FGrid.get(), &DBGrid::insertPressed, &add, &QAction::trigger);
    FGrid->setFilterVisible(true);
    FGrid->show();
    auto *box = FGrid->findChild<QLineEdit *>(QStringLiteral("edFilter_colIncomings_Category"));
    QVERIFY(box && box->isVisible());
    // Each character goes as a key event that carries only its text, the way the box receives
    // typed letters.
    for (const QChar ch : QStringLiteral("зарп"))
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    QCOMPARE(FGrid->rowCount(), 3);
    QSignalSpy finished(box, &QLineEdit::returnPressed);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Insert)})
        QTest::keyClick(box, Qt::Key(key));
    QCOMPARE(edits.count(), 0);
    QCOMPARE(adds.count(), 0);
    // Return and keypad Enter each finish the box's input; Insert does not.
    QCOMPARE(finished.count(), 2); // the box itself still takes Enter
    QCOMPARE(box->text(), QStringLiteral("зарп"));
    // On the rows the same keys still run the commands.
    QTest::keyClick(FGrid->view(), Qt::Key_Return);
    QTest::keyClick(FGrid->view(), Qt::Key_Insert);
    QCOMPARE(edits.count(), 1);
    QCOMPARE(adds.count(), 1);
}

// With the preview on and capped at two lines, a row grows by one line height per comment line
// shown, up to the cap.
void TestDBGrid::previewLineMakesRowTaller()
{
    FGrid->show();
    QTreeView *view = FGrid->view();
    const QModelIndex plain = FGrid->model()->indexOfSourceRow(rowOfId(2));
    const QModelIndex threeLines = FGrid->model()->indexOfSourceRow(rowOfId(4));
    const int line = view->visualRect(plain).height();
    QCOMPARE(view->visualRect(threeLines).height(), line);
    FGrid->setPreviewVisible(true);
    FGrid->setPreviewMaxLines(2);
    QCOMPARE(view->visualRect(plain).height(), line);
    // Record 4 has three comment lines, capped at two: one data line plus two preview lines gives
    // 3 × line.
    QCOMPARE(view->visualRect(threeLines).height(), 3 * line);
    // Record 1's comment "аванс" is one line, so 2 × line.
    QCOMPARE(view->visualRect(FGrid->model()->indexOfSourceRow(rowOfId(1))).height(), 2 * line);

    // A comment written into the only row shown (the one measured last):
    // its height follows at once.
    FDm->SetPeriod(QDate(2006, 3, 10), QDate(2006, 3, 10));
    QCOMPARE(shownIds(), ids({5}));
    QCOMPARE(view->visualRect(FGrid->model()->indexOfSourceRow(rowOfId(5))).height(), line);
    QVERIFY(FIn->locate(5));
    FIn->edit();
    FIn->setValue(QStringLiteral("comments"), QStringLiteral("одна\nдве"));
    FIn->post();
    // The new two-line comment gives 1 + 2 = 3 lines at once, without re-reading the dataset.
    QCOMPARE(view->visualRect(FGrid->model()->indexOfSourceRow(rowOfId(5))).height(), 3 * line);
    FIn->edit();
    FIn->setValue(QStringLiteral("comments"), QVariant());
    FIn->post();
    QCOMPARE(view->visualRect(FGrid->model()->indexOfSourceRow(rowOfId(5))).height(), line);
}

// Changes column order, width, visibility, sort, grouping and filter, then restores all of it into
// a fresh grid from the saved bytes.
void TestDBGrid::layoutRoundTrip()
{
    QHeaderView *h = FGrid->header();
    h->moveSection(h->visualIndex(Value), 0);
    FGrid->setColumnWidth(Account, 173);
    QVERIFY(FGrid->setColumnVisible(Subcategory, false));
    FGrid->setSortKeys({{Date, Qt::DescendingOrder}, {Value, Qt::AscendingOrder}});
    FGrid->setGroupPanelVisible(true);
    FGrid->groupByColumn(Category);
    FGrid->setFilterVisible(true);
    FGrid->setColumnFilter(Account, QStringLiteral("нал"));
    const QList<int> shown = FGrid->visibleColumns();
    // Subcategory is hidden and Category is grouped away, leaving four columns with the moved
    // amount first.
    QCOMPARE(shown, (QList<int>{Value, Date, Account, Currency}));

    // The header keeps all of it when the dataset is re-read.
    FIn->refresh();
    QCOMPARE(FGrid->visibleColumns(), shown);
    QCOMPARE(FGrid->columnWidth(Account), 173);

    const QByteArray blob = FGrid->saveLayout();
    auto other = makeGrid();
    QSignalSpy filterSpy(other.get(), &DBGrid::filterVisibleChanged);
    QVERIFY(other->restoreLayout(blob));
    QCOMPARE(other->visibleColumns(), shown);
    QCOMPARE(other->columnWidth(Account), 173);
    QCOMPARE(other->columnWidth(Subcategory), FGrid->columnWidth(Subcategory));
    QCOMPARE(other->sortKeys(), FGrid->sortKeys());
    QCOMPARE(other->groupedColumns(), QList<int>{Category});
    QVERIFY(other->isGroupPanelVisible());
    QVERIFY(other->isFilterVisible());
    // Restoring shows the filter row, and announces it once.
    QCOMPARE(filterSpy.count(), 1);
    QCOMPARE(other->columnFilter(Account), QStringLiteral("нал"));
    QCOMPARE(other->rowCount(), FGrid->rowCount());
    // The restored grid saves byte for byte the same layout.
    QCOMPARE(other->saveLayout(), blob);
    // Ungrouping after a restore shows the column again.
    other->ungroupColumn(Category);
    QVERIFY(other->isColumnVisible(Category));
}

// Each kind names a way a saved layout can be unusable; kind 0 leaves the bytes empty through the
// switch's default branch.
void TestDBGrid::badLayoutChangesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("empty") << 0;
    QTest::newRow("garbage") << 1;
    QTest::newRow("cut short") << 2;
    QTest::newRow("trailing bytes") << 3;
    QTest::newRow("another grid's columns") << 4;
}

// A failed restore must leave the grid exactly as it was, and a good one must still work
// afterwards.
void TestDBGrid::badLayoutChangesNothing()
{
    QFETCH(int, kind);
    FGrid->setColumnVisible(Currency, false);
    FGrid->sortByColumn(Date, Qt::AscendingOrder);
    const QByteArray good = FGrid->saveLayout();
    QByteArray bad;
    switch (kind) {
    case 1:
        // Thirty bytes with the length given explicitly, so the whole literal is used.
        bad = QByteArray("\x54\x44\x42\x47 definitely not a layout", 30);
        break;
    case 2:
        bad = good.left(good.size() - 3);
        break;
    case 3:
        bad = good + QByteArray("x");
        break;
    case 4:
        // The temporary grid is destroyed at the end of the statement; only its saved bytes are
        // kept.
        bad = makeGrid(QStringLiteral("colOutcomings_"))->saveLayout();
        break;
    default:
        break;
    }
    // Restore into a grid that looks different, so any change would show.
    FGrid->setColumnVisible(Currency, true);
    FGrid->setColumnWidth(Date, 211);
    FGrid->clearSort();
    // Differs from `good` in visibility, width and sort, so any partial restore would change this
    // snapshot.
    const QByteArray before = FGrid->saveLayout();
    QVERIFY(!FGrid->restoreLayout(bad));
    QCOMPARE(FGrid->saveLayout(), before);
    QVERIFY(FGrid->restoreLayout(good));
    QCOMPARE(FGrid->saveLayout(), good);
}

// A failure while a column-menu entry runs (here in a receiver of the grid's
// own signal) reaches the error handler at the entry, not Qt's menu code.
void TestDBGrid::columnMenuFailureStopsAtTheEntry()
{
    // Log-only, so the exception is collected through `OnException` instead of ending in a fatal
    // dialog.
    TErrorHandler handler;
    handler.LogOnly = true;
    QStringList seen;
    handler.OnException = [&seen](QObject *, const std::exception &e) { seen << QString::fromUtf8(e.what()); };
    connect(FGrid.get(), &DBGrid::groupPanelVisibleChanged, this,
            [] { throw EDatabaseError(QStringLiteral("нет таблицы")); });
    DBGridColumnMenu menu(FGrid.get());
    // Emitted by hand so the menu fills its entries without being shown.
    emit menu.groupMenu()->aboutToShow();
    const QList<QAction *> entries = menu.groupMenu()->actions();
    // One grouping entry per column, in column order, so `Category` indexes its entry.
    QCOMPARE(entries.size(), FGrid->columnCount());
    entries.at(Category)->trigger();
    QCOMPARE(seen, QStringList{QStringLiteral("нет таблицы")});
    // The panel had already turned on when its signal fired and the receiver threw, so it stays
    // visible.
    QVERIFY(FGrid->isGroupPanelVisible());
}

// The chooser lists one check box per column in column order. Boxes and the grid's visibility
// follow each other both ways, and the last visible column cannot be unchecked.
void TestDBGrid::columnChooser()
{
    FGrid->showColumnChooser();
    QWidget *chooser = FGrid->columnChooser();
    QVERIFY(chooser && chooser->isVisible());
    QCOMPARE(chooser->windowTitle(), QStringLiteral("Выбор столбцов"));
    auto *list = chooser->findChild<QListWidget *>(QStringLiteral("lbColumns"));
    QVERIFY(list);
    QCOMPARE(list->count(), FGrid->columnCount());
    QCOMPARE(list->item(Currency)->text(), QStringLiteral("Валюта"));
    list->item(Currency)->setCheckState(Qt::Unchecked);
    QVERIFY(!FGrid->isColumnVisible(Currency));
    // Hidden from the API: the box follows.
    FGrid->setColumnVisible(Date, false);
    QCOMPARE(list->item(Date)->checkState(), Qt::Unchecked);
    list->item(Currency)->setCheckState(Qt::Checked);
    QVERIFY(FGrid->isColumnVisible(Currency));
    // The last shown column stays.
    for (int c = 0; c < list->count(); ++c)
        list->item(c)->setCheckState(Qt::Unchecked);
    // Unchecking all six leaves one shown, and its box stays checked.
    QCOMPARE(FGrid->visibleColumns().size(), 1);
    QCOMPARE(list->item(FGrid->visibleColumns().first())->checkState(), Qt::Checked);
    FGrid->hideColumnChooser();
    QVERIFY(!chooser->isVisible());
}

void TestDBGrid::columnChooserOnScreen_data()
{
    // Worked example: (-120, -500) puts a 700-pixel-wide grid's left edge 120 pixels from the
    // right edge, so 580 pixels of it lie off the screen.
    QTest::addColumn<QPoint>("gridAt"); // relative to the available area's bottom-right corner
    QTest::newRow("past the right edge") << QPoint(-120, -500);
    QTest::newRow("past the bottom") << QPoint(-700, -40);
    QTest::newRow("past both") << QPoint(-30, -20);
}

void TestDBGrid::columnChooserOnScreen()
{
    QFETCH(QPoint, gridAt);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    FGrid->resize(700, 300);
    FGrid->move(area.bottomRight() + gridAt);
    FGrid->show();
    FGrid->showColumnChooser();
    QWidget *chooser = FGrid->columnChooser();
    QVERIFY(chooser->isVisible());
    // The chooser's whole frame, title bar included, must fit the available area; on failure its
    // geometry is printed.
    QVERIFY2(area.contains(chooser->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(chooser->frameGeometry().x())
                                                                     .arg(chooser->frameGeometry().y())
                                                                     .arg(chooser->frameGeometry().width())
                                                                     .arg(chooser->frameGeometry().height())));
    // Opened again after the grid moved: still on the screen.
    FGrid->hideColumnChooser();
    // The grid now starts ten pixels from the corner, so almost all of it is off the screen.
    FGrid->move(area.bottomRight() - QPoint(10, 10));
    FGrid->showColumnChooser();
    QVERIFY(area.contains(chooser->frameGeometry()));
}

// Esc sent to the rows, to the filter box, or to the chooser itself closes the chooser, and never
// counts as Enter on a record.
void TestDBGrid::escClosesColumnChooser()
{
    FGrid->setFilterVisible(true);
    FGrid->show();
    QSignalSpy edits(FGrid.get(), &DBGrid::enterPressed);
    // The chooser never has the focus: Esc comes to the rows or the filter box.
    for (QWidget *target :
         {static_cast<QWidget *>(FGrid->view()),
          static_cast<QWidget *>(FGrid->findChild<QLineEdit *>(QStringLiteral("edFilter_colIncomings_Date")))}) {
        FGrid->showColumnChooser();
        QVERIFY(FGrid->columnChooser()->isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY(!FGrid->columnChooser()->isVisible());
    }
    FGrid->showColumnChooser();
    QTest::keyClick(FGrid->columnChooser(), Qt::Key_Escape);
    QVERIFY(!FGrid->columnChooser()->isVisible());
    QCOMPARE(edits.count(), 0);
}

namespace {
// Column numbers in the order `makeWideGrid` adds them, which differs from `Col`.
enum WideCol { wDate, wAccount, wCategory, wComments, wValue, wCurrency };

// Lets the grid finish fitting its columns.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Only visible sections count, so a hidden column adds nothing to the width compared with the
// viewport.
int sectionsWidth(const QHeaderView *h)
{
    int total = 0;
    for (int c = 0; c < h->count(); ++c)
        total += h->isSectionHidden(c) ? 0 : h->sectionSize(c);
    return total;
}
} // namespace

// Widths of a record grid at different window sizes, each with and without grouping by category.
void TestDBGrid::amountsStayWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("grouped");
    // The main window at its designed size gives a record grid about half its width.
    QTest::newRow("designed size") << 440 << false;
    QTest::newRow("narrow") << 330 << false;
    QTest::newRow("maximised") << 1800 << false;
    QTest::newRow("designed size, grouped") << 440 << true;
    QTest::newRow("maximised, grouped") << 1800 << true;
}

// The amount column is widened to hold its longest cell, its footer and its group sums. The other
// columns give way first, and the widths the caller set stay as they were.
void TestDBGrid::amountsStayWhole()
{
    QFETCH(int, width);
    QFETCH(bool, grouped);
    std::unique_ptr<DBGrid> grid = makeWideGrid();
    if (grouped) {
        grid->setGroupPanelVisible(true);
        QVERIFY(grid->groupByColumn(wCategory));
    }
    grid->resize(width, 400);
    grid->show();
    settle();
    const QHeaderView *h = grid->header();
    const QFontMetrics fm(grid->view()->font());
    const int viewport = grid->view()->viewport()->width();

    // The amount column holds its longest amount, its total and its group sums whole.
    int cells = 0;
    for (int r = 0; r < grid->rowCount(); ++r)
        cells = std::max(cells, fm.horizontalAdvance(grid->cellText(r, wValue)));
    // The 12 345 678 amount from `makeWideGrid` must be among the measured cells.
    QVERIFY(cells > fm.horizontalAdvance(QStringLiteral("12 345 678")));
    const int footer = fm.horizontalAdvance(grid->footerText(wValue));
    int groups = 0;
    DBGridModel *m = grid->model();
    for (int g = 0; grouped && g < m->rowCount(); ++g)
        groups = std::max(groups, fm.horizontalAdvance(grid->column(wValue)->sumText(
                                      m->index(g, wValue).data(DBGridModel::GroupSumRole).value<Money>())));
    const int amount = h->sectionSize(wValue);
    // Margins of 8 pixels for cells and group sums and 10 for the footer, whose " руб." suffix
    // makes it the widest text.
    QVERIFY2(amount >= cells + 8 && amount >= footer + 10 && amount >= groups + 8,
             qPrintable(QStringLiteral("%1 < %2/%3/%4").arg(amount).arg(cells).arg(footer).arg(groups)));
    // ...and lies wholly inside the rows' area, with the currency beside it.
    QVERIFY(h->sectionViewportPosition(wValue) >= 0);
    QVERIFY(h->sectionViewportPosition(wValue) + amount <= viewport);
    if (width >= 440)
        QVERIFY(h->sectionViewportPosition(wCurrency) + h->sectionSize(wCurrency) <= viewport);
    // The date too reads whole, also after the tree's branches of a grouped grid.
    for (int r = 0; r < grid->rowCount(); ++r) {
        // In a grouped tree the first column is indented by the branches, so the cell's own visual
        // rect is used for the date.
        const QModelIndex date = m->indexOfSourceRow(grid->sourceRow(r)).siblingAtColumn(wDate);
        QVERIFY2(fm.horizontalAdvance(date.data().toString()) <= grid->view()->visualRect(date).width() - 8,
                 qPrintable(date.data().toString()));
    }
    // The columns fill the width there is and no more, unless the date, the
    // amount and the least of the others need more: the rows then scroll.
    if (sectionsWidth(h) > viewport) {
        // The smallest any other column may keep when the rows must scroll: four average
        // characters plus 12 pixels.
        const int least = fm.averageCharWidth() * 4 + 12;
        for (int c : grid->visibleColumns())
            if (c != wDate && c != wValue)
                QVERIFY2(h->sectionSize(c) <= least,
                         qPrintable(QStringLiteral("%1: %2 > %3").arg(c).arg(h->sectionSize(c)).arg(least)));
    }
    if (width >= 440)
        QVERIFY(sectionsWidth(h) >= viewport - 1);
    if (width <= 440) {
        // The comment gives way.
        QVERIFY(h->sectionSize(wComments) < grid->columnWidth(wComments));
    } else {
        // Wide: no caption is cut, and the long comment shows whole.
        for (int c : grid->visibleColumns())
            QVERIFY(h->sectionSize(c) >= QFontMetrics(h->font()).horizontalAdvance(grid->column(c)->caption()) + 16);
        QVERIFY(h->sectionSize(wComments) >=
                fm.horizontalAdvance(FIn->value(FIn->recordCount() - 1, QStringLiteral("comments")).toString()));
    }
    // Fitting never changes the widths the caller set.
    QCOMPARE(grid->columnWidth(wComments), 200);
    QCOMPARE(grid->columnWidth(wValue), 60);

    // A record added with a wider amount widens the column too, though only
    // the new row is measured.
    FIn->append();
    FIn->setValue(QStringLiteral("cdate"), QDate(2006, 3, 8));
    FIn->setValue(QStringLiteral("accountid"), 1);
    // -9 876 543 210,1234, longer as text than any amount before it, minus sign included.
    FIn->setValue(QStringLiteral("cvalue"), QVariant::fromValue(Money::fromUnits(-98765432101234LL)));
    FIn->setValue(QStringLiteral("categoryid"), 2);
    FIn->setValue(QStringLiteral("subcategoryid"), -1);
    FIn->post();
    settle();
    const int wider = fm.horizontalAdvance(grid->cellText(grid->displayRow(FIn->currentRow()), wValue));
    QVERIFY(wider > cells);
    QVERIFY2(h->sectionSize(wValue) >= wider + 8, qPrintable(QStringLiteral("%1 < %2").arg(h->sectionSize(wValue)).arg(wider)));
}

// A saved layout's widths are shown as they are when there is room, and shrink when there is not.
// The amount column never shrinks below its footer text, and the saved layout itself is unchanged.
void TestDBGrid::savedWidthsAreKept()
{
    std::unique_ptr<DBGrid> grid = makeWideGrid();
    // As the user left them: a wide amount, a wide comment.
    grid->setColumnWidth(wValue, 300);
    grid->setColumnWidth(wComments, 400);
    const QByteArray saved = grid->saveLayout();
    std::unique_ptr<DBGrid> other = makeWideGrid();
    QVERIFY(other->restoreLayout(saved));
    other->resize(1800, 400);
    other->show();
    settle();
    const QHeaderView *h = other->header();
    QCOMPARE(h->sectionSize(wValue), 300);
    QVERIFY(h->sectionSize(wComments) >= 400);
    // Narrow, both give way, the amount only down to what its total needs.
    other->resize(600, 400);
    settle();
    QVERIFY(h->sectionSize(wComments) < 400);
    QVERIFY(h->sectionSize(wValue) < 300);
    QVERIFY(h->sectionSize(wValue) >=
            QFontMetrics(other->view()->font()).horizontalAdvance(other->footerText(wValue)) + 10);
    // Narrowing changed only the shown sections; the layout still saves the user's 300 and 400.
    QCOMPARE(other->saveLayout(), saved);

    // A saved width that would cut the amounts is widened, the layout itself kept.
    grid->setColumnWidth(wValue, 20);
    const QByteArray tooNarrow = grid->saveLayout();
    QVERIFY(other->restoreLayout(tooNarrow));
    settle();
    QVERIFY(h->sectionSize(wValue) >
            20 + QFontMetrics(other->view()->font()).horizontalAdvance(QStringLiteral("12 345 678")));
    QCOMPARE(other->columnWidth(wValue), 20);
}

// The grid's own horizontal bar, found by name, must appear when the sections overflow and hide
// when they fit. The second round checks this after having been wide.
void TestDBGrid::scrollBarFollowsWidth()
{
    std::unique_ptr<DBGrid> grid = makeWideGrid();
    auto *bar = grid->findChild<QScrollBar *>(QStringLiteral("HorizontalScrollBar"));
    QVERIFY(bar);
    // Too narrow for the columns even at their smallest: the bar shows, and
    // comes back after the grid was wide (maximised and restored).
    for (int round = 0; round < 2; ++round) {
        grid->resize(200, 300);
        grid->show();
        settle();
        QVERIFY(sectionsWidth(grid->header()) > grid->view()->viewport()->width());
        QTRY_VERIFY(bar->isVisible());
        // The bar's range is exactly the overflow: total section width minus viewport width.
        QCOMPARE(bar->maximum(), sectionsWidth(grid->header()) - grid->view()->viewport()->width());
        grid->resize(1800, 300);
        settle();
        QTRY_VERIFY(!bar->isVisible());
    }
}

// A cell whose text is cut shows the full text as a tooltip; hovering a cell that shows whole
// hides it.
void TestDBGrid::cutTextShowsAsTooltip()
{
    std::unique_ptr<DBGrid> grid = makeWideGrid();
    grid->resize(440, 300);
    grid->show();
    settle();
    QTreeView *view = grid->view();
    const int last = FIn->recordCount() - 1; // the long comment
    const QString comment = FIn->value(last, QStringLiteral("comments")).toString();
    auto help = [&](int column) {
        const QRect cell = view->visualRect(grid->model()->indexOfSourceRow(last, column));
        // A synthetic tooltip request at the cell's centre, as the viewport would get on hovering.
        QHelpEvent event(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &event);
    };
    QVERIFY(view->header()->sectionSize(wComments) < QFontMetrics(view->font()).horizontalAdvance(comment));
    help(wComments);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), comment);
    // A whole text needs no tooltip: the one shown goes.
    help(wValue);
    // Polled, since the tooltip may hide after a delay.
    QTRY_VERIFY(!QToolTip::isVisible());
}

// Creates the application object that the widgets need and runs every private slot. The moc
// include below is needed because the class with Q_OBJECT is declared in this file.
QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
