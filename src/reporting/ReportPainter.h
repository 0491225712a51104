#pragma once

#include <QImage>
#include <QString>

class QPainter;
class QPrinter;
class ReportLayout;

// Paints the pages of a report with QPainter: the same code draws the
// preview, the printer's pages and the PDF file.
namespace ReportPainter {

// One page at the painter's origin; dotsPerMm gives the device's scale.
void paintPage(QPainter &painter, const ReportLayout &layout, int page, double dotsPerMm);
// One page as a picture at a resolution (the preview).
QImage pageImage(const ReportLayout &layout, int page, double dotsPerMm);
// The whole report as a PDF file. The file appears only when every page was
// written; a failure throws EInOutError naming the file.
void writePdf(const ReportLayout &layout, const QString &path);
// Pages fromPage to toPage (1-based, 0 = all) on a printer set up by the caller.
void print(const ReportLayout &layout, QPrinter &printer);

} // namespace ReportPainter
