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

// What painting needs of one font at the device's resolution, kept for
// every page of a run.
struct FontState
{
    QFontMetricsF metrics;
    // Advances of single characters: the width of a cell's text is their
    // sum unless it nears the cell's edge, where the exact width (with
    // kerning) decides. Saves shaping every text twice.
    QHash<char16_t, double> advances;
    // The glyphs: a line of text is placed glyph by glyph without shaping it
    // again (no ligatures or kerning are lost in the scripts a book holds).
    QRawFont raw;
    // Glyph advances, asked of the font once per glyph, not once per text.
    QHash<quint32, double> glyphAdvances;

    double glyphAdvance(quint32 glyph)
    {
        auto it = glyphAdvances.constFind(glyph);
        if (it == glyphAdvances.constEnd())
            it = glyphAdvances.insert(glyph, raw.advancesForGlyphIndexes(QVector<quint32>{glyph}).value(0).x());
        return *it;
    }

    double estimate(const QString &text)
    {
        double sum = 0;
        for (QChar c : text) {
            auto it = advances.constFind(c.unicode());
            if (it == advances.constEnd())
                it = advances.insert(c.unicode(), metrics.horizontalAdvance(c));
            sum += *it;
        }
        return sum;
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

class PagePainter
{
public:
    PagePainter(QPainter &painter, double dotsPerMm) : p(painter), dpm(dotsPerMm) {}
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
    QHash<QString, std::shared_ptr<FontState>> fonts;
    QHash<const ReportItem *, FontState *> styleFonts;
};

FontState &PagePainter::fontState(const QFont &font)
{
    const QString key = font.key();
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        auto state =
            std::make_shared<FontState>(FontState{QFontMetricsF(font, p.device()), {}, QRawFont::fromFont(font)});
        if (state->raw.isValid())
            state->raw.setPixelSize(font.pointSizeF() * p.device()->logicalDpiY() / 72.0);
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
    auto batchFor = [&batches](const FontState &font, const QColor &color) -> TextBatch & {
        for (TextBatch &b : batches)
            if (b.raw == font.raw && b.color == color)
                return b;
        batches.push_back({font.raw, color, {}, {}});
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
        if (item.text.isEmpty())
            continue;
        const QRectF inner = box.adjusted(Padding * dpm, 0, -Padding * dpm, 0);
        if (style.wrap) {
            p.setFont(style.font);
            p.setPen(style.color);
            p.drawText(inner, int(style.align) | Qt::TextWordWrap, item.text);
            continue;
        }
        FontState &font = fontOf(style);
        // A text wider than its box ends with "…" instead of running into its neighbour.
        QString text = item.text;
        double advance = font.estimate(text);
        if (advance > inner.width() * 0.95) {
            advance = font.metrics.horizontalAdvance(text);
            if (advance > inner.width()) {
                text = font.metrics.elidedText(text, Qt::ElideRight, inner.width());
                advance = font.metrics.horizontalAdvance(text);
            }
        }
        double x = inner.left();
        if (style.align & Qt::AlignRight)
            x = inner.right() - advance;
        else if (style.align & Qt::AlignHCenter)
            x = inner.left() + (inner.width() - advance) / 2;
        double y;
        if (style.align & Qt::AlignTop)
            y = inner.top() + font.metrics.ascent();
        else if (style.align & Qt::AlignBottom)
            y = inner.bottom() - font.metrics.descent();
        else
            y = inner.top() + (inner.height() - font.metrics.height()) / 2 + font.metrics.ascent();
        const QVector<quint32> glyphs = font.raw.isValid() ? font.raw.glyphIndexesForString(text) : QVector<quint32>();
        if (glyphs.isEmpty() || glyphs.size() != text.size() || glyphs.contains(0u)) {
            // A character the font lacks: the usual way, with font fallback.
            p.setFont(style.font);
            p.setPen(style.color);
            p.drawText(QPointF(x, y), text);
            continue;
        }
        TextBatch &batch = batchFor(font, style.color);
        for (const quint32 glyph : glyphs) {
            batch.glyphs << glyph;
            batch.positions << QPointF(x, y);
            x += font.glyphAdvance(glyph);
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
