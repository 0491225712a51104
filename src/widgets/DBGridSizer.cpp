#include "widgets/DBGridSizer.h"

#include "widgets/DBGrid.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTreeView>

namespace {
// Room around a cell's text: the cell, footer and group rows keep 4 to 5
// pixels on each side.
constexpr int TextPadding = 12;
// Room around a caption: the section's margins and the sort arrow.
constexpr int CaptionPadding = 28;
// Rows read for the width of a column that gives way: enough to know its
// usual text without reading every row.
constexpr int SampleRows = 200;
// The longest text a column naming its row keeps whole, in average characters.
constexpr int MaxNameChars = 40;

// Spreads `amount` over the entries in proportion to their weights; the
// parts sum to `amount` exactly.
std::vector<int> share(int amount, const std::vector<int> &weights)
{
    std::vector<int> parts(weights.size(), 0);
    const qint64 total = std::accumulate(weights.begin(), weights.end(), qint64(0));
    if (total <= 0 || amount <= 0)
        return parts;
    int given = 0;
    qint64 running = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        running += weights[i];
        const int upTo = int(qint64(amount) * running / total);
        parts[i] = upTo - given;
        given = upTo;
    }
    return parts;
}

// Cuts the chosen columns to a common width, the widest first, so that short
// texts (currencies) stay whole as long as can be; none below its floor.
void cutToCommonWidth(std::vector<int> &widths, const std::vector<int> &floor, const std::vector<bool> &chosen,
                      int excess)
{
    if (excess <= 0)
        return;
    const size_t n = widths.size();
    const auto cutAt = [&](int level) {
        int cut = 0;
        for (size_t i = 0; i < n; ++i)
            if (chosen[i])
                cut += std::max(0, widths[i] - std::max(floor[i], level));
        return cut;
    };
    // The highest level that cuts enough; 0 when even the floors do not.
    int low = 0, high = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (cutAt(mid) >= excess)
            low = mid;
        else
            high = mid - 1;
    }
    int surplus = cutAt(low) - excess;
    for (size_t i = 0; i < n; ++i) {
        if (!chosen[i])
            continue;
        const int to = std::max(floor[i], low);
        if (widths[i] > to) {
            widths[i] = to;
            if (surplus > 0) {
                ++widths[i];
                --surplus;
            }
        }
    }
}
} // namespace

DBGridSizer::DBGridSizer(DBGrid *grid) : QObject(grid), FGrid(grid)
{
}

std::vector<int> DBGridSizer::fit(const std::vector<DBGridFitColumn> &columns, int available)
{
    const size_t n = columns.size();
    std::vector<int> widths(n);
    std::vector<int> floor(n); // the least a column gets at any width
    for (size_t i = 0; i < n; ++i) {
        const DBGridFitColumn &c = columns[i];
        // Amounts and the texts naming the row keep their whole text even
        // when the width set is narrower (a larger font, a wider date format).
        const bool keeps = c.whole || (c.namesRow && c.needed > 0);
        floor[i] = keeps ? std::max(c.needed, 1) : std::max(1, std::min(c.minimum, c.preferred));
        widths[i] = std::max(floor[i], c.preferred);
    }
    int total = std::accumulate(widths.begin(), widths.end(), 0);
    if (total > available) {
        // Too narrow. The amounts and the texts naming the row first give
        // what they have beyond their text, which hides nothing; then the
        // texts that only describe the row give way. What still does not fit
        // scrolls: a row whose date or name is cut tells nothing.
        int excess = total - available;
        std::vector<bool> describing(n);
        for (size_t i = 0; i < n; ++i) {
            describing[i] = !columns[i].whole && !columns[i].namesRow;
            if (describing[i] || excess <= 0)
                continue;
            const int give = std::min(excess, widths[i] - floor[i]);
            if (give > 0) {
                widths[i] -= give;
                excess -= give;
            }
        }
        cutToCommonWidth(widths, floor, describing, excess);
        return widths;
    }
    // Room to spare: first every column up to the width that shows all of
    // it, then what is left to the text columns (to all when there is none).
    int spare = available - total;
    std::vector<int> short_(n);
    for (size_t i = 0; i < n; ++i)
        short_[i] = std::max(0, columns[i].wanted - widths[i]);
    const std::vector<int> grow = share(std::min(spare, std::accumulate(short_.begin(), short_.end(), 0)), short_);
    for (size_t i = 0; i < n; ++i) {
        widths[i] += grow[i];
        spare -= grow[i];
    }
    std::vector<int> weight(n);
    bool anyGivesWay = false;
    for (size_t i = 0; i < n; ++i)
        anyGivesWay |= !columns[i].whole;
    for (size_t i = 0; i < n; ++i)
        weight[i] = (!anyGivesWay || !columns[i].whole) ? widths[i] : 0;
    const std::vector<int> extra = share(spare, weight);
    for (size_t i = 0; i < n; ++i)
        widths[i] += extra[i];
    return widths;
}

int DBGridSizer::preferredWidth(int column) const
{
    return column >= 0 && column < int(FPreferred.size()) ? FPreferred[size_t(column)] : 0;
}

void DBGridSizer::setPreferredWidth(int column, int width)
{
    if (column >= 0 && column < int(FPreferred.size()) && width > 0)
        FPreferred[size_t(column)] = width;
}

bool DBGridSizer::keepsWhole(int column) const
{
    const DBGridColumn *col = FGrid->column(column);
    if (!col)
        return false;
    switch (col->widthPolicy()) {
    case DBGridColumn::wpKeepWhole:
        return true;
    case DBGridColumn::wpElide:
    case DBGridColumn::wpNamesRow:
        return false;
    case DBGridColumn::wpAuto:
        break;
    }
    if (col->summaryKind() == DBGridColumn::skSum)
        return true;
    const DataSet *ds = FGrid->dataSet();
    const int f = ds ? ds->fieldIndex(col->fieldName()) : -1;
    return f >= 0 && ds->fieldDef(f).type == DataSet::ftMoney;
}

bool DBGridSizer::namesRow(int column) const
{
    const DBGridColumn *col = FGrid->column(column);
    if (!col)
        return false;
    switch (col->widthPolicy()) {
    case DBGridColumn::wpNamesRow:
        return true;
    case DBGridColumn::wpKeepWhole:
    case DBGridColumn::wpElide:
        return false;
    case DBGridColumn::wpAuto:
        break;
    }
    if (keepsWhole(column))
        return false;
    // A date cut to "02.12.2…" tells nothing: dates are short and stay whole.
    const DataSet *ds = FGrid->dataSet();
    const int f = ds ? ds->fieldIndex(col->fieldName()) : -1;
    return f >= 0 && ds->fieldDef(f).type == DataSet::ftDateTime;
}

int DBGridSizer::treeColumn() const
{
    const QTreeView *view = FGrid->view();
    if (view->treePosition() >= 0)
        return view->treePosition();
    return FGrid->header()->logicalIndex(0);
}

int DBGridSizer::treeIndent() const
{
    const DBGridModel *model = FGrid->model();
    const QTreeView *view = FGrid->view();
    if (!model->isGrouped() || !view->rootIsDecorated())
        return 0;
    // A data row lies one level under the innermost group, the decorated root counting as one.
    return view->indentation() * int(model->groupKeys().size() + 1);
}

void DBGridSizer::fitLater()
{
    if (FPending)
        return;
    FPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FPending = false;
            fitNow();
        },
        Qt::QueuedConnection);
}

void DBGridSizer::fitNow()
{
    QTreeView *view = FGrid->view();
    QHeaderView *header = FGrid->header();
    const int available = view->viewport()->width();
    if (!view->isVisible() || available <= 0 || FFitting)
        return;
    if (!FMeasured) {
        // Marked first: a change while measuring (a footer handler setting
        // its pattern) measures again at the next fit.
        FMeasured = true;
        if (FWholeOnly && FMeasures.size() == size_t(FGrid->columnCount())) {
            // Only rows changed: the columns that give way keep what their
            // sample of rows gave; amounts and totals are measured again.
            for (int c = 0; c < FGrid->columnCount(); ++c)
                if (!header->isSectionHidden(c) && FMeasures[size_t(c)].whole)
                    FMeasures[size_t(c)] = measure(c);
        } else {
            FMeasures.clear();
            for (int c = 0; c < FGrid->columnCount(); ++c)
                FMeasures.push_back(header->isSectionHidden(c) ? DBGridFitColumn() : measure(c));
        }
        FWholeOnly = false;
    }
    std::vector<DBGridFitColumn> shown;
    std::vector<int> which;
    const int tree = treeColumn();
    const int indent = treeIndent();
    for (int c = 0; c < FGrid->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        if (size_t(c) >= FMeasures.size() || (FMeasures[size_t(c)].wanted == 0 && FMeasures[size_t(c)].needed == 0)) {
            // Shown since the last measuring.
            FMeasured = false;
            fitLater();
            return;
        }
        DBGridFitColumn m = FMeasures[size_t(c)];
        m.preferred = preferredWidth(c);
        if (c == tree && indent > 0) {
            // The branches take the start of this column on every data row.
            m.needed += m.needed > 0 ? indent : 0;
            m.wanted += indent;
            m.minimum += indent;
        }
        shown.push_back(m);
        which.push_back(c);
    }
    const std::vector<int> widths = fit(shown, available);
    const QScopedValueRollback guard(FFitting, true);
    for (size_t i = 0; i < which.size(); ++i)
        if (header->sectionSize(which[i]) != widths[i])
            header->resizeSection(which[i], widths[i]);
}

DBGridFitColumn DBGridSizer::measure(int column) const
{
    const DBGridColumn *col = FGrid->column(column);
    const QFontMetrics fm(FGrid->view()->font());
    const QFontMetrics captionFm(FGrid->header()->font());
    DBGridFitColumn m;
    m.whole = keepsWhole(column);
    const int caption = captionFm.horizontalAdvance(col->caption()) + CaptionPadding;
    if (m.whole) {
        int text = std::max(widestAmount(column), fm.horizontalAdvance(FGrid->footerText(column)));
        if (col->summaryKind() == DBGridColumn::skSum && FGrid->model()->isGrouped()) {
            // Group rows show their sums in this column too.
            const DBGridModel *model = FGrid->model();
            std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < model->rowCount(parent); ++r) {
                    const QModelIndex group = model->index(r, 0, parent);
                    if (!model->isGroup(group))
                        return;
                    Money sum;
                    if (model->groupSum(group, column, &sum))
                        text = std::max(text, fm.horizontalAdvance(col->sumText(sum)));
                    walk(group);
                }
            };
            walk(QModelIndex());
        }
        m.needed = text + TextPadding;
        m.wanted = std::max(m.needed, caption);
    } else {
        int text = 0;
        const DBGridModel *model = FGrid->model();
        const int rows = std::min(model->dataRowCount(), SampleRows);
        for (int p = 0; p < rows; ++p)
            text = std::max(text, fm.horizontalAdvance(model->displayText(model->sourceRowAt(p), column)));
        m.namesRow = namesRow(column);
        // A name longer than any sensible column is cut all the same.
        if (m.namesRow && text > 0)
            m.needed = std::min(text, fm.averageCharWidth() * MaxNameChars) + TextPadding;
        m.wanted = std::max(caption, text + TextPadding);
        m.minimum = fm.averageCharWidth() * 4 + TextPadding;
    }
    return m;
}

int DBGridSizer::widestAmount(int column) const
{
    const auto held = FAmountWidths.find(column);
    if (held != FAmountWidths.end())
        return held->second.widest;
    // Digits are equally wide: the largest and the smallest value (amounts
    // in ten-thousandths) make the widest texts, so two texts are measured,
    // not every row's.
    const DBGridModel *model = FGrid->model();
    const DataSet *ds = FGrid->dataSet();
    const int f = ds ? ds->fieldIndex(FGrid->column(column)->fieldName()) : -1;
    if (f < 0)
        return 0;
    const QFontMetrics fm(FGrid->view()->font());
    AmountWidth w;
    int lowRow = -1, highRow = -1;
    // Amounts straight from the dataset, not through a variant per row.
    const bool money = ds->fieldDef(f).type == DataSet::ftMoney;
    for (int p = 0; p < model->dataRowCount(); ++p) {
        const int src = model->sourceRowAt(p);
        bool number = money;
        const qint64 v = money ? ds->asMoney(src, f).units()
                               : ds->data(ds->index(src, f), DataSet::RawRole).toLongLong(&number);
        if (!number) {
            w.widest = std::max(w.widest, fm.horizontalAdvance(model->displayText(src, column)));
            continue;
        }
        if (!w.any || v < w.low) {
            w.low = v;
            lowRow = src;
        }
        if (!w.any || v > w.high) {
            w.high = v;
            highRow = src;
        }
        w.any = true;
    }
    for (int src : {lowRow, highRow})
        if (src >= 0)
            w.widest = std::max(w.widest, fm.horizontalAdvance(model->displayText(src, column)));
    FAmountWidths[column] = w;
    return w.widest;
}

void DBGridSizer::noteAmount(int column, int sourceRow, AmountWidth &w) const
{
    const DataSet *ds = FGrid->dataSet();
    const int f = ds ? ds->fieldIndex(FGrid->column(column)->fieldName()) : -1;
    if (f < 0 || sourceRow < 0 || sourceRow >= ds->rowCount())
        return;
    bool number = false;
    const qint64 v = ds->data(ds->index(sourceRow, f), DataSet::RawRole).toLongLong(&number);
    if (number) {
        if (w.any && v >= w.low && v <= w.high)
            return;
        w.low = w.any ? std::min(w.low, v) : v;
        w.high = w.any ? std::max(w.high, v) : v;
        w.any = true;
    }
    const QFontMetrics fm(FGrid->view()->font());
    w.widest = std::max(w.widest, fm.horizontalAdvance(FGrid->model()->displayText(sourceRow, column)));
}

void DBGridSizer::rowsChanged(const std::vector<int> &sourceRows)
{
    if (FMeasured)
        FWholeOnly = true;
    FMeasured = false;
    // A row that came with a longer date or title widens the column naming
    // the rows; the columns that give way keep what their sample gave.
    if (FMeasures.size() == size_t(FGrid->columnCount()) && !sourceRows.empty()) {
        const QFontMetrics fm(FGrid->view()->font());
        const DBGridModel *model = FGrid->model();
        const DataSet *ds = FGrid->dataSet();
        const size_t rows = std::min(sourceRows.size(), size_t(SampleRows));
        for (int c = 0; c < FGrid->columnCount(); ++c) {
            DBGridFitColumn &m = FMeasures[size_t(c)];
            if (!m.namesRow)
                continue;
            for (size_t i = 0; i < rows; ++i) {
                const int src = sourceRows[i];
                if (!ds || src < 0 || src >= ds->rowCount())
                    continue;
                const int width =
                    std::min(fm.horizontalAdvance(model->displayText(src, c)), fm.averageCharWidth() * MaxNameChars) +
                    TextPadding;
                m.needed = std::max(m.needed, width);
                m.wanted = std::max(m.wanted, width);
            }
        }
    }
    for (auto &[column, w] : FAmountWidths)
        for (int row : sourceRows)
            noteAmount(column, row, w);
}
