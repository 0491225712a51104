// The main window's grids at the designed size and larger: dates and account
// names read whole, amounts, their footers and group sums too; the accounts
// panel grows with the window.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridView.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>
#include <QtTest>

namespace {
// Each round first delivers the events already posted and then handles what the window system
// sent. Work that is posted while one round runs is picked up by the next round, so four rounds
// cover a chain of up to four queued steps.
void settle()
{
    // Resizes, the splitters' proportions and the fitting all come queued.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The position in columns() is the index that the other helpers pass to header(), column() and the
// model.
int columnOf(DBGrid *grid, const QString &name)
{
    return int(grid->columns().indexOf(grid->columnByName(name)));
}

// Every text of the column, as drawn: cells (the tree's branches taken off
// the first column), group sums and the footer. Returns the first that is cut.
QString firstCutText(DBGrid *grid, int column)
{
    QTreeView *view = grid->view();
    const auto *groupView = dynamic_cast<const DBGridView *>(view);
    const QFontMetrics fm(view->font());
    DBGridColumn *col = grid->column(column);
    // This is the section width the header really gives the column, not the width the column asks
    // for. For example, a 120 px footer cell leaves 110 px, so a 112 px footer text is reported.
    const int shown = grid->header()->sectionSize(column);
    // Cells and group rows keep 4 pixels on each side, the footer cell one more.
    if (col->summaryKind() != DBGridColumn::skNone && fm.horizontalAdvance(grid->footerText(column)) > shown - 10)
        return QStringLiteral("footer \"%1\" in %2 px").arg(grid->footerText(column)).arg(shown);
    const DBGridModel *model = grid->model();
    QString cut;
    // The lambda sits in a std::function so that it can call itself for the rows nested under
    // group rows.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        // The loop also stops as soon as cut is set. Only the first cut text is reported, and a
        // recursive call made after a cut returns at once.
        for (int r = 0; r < model->rowCount(parent) && cut.isEmpty(); ++r) {
            const QModelIndex index = model->index(r, column, parent);
            // A group row is not measured as a cell. Only its sums are measured, each against the
            // rect that the view lays out for it, and then its children are walked.
            if (model->isGroup(index)) {
                // Where the group row draws its sums, its caption beside them.
                const QRect row = view->visualRect(index.siblingAtColumn(0));
                for (const auto &sum : groupView->groupRowParts(index, row.top(), row.height()).sums)
                    if (sum.column == column && fm.horizontalAdvance(sum.text) > sum.rect.width())
                        cut = QStringLiteral("group sum \"%1\" in %2 px").arg(sum.text).arg(sum.rect.width());
                // Child rows hang under column 0 of the group, whichever column is being checked.
                walk(index.siblingAtColumn(0));
                continue;
            }
            const QString text = index.data().toString();
            // For example, a 100 px cell leaves 92 px for its text.
            const int room = view->visualRect(index).width() - 8;
            if (fm.horizontalAdvance(text) > room)
                cut = QStringLiteral("\"%1\" in %2 px").arg(text).arg(room);
        }
    };
    // The walk starts at the invisible root, so it covers top-level rows and, through the groups,
    // every nested row.
    walk(QModelIndex());
    return cut;
}
} // namespace

// Each test function gets a freshly seeded book and a freshly started application in init, and
// both are shut down in cleanup.
class TestMainGridWidths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void namesAndAmountsWhole_data();
    void namesAndAmountsWhole();
    void accountsPanelGrowsWithWindow();

private:
    void start();
    void stop();
    QString FBook;
    AppStartup *FApp = nullptr;
    ScriptedPrompter *FPrompter = nullptr;
};

void TestMainGridWidths::start()
{
    // The connection string is written before Startup, so it is already in the settings when the
    // application starts.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(FBook));
    FApp = new AppStartup;
    FApp->Startup();
}

void TestMainGridWidths::stop()
{
    // FApp is reset to null afterwards, so a second stop (cleanup after a test that stopped
    // itself) only deletes null.
    if (FApp)
        FApp->Shutdown();
    delete FApp;
    FApp = nullptr;
}

void TestMainGridWidths::init()
{
    // Accounts with everyday long names, records of this month with amounts
    // in the millions: the texts a family's book shows.
    FBook = TestSupport::makeTempDir() + QStringLiteral("widths.db");
    TestSupport::createBook(FBook);
    {
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(FBook));
        c.open();
        // Removing the accounts the new book starts with leaves exactly ids 1 to 3, which the
        // records below refer to.
        c.execute(QStringLiteral("DELETE FROM ACCOUNTS"));
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(1, 'Наличные рубли в кошельке', 12345678900, 98765432100, 1), "
                                 "(2, 'Накопительный счёт в банке', 5000000000, 77777777700, 1), "
                                 "(3, 'Долларовый вклад', 1000000000, 2000000000, 2)"));
        // This is the first day of the current month. For example, on day 17 it adds -16 days.
        const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
        // There are 12 rows per table. Dates cycle over the month's first 9 days, accounts over
        // 1..3, categories over 1..4 and subcategories over 1..3, and the value grows by 1111111 a
        // row. For example, i = 11 gives the 3rd of the month, account 3, category 4, subcategory
        // 3 and 12357901121.
        for (const char *table : {"INCOMINGS", "OUTCOMINGS"})
            for (int i = 0; i < 12; ++i)
                c.execute(
                    QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                                   "VALUES (?, ?, ?, ?, ?, NULL)")
                        .arg(QLatin1String(table)),
                    {first.addDays(i % 9).toString(Qt::ISODate), 1 + i % 3, 12345678900LL + i * 1111111, 1 + i % 4,
                     1 + i % 3});
    }
    Settings().writeInteger(QStringLiteral("Period"), 2); // this month
    // With no saved bounds and no saved panel height, the period and the accounts panel start from
    // their defaults.
    Settings().deleteValue(QStringLiteral("PeriodFrom"));
    Settings().deleteValue(QStringLiteral("PeriodTo"));
    Settings().deleteValue(QStringLiteral("AccountsPanelHeight"));
    // Saved column layouts are dropped, so each grid starts with its default columns, order and
    // widths.
    for (const char *grid : {"dbgAccounts", "dbgIncomings", "dbgOutcomings"})
        Settings(Settings::User, QLatin1String(grid)).deleteValue(QStringLiteral("Layout"));
    // Each test sizes the window itself.
    Settings(Settings::User, QStringLiteral("frmMain"), Settings::fixedApplication())
        .deleteValue(QStringLiteral("Placement"));
    // The prompter lives across the application's whole run and is deleted only after stop in
    // cleanup.
    FPrompter = new ScriptedPrompter;
    start();
}

void TestMainGridWidths::cleanup()
{
    stop();
    delete FPrompter;
    FPrompter = nullptr;
}

void TestMainGridWidths::namesAndAmountsWhole_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("name");
    // These are column name suffixes. The test prefixes them with the grid's own column prefix,
    // and an empty name skips the whole-name check.
    QTest::addColumn<QStringList>("groupedBy");
    QTest::addColumn<bool>("allColumns");
    QTest::addColumn<QString>("front"); // a column the user moved to the front
    QTest::addColumn<QSize>("window");
    const QSize designed(915, 534);
    const QSize large(1920, 1080);
    const QStringList none;
    QTest::newRow("incomes, designed size") << "dbgIncomings"
                                            << "colIncomings_Date" << none << false << "" << designed;
    QTest::newRow("expenses, designed size") << "dbgOutcomings"
                                             << "colOutcomings_Date" << none << false << "" << designed;
    // The first column then starts after the tree's branches.
    QTest::newRow("incomes grouped by category")
        << "dbgIncomings"
        << "colIncomings_Date" << QStringList{"Category"} << false << "" << designed;
    QTest::newRow("expenses grouped by account")
        << "dbgOutcomings"
        << "colOutcomings_Date" << QStringList{"Account", "Subcategory"} << false << "" << designed;
    QTest::newRow("incomes grouped, large window")
        << "dbgIncomings"
        << "colIncomings_Date" << QStringList{"Category"} << false << "" << large;
    // Only the amount and the currency left: the group captions yield to the sums.
    QTest::newRow("expenses grouped down to the amount")
        << "dbgOutcomings"
        << "" << QStringList{"Date", "Category", "Subcategory", "Account"} << false << "" << designed;
    // The tree's branches then move with the first column.
    QTest::newRow("incomes grouped, the amount moved to the front")
        << "dbgIncomings"
        << "colIncomings_Date" << QStringList{"Category"} << false << "Value" << designed;
    QTest::newRow("accounts, designed size") << "dbgAccounts"
                                             << "colAccounts_Title" << none << false << "" << designed;
    QTest::newRow("accounts, every column") << "dbgAccounts"
                                            << "colAccounts_Title" << none << true << "" << designed;
    QTest::newRow("accounts, every column, large window") << "dbgAccounts"
                                                          << "colAccounts_Title" << none << true << "" << large;
    QTest::newRow("accounts grouped by currency, every column")
        << "dbgAccounts"
        << "colAccounts_Title" << QStringList{"Currency"} << true << "" << designed;
}

void TestMainGridWidths::namesAndAmountsWhole()
{
    QFETCH(QString, grid);
    QFETCH(QString, name);
    QFETCH(QStringList, groupedBy);
    QFETCH(bool, allColumns);
    QFETCH(QString, front);
    QFETCH(QSize, window);
    auto *g = frmMain->findChild<DBGrid *>(grid);
    QVERIFY(g);
    // The seeded data gives the accounts grid 3 rows and each records grid 12 rows of this month.
    QVERIFY(g->rowCount() >= 3);
    if (allColumns)
        for (int c = 0; c < g->columnCount(); ++c)
            g->setColumnVisible(c, true);
    // For example, "colIncomings_Date" gives "colIncomings_", to which the suffixes from the data
    // are appended.
    const QString prefix = g->column(0)->objectName().section(QLatin1Char('_'), 0, 0) + QLatin1Char('_');
    if (!front.isEmpty())
        g->header()->moveSection(g->header()->visualIndex(columnOf(g, prefix + front)), 0);
    if (!groupedBy.isEmpty()) {
        g->setGroupPanelVisible(true);
        for (const QString &column : groupedBy)
            QVERIFY(g->groupByColumn(columnOf(g, prefix + column)));
        // Expanding lays out the child rows, so the walk measures real cells under each group.
        g->expandAll();
    }
    frmMain->resize(window);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    settle();
    // This confirms the window was not held at another size, so the widths are measured at the
    // size asked for.
    QCOMPARE(frmMain->size(), window);

    if (!name.isEmpty()) {
        const int named = columnOf(g, name);
        QVERIFY(g->isColumnVisible(named));
        const QString cutName = firstCutText(g, named);
        QVERIFY2(cutName.isEmpty(), qPrintable(name + QLatin1String(": ") + cutName));
    }
    // Every visible sum column is checked: its footer, any group sums and each cell.
    for (int c : g->visibleColumns()) {
        if (g->column(c)->summaryKind() != DBGridColumn::skSum)
            continue;
        const QString cut = firstCutText(g, c);
        QVERIFY2(cut.isEmpty(), qPrintable(g->column(c)->objectName() + QLatin1String(": ") + cut));
    }
}

void TestMainGridWidths::accountsPanelGrowsWithWindow()
{
    frmMain->resize(915, 534);
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    settle();
    // This is the panel height at the designed size, which the later steps compare against.
    const int designed = frmMain->plAccounts->height();
    const int upper = frmMain->Splitter1->sizes().value(0);
    QVERIFY2(qAbs(designed - 189) <= 1, qPrintable(QString::number(designed)));

    // Twice as high: the accounts panel takes its share of the new height.
    frmMain->resize(915, 534 + upper + designed);
    settle();
    QVERIFY2(qAbs(frmMain->plAccounts->height() - 2 * designed) <= 2,
             qPrintable(QStringLiteral("%1 after %2").arg(frmMain->plAccounts->height()).arg(designed)));
    // And back, without drifting.
    for (int i = 0; i < 5; ++i) {
        // This gives five uneven sizes, widths 915 to 1315 and heights 600 to 988. Returning to
        // the designed size then shows whether rounding piles up over repeated scaling.
        frmMain->resize(915 + 100 * i, 600 + 97 * i);
        settle();
    }
    frmMain->resize(915, 534);
    settle();
    QVERIFY2(qAbs(frmMain->plAccounts->height() - designed) <= 1,
             qPrintable(QString::number(frmMain->plAccounts->height())));

    // The user drags the splitter up: that share is kept from then on.
    QSplitterHandle *handle = frmMain->Splitter1->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip - QPoint(0, 40));
    settle();
    const int dragged = frmMain->plAccounts->height();
    QVERIFY2(dragged > designed + 20, qPrintable(QString::number(dragged)));
    frmMain->resize(1200, 900);
    settle();
    // Even after the drag, a larger window keeps giving the panel its share of the extra height.
    QVERIFY(frmMain->plAccounts->height() > dragged + 100);
    frmMain->resize(915, 534);
    settle();
    // The dragged height, not the designed one, is now what the designed window size returns to.
    QVERIFY2(qAbs(frmMain->plAccounts->height() - dragged) <= 1,
             qPrintable(QStringLiteral("%1, dragged to %2").arg(frmMain->plAccounts->height()).arg(dragged)));

    // Closed maximised, the height saved is the one of the normal window:
    // read back at the normal size it is what the user left there.
    frmMain->showMaximized();
    settle();
    QVERIFY(frmMain->isMaximized());
    // The saved height is read only after shutdown, once the settings for this session are
    // written.
    stop();
    const int saved = Settings().readInteger(QStringLiteral("AccountsPanelHeight"), -1);
    QVERIFY2(qAbs(saved - dragged) <= 1, qPrintable(QStringLiteral("%1, normal %2").arg(saved).arg(dragged)));
}

QTEST_MAIN(TestMainGridWidths)
#include "tst_maingridwidths.moc"
