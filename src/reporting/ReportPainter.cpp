#include "reporting/ReportPainter.h"

#include "core/AppErrors.h"
#include "reporting/ReportLayout.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <cmath>

namespace ReportPainter {

namespace {
// Text keeps half a millimetre from the box's sides.
constexpr double Padding = 0.5;

void paintItems(QPainter &p, const ReportLayout &layout, int page, double dpm)
{
    const std::vector<ReportLayout::Item> items = layout.pageItems(page);
    auto px = [dpm](const QRectF &mm) {
        return QRectF(mm.x() * dpm, mm.y() * dpm, mm.width() * dpm, mm.height() * dpm);
    };
    const ReportItem *current = nullptr;
    QFontMetricsF metrics(p.font());
    for (const ReportLayout::Item &item : items) {
        const ReportItem &style = *item.style;
        const QRectF box = px(item.rect);
        if (style.fill.isValid())
            p.fillRect(box, style.fill);
        if (style.frame) {
            QPen pen(Qt::black);
            pen.setWidthF(std::max(1.0, style.frameWidth * dpm));
            p.setPen(pen);
            if (style.frame & Qt::TopEdge)
                p.drawLine(box.topLeft(), box.topRight());
            if (style.frame & Qt::BottomEdge)
                p.drawLine(box.bottomLeft(), box.bottomRight());
            if (style.frame & Qt::LeftEdge)
                p.drawLine(box.topLeft(), box.bottomLeft());
            if (style.frame & Qt::RightEdge)
                p.drawLine(box.topRight(), box.bottomRight());
            current = nullptr; // the pen changed
        }
        if (item.text.isEmpty())
            continue;
        if (current != &style) {
            if (!current || current->font != style.font) {
                p.setFont(style.font);
                metrics = QFontMetricsF(style.font, p.device());
            }
            p.setPen(style.color);
            current = &style;
        }
        const QRectF inner = box.adjusted(Padding * dpm, 0, -Padding * dpm, 0);
        if (style.wrap) {
            p.drawText(inner, int(style.align) | Qt::TextWordWrap, item.text);
        } else {
            // A text wider than its box ends with "…" instead of running into its neighbour.
            const QString text = metrics.horizontalAdvance(item.text) > inner.width()
                                     ? metrics.elidedText(item.text, Qt::ElideRight, inner.width())
                                     : item.text;
            p.drawText(inner, int(style.align) | Qt::TextSingleLine, text);
        }
    }
}

QPageLayout pageLayoutOf(const ReportLayout &layout)
{
    const ReportTemplate &t = layout.reportTemplate();
    return QPageLayout(t.pageSize, t.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}
} // namespace

void paintPage(QPainter &painter, const ReportLayout &layout, int page, double dotsPerMm)
{
    painter.save();
    paintItems(painter, layout, page, dotsPerMm);
    painter.restore();
}

QImage pageImage(const ReportLayout &layout, int page, double dotsPerMm)
{
    const QSizeF mm = layout.reportTemplate().pageSizeMm();
    QImage image(QSize(int(std::lround(mm.width() * dotsPerMm)), int(std::lround(mm.height() * dotsPerMm))),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dotsPerMm * 1000)));
    image.setDotsPerMeterY(int(std::lround(dotsPerMm * 1000)));
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintItems(p, layout, page, dotsPerMm);
    return image;
}

void writePdf(const ReportLayout &layout, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Ledgerly Lite FREE"));
        writer.setTitle(layout.context().title);
        writer.setResolution(600);
        writer.setPageLayout(pageLayoutOf(layout));
        QPainter p(&writer);
        const double dpm = writer.resolution() / 25.4;
        for (int page = 0; page < layout.pageCount(); ++page) {
            if (page > 0)
                writer.newPage();
            paintItems(p, layout, page, dpm);
        }
        p.end();
    }
    if (!file.commit())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString()));
}

void print(const ReportLayout &layout, QPrinter &printer)
{
    printer.setFullPage(true);
    printer.setPageLayout(pageLayoutOf(layout));
    int first = 0;
    int last = layout.pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = qMin(last, printer.toPage() > 0 ? printer.toPage() - 1 : last);
    }
    QPainter p;
    if (!p.begin(&printer))
        throw EInOutError(QStringLiteral("Не удалось начать печать на принтере \"%1\".").arg(printer.printerName()));
    const double dpm = printer.resolution() / 25.4;
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer.newPage();
        paintItems(p, layout, page, dpm);
    }
    p.end();
}

} // namespace ReportPainter
