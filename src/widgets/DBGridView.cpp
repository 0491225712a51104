/*
 * Shows the grid's rows as a tree view with single-row selection, no editing and no horizontal
 * scroll bar. Keys are turned into signals emitted on the DBGrid: Enter, Insert, Delete, plus,
 * minus and the keyboard context menu. Group rows are painted by drawGroupRow, which places the
 * caption and sums with groupRowParts; data rows may get preview lines drawn below their cells.
 * Groups the user collapsed are kept in FCollapsed by group path. FRestoringGroups stops the
 * expand and collapse handlers from changing that set while the view changes expansion itself.
 */
#include "widgets/DBGridView.h"

#include "widgets/DBGrid.h"

#include <algorithm>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <vector>

namespace {
// Extra pixels the preview text starts to the right of the row's tree indentation.
constexpr int PreviewIndent = 16;
}

DBGridView::DBGridView(DBGrid *grid, QWidget *parent) : QTreeView(parent), FGrid(grid)
{
    setFrameShape(QFrame::NoFrame);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setExpandsOnDoubleClick(true);
    setAnimated(false);
    setIndentation(16);
    // Both handlers key FCollapsed by the group's path, so a closed group is found again after the
    // rows are rebuilt; while FRestoringGroups is set, the view's own expand and collapse calls
    // leave the set alone.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!FRestoringGroups)
            FCollapsed.remove(FGrid->model()->groupPath(index));
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!FRestoringGroups)
            FCollapsed.insert(FGrid->model()->groupPath(index));
    });
}

void DBGridView::walkGroups(const std::function<void(const QModelIndex &)> &visit) const
{
    const DBGridModel *model = FGrid->model();
    // Depth first: each group is visited before its children. The return ends only the current
    // level, so once a child that is not a group is met, that parent's remaining rows are not
    // visited.
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            if (!model->isGroup(child))
                return;
            visit(child);
            walk(child);
        }
    };
    walk(QModelIndex());
}

void DBGridView::restoreGroups()
{
    // expandAll emits expanded for every group; without the guard those signals would empty
    // FCollapsed before it is read.
    const QScopedValueRollback guard(FRestoringGroups, true);
    expandAll();
    if (!FCollapsed.isEmpty())
        walkGroups([this](const QModelIndex &group) {
            if (FCollapsed.contains(FGrid->model()->groupPath(group)))
                collapse(group);
        });
}

void DBGridView::expandAllGroups()
{
    // Clearing first means later rebuilds open every group as well.
    FCollapsed.clear();
    expandAll();
}

void DBGridView::collapseAllGroups()
{
    // collapseAll is guarded, so every group path is added to FCollapsed explicitly; a later
    // restoreGroups then keeps them all closed.
    const QScopedValueRollback guard(FRestoringGroups, true);
    walkGroups([this](const QModelIndex &group) { FCollapsed.insert(FGrid->model()->groupPath(group)); });
    collapseAll();
}

int DBGridView::sizeHintForColumn(int column) const
{
    // isMeasuringWidths reports true only for the duration of the base measurement; the rollback
    // resets the flag afterwards.
    const QScopedValueRollback guard(FMeasuringWidths, true);
    return QTreeView::sizeHintForColumn(column);
}

int DBGridView::firstVisibleColumn() const
{
    // Scans in visual order, so a column moved to the front is found; returns -1 when every
    // section is hidden.
    for (int v = 0; v < header()->count(); ++v) {
        const int logical = header()->logicalIndex(v);
        if (!header()->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

int DBGridView::rightEdge() const
{
    int right = 0;
    for (int c = 0; c < header()->count(); ++c)
        if (!header()->isSectionHidden(c))
            right = std::max(right, columnViewportPosition(c) + columnWidth(c));
    // This is the largest right end among the shown columns, clipped to the viewport; it is 0 when
    // no column is shown.
    return std::min(right, viewport()->width());
}

void DBGridView::requestMenuAtCurrent()
{
    const QModelIndex current = currentIndex();
    QPoint at(0, 0);
    if (current.isValid()) {
        scrollTo(current);
        const QRect row = visualRect(current);
        // The menu anchors 8 px inside the row's left edge (counted from 0 when that edge is
        // scrolled off) at the row's bottom. With no current row, it opens at the viewport's
        // top-left corner.
        at = QPoint(std::max(0, row.left()) + 8, row.bottom());
    }
    emit FGrid->contextMenuRequested(viewport()->mapToGlobal(at));
}

bool DBGridView::event(QEvent *e)
{
    // The platform may turn the Menu key into a keyboard context-menu event of
    // its own; it opens the menu at the current row like the key does.
    if (e->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent *>(e)->reason() == QContextMenuEvent::Keyboard) {
        requestMenuAtCurrent();
        e->accept();
        return true;
    }
    return QTreeView::event(e);
}

void DBGridView::keyPressEvent(QKeyEvent *e)
{
    const QModelIndex current = currentIndex();
    switch (e->key()) {
    case Qt::Key_Menu:
        requestMenuAtCurrent();
        return;
    case Qt::Key_F10:
        // Only Shift+F10 opens the menu; plain F10 goes on to the base handling.
        if (e->modifiers() & Qt::ShiftModifier) {
            requestMenuAtCurrent();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Expansion is kept on column 0, so a group is toggled through that sibling whichever cell
        // is current.
        if (FGrid->model()->isGroup(current))
            setExpanded(current.siblingAtColumn(0), !isExpanded(current.siblingAtColumn(0)));
        else
            emit FGrid->enterPressed();
        return;
    case Qt::Key_Insert:
        emit FGrid->insertPressed();
        return;
    case Qt::Key_Delete:
        emit FGrid->deletePressed();
        return;
    case Qt::Key_Escape:
        // The column chooser never takes the focus: Esc in the grid closes it.
        if (FGrid->columnChooser() && FGrid->columnChooser()->isVisible()) {
            FGrid->hideColumnChooser();
            return;
        }
        break;
    default:
        break;
    }
    // By the typed character, so the keypad and the main keys both work.
    if (e->text() == QLatin1String("+")) {
        emit FGrid->plusPressed();
        return;
    }
    if (e->text() == QLatin1String("-")) {
        emit FGrid->minusPressed();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void DBGridView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DBGridModel *model = FGrid->model();
    if (model->isGroup(index)) {
        drawGroupRow(painter, option, index.siblingAtColumn(0));
        return;
    }
    QTreeView::drawRow(painter, option, index);
    const int lines = FGrid->previewLines(index);
    // A previewLines value of 0 means the row has no preview.
    if (lines == 0)
        return;
    const QStringList text =
        index.data(DBGridModel::PreviewRole).toString().remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    const int lh = FGrid->lineHeight();
    // Counts one step per group key, plus one, so the preview lines up with data rows nested under
    // groups. Example: two keys with indentation 16 give left = x0 + 48 + 16.
    const int depth = model->isGrouped() ? int(model->groupKeys().size()) + 1 : 0;
    const int left = columnViewportPosition(firstVisibleColumn()) + indentation() * depth + PreviewIndent;
    // The preview begins one line height below the row's top, since the first line holds the
    // cells, and stops 4 px short of rightEdge.
    QRect line(left, option.rect.top() + lh, rightEdge() - left - 4, lh);
    if (line.width() <= 0)
        return;
    painter->save();
    painter->setPen(FGrid->isShaded() ? palette().color(QPalette::Text) : QColor(0x80, 0x80, 0x80));
    const QFontMetrics fm(font());
    for (int i = 0; i < lines; ++i) {
        QString s = text.value(i);
        // The last shown line gets " …" when the text has more lines, e.g. 5 text lines with 2
        // shown.
        if (i == lines - 1 && text.size() > lines)
            s += QStringLiteral(" …");
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(s, Qt::ElideRight, line.width()));
        line.translate(0, lh);
    }
    painter->restore();
}

DBGridView::GroupRowParts DBGridView::groupRowParts(const QModelIndex &group, int top, int height) const
{
    const DBGridModel *model = FGrid->model();
    const QModelIndex index = group.siblingAtColumn(0);
    GroupRowParts parts;
    const int x0 = columnViewportPosition(firstVisibleColumn());
    // The branch area is one indentation wider than the group's level.
    const int branch = indentation() * (model->groupLevel(index) + 1);
    const QFontMetrics fm(font());
    // The sums show whole where their columns are, wherever the columns stand.
    for (int c = 0; c < FGrid->columnCount(); ++c) {
        DBGridColumn *col = FGrid->column(c);
        if (header()->isSectionHidden(c) || col->summaryKind() != DBGridColumn::skSum)
            continue;
        // The cell is inset 4 px on each side of its column.
        const QRect cell(columnViewportPosition(c) + 4, top, columnWidth(c) - 8, height);
        Money sum;
        // When groupSum fails, "###" is shown in place of a sum.
        const QString text = model->groupSum(index, c, &sum) ? col->sumText(sum) : QStringLiteral("###");
        // Uses the column's horizontal alignment, and right alignment when none is set.
        const Qt::Alignment align = col->alignment() ? (col->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignRight;
        const int textWidth = std::min(fm.horizontalAdvance(text), cell.width());
        int left = cell.left();
        // Example: a cell from 100 to 179 with a 50 px text gives left = 180 - 50 = 130.
        if (align & Qt::AlignRight)
            left = cell.right() + 1 - textWidth;
        else if (align & Qt::AlignHCenter)
            left = cell.center().x() - textWidth / 2;
        parts.sums.push_back({c, QRect(left, top, textWidth, height), text, align});
    }

    // The caption takes the first gap the sums leave that holds a few of its
    // letters: after a sum column moved to the front, it follows that sum.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fmBold(bold);
    // A gap must hold at least the bold width of four letters to take the caption.
    const int least = fmBold.horizontalAdvance(QStringLiteral("Wwww"));
    std::vector<QRect> taken;
    for (const GroupRowParts::Sum &sum : parts.sums)
        taken.push_back(sum.rect);
    std::sort(taken.begin(), taken.end(), [](const QRect &a, const QRect &b) { return a.left() < b.left(); });
    int start = x0 + branch + 4;
    int end = rightEdge() - 4;
    // Sums are checked from left to right. Each gap too small to hold the caption pushes start to
    // 8 px past that sum. Example: start 40, least 30, a sum at 60..120: the gap is 60 - 8 - 40 =
    // 12, so start becomes 129. A next sum at 200 leaves a gap of 63, so end becomes 192.
    for (const QRect &r : taken) {
        if (r.right() < start)
            continue;
        if (r.left() - 8 - start >= least) {
            end = r.left() - 8;
            break;
        }
        start = std::max(start, r.right() + 1 + 8);
    }
    // A negative span is clamped to an empty rect.
    parts.caption = QRect(start, top, std::max(0, end - start), height);
    parts.captionText = fmBold.elidedText(FGrid->groupCaption(index), Qt::ElideRight, parts.caption.width());
    return parts;
}

void DBGridView::drawGroupRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DBGridModel *model = FGrid->model();
    const int level = model->groupLevel(index);
    const int x0 = columnViewportPosition(firstVisibleColumn());
    // The group row covers only the span from the first shown column to the right edge, not the
    // whole viewport.
    const QRect row(x0, option.rect.top(), rightEdge() - x0, option.rect.height());
    const bool selected = selectionModel()->isSelected(index);
    painter->save();
    painter->fillRect(row, selected ? palette().brush(QPalette::Highlight) : palette().brush(QPalette::Window));
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(row.bottomLeft(), row.bottomRight());
    const int branch = indentation() * (level + 1);
    drawBranches(painter, QRect(x0, row.top(), branch, row.height()), index);

    const GroupRowParts parts = groupRowParts(index, row.top(), row.height());
    painter->setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
    QFont bold = font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->drawText(parts.caption, Qt::AlignLeft | Qt::AlignVCenter, parts.captionText);
    // Sums use the normal font; their rect is already as wide as the text unless the column is
    // narrower, so eliding cuts only then.
    painter->setFont(font());
    const QFontMetrics fm(font());
    for (const GroupRowParts::Sum &sum : parts.sums)
        painter->drawText(sum.rect, int(sum.align | Qt::AlignVCenter),
                          fm.elidedText(sum.text, Qt::ElideRight, sum.rect.width()));
    painter->restore();
}
