/*
 * Paints grid cells itself: the style draws only the item panel, then the text is drawn in the
 * first line of the cell, elided to fit. sizeHint caches one row's height, keyed by row,
 * internalId and a stamp from the grid and the model, so repeated calls for the cells of one row
 * compute it once. Tooltips show a cell's full text only when paint would have elided it.
 */
#include "widgets/DBGridDelegate.h"

#include "widgets/DBGrid.h"
#include "widgets/DBGridView.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

DBGridDelegate::DBGridDelegate(DBGrid *grid, DBGridView *view) : QStyledItemDelegate(grid), FGrid(grid), FView(view)
{
}

QSize DBGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The text is measured only while the view measures widths; otherwise the width is 0. When
    // measured, the width is the text's advance plus 12.
    const int width =
        FView->isMeasuringWidths() ? option.fontMetrics.horizontalAdvance(index.data().toString()) + 12 : 0;
    // Both only grow: their sum changes whenever either does.
    const quint64 stamp = FGrid->linesStamp() + FGrid->model()->generation();
    // A single-entry cache: consecutive calls for the same row and internalId reuse the height
    // until the stamp changes. For example, a line height of 18 with 2 preview lines gives 54.
    if (index.row() != FLastRow || index.internalId() != FLastId || stamp != FLastStamp) {
        FLastRow = index.row();
        FLastId = index.internalId();
        FLastStamp = stamp;
        FLastHeight = FGrid->lineHeight() * (1 + FGrid->previewLines(index));
    }
    return QSize(width, FLastHeight);
}

void DBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    // The text is cleared so drawPrimitive paints only the background and selection; the text is
    // drawn by hand below.
    opt.text.clear();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    QColor color = opt.palette.color(QPalette::Text);
    if (opt.state & QStyle::State_Selected)
        color = opt.palette.color(QPalette::HighlightedText);
    const QVariant fg = index.data(Qt::ForegroundRole);
    // The model's foreground colour applies only when the grid is not shaded; otherwise the
    // palette's text or highlighted-text colour is used.
    if (!FGrid->isShaded() && fg.canConvert<QBrush>())
        color = fg.value<QBrush>().color();
    QRect textRect = option.rect;
    // Text goes only in the first lineHeight of the cell, with 4 px inset on each side.
    textRect.setHeight(FGrid->lineHeight());
    textRect.adjust(4, 0, -4, 0);
    painter->save();
    painter->setPen(color);
    painter->setFont(opt.font);
    const int align = int(opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    painter->drawText(textRect, align, opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

bool DBGridDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    // Non-tooltip events and group rows get the base handling.
    if (event->type() != QEvent::ToolTip || FGrid->model()->isGroup(index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data().toString();
    // The 8 matches paint's 4 px margins on each side, so the tooltip appears exactly when the
    // painted text was elided.
    if (option.fontMetrics.horizontalAdvance(text) > option.rect.width() - 8)
        QToolTip::showText(event->globalPos(), text, view);
    else
        QToolTip::hideText();
    // The event counts as handled even when the tooltip is hidden.
    return true;
}
