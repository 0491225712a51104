/*
 * Builds a data grid from a tree view over DBGridModel, a header with filter edits, a footer of
 * totals, a horizontal scroll bar and a group panel that can be hidden, and keeps them in step
 * with an attached DataSet. The DataSet's current row and the view's current index mirror each
 * other, with FSyncing and FUpdateDepth stopping the echo; nested beginUpdate/endUpdate calls
 * resync once at the outermost end. Model signals feed summaryChanged, which tells DBGridSizer
 * which rows to measure again and marks the totals stale, and ensureSummary recomputes them only
 * when asked. Sorting, grouping, filters, column visibility and saved layouts act through the
 * model's keys and the header's sections.
 */
#include "widgets/DBGrid.h"

#include "widgets/DBGridChooser.h"
#include "widgets/DBGridDelegate.h"
#include "widgets/DBGridFooter.h"
#include "widgets/DBGridGroupPanel.h"
#include "widgets/DBGridHeader.h"
#include "widgets/DBGridLayout.h"
#include "widgets/DBGridScrollBar.h"
#include "widgets/DBGridSizer.h"
#include "widgets/DBGridView.h"

#include <algorithm>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>

DBGrid::DBGrid(QWidget *parent) : QWidget(parent), FModel(new DBGridModel(this)), FSizer(new DBGridSizer(this))
{
    FGroupPanel = new DBGridGroupPanel(this);
    FGroupPanel->hide();
    FFrame = new QFrame(this);
    FFrame->setFrameShape(QFrame::StyledPanel);
    FFrame->setFrameShadow(QFrame::Sunken);

    // The view, footer and scroll bar live inside FFrame, which the destructor deletes.
    FView = new DBGridView(this, FFrame);
    // Focusing the grid focuses its rows, where its keys work.
    setFocusProxy(FView);
    FHeader = new DBGridHeader(this);
    FView->setHeader(FHeader);
    FHeader->setFirstSectionMovable(true);
    FView->setModel(FModel);
    // The tree turns header clicks off unless it sorts itself; we sort.
    FHeader->setSectionsClickable(true);
    FDelegate = new DBGridDelegate(this, FView);
    FView->setItemDelegate(FDelegate);

    FFooter = new DBGridFooter(this, FFrame);
    FHScroll = new DBGridScrollBar(FView->horizontalScrollBar(), FFrame);

    auto *frameLayout = new QVBoxLayout(FFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(FView, 1);
    frameLayout->addWidget(FFooter);
    frameLayout->addWidget(FHScroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FGroupPanel);
    layout->addWidget(FFrame, 1);

    connect(FHeader, &QHeaderView::sectionClicked, this, &DBGrid::headerClicked);
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // A width the user dragged (not one the fitting chose) is the column's own.
        if (!FSizer->isFitting())
            FSizer->setPreferredWidth(logical, size);
        FFooter->update();
    });
    connect(FHeader, &QHeaderView::sectionMoved, FFooter, qOverload<>(&QWidget::update));
    // The column moved to the front takes the tree's branches on grouped rows.
    connect(FHeader, &QHeaderView::sectionMoved, this, [this] { FSizer->fitLater(); });
    connect(FHeader, &QHeaderView::geometriesChanged, FFooter, qOverload<>(&QWidget::update));
    // The totals scroll with the columns.
    connect(FView->horizontalScrollBar(), &QScrollBar::rangeChanged, FFooter, qOverload<>(&QWidget::update));
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, FFooter, qOverload<>(&QWidget::update));

    // On each change of the view's current index, the dataset follows first and then a change of
    // the shown current record is reported.
    connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        viewCurrentChanged(current);
        noteCurrentRecord();
    });
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionCountChanged(int(selectedRows().size())); });
    connect(FView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // Rows with no dataset row (a negative sourceRow) emit nothing.
        if (FModel->sourceRow(index) >= 0)
            emit doubleClicked();
    });
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { emit contextMenuRequested(FView->viewport()->mapToGlobal(pos)); });
    connect(FView, &QTreeView::expanded, this, &DBGrid::noteCurrentRecord);
    connect(FView, &QTreeView::collapsed, this, &DBGrid::noteCurrentRecord);
    // After the view's own handling of the reset.
    connect(FModel, &QAbstractItemModel::modelReset, this, &DBGrid::modelWasReset);
    // A row or a few that came or changed are measured alone: the widths
    // of a million others still hold.
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        // A change spanning several parents or more than 64 rows measures every column again
        // (nullptr). Smaller changes pass just their dataset rows.
        if (topLeft.parent() != bottomRight.parent() || bottomRight.row() - topLeft.row() > 63) {
            invalidateSummary();
            return;
        }
        const std::vector<int> rows = sourceRowsOf(topLeft.parent(), topLeft.row(), bottomRight.row());
        summaryChanged(&rows);
    });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        const std::vector<int> rows = sourceRowsOf(parent, first, last);
        summaryChanged(&rows);
        emit selectionCountChanged(int(selectedRows().size()));
    });
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] {
        // Removed rows leave nothing to measure, but the fit and the totals are still refreshed.
        const std::vector<int> none;
        summaryChanged(&none);
        emit selectionCountChanged(int(selectedRows().size()));
    });
    connect(FModel, &QAbstractItemModel::rowsMoved, this, [this] {
        const std::vector<int> none;
        summaryChanged(&none);
    });
    connect(FModel, &DBGridModel::contentChanged, this, [this] {
        invalidateSummary();
        FView->viewport()->update();
    });
    // The connection is kept so the destructor can cut it before the grid's parts are torn down.
    FFocusLink = connect(qApp, &QApplication::focusChanged, this, &DBGrid::focusChanged);
    FHeader->setGroupPanel(FGroupPanel);
    // The viewport's resize and show events drive the column fitting in eventFilter.
    FView->viewport()->installEventFilter(this);

    FModel->setPreviewField(QStringLiteral("comments"));
    applyPalette();
}

DBGrid::~DBGrid()
{
    // Every connection into this object is cut first, so signals sent while the frame and its
    // children are deleted do not reach the grid.
    disconnect(FFocusLink);
    disconnect(FDataSetLink);
    FView->selectionModel()->disconnect(this);
    FView->disconnect(this);
    FModel->disconnect(this);
    // The view goes before the model it shows.
    delete FFrame;
}

void DBGrid::setDataSet(DataSet *dataSet)
{
    // The old dataset's link is dropped before the switch. While the grid itself is syncing or
    // inside beginUpdate, the dataset's change is not mirrored, and endUpdate resyncs once.
    disconnect(FDataSetLink);
    FModel->setSource(dataSet);
    if (dataSet)
        FDataSetLink = connect(dataSet, &DataSet::currentChanged, this, [this] {
            if (!FSyncing && FUpdateDepth == 0)
                syncFromDataSet();
            noteCurrentRecord();
        });
    syncFromDataSet();
    noteCurrentRecord();
}

DataSet *DBGrid::dataSet() const
{
    return FModel->source();
}

DBGridColumn *DBGrid::addColumn(const QString &objectName, const QString &caption, const QString &fieldName)
{
    // The column's index is its position in FColumns. FSizer, FFilterTexts and the model each gain
    // one entry in step with it, so index-based lookups line up.
    auto *col = new DBGridColumn(this, int(FColumns.size()), caption, fieldName);
    col->setObjectName(objectName);
    FColumns << col;
    FSizer->addColumn(FHeader->defaultSectionSize());
    FFilterTexts << QString();
    FModel->addColumn(col);
    connect(col, &DBGridColumn::changed, this, [this, col](DBGridColumn::Change what) { columnChanged(col, what); });
    FHeader->addEdit(col->index());
    FHeader->layoutEdits();
    if (FChooser)
        FChooser->sync();
    return col;
}

DBGridColumn *DBGrid::columnByName(const QString &objectName) const
{
    for (DBGridColumn *col : FColumns)
        if (col->objectName() == objectName)
            return col;
    return nullptr;
}

QList<int> DBGrid::visibleColumns() const
{
    QList<int> result;
    // The columns come back in visual order, left to right as shown.
    for (int v = 0; v < FHeader->count(); ++v) {
        const int logical = FHeader->logicalIndex(v);
        if (!FHeader->isSectionHidden(logical))
            result << logical;
    }
    return result;
}

bool DBGrid::isColumnVisible(int column) const
{
    return column >= 0 && column < columnCount() && !FHeader->isSectionHidden(column);
}

bool DBGrid::setColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= columnCount())
        return false;
    // A column already in the asked state returns true. Hiding the only visible column is refused
    // with false.
    if (visible == isColumnVisible(column))
        return true;
    if (!visible && visibleColumns().size() <= 1)
        return false;
    if (!visible)
        FHeader->hideSection(column);
    else {
        FHeader->showSection(column);
        // A section that shows with no width gets its preferred width back.
        if (FHeader->sectionSize(column) <= 0)
            FHeader->resizeSection(column, FSizer->preferredWidth(column));
    }
    FHeader->layoutEdits();
    if (FChooser)
        FChooser->sync();
    FFooter->update();
    FView->viewport()->update();
    FSizer->fitLater();
    return true;
}

int DBGrid::columnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    // This is the preferred width, which can differ from the section's current size after fitting.
    return FSizer->preferredWidth(column);
}

void DBGrid::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount() || width <= 0)
        return;
    FSizer->setPreferredWidth(column, width);
    FHeader->resizeSection(column, width);
    FSizer->fitLater();
}

void DBGrid::columnChanged(DBGridColumn *, DBGridColumn::Change what)
{
    // chRows rebuilds the model and chSums drops its cached sums. Every change repaints the header
    // and panel and makes the totals stale.
    if (what == DBGridColumn::chRows)
        FModel->rebuild();
    else if (what == DBGridColumn::chSums)
        FModel->invalidateSums();
    FHeader->viewport()->update();
    FGroupPanel->update();
    if (FChooser)
        FChooser->sync();
    invalidateSummary();
}

// --- look -------------------------------------------------------------------

void DBGrid::setSelectionColor(const QColor &color)
{
    FSelectionColor = color;
    applyPalette();
}

void DBGrid::setShaded(bool on)
{
    if (on == FShaded)
        return;
    FShaded = on;
    applyPalette();
}

void DBGrid::applyPalette()
{
    // The palettes start from the application's each time, not from the widgets' current ones, so
    // turning shading off brings the normal colours back. Shading greys the text of the view,
    // header and footer with the disabled window-text colour.
    const QPalette base = QApplication::palette(FView);
    const QColor grey = base.color(QPalette::Disabled, QPalette::WindowText);
    const QColor text = FShaded ? grey : base.color(QPalette::Active, QPalette::Text);
    QPalette pv = base;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pv.setColor(group, QPalette::Text, text);
        if (FSelectionColor.isValid()) {
            // A light selection colour: the text keeps its own colour on it.
            pv.setColor(group, QPalette::Highlight, FSelectionColor);
            pv.setColor(group, QPalette::HighlightedText, text);
        } else if (FShaded) {
            pv.setColor(group, QPalette::HighlightedText, grey);
        }
    }
    FView->setPalette(pv);

    QPalette ph = QApplication::palette(FHeader);
    const QColor headerText = FShaded ? grey : ph.color(QPalette::Active, QPalette::ButtonText);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        ph.setColor(group, QPalette::ButtonText, headerText);
        ph.setColor(group, QPalette::WindowText, headerText);
    }
    FHeader->setPalette(ph);

    QPalette pf = QApplication::palette(FFooter);
    const QColor footerText = FShaded ? grey : pf.color(QPalette::Active, QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pf.setColor(group, QPalette::WindowText, footerText);
    FFooter->setPalette(pf);

    FView->viewport()->update();
    FHeader->viewport()->update();
    FFooter->update();
}

void DBGrid::setMultiSelect(bool on)
{
    FView->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool DBGrid::isMultiSelect() const
{
    return FView->selectionMode() == QAbstractItemView::ExtendedSelection;
}

void DBGrid::setPreviewField(const QString &field)
{
    FModel->setPreviewField(field);
}

void DBGrid::setPreviewVisible(bool on)
{
    if (on == FPreviewVisible)
        return;
    FPreviewVisible = on;
    updateLook();
}

void DBGrid::setPreviewMaxLines(int lines)
{
    // At least one line.
    FPreviewMaxLines = std::max(1, lines);
    updateLook();
}

void DBGrid::setFooterVisible(bool on)
{
    FFooter->setVisible(on);
}

bool DBGrid::isFooterVisible() const
{
    return !FFooter->isHidden();
}

void DBGrid::updateLook()
{
    ++FLinesStamp;
    FView->setRootIsDecorated(FModel->isGrouped());
    // Rows of one height are laid out without asking every row.
    FView->setUniformRowHeights(!FPreviewVisible);
    FView->doItemsLayout();
    FView->viewport()->update();
    FGroupPanel->update();
}

int DBGrid::lineHeight() const
{
    // The line height is the font's height plus 4 px.
    return QFontMetrics(FView->font()).height() + 4;
}

int DBGrid::previewLines(const QModelIndex &index) const
{
    if (!FPreviewVisible)
        return 0;
    const QString text = index.data(DBGridModel::PreviewRole).toString();
    if (text.isEmpty())
        return 0;
    // The line count is the number of newlines plus one, capped: text with four newlines and a cap
    // of 3 gives 3.
    return std::min<int>(FPreviewMaxLines, int(text.count(QLatin1Char('\n'))) + 1);
}

QString DBGrid::groupCaption(const QModelIndex &index) const
{
    // The caption is the first column's value with the group's row count, as in "X (12)".
    return QStringLiteral("%1 (%2)").arg(index.siblingAtColumn(0).data().toString()).arg(FModel->groupRowCount(index));
}

// --- footer -------------------------------------------------------------------

void DBGrid::invalidateSummary()
{
    // Totals and texts may have grown: the columns are measured again.
    summaryChanged(nullptr);
}

void DBGrid::footerTextsChanged()
{
    // No row needs measuring, but the fit and the footer are refreshed.
    const std::vector<int> none;
    summaryChanged(&none);
}

void DBGrid::prepareToShow()
{
    // The totals come first so their widths are known, then the rows are laid out, then the
    // columns fit at once.
    ensureSummary();
    FView->doItemsLayout();
    FSizer->fitNow();
}

std::vector<int> DBGrid::sourceRowsOf(const QModelIndex &parent, int first, int last) const
{
    // Rows with no dataset row are skipped.
    std::vector<int> rows;
    for (int r = first; r <= last; ++r) {
        const int src = FModel->sourceRow(FModel->index(r, 0, parent));
        if (src >= 0)
            rows.push_back(src);
    }
    return rows;
}

void DBGrid::summaryChanged(const std::vector<int> *measuredRows)
{
    // nullptr drops every measurement, while a list measures just those rows again. While
    // ensureSummary runs (FInSummary), changes do not mark the totals stale again.
    if (measuredRows)
        FSizer->rowsChanged(*measuredRows);
    else
        FSizer->invalidate();
    FSizer->fitLater();
    if (FInSummary)
        return;
    FSummaryValid = false;
    FFooter->update();
    FView->viewport()->update();
}

void DBGrid::ensureSummary()
{
    if (FSummaryValid || FInSummary)
        return;
    // Valid first: a failing handler is reported once, not at every repaint.
    FSummaryValid = true;
    // The guard restores FInSummary on any exit from this function.
    const QScopedValueRollback guard(FInSummary, true);
    // The texts are reset to one empty string per column before beforeCalcSummary, so its handlers
    // see a full list.
    FFooterTexts = QStringList();
    for (int c = 0; c < columnCount(); ++c)
        FFooterTexts << QString();
    emit beforeCalcSummary();
    for (int c = 0; c < columnCount(); ++c) {
        DBGridColumn *col = FColumns[c];
        switch (col->summaryKind()) {
        case DBGridColumn::skNone:
            break;
        case DBGridColumn::skSum: {
            Money sum;
            // "###" shows when the model reports no sum for the column.
            FFooterTexts[c] = FModel->columnSum(c, &sum) ? col->sumText(sum) : QStringLiteral("###");
            break;
        }
        case DBGridColumn::skCount:
            FFooterTexts[c] = QString::number(FModel->dataRowCount());
            break;
        case DBGridColumn::skCustom:
            // A custom column without a text function keeps an empty text.
            if (col->footerTextFn())
                FFooterTexts[c] = col->footerTextFn()(*this, *col);
            break;
        }
    }
}

QString DBGrid::footerText(int column)
{
    ensureSummary();
    // value() gives an empty string for a column out of range.
    return FFooterTexts.value(column);
}

Money DBGrid::footerSum(int column) const
{
    Money sum;
    // A default Money is returned when the model gives no sum.
    return FModel->columnSum(column, &sum) ? sum : Money();
}

// --- sorting ------------------------------------------------------------------

void DBGrid::setSortKeys(const QList<TDBGridSortKey> &keys)
{
    // Keys out of range, keys on grouped columns and repeated columns are dropped, keeping each
    // column's first key.
    const QList<int> grouped = groupedColumns();
    QList<TDBGridSortKey> clean;
    for (const TDBGridSortKey &k : keys) {
        if (k.column < 0 || k.column >= columnCount() || grouped.contains(k.column) ||
            std::any_of(clean.begin(), clean.end(), [&](const TDBGridSortKey &c) { return c.column == k.column; }))
            continue;
        clean << k;
    }
    FModel->setSortKeys(clean);
    FHeader->viewport()->update();
}

QList<TDBGridSortKey> DBGrid::sortKeys() const
{
    return FModel->sortKeys();
}

void DBGrid::sortByColumn(int column, Qt::SortOrder order, bool add)
{
    QList<TDBGridSortKey> keys;
    // With add, an existing key changes its order in place and keeps its rank; a new one is
    // appended. Without add, the column becomes the only key.
    if (add) {
        keys = sortKeys();
        auto it = std::find_if(keys.begin(), keys.end(), [&](const TDBGridSortKey &k) { return k.column == column; });
        if (it != keys.end()) {
            it->order = order;
            setSortKeys(keys);
            return;
        }
    }
    keys << TDBGridSortKey{column, order};
    setSortKeys(keys);
}

void DBGrid::clearSort()
{
    setSortKeys({});
}

DBGridColumn::SortOrder DBGrid::columnSortOrder(int column) const
{
    for (const TDBGridSortKey &k : FModel->sortKeys())
        if (k.column == column)
            return k.order == Qt::AscendingOrder ? DBGridColumn::soAscending : DBGridColumn::soDescending;
    return DBGridColumn::soNone;
}

void DBGrid::setColumnSortOrder(int column, DBGridColumn::SortOrder order)
{
    QList<TDBGridSortKey> keys = sortKeys();
    auto it = std::find_if(keys.begin(), keys.end(), [&](const TDBGridSortKey &k) { return k.column == column; });
    if (order == DBGridColumn::soNone) {
        if (it != keys.end()) {
            keys.erase(it);
            setSortKeys(keys);
        }
        return;
    }
    const Qt::SortOrder o = order == DBGridColumn::soAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (it != keys.end()) {
        it->order = o;
        setSortKeys(keys);
    } else {
        sortByColumn(column, o);
    }
}

void DBGrid::headerClicked(int column)
{
    if (FHeader->isIgnoringClick())
        return;
    // Shift adds a further key (or turns an existing one round), Ctrl takes
    // the column out of the sort, a plain click makes it the only key.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const DBGridColumn::SortOrder now = columnSortOrder(column);
    // No order or descending turns to ascending, and ascending turns to descending.
    const Qt::SortOrder next = now == DBGridColumn::soAscending ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (mods & Qt::ControlModifier)
        setColumnSortOrder(column, DBGridColumn::soNone);
    else
        sortByColumn(column, next, mods & Qt::ShiftModifier);
}

// --- grouping -----------------------------------------------------------------

void DBGrid::setGroupPanelVisible(bool on)
{
    if (on == FGroupPanelVisible)
        return;
    FGroupPanelVisible = on;
    FGroupPanel->setVisible(on);
    // Hiding the panel ungroups every column.
    if (!on)
        ungroupAll();
    emit groupPanelVisibleChanged(on);
}

QList<int> DBGrid::groupedColumns() const
{
    QList<int> result;
    for (const TDBGridSortKey &k : FModel->groupKeys())
        result << k.column;
    return result;
}

bool DBGrid::groupByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return false;
    if (groupedColumns().contains(column))
        return true;
    // Grouping hides the column, so the last visible column is refused.
    if (isColumnVisible(column) && visibleColumns().size() <= 1)
        return false;
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    groups << TDBGridSortKey{column, order};
    QList<TDBGridSortKey> keys = sortKeys();
    // A grouped column leaves the sort keys, which setSortKeys would drop anyway.
    keys.removeIf([&](const TDBGridSortKey &k) { return k.column == column; });
    FHeader->hideSection(column);
    applyGrouping(groups);
    FModel->setKeys(keys, groups);
    return true;
}

void DBGrid::ungroupColumn(int column)
{
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    if (groups.removeIf([&](const TDBGridSortKey &k) { return k.column == column; }) == 0)
        return;
    FHeader->showSection(column);
    // A column coming back from grouping with no width gets its preferred width.
    if (FHeader->sectionSize(column) <= 0)
        FHeader->resizeSection(column, FSizer->preferredWidth(column));
    applyGrouping(groups);
    FModel->setGroupKeys(groups);
}

void DBGrid::applyGrouping(const QList<TDBGridSortKey> &keys)
{
    FView->setRootIsDecorated(!keys.isEmpty());
    FHeader->layoutEdits();
    FSizer->invalidate();
    FSizer->fitLater();
    FGroupPanel->update();
    if (FChooser)
        FChooser->sync();
}

void DBGrid::ungroupAll()
{
    // groupedColumns returns a copy, so ungroupColumn changing the keys does not disturb the loop.
    for (int column : groupedColumns())
        ungroupColumn(column);
}

void DBGrid::setGroupOrder(int column, Qt::SortOrder order)
{
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    for (TDBGridSortKey &k : groups)
        if (k.column == column)
            k.order = order;
    FModel->setGroupKeys(groups);
    FGroupPanel->update();
}

void DBGrid::expandAll()
{
    FView->expandAllGroups();
}

void DBGrid::collapseAll()
{
    FView->collapseAllGroups();
}

// --- filter -------------------------------------------------------------------

void DBGrid::setFilterVisible(bool on)
{
    if (on == FFilterVisible)
        return;
    FFilterVisible = on;
    FHeader->setFilterShown(on);
    FView->relayout();
    applyFilter();
    emit filterVisibleChanged(on);
}

void DBGrid::applyFilter()
{
    // A hidden filter row sends an empty list, which stops filtering but keeps the typed texts for
    // when the row shows again.
    FModel->setFilterTexts(FFilterVisible ? FFilterTexts : QStringList());
    // The record the filter hid must not stay current unseen (a command would
    // act on it): the first shown row becomes current. Not while a record is
    // being edited, which would then be saved into another row.
    DataSet *ds = dataSet();
    if (!ds || FUpdateDepth > 0 || ds->state() != DataSet::dsBrowse || ds->currentRow() < 0 ||
        displayRow(ds->currentRow()) >= 0 || rowCount() == 0)
        return;
    // The first shown data row becomes current.
    ds->setCurrentRow(sourceRow(0));
}

void DBGrid::setColumnFilter(int column, const QString &text)
{
    if (column < 0 || column >= columnCount())
        return;
    // FFilterTexts has one entry per column, added in addColumn.
    FFilterTexts[column] = text;
    FHeader->setEditText(column, text);
    applyFilter();
}

void DBGrid::clearFilter()
{
    for (int c = 0; c < columnCount(); ++c) {
        FFilterTexts[c].clear();
        FHeader->setEditText(c, QString());
    }
    applyFilter();
}

// --- column chooser -------------------------------------------------------------

void DBGrid::showColumnChooser()
{
    if (!FChooser) {
        FChooser = new DBGridChooser(this);
        // On first creation the chooser is placed at the grid's top right in global coordinates,
        // clamped to x 0.
        FChooser->move(mapToGlobal(QPoint(std::max(0, width() - FChooser->width()), 0)));
    }
    FChooser->sync();
    FChooser->placeOn(screen());
    FChooser->show();
    // Once shown its frame is known: the frame counts too.
    FChooser->placeOn(screen());
    FChooser->raise();
}

void DBGrid::hideColumnChooser()
{
    if (FChooser)
        FChooser->hide();
}

QWidget *DBGrid::columnChooser() const
{
    return FChooser;
}

// --- rows -----------------------------------------------------------------------

int DBGrid::rowCount() const
{
    return FModel->dataRowCount();
}

int DBGrid::sourceRow(int displayRow) const
{
    return FModel->sourceRowAt(displayRow);
}

int DBGrid::displayRow(int sourceRow) const
{
    return FModel->positionOfSourceRow(sourceRow);
}

QString DBGrid::cellText(int displayRow, int column) const
{
    return FModel->displayText(FModel->sourceRowAt(displayRow), column);
}

QList<int> DBGrid::selectedRows() const
{
    // The rows are sorted by display position, so the list follows the order on screen and not the
    // order of selecting.
    std::vector<std::pair<int, int>> rows; // display position, dataset row
    for (const QModelIndex &index : FView->selectionModel()->selectedRows(0)) {
        const int src = FModel->sourceRow(index);
        if (src >= 0)
            rows.emplace_back(FModel->positionOfSourceRow(src), src);
    }
    std::sort(rows.begin(), rows.end());
    QList<int> result;
    result.reserve(qsizetype(rows.size()));
    for (const auto &r : rows)
        result << r.second;
    return result;
}

void DBGrid::selectAll()
{
    FView->selectAll();
}

void DBGrid::clearSelection()
{
    FView->selectionModel()->clearSelection();
}

void DBGrid::gotoLastRow()
{
    const int n = rowCount();
    if (n == 0 || !dataSet())
        return;
    dataSet()->setCurrentRow(sourceRow(n - 1));
    // The view is synced here because inside beginUpdate the dataset link does not sync it.
    syncFromDataSet();
}

bool DBGrid::hasCurrentRecord() const
{
    return currentRecordRow() >= 0;
}

int DBGrid::currentRecordRow() const
{
    const DataSet *ds = dataSet();
    const QModelIndex current = FView->currentIndex();
    const int src = FModel->sourceRow(current);
    // The row counts only when the view's current index and the dataset agree on it.
    if (!ds || src < 0 || ds->currentRow() != src)
        return -1;
    // Under a collapsed group the row is not shown.
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent())
        if (!FView->isExpanded(p.siblingAtColumn(0)))
            return -1;
    return src;
}

void DBGrid::noteCurrentRecord()
{
    if (FUpdateDepth > 0)
        return;
    const int row = currentRecordRow();
    // currentRecordChanged is emitted only when the row differs from the one last noted.
    if (row == FNotedRecordRow)
        return;
    FNotedRecordRow = row;
    emit currentRecordChanged();
}

void DBGrid::beginUpdate()
{
    // Only the outermost begin suspends the model and repaints. An endUpdate at depth 0 is
    // ignored.
    if (FUpdateDepth++ > 0)
        return;
    FModel->setSuspended(true);
    FView->setUpdatesEnabled(false);
    FFooter->setUpdatesEnabled(false);
}

void DBGrid::endUpdate()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    FModel->setSuspended(false);
    FView->setUpdatesEnabled(true);
    FFooter->setUpdatesEnabled(true);
    // At the outermost end the view is resynced, everything is measured again and the current
    // record is checked once.
    syncFromDataSet();
    invalidateSummary();
    noteCurrentRecord();
}

void DBGrid::syncFromDataSet()
{
    DataSet *ds = dataSet();
    const QModelIndex index = ds ? FModel->indexOfSourceRow(ds->currentRow()) : QModelIndex();
    // FSyncing makes viewCurrentChanged ignore the currentChanged this causes.
    const QScopedValueRollback guard(FSyncing, true);
    QItemSelectionModel *sm = FView->selectionModel();
    if (index.isValid()) {
        // Scrolled there first: the view finds a row's place by walking the
        // rows from the top one shown, all of them when it is far away.
        FView->scrollTo(index);
        sm->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FView->scrollTo(index);
    } else {
        sm->clearCurrentIndex();
    }
}

void DBGrid::viewCurrentChanged(const QModelIndex &current)
{
    // The view's change reaches the dataset only when it comes from the user, not from a sync or
    // an update block.
    if (FSyncing || FUpdateDepth > 0)
        return;
    const int src = FModel->sourceRow(current);
    DataSet *ds = dataSet();
    if (src < 0 || !ds || ds->currentRow() == src)
        return;
    // The guard keeps the dataset's own currentChanged from syncing back into the view.
    const QScopedValueRollback guard(FSyncing, true);
    ds->setCurrentRow(src);
}

void DBGrid::modelWasReset()
{
    // Groups are restored after a reset of a grouped model.
    if (FModel->isGrouped())
        FView->restoreGroups();
    if (FUpdateDepth == 0)
        syncFromDataSet();
    FHeader->viewport()->update();
    // Rows only ordered or grouped anew keep the widths their values need.
    const std::vector<int> none;
    summaryChanged(FModel->resetKeptValues() ? &none : nullptr);
    emit selectionCountChanged(int(selectedRows().size()));
    noteCurrentRecord();
}

void DBGrid::focusChanged(QWidget *, QWidget *now)
{
    // Only moves within the grid's own window count: another window or
    // application taking the focus does not leave the grid.
    if (!now || now->window() != window())
        return;
    // inside counts the grid itself and any of its descendants.
    const bool inside = now == this || isAncestorOf(now);
    if (inside && !FHasFocus) {
        FHasFocus = true;
        emit focusEntered();
    } else if (!inside && FHasFocus) {
        FHasFocus = false;
        emit focusLeft();
    }
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The columns follow the width of the rows' area.
    if (watched == FView->viewport()) {
        // A resize fits the columns at once, while a show fits them later.
        if (event->type() == QEvent::Resize)
            FSizer->fitNow();
        else if (event->type() == QEvent::Show)
            FSizer->fitLater();
        // Events are never consumed here.
        return QWidget::eventFilter(watched, event);
    }
    return QWidget::eventFilter(watched, event);
}

// --- layout ---------------------------------------------------------------------

QByteArray DBGrid::saveLayout() const
{
    return DBGridLayout::of(*this).save(columnNames());
}

QStringList DBGrid::columnNames() const
{
    QStringList names;
    for (const DBGridColumn *col : FColumns)
        names << col->objectName();
    return names;
}

bool DBGrid::restoreLayout(const QByteArray &blob)
{
    // A blob that does not parse against the current column names returns false.
    const std::optional<DBGridLayout> layout = DBGridLayout::parse(blob, columnNames());
    return layout && applyLayout(*layout);
}

bool DBGrid::applyLayout(const DBGridLayout &layout)
{
    // Columns the layout does not know keep their state; at least one must show.
    QSet<int> stored;
    // shown counts the stored columns marked visible plus the currently visible columns the layout
    // does not name. A layout hiding every column of a grid whose columns it all names gives 0 and
    // is refused.
    int shown = 0;
    for (const DBGridLayout::Column &st : layout.columns) {
        stored << st.column;
        shown += int(st.visible);
    }
    for (int c = 0; c < columnCount(); ++c)
        shown += stored.contains(c) ? 0 : int(isColumnVisible(c));
    if (shown == 0)
        return false;

    std::vector<DBGridLayout::Column> byVisual = layout.columns;
    std::sort(byVisual.begin(), byVisual.end(),
              [](const DBGridLayout::Column &a, const DBGridLayout::Column &b) { return a.visual < b.visual; });
    // Moving in ascending visual order puts each stored column at position k. Columns A (visual 1)
    // and B (visual 0) are sorted as B, A, so B moves to 0 and A to 1.
    for (int k = 0; k < int(byVisual.size()); ++k)
        FHeader->moveSection(FHeader->visualIndex(byVisual[size_t(k)].column), k);
    for (const DBGridLayout::Column &st : layout.columns) {
        if (st.width > 0) {
            FSizer->setPreferredWidth(st.column, st.width);
            FHeader->resizeSection(st.column, st.width);
        }
        FHeader->setSectionHidden(st.column, !st.visible);
        // A visible section left with no width gets its preferred width.
        if (st.visible && FHeader->sectionSize(st.column) <= 0)
            FHeader->resizeSection(st.column, FSizer->preferredWidth(st.column));
    }
    QList<TDBGridSortKey> sort = layout.sortKeys;
    // Grouped columns leave the sort keys and are hidden.
    for (const TDBGridSortKey &g : layout.groupKeys) {
        sort.removeIf([&](const TDBGridSortKey &k) { return k.column == g.column; });
        FHeader->hideSection(g.column);
    }
    for (const DBGridLayout::Column &st : layout.columns)
        FFilterTexts[st.column] = st.filter;
    for (int c = 0; c < columnCount(); ++c)
        FHeader->setEditText(c, FFilterTexts[c]);
    FModel->setKeys(sort, layout.groupKeys);
    // setFilterVisible applies the filter itself; otherwise it is applied here.
    if (layout.filterVisible != FFilterVisible)
        setFilterVisible(layout.filterVisible);
    else
        applyFilter();
    if (layout.groupPanelVisible != FGroupPanelVisible) {
        // The panel is set here without setGroupPanelVisible, which would ungroup everything on
        // hiding and undo the layout's groups.
        FGroupPanelVisible = layout.groupPanelVisible;
        FGroupPanel->setVisible(layout.groupPanelVisible);
        emit groupPanelVisibleChanged(layout.groupPanelVisible);
    }
    // The tree decoration, the edits, the fit and the chooser follow the layout's groups.
    applyGrouping(layout.groupKeys);
    FHeader->viewport()->update();
    invalidateSummary();
    return true;
}

// --- parts --------------------------------------------------------------------

QTreeView *DBGrid::view() const
{
    return FView;
}

QHeaderView *DBGrid::header() const
{
    return FHeader;
}
