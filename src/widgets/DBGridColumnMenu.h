#pragma once

#include <QMenu>

class DBGrid;

// What the grid's header offers the mouse, reachable from the keyboard as a
// submenu of a window's popup menu: sorting by a column, grouping by one, and
// which columns are shown. Its lists are made anew each time they open, from
// the grid as it is then.
class DBGridColumnMenu : public QMenu
{
    Q_OBJECT
public:
    explicit DBGridColumnMenu(DBGrid *grid, QWidget *parent = nullptr);

    QMenu *sortAscendingMenu() const { return FSortAscending; }
    QMenu *sortDescendingMenu() const { return FSortDescending; }
    QMenu *groupMenu() const { return FGroup; }
    QMenu *columnsMenu() const { return FColumns; }
    QAction *clearSortAction() const { return FClearSort; }
    QAction *ungroupAction() const { return FUngroup; }

private:
    void updateEntries();
    void fillSort(QMenu *menu, Qt::SortOrder order);
    void fillGroup();
    void fillColumns();

    DBGrid *FGrid;
    QMenu *FSortAscending;
    QMenu *FSortDescending;
    QMenu *FGroup;
    QMenu *FColumns;
    QAction *FClearSort;
    QAction *FUngroup;
};
