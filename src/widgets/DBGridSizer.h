#pragma once

#include <QObject>
#include <map>
#include <vector>

class DBGrid;

// What the fitting knows of one shown column.
struct DBGridFitColumn
{
    int preferred = 0; // the width the caller or the user gave it
    // A whole column never gets less: its longest text, total and group sums;
    // nor does a column naming its row: its longest text.
    int needed = 0;
    int wanted = 0;  // everything shows, the caption included
    int minimum = 0; // a column that gives way never gets less
    bool whole = false;
    bool namesRow = false;
};

// Spreads a grid's width over its shown columns. Columns that must stay whole
// (amounts, by default) get the width their text and totals need; the others
// give way down to a small minimum when the grid is narrow, their text elided,
// and share the spare width when it is wide. Those that name their row (a
// date, a title) keep their whole text as amounts do; when even that does not
// fit, the rows scroll. Only the fitting changes shown widths: what the
// caller or the user set stays the column's width, saved with the layout.
class DBGridSizer : public QObject
{
public:
    explicit DBGridSizer(DBGrid *grid);

    // Widths for the columns, in their order; they sum to `available` unless
    // the minimums and the whole columns alone take more.
    static std::vector<int> fit(const std::vector<DBGridFitColumn> &columns, int available);

    void addColumn(int width) { FPreferred.push_back(width); }
    int preferredWidth(int column) const;
    void setPreferredWidth(int column, int width);
    // Whether the column keeps its whole text at any grid width.
    bool keepsWhole(int column) const;
    // Whether it keeps its whole text until the other texts gave way.
    bool namesRow(int column) const;

    // Texts or totals changed: measured again at the next fit.
    void invalidate()
    {
        FMeasured = false;
        FWholeOnly = false;
        FAmountWidths.clear();
    }
    // Only these dataset rows came or changed: the amounts' widest text is
    // compared with theirs, not looked for among every row again.
    void rowsChanged(const std::vector<int> &sourceRows);
    // Fits the shown columns to the rows' area now (the grid shown), or once
    // after the changes in hand.
    void fitNow();
    void fitLater();
    // True while the fitting itself resizes the header's sections.
    bool isFitting() const { return FFitting; }

private:
    DBGridFitColumn measure(int column) const;
    // The column the tree draws its branches in, and how far in they push its
    // text on a data row (none while the rows are not grouped).
    int treeColumn() const;
    int treeIndent() const;
    int widestAmount(int column) const;

    struct AmountWidth
    {
        bool any = false; // a number seen: low and high hold
        qint64 low = 0;
        qint64 high = 0;
        int widest = 0;
    };
    void noteAmount(int column, int sourceRow, AmountWidth &w) const;

    DBGrid *FGrid;
    // Per column, what its widest amount text is found from; a row that
    // left may leave the column a little wide until the next full measuring.
    mutable std::map<int, AmountWidth> FAmountWidths;
    std::vector<int> FPreferred;
    std::vector<DBGridFitColumn> FMeasures;
    bool FMeasured = false;
    bool FWholeOnly = false; // at the next measuring, only the whole columns
    bool FFitting = false;
    bool FPending = false;
};
