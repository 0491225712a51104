/*
 * Shows the grid's grouping levels as header-styled buttons, one per model group key, in key
 * order. When nothing is grouped it shows a hint line instead. A left click on a button flips that
 * level's order, a press released off the panel ungroups that column, and the context menu
 * ungroups one level or all of them. Button positions are recomputed from groupKeys by buttonRect
 * on every paint and every hit test, so they always follow the current keys.
 */
#include "widgets/DBGridGroupPanel.h"

#include "widgets/DBGrid.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

DBGridGroupPanel::DBGridGroupPanel(DBGrid *grid) : QWidget(grid), FGrid(grid)
{
    setObjectName(QStringLiteral("GroupPanel"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DBGridGroupPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    const QList<int> cols = FGrid->groupedColumns();
    // With no grouped columns, only the hint text is drawn.
    if (cols.isEmpty()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Перетащите сюда заголовок столбца для группировки"));
        return;
    }
    const QList<TDBGridSortKey> keys = FGrid->model()->groupKeys();
    // i indexes both the key and its button position.
    for (int i = 0; i < keys.size(); ++i) {
        const QRect r = buttonRect(i);
        if (i > 0) {
            // A short link from the outer level down to this one.
            const QRect prev = buttonRect(i - 1);
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(prev.left() + 10, prev.bottom(), prev.left() + 10, r.center().y());
            p.drawLine(prev.left() + 10, r.center().y(), r.left(), r.center().y());
        }
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = r;
        opt.text = FGrid->column(keys[i].column)->caption();
        opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.orientation = Qt::Horizontal;
        opt.state |= QStyle::State_Raised | QStyle::State_Horizontal | QStyle::State_Enabled;
        // Ascending shows as SortDown and descending as SortUp.
        opt.sortIndicator =
            keys[i].order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
        style()->drawControl(QStyle::CE_Header, &opt, &p, this);
    }
}

void DBGridGroupPanel::mousePressEvent(QMouseEvent *e)
{
    // Only a left press is remembered, as the index of the button under it; otherwise -1.
    FPressed = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : -1;
}

void DBGridGroupPanel::mouseReleaseEvent(QMouseEvent *e)
{
    const int pressed = FPressed;
    // FPressed is cleared first, so a press is acted on at most once, whatever the release does.
    FPressed = -1;
    const QList<TDBGridSortKey> keys = FGrid->model()->groupKeys();
    // The keys are read again, and the index is checked against them, since grouping may have
    // changed between the press and the release.
    if (e->button() != Qt::LeftButton || pressed < 0 || pressed >= keys.size())
        return;
    const TDBGridSortKey key = keys[pressed];
    // A release outside the panel ungroups the column; a release on the same button flips its
    // order. A release elsewhere on the panel does nothing.
    if (!rect().contains(e->position().toPoint()))
        FGrid->ungroupColumn(key.column); // dragged off the panel
    else if (buttonAt(e->position().toPoint()) == pressed)
        FGrid->setGroupOrder(key.column, key.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DBGridGroupPanel::contextMenuEvent(QContextMenuEvent *e)
{
    const int i = buttonAt(e->pos());
    const QList<int> cols = FGrid->groupedColumns();
    if (cols.isEmpty())
        return;
    QMenu menu(this);
    if (i >= 0) {
        const int column = cols[i];
        menu.addAction(QStringLiteral("&Разгруппировать"), FGrid, [this, column] { FGrid->ungroupColumn(column); });
    }
    // The ungroup-all entry appears when there are several levels or the click missed every
    // button.
    if (cols.size() > 1 || i < 0)
        menu.addAction(QStringLiteral("Разгруппировать &все"), FGrid, [this] { FGrid->ungroupAll(); });
    // exec blocks until the menu closes; a chosen action runs before it returns.
    menu.exec(e->globalPos());
}

// A staircase: each level a little lower and to the right of the outer one.
QRect DBGridGroupPanel::buttonRect(int i) const
{
    const QList<TDBGridSortKey> keys = FGrid->model()->groupKeys();
    // Buttons start at x 8, each as wide as its caption plus 40 and 12 apart. For example,
    // captions of 60 and 80 px give the first button x 8 and width 100, and the second x 120 and
    // width 120.
    int x = 8;
    for (int k = 0; k < keys.size(); ++k) {
        const int w = fontMetrics().horizontalAdvance(FGrid->column(keys[k].column)->caption()) + 40;
        if (k == i)
            return QRect(x, 8, w, buttonHeight());
        x += w + 12;
    }
    // An index with no key gives an empty rect, which contains no point.
    return {};
}

int DBGridGroupPanel::buttonAt(const QPoint &pos) const
{
    // The first button containing the point wins; buttons are spaced 12 apart, so none overlap.
    for (int i = 0; i < FGrid->model()->groupKeys().size(); ++i)
        if (buttonRect(i).contains(pos))
            return i;
    return -1;
}
