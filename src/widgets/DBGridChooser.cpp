/*
 * Shows a small tool window that lists the grid's columns as check boxes and switches a column's
 * visibility when its box is ticked or cleared. sync rebuilds or refreshes the list from the grid.
 * FFilling is set for the length of sync, so the item changes sync makes itself are not sent back
 * to the grid. placeOn clamps the window, with its frame, onto a screen's available area, and
 * Escape hides it.
 */
#include "widgets/DBGridChooser.h"

#include "widgets/DBGrid.h"

#include <algorithm>
#include <QKeyEvent>
#include <QListWidget>
#include <QScopedValueRollback>
#include <QScreen>
#include <QVBoxLayout>

DBGridChooser::DBGridChooser(DBGrid *grid) : QWidget(grid, Qt::Tool | Qt::WindowDoesNotAcceptFocus), FGrid(grid)
{
    setObjectName(QStringLiteral("ColumnChooser"));
    setWindowTitle(QStringLiteral("Выбор столбцов"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbColumns"));
    // The list takes no focus either, so clicking a box leaves the focus where it was.
    FList->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(FList);
    connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        // itemChanged also fires when sync sets a text or a check state; those changes must not
        // reach the grid.
        if (FFilling)
            return;
        // The item's UserRole holds the grid column index that sync stored.
        const int column = item->data(Qt::UserRole).toInt();
        // Refused for the last shown column: show the box as it is.
        if (!FGrid->setColumnVisible(column, item->checkState() == Qt::Checked))
            sync();
    });
    resize(220, 260);
}

void DBGridChooser::sync()
{
    // FFilling goes back to its earlier value when sync returns.
    const QScopedValueRollback guard(FFilling, true);
    // Items are rebuilt only when the counts differ; otherwise they are updated in place, so item
    // c always stands for column c.
    if (FList->count() != FGrid->columnCount()) {
        FList->clear();
        for (int c = 0; c < FGrid->columnCount(); ++c) {
            auto *item = new QListWidgetItem(FGrid->column(c)->caption(), FList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setData(Qt::UserRole, c);
        }
    }
    for (int c = 0; c < FList->count(); ++c) {
        QListWidgetItem *item = FList->item(c);
        item->setText(FGrid->column(c)->caption());
        item->setCheckState(FGrid->isColumnVisible(c) ? Qt::Checked : Qt::Unchecked);
    }
    // Wide enough for the longest caption, so none is cut.
    const int wanted = FList->sizeHintForColumn(0) + 2 * FList->frameWidth() + 16;
    // The window only grows here, so a width the user made larger is kept. For example, a hint of
    // 180 with a frame width of 1 wants 198.
    if (width() < wanted)
        resize(wanted, height());
}

void DBGridChooser::placeOn(const QScreen *screen)
{
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // The frame's margins around the window's own rectangle.
    const int extraW = frame.width() - width();
    const int extraH = frame.height() - height();
    // The window shrinks only when the frame does not fit, leaving room for the frame margins.
    if (frame.width() > area.width() || frame.height() > area.height())
        resize(std::min(width(), area.width() - extraW), std::min(height(), area.height() - extraH));
    const QSize outer(width() + extraW, height() + extraH);
    // The frame's left edge is pulled in until its right edge fits, but never past the area's
    // left. For an area of 0..1919 and an outer width of 300, a frame at 1800 moves to 1620.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - outer.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - outer.height()));
    // The window moves only when the clamped position differs from where it already is.
    if (x != frame.left() || y != frame.top())
        move(x, y);
}

void DBGridChooser::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}
