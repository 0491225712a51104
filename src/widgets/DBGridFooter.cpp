/*
 * Paints the totals row under the grid's view. Each shown column with a summary kind or footer
 * text gets a shaded cell lined up with its header section, using the header's scrolled section
 * positions and the viewport's offset within the parent. The text comes from the grid's
 * footerText. A skSum column whose model columnSum fails is drawn in red and says failedText where
 * it fits, and its tooltip gives failedToolTip.
 */
#include "widgets/DBGridFooter.h"

#include "widgets/DBGrid.h"
#include "widgets/DBGridModel.h"

#include <qdrawutil.h>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTreeView>

DBGridFooter::DBGridFooter(DBGrid *grid, QWidget *parent) : QWidget(parent), FGrid(grid)
{
    setObjectName(QStringLiteral("footer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DBGridFooter::sizeHint() const
{
    // The height is one line plus 6; paint insets the cells 2 px from the top and bottom.
    return QSize(100, FGrid->lineHeight() + 6);
}

bool DBGridFooter::isSumFailed(int column) const
{
    const DBGridColumn *col = FGrid->column(column);
    if (!col || col->summaryKind() != DBGridColumn::skSum || !FGrid->model())
        return false;
    Money sum;
    // columnSum reports failure by returning false; the sum value itself is thrown away.
    return !FGrid->model()->columnSum(column, &sum);
}

QString DBGridFooter::failedText()
{
    return QStringLiteral("переполнение");
}

QString DBGridFooter::failedToolTip()
{
    return QStringLiteral("Итог не вычислен: сумма слишком велика. Проверьте курсы валют и суммы записей.");
}

int DBGridFooter::viewportOffset() const
{
    // This is where the viewport's x = 0 lies in the footer's coordinates. For example, a viewport
    // at x 2 in the parent, with the footer at x 0, gives 2.
    return FGrid->view()->viewport()->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
}

int DBGridFooter::columnAt(int x) const
{
    // The footer x is turned into header viewport coordinates; a hidden section counts as no
    // column.
    const int c = FGrid->header()->logicalIndexAt(x - viewportOffset());
    return c >= 0 && !FGrid->header()->isSectionHidden(c) ? c : -1;
}

bool DBGridFooter::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int c = columnAt(help->pos().x());
        if (c >= 0 && isSumFailed(c))
            QToolTip::showText(help->globalPos(), failedToolTip(), this);
        else
            QToolTip::hideText();
        // The tooltip event is handled either way, so the base class never shows one of its own.
        return true;
    }
    return QWidget::event(event);
}

void DBGridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    const QWidget *viewport = FGrid->view()->viewport();
    const int dx = viewportOffset();
    // Drawing is clipped to the viewport's span, so cells scrolled partly out are cut at its
    // edges.
    p.setClipRect(QRect(dx, 0, viewport->width(), height()));
    const QHeaderView *h = FGrid->header();
    for (int c = 0; c < FGrid->columnCount(); ++c) {
        DBGridColumn *col = FGrid->column(c);
        QString text = FGrid->footerText(c);
        // Hidden columns are skipped, as are columns with no summary kind and no footer text.
        if (h->isSectionHidden(c) || (col->summaryKind() == DBGridColumn::skNone && text.isEmpty()))
            continue;
        // sectionViewportPosition already includes horizontal scrolling; the cell is inset 1 px at
        // each side.
        const QRect cell(dx + h->sectionViewportPosition(c) + 1, 2, h->sectionSize(c) - 2, height() - 4);
        if (col->footerColor().isValid())
            p.fillRect(cell, col->footerColor());
        qDrawShadeRect(&p, cell, palette(), true, 1);
        // The column's horizontal alignment is used, or right alignment when it has none.
        const Qt::Alignment align = col->alignment() ? (col->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignRight;
        const QRect textRect = cell.adjusted(4, 0, -4, 0);
        QColor pen = palette().color(QPalette::WindowText);
        if (isSumFailed(c)) {
            // Said in words where they fit; the tooltip tells why.
            if (fontMetrics().horizontalAdvance(failedText()) <= textRect.width())
                text = failedText();
            pen = QColor(0xB0, 0x00, 0x00);
        }
        p.setPen(pen);
        p.drawText(textRect, int(align | Qt::AlignVCenter),
                   fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
}
