#pragma once

#include "core/Money.h"

#include <functional>
#include <QColor>
#include <QObject>
#include <QString>

class DataSet;
class DBGrid;

// One column of a DBGrid: which field it shows, how it looks and how its
// footer and the group rows total it. Made by DBGrid::addColumn (the grid
// owns it, so findChild finds it by objectName); changes show at once.
class DBGridColumn : public QObject
{
    Q_OBJECT
public:
    enum SortOrder { soNone, soAscending, soDescending };
    enum SummaryKind { skNone, skSum, skCount, skCustom };
    // What a change of the column touches: its look, its sums, or which rows show.
    enum Change { chLook, chSums, chRows };
    // How the column fares when the grid fits its columns to its width:
    // wpAuto keeps amounts whole (a money field or a summed column), treats a
    // date as naming its row and lets the others give way with their text
    // elided. A column that names its row (wpNamesRow: a date, an account's
    // title) keeps its whole text as an amount does: the other texts give
    // way first, and the rows scroll rather than cut it.
    enum WidthPolicy { wpAuto, wpKeepWhole, wpElide, wpNamesRow };

    // Footer text of a skCustom column, asked whenever the footer is recomputed.
    using FooterTextFn = std::function<QString(const DBGrid &, const DBGridColumn &)>;
    // What one dataset row adds to the column's sums (for instance the amount
    // times the row's rate); without it the field's own value is summed.
    using RowValueFn = std::function<Money(const DataSet &, int row)>;
    // How a sum reads in the footer and the group rows.
    using SumTextFn = std::function<QString(const Money &)>;
    // Colour of one cell; an invalid colour keeps the grid's own.
    using CellColorFn = std::function<QColor(const DataSet &, int row)>;

    DBGrid *grid() const { return FGrid; }
    // Logical position: the order of addColumn, whatever the user moves.
    int index() const { return FIndex; }

    QString caption() const { return FCaption; }
    void setCaption(const QString &caption);
    QString fieldName() const { return FFieldName; }
    void setFieldName(const QString &fieldName);
    // Header tooltip; the caption when none is set, so narrow columns still
    // tell what they hold.
    QString hint() const { return FHint.isEmpty() ? FCaption : FHint; }
    void setHint(const QString &hint);

    bool isVisible() const;
    void setVisible(bool visible);
    // The width the caller or the user set (what a layout saves); the grid
    // may show the column narrower or wider to fit its own width.
    int width() const;
    void setWidth(int width);
    // Cells and footer; 0 keeps the dataset's own (numbers to the right).
    Qt::Alignment alignment() const { return FAlignment; }
    void setAlignment(Qt::Alignment alignment);
    // soAscending/soDescending make this column the only sort key (or change
    // its direction when it already is a key); soNone takes it out.
    SortOrder sortOrder() const;
    void setSortOrder(SortOrder order);

    WidthPolicy widthPolicy() const { return FWidthPolicy; }
    void setWidthPolicy(WidthPolicy policy);

    SummaryKind summaryKind() const { return FSummaryKind; }
    void setSummaryKind(SummaryKind kind);
    void setFooterText(FooterTextFn fn);
    const FooterTextFn &footerTextFn() const { return FFooterText; }
    void setRowValue(RowValueFn fn);
    const RowValueFn &rowValueFn() const { return FRowValue; }
    void setSumText(SumTextFn fn);
    QString sumText(const Money &sum) const { return FSumText ? FSumText(sum) : sum.toDisplayString(); }
    // Background of this column's footer cell; invalid = the footer's own.
    QColor footerColor() const { return FFooterColor; }
    void setFooterColor(const QColor &color);

    void setTextColor(CellColorFn fn);
    const CellColorFn &textColorFn() const { return FTextColor; }
    void setBackgroundColor(CellColorFn fn);
    const CellColorFn &backgroundColorFn() const { return FBackgroundColor; }

signals:
    void changed(DBGridColumn::Change what);

private:
    friend class DBGrid; // only the grid makes its columns
    DBGridColumn(DBGrid *grid, int index, const QString &caption, const QString &fieldName);

    DBGrid *FGrid;
    int FIndex;
    QString FCaption;
    QString FFieldName;
    QString FHint;
    Qt::Alignment FAlignment;
    SummaryKind FSummaryKind = skNone;
    WidthPolicy FWidthPolicy = wpAuto;
    FooterTextFn FFooterText;
    RowValueFn FRowValue;
    SumTextFn FSumText;
    QColor FFooterColor;
    CellColorFn FTextColor;
    CellColorFn FBackgroundColor;
};
