#pragma once

#include <QImage>
#include <QString>
#include <vector>

class QPainter;
class QPrinter;
class ReportLayout;

// Paints the pages of a report with QPainter: the same code draws the
// preview, the printer's pages and the PDF file.
namespace ReportPainter {

// A text as a page shows it: ended with "…" when it is wider than its box,
// or, for a figure, whole in a font made smaller by scale.
struct ShownText
{
    QString text;
    double scale = 1;
};

// One page at the painter's origin; dotsPerMm gives the device's scale.
void paintPage(QPainter &painter, const ReportLayout &layout, int page, double dotsPerMm);
// One page as a picture at a resolution (the preview).
QImage pageImage(const ReportLayout &layout, int page, double dotsPerMm);
// The texts of a page as they are painted at a resolution: one for each
// item of the layout's pageItems(page), in that order.
std::vector<ShownText> shownTexts(const ReportLayout &layout, int page, double dotsPerMm);
// The whole report as a PDF file. The file appears only when every page was
// written; a failure throws EInOutError naming the file.
void writePdf(const ReportLayout &layout, const QString &path);
// Pages fromPage to toPage (1-based, 0 = all) on a printer set up by the caller.
void print(const ReportLayout &layout, QPrinter &printer);

} // namespace ReportPainter
