#include "reporting/ReportPainter.h"

#include "core/AppErrors.h"
#include "core/FileFailure.h"
#include "reporting/ReportLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QLineF>
#include <QPagedPaintDevice>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <vector>

namespace ReportPainter {

namespace {
// Text keeps this far from the box's sides (mm), so neighbours never touch.
constexpr double Padding = 0.8;

// A frame edge; touching edges of one line are joined before drawing, so a
// row of framed cells costs one line instead of one per cell.
struct Edge
{
    QLineF line;
    double width;
};

void drawEdges(QPainter &p, std::vector<Edge> &edges)
{
    if (edges.empty())
        return;
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) {
        const bool ah = a.line.y1() == a.line.y2(), bh = b.line.y1() == b.line.y2();
        if (ah != bh)
            return ah;
        const double ak = ah ? a.line.y1() : a.line.x1(), bk = bh ? b.line.y1() : b.line.x1();
        if (ak != bk)
            return ak < bk;
        if (a.width != b.width)
            return a.width < b.width;
        return ah ? a.line.x1() < b.line.x1() : a.line.y1() < b.line.y1();
    });
    std::vector<Edge> joined;
    for (const Edge &e : edges) {
        if (!joined.empty()) {
            Edge &last = joined.back();
            const bool horizontal = e.line.y1() == e.line.y2();
            const bool sameLine = horizontal ? last.line.y1() == last.line.y2() && last.line.y1() == e.line.y1()
                                             : last.line.x1() == last.line.x2() && last.line.x1() == e.line.x1();
            const double lastEnd = horizontal ? last.line.x2() : last.line.y2();
            const double start = horizontal ? e.line.x1() : e.line.y1();
            if (sameLine && last.width == e.width && start <= lastEnd + 0.5) {
                const double end = std::max(lastEnd, horizontal ? e.line.x2() : e.line.y2());
                horizontal ? last.line.setP2(QPointF(end, last.line.y2()))
                           : last.line.setP2(QPointF(last.line.x2(), end));
                continue;
            }
        }
        joined.push_back(e);
    }
    QPen pen(Qt::black);
    double width = -1;
    QVector<QLineF> batch;
    auto flush = [&] {
        if (batch.isEmpty())
            return;
        pen.setWidthF(width);
        p.setPen(pen);
        p.drawLines(batch);
        batch.clear();
    };
    for (const Edge &e : joined) {
        if (e.width != width) {
            flush();
            width = e.width;
        }
        batch << e.line;
    }
    flush();
    edges.clear();
}

// Texts are measured at this resolution whatever the device: a pixel font
// rounds its size and its advances, so measuring on a screen found a date
// wider than its box where the PDF found it fitting. With one measure the
// preview, the PDF and the printer cut and place every text alike.
constexpr double MeasureDotsPerMm = 600 / 25.4;

// What painting needs of one font at the device's resolution, kept for
// every page of a run.
struct FontState
{
    QFontMetricsF metrics;
    // The glyphs: a line of text is placed glyph by glyph without shaping it
    // again (no ligatures or kerning are lost in the scripts a book holds).
    QRawFont raw;
    // The same font at the measuring resolution, and its glyph advances in
    // mm, asked of the font once per glyph, not once per text.
    QRawFont measure;
    QHash<quint32, double> advances;
    // Smaller sizes of the font for figures wider than their box, by size.
    QHash<int, QRawFont> shrunk;

    double advanceMm(quint32 glyph)
    {
        auto it = advances.constFind(glyph);
        if (it == advances.constEnd())
            it = advances.insert(glyph, measure.advancesForGlyphIndexes(QVector<quint32>{glyph}).value(0).x() /
                                            MeasureDotsPerMm);
        return *it;
    }
    double widthMm(const QVector<quint32> &glyphs)
    {
        double sum = 0;
        for (const quint32 glyph : glyphs)
            sum += advanceMm(glyph);
        return sum;
    }
    const QRawFont &scaled(double scale)
    {
        const int key = int(std::floor(scale * 1000));
        auto it = shrunk.find(key);
        if (it == shrunk.end()) {
            QRawFont font = raw;
            font.setPixelSize(raw.pixelSize() * key / 1000.0);
            it = shrunk.insert(key, font);
        }
        return *it;
    }
};

// The texts of one font and colour on a page, drawn as one glyph run: a
// page costs a handful of text objects instead of one per cell.
struct TextBatch
{
    QRawFont raw;
    QColor color;
    QVector<quint32> glyphs;
    QVector<QPointF> positions;
};

double alignedX(Qt::Alignment align, const QRectF &inner, double advance)
{
    if (align & Qt::AlignRight)
        return inner.right() - advance;
    if (align & Qt::AlignHCenter)
        return inner.left() + (inner.width() - advance) / 2;
    return inner.left();
}

double baseline(Qt::Alignment align, const QRectF &inner, const QFontMetricsF &metrics)
{
    if (align & Qt::AlignTop)
        return inner.top() + metrics.ascent();
    if (align & Qt::AlignBottom)
        return inner.bottom() - metrics.descent();
    return inner.top() + (inner.height() - metrics.height()) / 2 + metrics.ascent();
}

class PagePainter
{
public:
    PagePainter(QPainter &painter, double dotsPerMm, std::vector<ShownText> *shown = nullptr)
        : p(painter), dpm(dotsPerMm), shownTexts(shown)
    {
    }
    void paint(const ReportLayout &layout, int page);

private:
    FontState &fontState(const QFont &font);
    // A page repeats a few styles thousands of times: their fonts are found
    // by the style, without building the font's key each time.
    FontState &fontOf(const ReportItem &style)
    {
        auto it = styleFonts.constFind(&style);
        if (it == styleFonts.constEnd())
            it = styleFonts.insert(&style, &fontState(style.font));
        return **it;
    }
    QRectF px(const QRectF &mm) const
    {
        return QRectF(mm.x() * dpm, mm.y() * dpm, mm.width() * dpm, mm.height() * dpm);
    }

    QPainter &p;
    double dpm;
    std::vector<ShownText> *shownTexts;
    QHash<QString, std::shared_ptr<FontState>> fonts;
    QHash<const ReportItem *, FontState *> styleFonts;
};

FontState &PagePainter::fontState(const QFont &font)
{
    const QString key = font.key();
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        auto state = std::make_shared<FontState>(
            FontState{QFontMetricsF(font, p.device()), QRawFont::fromFont(font), QRawFont::fromFont(font), {}, {}});
        if (state->raw.isValid()) {
            state->raw.setPixelSize(font.pointSizeF() * p.device()->logicalDpiY() / 72.0);
            state->measure.setPixelSize(font.pointSizeF() * MeasureDotsPerMm * 25.4 / 72.0);
        }
        it = fonts.insert(key, state);
    }
    return **it;
}

void PagePainter::paint(const ReportLayout &layout, int page)
{
    const std::vector<ReportLayout::Item> items = layout.pageItems(page);
    // Fills first, so that no fill covers a neighbour's frame or text.
    for (const ReportLayout::Item &item : items)
        if (item.style->fill.isValid())
            p.fillRect(px(item.rect), item.style->fill);
    std::vector<Edge> edges;
    std::vector<TextBatch> batches;
    auto batchFor = [&batches](const QRawFont &raw, const QColor &color) -> TextBatch & {
        for (TextBatch &b : batches)
            if (b.raw == raw && b.color == color)
                return b;
        batches.push_back({raw, color, {}, {}});
        return batches.back();
    };
    for (const ReportLayout::Item &item : items) {
        const ReportItem &style = *item.style;
        const QRectF box = px(item.rect);
        if (style.frame) {
            const double width = std::max(1.0, style.frameWidth * dpm);
            if (style.frame & Qt::TopEdge)
                edges.push_back({QLineF(box.topLeft(), box.topRight()), width});
            if (style.frame & Qt::BottomEdge)
                edges.push_back({QLineF(box.bottomLeft(), box.bottomRight()), width});
            if (style.frame & Qt::LeftEdge)
                edges.push_back({QLineF(box.topLeft(), box.bottomLeft()), width});
            if (style.frame & Qt::RightEdge)
                edges.push_back({QLineF(box.topRight(), box.bottomRight()), width});
        }
        if (item.text.isEmpty()) {
            if (shownTexts)
                shownTexts->push_back({});
            continue;
        }
        const QRectF inner = box.adjusted(Padding * dpm, 0, -Padding * dpm, 0);
        if (style.wrap) {
            if (shownTexts)
                shownTexts->push_back({item.text, 1});
            p.setFont(style.font);
            p.setPen(style.color);
            p.drawText(inner, int(style.align) | Qt::TextWordWrap, item.text);
            continue;
        }
        FontState &font = fontOf(style);
        const double innerMm = item.rect.width() - 2 * Padding;
        QString text = item.text;
        QVector<quint32> glyphs = font.raw.isValid() ? font.raw.glyphIndexesForString(text) : QVector<quint32>();
        if (glyphs.isEmpty() || glyphs.size() != text.size() || glyphs.contains(0u)) {
            // A character the font lacks: the usual way, with font fallback.
            QFont shown = style.font;
            double scale = 1;
            double advance = font.metrics.horizontalAdvance(text);
            if (advance > inner.width()) {
                if (item.figure) {
                    scale = inner.width() / advance;
                    shown.setPointSizeF(shown.pointSizeF() * scale);
                    advance = inner.width();
                } else {
                    text = font.metrics.elidedText(text, Qt::ElideRight, inner.width());
                    advance = font.metrics.horizontalAdvance(text);
                }
            }
            if (shownTexts)
                shownTexts->push_back({text, scale});
            const QPointF origin(alignedX(style.align, inner, advance), baseline(style.align, inner, font.metrics));
            p.setFont(shown);
            p.setPen(style.color);
            p.drawText(origin, text);
            continue;
        }
        double width = font.widthMm(glyphs);
        double scale = 1;
        if (width > innerMm + 1e-9) {
            if (item.figure) {
                // A cut amount or date would be read as another one: smaller, but whole.
                scale = innerMm / width;
                width = innerMm;
            } else {
                // A text wider than its box ends with "…" instead of running into its neighbour.
                const QVector<quint32> ellipsis = font.raw.glyphIndexesForString(QStringLiteral("…"));
                const double ellipsisMm = ellipsis.value(0) ? font.widthMm(ellipsis) : 0;
                double kept = 0;
                int count = 0;
                for (; count < glyphs.size(); ++count) {
                    const double advance = font.advanceMm(glyphs[count]);
                    if (kept + advance + ellipsisMm > innerMm)
                        break;
                    kept += advance;
                }
                glyphs.resize(count);
                text.truncate(count);
                if (ellipsis.value(0)) {
                    glyphs << ellipsis;
                    text += QStringLiteral("…");
                }
                width = font.widthMm(glyphs);
            }
        }
        if (shownTexts)
            shownTexts->push_back({text, scale});
        double x = alignedX(style.align, inner, width * dpm);
        const double y = baseline(style.align, inner, font.metrics);
        TextBatch &batch = batchFor(scale < 1 ? font.scaled(scale) : font.raw, style.color);
        // Placed by the measured advances, so a text takes the same share of
        // its box on every device.
        for (const quint32 glyph : glyphs) {
            batch.glyphs << glyph;
            batch.positions << QPointF(x, y);
            x += font.advanceMm(glyph) * scale * dpm;
        }
    }
    for (const TextBatch &batch : batches) {
        QGlyphRun run;
        run.setRawFont(batch.raw);
        run.setGlyphIndexes(batch.glyphs);
        run.setPositions(batch.positions);
        p.setPen(batch.color);
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    drawEdges(p, edges);
}

void paintItems(QPainter &p, const ReportLayout &layout, int page, double dpm)
{
    PagePainter(p, dpm).paint(layout, page);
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

std::vector<ShownText> shownTexts(const ReportLayout &layout, int page, double dotsPerMm)
{
    std::vector<ShownText> shown;
    // Only the device's resolution counts: what falls outside is not kept.
    QImage image(16, 16, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dotsPerMm * 1000)));
    image.setDotsPerMeterY(int(std::lround(dotsPerMm * 1000)));
    QPainter p(&image);
    PagePainter(p, dotsPerMm, &shown).paint(layout, page);
    return shown;
}

void writePdf(const ReportLayout &layout, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        FileFailure::throwWriteFailure(path, file);
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("Ledgerly Lite FREE"));
        writer.setTitle(layout.context().title);
        writer.setResolution(600);
        writer.setPageLayout(pageLayoutOf(layout));
        QPainter p(&writer);
        PagePainter painter(p, writer.resolution() / 25.4);
        for (int page = 0; page < layout.pageCount(); ++page) {
            if (page > 0)
                writer.newPage();
            painter.paint(layout, page);
        }
        p.end();
    }
    if (!file.commit())
        FileFailure::throwWriteFailure(path, file);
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
    PagePainter painter(p, printer.resolution() / 25.4);
    for (int page = first; page <= last; ++page) {
        if (page > first)
            printer.newPage();
        painter.paint(layout, page);
    }
    p.end();
}

} // namespace ReportPainter
