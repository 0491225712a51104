#include "widgets/DBGridFooter.h"

#include "widgets/DBGrid.h"

#include <qdrawutil.h>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>

DBGridFooter::DBGridFooter(DBGrid *grid, QWidget *parent) : QWidget(parent), FGrid(grid)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize DBGridFooter::sizeHint() const
{
    return QSize(100, FGrid->lineHeight() + 6);
}

void DBGridFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(0, 0, width(), 0);
    const QWidget *viewport = FGrid->view()->viewport();
    const int dx = viewport->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
    p.setClipRect(QRect(dx, 0, viewport->width(), height()));
    const QHeaderView *h = FGrid->header();
    for (int c = 0; c < FGrid->columnCount(); ++c) {
        DBGridColumn *col = FGrid->column(c);
        const QString text = FGrid->footerText(c);
        if (h->isSectionHidden(c) || (col->summaryKind() == DBGridColumn::skNone && text.isEmpty()))
            continue;
        const QRect cell(dx + h->sectionViewportPosition(c) + 1, 2, h->sectionSize(c) - 2, height() - 4);
        if (col->footerColor().isValid())
            p.fillRect(cell, col->footerColor());
        qDrawShadeRect(&p, cell, palette(), true, 1);
        const Qt::Alignment align = col->alignment() ? (col->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignRight;
        const QRect textRect = cell.adjusted(4, 0, -4, 0);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(textRect, int(align | Qt::AlignVCenter),
                   fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
}
