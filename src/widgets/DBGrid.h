#pragma once

#include "core/Money.h"
#include "store/DataSet.h"
#include "widgets/DBGridColumn.h"
#include "widgets/DBGridModel.h"

#include <QByteArray>
#include <QColor>
#include <QList>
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
class DBGridScrollBar;
class DBGridSizer;
class DBGridView;
struct DBGridLayout;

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
    // The width the caller or the user gave the column, which a layout
    // saves. Shown, the grid fits its columns to its own width (see
    // DBGridColumn::WidthPolicy): header()->sectionSize() is the shown width.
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
    // Only the footer's texts may read differently (what they are written
    // in changed): they are made again from the sums held.
    void footerTextsChanged();
    // Computes now what the first paint would: the totals, the rows' layout
    // and the column widths. Called before a window is mapped, so that it
    // never shows unpainted while a big book's grid is summed.
    void prepareToShow();

    // --- sorting ------------------------------------------------------------------
    // add: a further key after the present ones (Shift+click), else the only key.
    void sortByColumn(int column, Qt::SortOrder order, bool add = false);
    void setSortKeys(const QList<TDBGridSortKey> &keys);
    QList<TDBGridSortKey> sortKeys() const;
    void clearSort();
    // One column's part in the sort (what its header shows).
    DBGridColumn::SortOrder columnSortOrder(int column) const;
    void setColumnSortOrder(int column, DBGridColumn::SortOrder order);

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
    // True only while the view's current row is a shown data row and the
    // dataset stands on that record: the one a command may act on. A group
    // row, a row under a collapsed group, an empty or filtered-out view have none.
    bool hasCurrentRecord() const;
    // Its dataset row, -1 when there is none.
    int currentRecordRow() const;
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
    // The columns' objectNames, logical order: what a layout names them by.
    QStringList columnNames() const;

    // --- parts --------------------------------------------------------------------
    QTreeView *view() const;
    QHeaderView *header() const;
    DBGridModel *model() const { return FModel; }
    // What the parts draw with: the height of a text line, the preview lines
    // under a data row, a group row's caption.
    int lineHeight() const;
    int previewLines(const QModelIndex &index) const;
    QString groupCaption(const QModelIndex &index) const;
    // Grows when the preview settings change: row heights may have.
    quint64 linesStamp() const { return FLinesStamp; }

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
    // hasCurrentRecord() or currentRecordRow() changed (filter typed, grouping
    // on or off, current row moved, a group collapsed, the data re-read).
    void currentRecordChanged();

private:
    void columnChanged(DBGridColumn *column, DBGridColumn::Change what);
    void headerClicked(int column);
    void applyPalette();
    void ensureSummary();
    // Totals changed; measuredRows: only these dataset rows' texts are new
    // (the rest of the columns' measures still hold), else all are measured.
    void summaryChanged(const std::vector<int> *measuredRows);
    std::vector<int> sourceRowsOf(const QModelIndex &parent, int first, int last) const;
    void syncFromDataSet();
    void viewCurrentChanged(const QModelIndex &current);
    void modelWasReset();
    void applyFilter();
    void applyGrouping(const QList<TDBGridSortKey> &keys);
    bool applyLayout(const DBGridLayout &layout);
    void updateLook();
    void focusChanged(QWidget *old, QWidget *now);
    void noteCurrentRecord();
    bool eventFilter(QObject *watched, QEvent *event) override;

    DBGridModel *FModel;
    QList<DBGridColumn *> FColumns;
    DBGridGroupPanel *FGroupPanel;
    QFrame *FFrame;
    DBGridView *FView;
    DBGridHeader *FHeader;
    DBGridDelegate *FDelegate;
    DBGridFooter *FFooter;
    DBGridScrollBar *FHScroll;
    DBGridChooser *FChooser = nullptr;
    DBGridSizer *FSizer;

    QColor FSelectionColor;
    bool FShaded = false;
    bool FPreviewVisible = false;
    int FPreviewMaxLines = 3;
    bool FFilterVisible = false;
    bool FGroupPanelVisible = false;
    QStringList FFilterTexts;
    QMetaObject::Connection FDataSetLink;
    QMetaObject::Connection FFocusLink;
    bool FSyncing = false;
    bool FInSummary = false;
    int FUpdateDepth = 0;
    bool FHasFocus = false;

    bool FSummaryValid = false;
    QStringList FFooterTexts;

    // Grows when the preview settings change: row heights may have.
    quint64 FLinesStamp = 1;
    // The current record last announced by currentRecordChanged.
    int FNotedRecordRow = -1;
};
