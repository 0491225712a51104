/*
 * Builds the column menu: sort-ascending and sort-descending submenus, a clear-sort action, a
 * group-by submenu, an ungroup action and a shown-columns submenu. Each submenu is cleared and
 * refilled on its own aboutToShow, from the grid's current visible, sorted and grouped columns.
 * The top menu's aboutToShow only refreshes which entries are enabled. Every slot is wrapped in
 * guarded, and every caption passes through plain before Mnemonics::assign runs on the filled
 * submenu.
 */
#include "widgets/DBGridColumnMenu.h"

#include "core/Guarded.h"
#include "widgets/DBGrid.h"
#include "widgets/Mnemonics.h"

#include <QAction>
#include <QHeaderView>

namespace {
// Menus treat "&" as a mark; a caption shows as written.
QString plain(const QString &caption)
{
    QString text = caption;
    // Each & is doubled. For example, "R&D" becomes "R&&D", which shows as R&D with no shortcut on
    // D.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

DBGridColumnMenu::DBGridColumnMenu(DBGrid *grid, QWidget *parent)
    : QMenu(QStringLiteral("Столбцы"), parent), FGrid(grid)
{
    // The grid's objectName is appended, so menus of grids with different names get different
    // names.
    setObjectName(QStringLiteral("miColumns_") + grid->objectName());
    FSortAscending = addMenu(QStringLiteral("Сортировать по &возрастанию"));
    FSortAscending->setObjectName(QStringLiteral("miSortAscending"));
    FSortDescending = addMenu(QStringLiteral("Сортировать по &убыванию"));
    FSortDescending->setObjectName(QStringLiteral("miSortDescending"));
    FClearSort = addAction(QStringLiteral("Убрать &сортировку"), grid, guarded(grid, &DBGrid::clearSort));
    FClearSort->setObjectName(QStringLiteral("miClearSort"));
    addSeparator();
    FGroup = addMenu(QStringLiteral("&Группировать по"));
    FGroup->setObjectName(QStringLiteral("miGroupBy"));
    FUngroup = addAction(QStringLiteral("&Разгруппировать"), grid, guarded(grid, &DBGrid::ungroupAll));
    FUngroup->setObjectName(QStringLiteral("miUngroup"));
    addSeparator();
    FColumns = addMenu(QStringLiteral("&Показывать столбцы"));
    FColumns->setObjectName(QStringLiteral("miShownColumns"));

    connect(this, &QMenu::aboutToShow, this, guarded(this, &DBGridColumnMenu::updateEntries));
    // One fillSort serves both directions; it is told which submenu to fill and which order to
    // use.
    connect(FSortAscending, &QMenu::aboutToShow, this,
            guarded([this] { fillSort(FSortAscending, Qt::AscendingOrder); }));
    connect(FSortDescending, &QMenu::aboutToShow, this,
            guarded([this] { fillSort(FSortDescending, Qt::DescendingOrder); }));
    connect(FGroup, &QMenu::aboutToShow, this, guarded(this, &DBGridColumnMenu::fillGroup));
    connect(FColumns, &QMenu::aboutToShow, this, guarded(this, &DBGridColumnMenu::fillColumns));
    // The enabled states are also set once here, so they match the grid before the menu first
    // opens.
    updateEntries();
}

void DBGridColumnMenu::updateEntries()
{
    FClearSort->setEnabled(!FGrid->sortKeys().isEmpty());
    FUngroup->setEnabled(!FGrid->groupedColumns().isEmpty());
    // Grouping by the last shown column would leave no column to show.
    FGroup->menuAction()->setEnabled(FGrid->visibleColumns().size() > 1);
}

void DBGridColumnMenu::fillSort(QMenu *menu, Qt::SortOrder order)
{
    menu->clear();
    // This is the grid's own SortOrder that an entry must have to show as checked.
    const DBGridColumn::SortOrder mark =
        order == Qt::AscendingOrder ? DBGridColumn::soAscending : DBGridColumn::soDescending;
    // Only shown columns are listed, in the order visibleColumns gives.
    for (int column : FGrid->visibleColumns()) {
        QAction *a = menu->addAction(plain(FGrid->column(column)->caption()));
        a->setCheckable(true);
        a->setChecked(FGrid->columnSortOrder(column) == mark);
        connect(a, &QAction::triggered, FGrid, guarded([this, column, order] { FGrid->sortByColumn(column, order); }));
    }
    Mnemonics::assign(menu);
}

void DBGridColumnMenu::fillGroup()
{
    FGroup->clear();
    const QList<int> shown = FGrid->visibleColumns();
    for (int column : shown) {
        QAction *a = FGroup->addAction(plain(FGrid->column(column)->caption()));
        // With a single shown column every entry is disabled, as the submenu itself is in
        // updateEntries.
        a->setEnabled(shown.size() > 1);
        connect(a, &QAction::triggered, FGrid, guarded([this, column] {
                    // The group panel is made visible before the grouping is applied.
                    FGrid->setGroupPanelVisible(true);
                    FGrid->groupByColumn(column);
                }));
    }
    Mnemonics::assign(FGroup);
}

void DBGridColumnMenu::fillColumns()
{
    FColumns->clear();
    // In the order the header shows them; a grouped column is shown as its groups.
    const QList<int> grouped = FGrid->groupedColumns();
    const QHeaderView *header = FGrid->header();
    const int shown = int(FGrid->visibleColumns().size());
    // The loop walks visual positions and maps each one to its logical column, so the list follows
    // the order the user arranged.
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        // Indexes outside the grid's columns are skipped along with grouped ones.
        if (column < 0 || column >= FGrid->columnCount() || grouped.contains(column))
            continue;
        QAction *a = FColumns->addAction(plain(FGrid->column(column)->caption()));
        a->setCheckable(true);
        a->setChecked(FGrid->isColumnVisible(column));
        // The last shown column stays.
        a->setEnabled(!(a->isChecked() && shown <= 1));
        // toggled carries the new state, which is handed straight to setColumnVisible.
        connect(a, &QAction::toggled, FGrid, guarded([this, column](bool on) { FGrid->setColumnVisible(column, on); }));
    }
    Mnemonics::assign(FColumns);
}
