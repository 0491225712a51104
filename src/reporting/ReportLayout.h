#pragma once

#include "reporting/ReportTemplate.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

// The rows a report iterates over.
struct ReportTable
{
    QStringList columns;
    std::vector<QVector<QVariant>> rows;
    // Case-insensitive; -1 when missing.
    int column(const QString &name) const;
};

// What a template may show besides its data.
struct ReportContext
{
    QString title;
    QDate minDate;
    QDate maxDate;
    QDate today;
};

// The page model of a report: the template's bands laid out over the rows
// into pages. Bands have fixed heights, so laying out is arithmetic over the
// rows; texts are made only for the pages asked for, so a long report shows
// its first page at once and is painted page by page.
class ReportLayout
{
public:
    // Binds the template to the data: fields, groups and conversions name
    // columns that must exist (EReportError naming the template's line).
    ReportLayout(ReportTemplate reportTemplate, ReportTable table, ReportContext context);

    struct Item
    {
        QRectF rect; // mm from the page's top left corner
        QString text;
        const ReportItem *style;
        // The text holds a value that is wrong when cut short (an amount, a
        // date, a count): it is shown whole, in a smaller font if need be.
        bool figure = false;
    };

    int pageCount() const { return int(FPages.size()); }
    std::vector<Item> pageItems(int page) const;
    const ReportTemplate &reportTemplate() const { return FTemplate; }
    const ReportTable &table() const { return FTable; }
    const ReportContext &context() const { return FContext; }

    // The sums the pages print: over the whole report, and per group of a
    // level (its key and its sum). Invalid for a column no SUM or SHARE names.
    QVariant total(const QString &column) const;
    QList<QPair<QVariant, QVariant>> groupTotals(int level, const QString &column) const;

    // A value as a template shows it with a format (see the help page).
    static QString formatValue(const QVariant &value, const QString &format);

private:
    struct Placed
    {
        int band;
        int row;
        double y;
    };
    struct Page
    {
        int first;
        int count;
    };
    // A sum of one column: exact while every value is an integer amount.
    struct Sum
    {
        qint64 units = 0;
        double real = 0;
        bool isReal = false;
        bool overflow = false;
        void add(const QVariant &v);
        QVariant value() const;
        double toDouble() const { return isReal ? real : double(units); }
    };
    struct Scope
    {
        int firstRow;
        int lastRow; // inclusive
        int level;   // -1: the whole report; -2: one row
        int segment;
    };

    void bind();
    void convert();
    void aggregate();
    void layOut();
    Scope scopeOf(const Placed &placed) const;
    QVariant sumOf(const Scope &scope, int column) const;
    QString resolve(const ReportItem &item, const Placed &placed, int page, bool *figure) const;

    ReportTemplate FTemplate;
    ReportTable FTable;
    ReportContext FContext;
    std::vector<Placed> FPlaced;
    std::vector<Page> FPages;
    // Aggregated columns, and per group level the segments of equal keys.
    std::vector<int> FSumColumns; // column -> slot, -1 when not summed
    int FSlots = 0;
    std::vector<Sum> FTotals;                    // one per slot
    std::vector<std::vector<int>> FSegmentOfRow; // [level][row]
    std::vector<std::vector<int>> FSegmentStart; // [level][segment]
    std::vector<std::vector<Sum>> FSegmentSums;  // [level][segment * slots + slot]
};
