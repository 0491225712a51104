/*
 * A column's setters store the value and emit changed with what it touches. Caption, hint,
 * alignment, width policy, summary kind, colours and the footer and sum text all give chLook. The
 * field name gives chRows, and the row value gives chSums. Visibility, width and sort order are
 * not kept in the column; they are forwarded to the grid under FIndex.
 */
#include "widgets/DBGridColumn.h"

#include "widgets/DBGrid.h"

DBGridColumn::DBGridColumn(DBGrid *grid, int index, const QString &caption, const QString &fieldName)
    : QObject(grid), FGrid(grid), FIndex(index), FCaption(caption), FFieldName(fieldName)
{
}

void DBGridColumn::setCaption(const QString &caption)
{
    FCaption = caption;
    emit changed(chLook);
}

void DBGridColumn::setFieldName(const QString &fieldName)
{
    FFieldName = fieldName;
    // A different field gives every row other values, so this emits chRows rather than chLook.
    emit changed(chRows);
}

void DBGridColumn::setHint(const QString &hint)
{
    FHint = hint;
    emit changed(chLook);
}

bool DBGridColumn::isVisible() const
{
    // The grid holds visibility, width and sort order by logical index; these accessors only pass
    // FIndex through.
    return FGrid->isColumnVisible(FIndex);
}
void DBGridColumn::setVisible(bool visible)
{
    FGrid->setColumnVisible(FIndex, visible);
}
int DBGridColumn::width() const
{
    return FGrid->columnWidth(FIndex);
}
void DBGridColumn::setWidth(int width)
{
    FGrid->setColumnWidth(FIndex, width);
}

void DBGridColumn::setAlignment(Qt::Alignment alignment)
{
    FAlignment = alignment;
    emit changed(chLook);
}

DBGridColumn::SortOrder DBGridColumn::sortOrder() const
{
    return FGrid->columnSortOrder(FIndex);
}
void DBGridColumn::setSortOrder(SortOrder order)
{
    FGrid->setColumnSortOrder(FIndex, order);
}

void DBGridColumn::setWidthPolicy(WidthPolicy policy)
{
    FWidthPolicy = policy;
    emit changed(chLook);
}

void DBGridColumn::setSummaryKind(SummaryKind kind)
{
    FSummaryKind = kind;
    emit changed(chLook);
}

void DBGridColumn::setFooterText(FooterTextFn fn)
{
    FFooterText = std::move(fn);
    emit changed(chLook);
}

void DBGridColumn::setRowValue(RowValueFn fn)
{
    FRowValue = std::move(fn);
    // A new row value changes the totals themselves, so this emits chSums. setSumText only changes
    // how a sum reads, so it emits chLook.
    emit changed(chSums);
}

void DBGridColumn::setSumText(SumTextFn fn)
{
    FSumText = std::move(fn);
    emit changed(chLook);
}

void DBGridColumn::setFooterColor(const QColor &color)
{
    FFooterColor = color;
    emit changed(chLook);
}

void DBGridColumn::setTextColor(CellColorFn fn)
{
    FTextColor = std::move(fn);
    emit changed(chLook);
}

void DBGridColumn::setBackgroundColor(CellColorFn fn)
{
    FBackgroundColor = std::move(fn);
    emit changed(chLook);
}
