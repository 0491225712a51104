#pragma once

#include "core/Money.h"
#include "store/DataSet.h"
#include "widgets/DBGridColumn.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QFrame;
class QHeaderView;
class QScrollBar;
class QTreeView;
class DBGridChooser;
class DBGridDelegate;
class DBGridFooter;
class DBGridGroupPanel;
class DBGridHeader;
class DBGridView;

struct TDBGridSortKey {
    int column = -1; // logical column of the grid
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const TDBGridSortKey &) const = default;
};

// The rows a grid shows: the dataset's rows, filtered, sorted and, when
// grouped, arranged under group rows. Its columns are the grid's columns, so
// the header keeps its layout while the dataset is closed and reopened.
// Every structural change of the dataset rebuilds it in one pass (a reset):
// sorting works on keys read once per row, never on per-comparison lookups.
class DBGridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        SourceRowRole = Qt::UserRole + 100, // dataset row of a data row, -1 on a group row
        IsGroupRole,
        GroupLevelRole, // 0 for the outer grouping
        GroupCountRole, // data rows under a group row
        GroupSumRole,   // exact sum (Money) of a summed column, on a group row
        PreviewRole,    // preview text of a data row
    };

    explicit DBGridModel(QObject *parent = nullptr);
    ~DBGridModel() override;

    void setSource(DataSet *source);
    DataSet *source() const { return FSource; }
    void addColumn(DBGridColumn *column);
    DBGridColumn *column(int i) const { return FColumns.value(i); }
    void setPreviewField(const QString &field);

    // One text per column; a row is shown when every non-empty text is
    // contained in its column's shown text, letter case ignored.
    void setFilterTexts(const QStringList &texts);
    QStringList filterTexts() const { return FFilterTexts; }
    // Without keys the dataset's own order.
    void setSortKeys(const QList<TDBGridSortKey> &keys);
    QList<TDBGridSortKey> sortKeys() const { return FSortKeys; }
    // Grouping levels, outer first; each also orders its groups.
    void setGroupKeys(const QList<TDBGridSortKey> &keys);
    // Both at once: one rebuild.
    void setKeys(const QList<TDBGridSortKey> &sortKeys, const QList<TDBGridSortKey> &groupKeys);
    QList<TDBGridSortKey> groupKeys() const { return FGroupKeys; }
    bool isGrouped() const { return !FGroupKeys.isEmpty(); }

    // Data rows in display order (grouped: group by group, collapsed ones too).
    int dataRowCount() const { return int(FRows.size()); }
    int sourceRowAt(int position) const;
    int positionOfSourceRow(int sourceRow) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    int sourceRow(const QModelIndex &index) const;
    bool isGroup(const QModelIndex &index) const;
    int groupLevel(const QModelIndex &index) const;
    int groupRowCount(const QModelIndex &index) const;
    // A group row's identity across rebuilds: its values from the outer level down.
    QString groupPath(const QModelIndex &index) const;
    QString displayText(int sourceRow, int column) const;
    // What one dataset row adds to a summed column.
    Money rowAmount(int column, int sourceRow) const;
    // Exact sum of a column over all shown rows, or over one group; false
    // when the sum leaves the money range.
    bool columnSum(int column, Money *sum) const;
    bool groupSum(const QModelIndex &group, int column, Money *sum) const;
    // Forget cached amounts and sums (the data or a row value callback changed).
    void invalidateSums();

    // While suspended the model keeps what it shows (the dataset may change
    // under it; reads stay in range) and only notes the change; resuming
    // rebuilds once.
    void setSuspended(bool on);
    bool isSuspended() const { return FSuspended; }
    // Rebuilds from the dataset (re-reading amounts) now, or on resuming.
    void rebuild();
    // Grows before every reset and every change of a row, ahead of the signal.
    quint64 generation() const { return FGeneration; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Shown values of many rows changed where nothing moves and no row
    // height can: views only repaint (a dataChanged over every row would
    // have them measure every row again).
    void contentChanged();

private:
    struct Group {
        int level = 0;
        int parent = -1; // group index, -1 at the top
        int row = 0;     // row under its parent
        int begin = 0;   // data rows [begin, end) of FRows
        int end = 0;
        std::vector<int> children; // groups of the next level; empty on the last level
    };
    struct KeyColumn;

    bool sourceReady() const;
    int fieldOf(int column) const;
    bool passes(int sourceRow) const;
    void computeRows();
    int groupOf(const QModelIndex &index) const;
    void ensureSums(int column) const;
    void clearPrefixes();
    void reorder();
    void startReset();
    void finishReset();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    QPointer<DataSet> FSource;
    QList<QMetaObject::Connection> FLinks;
    QList<DBGridColumn *> FColumns;
    std::vector<int> FFields; // column -> dataset field, -1 when missing
    QString FPreviewField;
    int FPreviewFieldIndex = -1;
    QStringList FFilterTexts;
    QList<TDBGridSortKey> FSortKeys;
    QList<TDBGridSortKey> FGroupKeys;

    std::vector<int> FRows;       // display position -> dataset row
    std::vector<int> FPosOf;      // dataset row -> display position, -1 when filtered out
    std::vector<Group> FGroups;
    std::vector<int> FTopGroups;
    std::vector<int> FLeafGroups; // last-level groups in display order
    // Per column: what each dataset row adds (read once per data change) and
    // running sums over FRows (size n + 1, per rebuild); empty until asked.
    mutable std::vector<std::vector<Money>> FAmounts;
    mutable std::vector<char> FAmountState; // 0 not read, 1 read, 2 failed
    mutable std::vector<std::vector<Money>> FPrefix;
    mutable std::vector<char> FPrefixState; // 0 not built, 1 built, 2 no total
    bool FSuspended = false;
    bool FDirty = false;
    bool FResetting = false;
    quint64 FGeneration = 1;
};

// A data grid over a DataSet: caller-defined columns, sorting by one or
// several columns from the header, user-moved and sized columns, a footer with
// totals, a grey preview line of each row's comments, grouping through a
// group panel, a row filter under the header and a column chooser. Its
// current row follows the dataset's and the other way round.
class DBGrid : public QWidget
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    // --- data and columns -----------------------------------------------------
    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const;
    DBGridColumn *addColumn(const QString &objectName, const QString &caption, const QString &fieldName);
    int columnCount() const { return int(FColumns.size()); }
    DBGridColumn *column(int index) const { return FColumns.value(index); }
    DBGridColumn *columnByName(const QString &objectName) const;
    QList<DBGridColumn *> columns() const { return FColumns; }
    // Shown columns, logical indexes in display order.
    QList<int> visibleColumns() const;
    bool isColumnVisible(int column) const;
    // The last shown column cannot be hidden (returns false).
    bool setColumnVisible(int column, bool visible);
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

    // --- look -------------------------------------------------------------------
    void setSelectionColor(const QColor &color);
    QColor selectionColor() const { return FSelectionColor; }
    // Greys cell, header and footer text (a grid without the focus).
    void setShaded(bool on);
    bool isShaded() const { return FShaded; }
    void setMultiSelect(bool on);
    bool isMultiSelect() const;
    // The grey preview text under each row: a field (default "comments") and
    // at most so many lines.
    void setPreviewField(const QString &field);
    void setPreviewVisible(bool on);
    bool isPreviewVisible() const { return FPreviewVisible; }
    void setPreviewMaxLines(int lines);
    int previewMaxLines() const { return FPreviewMaxLines; }
    void setFooterVisible(bool on);
    bool isFooterVisible() const;

    // --- footer -------------------------------------------------------------------
    // Recomputed after every change when next shown; beforeCalcSummary comes first.
    QString footerText(int column);
    // Exact sum of a column over the shown rows (0 when it overflows).
    Money footerSum(int column) const;
    void invalidateSummary();

    // --- sorting ------------------------------------------------------------------
    // add: a further key after the present ones (Shift+click), else the only key.
    void sortByColumn(int column, Qt::SortOrder order, bool add = false);
    void setSortKeys(const QList<TDBGridSortKey> &keys);
    QList<TDBGridSortKey> sortKeys() const;
    void clearSort();

    // --- grouping -----------------------------------------------------------------
    // Hiding the panel ungroups every grouped column.
    void setGroupPanelVisible(bool on);
    bool isGroupPanelVisible() const { return FGroupPanelVisible; }
    // A grouped column leaves the header; ungrouped it shows again, unsorted.
    // Returns false for the last shown column.
    bool groupByColumn(int column, Qt::SortOrder order = Qt::AscendingOrder);
    void ungroupColumn(int column);
    void ungroupAll();
    QList<int> groupedColumns() const;
    void setGroupOrder(int column, Qt::SortOrder order);
    void expandAll();
    void collapseAll();

    // --- filter -------------------------------------------------------------------
    // The filter row under the header; the filter works exactly while it is shown.
    void setFilterVisible(bool on);
    bool isFilterVisible() const { return FFilterVisible; }
    void setColumnFilter(int column, const QString &text);
    QString columnFilter(int column) const { return FFilterTexts.value(column); }
    void clearFilter();

    // --- column chooser -------------------------------------------------------------
    // "Выбор столбцов": every column with a check box for its visibility.
    void showColumnChooser();
    void hideColumnChooser();
    QWidget *columnChooser() const;

    // --- rows -----------------------------------------------------------------------
    // Shown data rows (all groups, collapsed ones too) in display order.
    int rowCount() const;
    int sourceRow(int displayRow) const;
    int displayRow(int sourceRow) const;
    QString cellText(int displayRow, int column) const;
    // Selected dataset rows in display order.
    QList<int> selectedRows() const;
    void selectAll();
    void clearSelection();
    // Makes the last shown data row the current one.
    void gotoLastRow();
    // Stops painting and following the dataset until the matching endUpdate,
    // which rebuilds once and takes the dataset's current row.
    void beginUpdate();
    void endUpdate();

    // --- layout ---------------------------------------------------------------------
    // Column order, widths, visibility, sort keys, grouping, filter texts, and
    // whether the filter row and the group panel are shown.
    QByteArray saveLayout() const;
    // A damaged blob or one of another grid changes nothing and returns false.
    bool restoreLayout(const QByteArray &layout);

    // --- parts --------------------------------------------------------------------
    QTreeView *view() const;
    QHeaderView *header() const;
    DBGridModel *model() const { return FModel; }

signals:
    void doubleClicked();
    void enterPressed();
    void insertPressed();
    void deletePressed();
    void plusPressed();
    void minusPressed();
    void selectionCountChanged(int count);
    // The focus came into or left the grid (its filter boxes included).
    void focusEntered();
    void focusLeft();
    // Before the footer texts are recomputed: the place to set sum patterns.
    void beforeCalcSummary();
    // Right button over the rows.
    void contextMenuRequested(const QPoint &globalPos);
    void filterVisibleChanged(bool on);
    void groupPanelVisibleChanged(bool on);

private:
    friend class DBGridColumn;
    friend class DBGridView;
    friend class DBGridDelegate;
    friend class DBGridHeader;
    friend class DBGridFooter;
    friend class DBGridGroupPanel;
    friend class DBGridChooser;

    void columnChanged(DBGridColumn *column, int what);
    void setColumnSortOrder(int column, DBGridColumn::SortOrder order);
    DBGridColumn::SortOrder columnSortOrder(int column) const;
    void headerClicked(int column);
    void headerMenu(const QPoint &pos);
    void applyPalette();
    void ensureSummary();
    void syncFromDataSet();
    void viewCurrentChanged(const QModelIndex &current);
    void modelWasReset();
    void applyFilter();
    void applyGrouping(const QList<TDBGridSortKey> &keys);
    void updateLook();
    void syncScrollBar();
    void focusChanged(QWidget *old, QWidget *now);
    int lineHeight() const;
    int previewLines(const QModelIndex &index) const;
    QString groupCaption(const QModelIndex &index) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    DBGridModel *FModel;
    QList<DBGridColumn *> FColumns;
    DBGridGroupPanel *FGroupPanel;
    QFrame *FFrame;
    DBGridView *FView;
    DBGridHeader *FHeader;
    DBGridDelegate *FDelegate;
    DBGridFooter *FFooter;
    QScrollBar *FHScroll;
    DBGridChooser *FChooser = nullptr;

    QColor FSelectionColor;
    bool FShaded = false;
    bool FPreviewVisible = false;
    int FPreviewMaxLines = 3;
    bool FFilterVisible = false;
    bool FGroupPanelVisible = false;
    QStringList FFilterTexts;
    std::vector<int> FWidths;     // last width of each column while shown
    QSet<QString> FCollapsed;     // group paths the user collapsed
    QMetaObject::Connection FDataSetLink;
    QMetaObject::Connection FFocusLink;
    bool FSyncing = false;
    bool FRestoringGroups = false;
    bool FInSummary = false;
    int FUpdateDepth = 0;
    bool FHasFocus = false;
    int FPressedSection = -1;     // header section pressed, for dragging it to the group panel
    int FPressedVisual = -1;
    bool FIgnoreClick = false;

    bool FSummaryValid = false;
    QStringList FFooterTexts;

    // Set while a column is sized to its contents: only then are text widths measured.
    bool FMeasuringWidths = false;
    // Grows when the preview settings change: row heights may have.
    quint64 FLinesStamp = 1;
};
