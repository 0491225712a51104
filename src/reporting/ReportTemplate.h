#pragma once

#include "core/AppErrors.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

// A template that cannot be read or used; the message names the file and line.
LEDGERLY_ERROR_CLASS(EReportError, EAppError)

// One piece of an item's text: literal text or a value in square brackets.
struct ReportPiece
{
    enum Kind {
        Literal,
        Column,  // [title]
        Sum,     // [SUM(cvalue)]
        Count,   // [COUNT()]
        Share,   // [SHARE(cvalue)]: the scope's sum in % of the report's
        Page,    // [PAGE#]
        Pages,   // [TOTALPAGES]
        MinDate, // [MinDate]: the report's period
        MaxDate, // [MaxDate]
        Today,   // [DATE]
        Title,   // [REPORT_TITLE]: the definition's TITLE
        Line,    // [LINE#]: the row's number, from 1
    };
    Kind kind = Literal;
    QString text;    // the literal, or the column name
    QString format;  // after ":": money, date, month, number, percent, integer
    int column = -1; // resolved against the data
    int line = 0;
};

// A text box on a band, in millimetres from the band's top left corner.
struct ReportItem
{
    QRectF rect;
    std::vector<ReportPiece> pieces;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    QFont font;
    QColor color = Qt::black;
    QColor fill;             // invalid: no fill
    int frame = 0;           // Qt::Edge bits
    double frameWidth = 0.2; // mm
    bool wrap = false;
    int line = 0;
};

struct ReportBand
{
    enum Type { Title, PageHeader, GroupHeader, Detail, GroupFooter, Summary, PageFooter };
    Type type = Detail;
    double height = 0; // mm; 0 prints nothing
    int group = -1;    // group headers and footers: the group's level, outermost 0
    int line = 0;
    std::vector<ReportItem> items;
};

struct ReportGroup
{
    QString column;
    int columnIndex = -1;
    int header = -1; // band indexes, -1 when none
    int footer = -1;
    int line = 0;
};

// A money column added to the data: amount converted through a rate,
// row by row, rounded to the ten-thousandth as the main window does.
struct ReportConversion
{
    QString name;
    QString amount;
    QString rate;
    int line = 0;
};

// A report template: a banded page read from an XML file (see the help page).
class ReportTemplate
{
public:
    QString fileName;
    QString dataSet; // empty: the rows of the report's query
    QPageSize pageSize = QPageSize(QPageSize::A4);
    bool landscape = false;
    QMarginsF margins{15, 12, 12, 12}; // mm
    QFont font;
    std::vector<ReportConversion> conversions;
    std::vector<ReportGroup> groups;
    std::vector<ReportBand> bands;

    // Throws EReportError with the file name and line.
    static ReportTemplate load(const QString &path);
    static ReportTemplate parse(const QByteArray &xml, const QString &fileName);

    int band(ReportBand::Type type) const;
    QSizeF pageSizeMm() const;
    QRectF contentRectMm() const;
    // A failure in the user's words, naming the file and line.
    [[noreturn]] void fail(int line, const QString &what) const;
};

// Parses the text of an item: literals and [fields].
std::vector<ReportPiece> parseReportText(const QString &text, int line);
