// The grid's model: the dataset's rows filtered, sorted and grouped for
// showing, with the exact column sums behind the footer and group rows.

#include "widgets/DBGridModel.h"

#include "widgets/DBGridColumn.h"

#include <QBrush>
#include <QCollator>
#include <QCollatorSortKey>
#include <QScopeGuard>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
// An absent QVariant and a null one count alike as an empty value.
bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Amounts show their thousands with a no-break space; the user types a plain one.
QString plainSpaces(QString s)
{
    // Both no-break space kinds become plain spaces, in the filter texts and in the displayed
    // values they are matched against.
    s.replace(QChar(0x00A0), QLatin1Char(' '));
    s.replace(QChar(0x202F), QLatin1Char(' '));
    return s;
}
} // namespace

// One sort or group key, read once for every shown row (indexed by the row's
// place in the unsorted list), so comparisons never go back to the dataset.
struct DBGridModel::KeyColumn
{
    // rankTexts turns every Text key into Int before sorting; Str stays only when numberDates
    // rejects a value.
    enum Kind { Int, Dbl, Str, Text };
    Kind kind = Text;
    // One flag per row, in the same order as the value vectors.
    LargeVector<char> nulls;
    LargeVector<qint64> ints;
    LargeVector<double> dbls;
    std::vector<QString> strs;

    // Empty values first.
    int compare(int a, int b) const
    {
        // An empty value is less than any other: a empty and b not gives 0 - 1 = -1, and both
        // empty give 0.
        if (nulls[a] || nulls[b])
            return int(!nulls[a]) - int(!nulls[b]);
        switch (kind) {
        case Int:
            return ints[a] < ints[b] ? -1 : ints[a] > ints[b] ? 1 : 0;
        case Dbl:
            return dbls[a] < dbls[b] ? -1 : dbls[a] > dbls[b] ? 1 : 0;
        case Str:
            // Str compares by UTF-16 code units, which orders same-shaped ISO date texts by time.
            return QString::compare(strs[a], strs[b]);
        case Text: // ranked into Int once read
            return QString::compare(strs[a], strs[b]);
        }
        return 0;
    }
};

DBGridModel::DBGridModel(QObject *parent) : QAbstractItemModel(parent)
{
}

DBGridModel::~DBGridModel() = default;

void DBGridModel::setSource(DataSet *source)
{
    // Setting the same source again keeps the rows and connections as they are.
    if (source == FSource)
        return;
    // The old dataset's signals are cut before the switch, so none of them reaches a model already
    // showing the new one.
    for (const auto &link : std::as_const(FLinks))
        disconnect(link);
    FLinks.clear();
    // The reset begins before FSource changes, so views drop their indexes while the old rows
    // still stand.
    startReset();
    FSource = source;
    if (source) {
        // A structural change of the dataset: forget the rows before it
        // happens, rebuild after it.
        auto before = [this] {
            // While suspended a change is only noted; setSuspended(false) does one rebuild for all
            // of them.
            if (FSuspended)
                FDirty = true;
            else
                startReset();
        };
        auto after = [this] {
            if (FSuspended) {
                FDirty = true;
            } else {
                invalidateSums();
                finishReset();
            }
        };
        FLinks << connect(source, &QAbstractItemModel::modelAboutToBeReset, this, before)
               << connect(source, &QAbstractItemModel::modelReset, this, after)
               << connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                          [this, before](const QModelIndex &, int first, int last) {
                              // Small insertions into an ungrouped model are placed row by row;
                              // the choice made here is consumed by the matching rowsInserted
                              // handler.
                              FPlacing = canPlace(last - first + 1);
                              if (!FPlacing)
                                  before();
                          })
               << connect(source, &QAbstractItemModel::rowsInserted, this,
                          [this, after](const QModelIndex &, int first, int last) {
                              // std::exchange reads and clears the flag in one step, so the next
                              // pair of signals decides afresh.
                              if (!std::exchange(FPlacing, false))
                                  after();
                              else
                                  sourceRowsInserted(first, last);
                          })
               << connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                          [this, before](const QModelIndex &, int first, int last) {
                              FPlacing = canPlace(last - first + 1);
                              // Rows leave the view while they still exist in the dataset and
                              // FPosOf still uses the old numbering.
                              if (FPlacing)
                                  sourceRowsAboutToBeRemoved(first, last);
                              else
                                  before();
                          })
               << connect(source, &QAbstractItemModel::rowsRemoved, this,
                          [this, after](const QModelIndex &, int first, int last) {
                              if (!std::exchange(FPlacing, false))
                                  after();
                              else
                                  sourceRowsRemoved(first, last);
                          })
               << connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, before)
               << connect(source, &QAbstractItemModel::rowsMoved, this, after)
               << connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, before)
               << connect(source, &QAbstractItemModel::layoutChanged, this, after)
               << connect(source, &QAbstractItemModel::dataChanged, this, &DBGridModel::sourceDataChanged)
               << connect(source, &QObject::destroyed, this, [this] {
                      invalidateSums();
                      finishReset();
                  });
    }
    // Rebuilds the rows from the new source, or leaves none when it is null.
    invalidateSums();
    finishReset();
}

void DBGridModel::addColumn(DBGridColumn *column)
{
    // A new column changes columnCount, so views get a reset and the per-column sum arrays are
    // resized.
    startReset();
    FColumns << column;
    invalidateSums();
    finishReset();
}

void DBGridModel::setPreviewField(const QString &field)
{
    // reorder rebuilds the rows, and that also looks up the preview field's index again.
    FPreviewField = field;
    reorder();
}

void DBGridModel::setFilterTexts(const QStringList &texts)
{
    QStringList trimmed;
    for (const QString &t : texts)
        trimmed << plainSpaces(t).trimmed();
    if (trimmed == FFilterTexts)
        return;
    FFilterTexts = trimmed;
    reorder();
}

void DBGridModel::setSortKeys(const QList<TDBGridSortKey> &keys)
{
    setKeys(keys, FGroupKeys);
}

void DBGridModel::setGroupKeys(const QList<TDBGridSortKey> &keys)
{
    setKeys(FSortKeys, keys);
}

void DBGridModel::setKeys(const QList<TDBGridSortKey> &sortKeys, const QList<TDBGridSortKey> &groupKeys)
{
    // Unchanged keys cost nothing; any change rebuilds rows and groups but keeps the amounts
    // already read.
    if (sortKeys == FSortKeys && groupKeys == FGroupKeys)
        return;
    FSortKeys = sortKeys;
    FGroupKeys = groupKeys;
    reorder();
}

void DBGridModel::setSuspended(bool on)
{
    if (on == FSuspended)
        return;
    FSuspended = on;
    // Resuming rebuilds once if anything happened meanwhile, and drops the amounts since values
    // may have changed.
    if (!on && FDirty) {
        FDirty = false;
        invalidateSums();
        finishReset();
    }
}

void DBGridModel::rebuild()
{
    // Unlike reorder, rebuild also drops the amounts, so the next sum reads every row again.
    invalidateSums();
    reorder();
}

void DBGridModel::reorder()
{
    if (FSuspended)
        FDirty = true;
    else
        finishReset();
}

void DBGridModel::startReset()
{
    // Nested resets begin only once, so views see a single begin/end pair.
    if (FResetting)
        return;
    FResetting = true;
    beginResetModel();
}

void DBGridModel::finishReset()
{
    // Starting here as well lets callers finish a reset they never began.
    startReset();
    // A failing read of the dataset still ends the reset: views never stay
    // inside one. The rows are cleared before anything is read.
    const auto end = qScopeGuard([this] {
        FResetting = false;
        ++FGeneration;
        // FResetKeptValues records whether invalidateSums ran since the last reset, that is,
        // whether values may have changed rather than only the order.
        FResetKeptValues = !FValuesChanged;
        FValuesChanged = false;
        endResetModel();
    });
    computeRows();
}

void DBGridModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (FSuspended) {
        FDirty = true;
        return;
    }
    // A reset under way rebuilds everything anyway.
    if (FResetting)
        return;
    const bool oneRow = topLeft.row() == bottomRight.row();
    // One row: only its amounts are read again. A wider change drops all amounts, which are read
    // afresh on the next sum.
    if (oneRow)
        readAmounts(topLeft.row(), topLeft.row());
    else
        invalidateSums();
    // Rows move only when a value they are sorted, grouped or filtered by changed.
    const auto touched = [&](int field) {
        // A field is touched when it lies in the changed column range; unbound columns (-1) never
        // are.
        return field >= 0 && field >= topLeft.column() && field <= bottomRight.column();
    };
    bool moves = false;
    for (const QList<TDBGridSortKey> *keys : {&FGroupKeys, &FSortKeys})
        for (const TDBGridSortKey &k : *keys)
            moves |= touched(fieldOf(k.column));
    for (int c = 0; c < FFilterTexts.size(); ++c)
        moves |= !FFilterTexts[c].isEmpty() && touched(fieldOf(c));
    // One moved row is placed by replaceRow when row-by-row placing is allowed; anything else that
    // moves rebuilds the whole model.
    if (moves && oneRow && canPlace(1)) {
        replaceRow(topLeft.row());
        return;
    }
    if (moves) {
        finishReset();
        return;
    }
    if (oneRow) {
        // Nothing moves: the one row's cells in every column are announced as changed.
        const QModelIndex first = indexOfSourceRow(topLeft.row(), 0);
        ++FGeneration;
        if (first.isValid() && !FColumns.isEmpty())
            emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
        return;
    }
    if (touched(FPreviewFieldIndex)) {
        // Preview lines of many rows: their heights are measured afresh.
        finishReset();
        return;
    }
    // Many rows changed in place: contentChanged reports it without any index change.
    emit contentChanged();
}

// --- rows placed one by one ------------------------------------------------------

bool DBGridModel::canPlace(int count) const
{
    // Grouped rows would move groups too: those grids rebuild.
    return !FSuspended && !FResetting && FGroupKeys.isEmpty() && sourceReady() && count <= 64 &&
           FPosOf.size() == size_t(FSource->rowCount());
}

// The order a rebuild gives: the keys, then the dataset's own order.
int DBGridModel::compareRows(int a, int b) const
{
    // Reading the keys of just rows a and b on each call keeps placing a few rows cheap, but it
    // goes back to the dataset on every comparison.
    const QList<TDBGridSortKey> keys = orderKeys();
    if (!keys.isEmpty()) {
        const std::vector<KeyColumn> kc = readKeys(keys, {a, b});
        for (int k = 0; k < keys.size(); ++k) {
            // kc holds row a at index 0 and row b at index 1.
            const int c = kc[size_t(k)].compare(0, 1);
            if (c != 0)
                return keys[k].order == Qt::AscendingOrder ? c : -c;
        }
    }
    // Equal keys fall back to dataset order, as the stable sort of a rebuild does, so a placed row
    // lands where a rebuild would put it.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Where a row not among FRows goes: before the first row that follows it.
int DBGridModel::placeFor(int sourceRow) const
{
    // partition_point needs FRows in compareRows order, which rebuilds and placements keep; it
    // gives the first shown row not less than sourceRow. Shown keys 1, 3, 3, 5 and a new key 3
    // from a later dataset row give position 3.
    const auto at = std::partition_point(FRows.begin(), FRows.end(),
                                         [&](int shown) { return compareRows(shown, sourceRow) < 0; });
    return int(at - FRows.begin());
}

void DBGridModel::renumberFrom(int position)
{
    // Only positions from here on shifted, so only their FPosOf entries are rewritten.
    for (size_t i = size_t(position); i < FRows.size(); ++i)
        FPosOf[size_t(FRows[i])] = int(i);
}

void DBGridModel::showAt(int position, int sourceRow)
{
    beginInsertRows(QModelIndex(), position, position);
    FRows.insert(FRows.begin() + position, sourceRow);
    renumberFrom(position);
    // Prefix sums follow the shown order, so any insert, removal or move drops them; the per-row
    // amounts stay.
    clearPrefixes();
    // FGeneration counts every change to the shown rows or their values.
    ++FGeneration;
    endInsertRows();
}

void DBGridModel::hideAt(int position)
{
    beginRemoveRows(QModelIndex(), position, position);
    // The row's FPosOf entry is cleared before renumbering shifts the rows after it.
    FPosOf[size_t(FRows[size_t(position)])] = -1;
    FRows.erase(FRows.begin() + position);
    renumberFrom(position);
    clearPrefixes();
    ++FGeneration;
    endRemoveRows();
}

// The amounts of dataset rows [first, last] read again where amounts are held.
void DBGridModel::readAmounts(int first, int last)
{
    clearPrefixes();
    for (size_t c = 0; c < FAmounts.size(); ++c) {
        // State 1 means this column's amounts are held; columns never read (0) or failed (2) are
        // left to ensureSums.
        if (FAmountState[c] != 1)
            continue;
        LargeVector<Money> &amounts = FAmounts[c];
        try {
            for (int r = first; r <= last && size_t(r) < amounts.size(); ++r)
                amounts[size_t(r)] = rowAmount(int(c), r);
        } catch (const std::exception &) {
            // Read again, all of them, when the sum is next asked for.
            amounts.clear();
            // Back to state 0, not 2, so ensureSums tries a full read again.
            FAmountState[c] = 0;
        }
    }
}

void DBGridModel::sourceRowsInserted(int first, int last)
{
    const int k = last - first + 1;
    // Dataset rows at or after first are renumbered up by k: with first 5 and last 6, row 7
    // becomes 9.
    for (int &r : FRows)
        if (r >= first)
            r += k;
    // k unshown entries open at the new rows' places, keeping FPosOf as long as the dataset.
    FPosOf.insert(FPosOf.begin() + first, size_t(k), -1);
    for (size_t c = 0; c < FAmounts.size(); ++c)
        if (FAmountState[c] == 1)
            FAmounts[c].insert(FAmounts[c].begin() + first, size_t(k), Money());
    readAmounts(first, last);
    // Each new row that passes the filters is shown at its sorted place, with its own insert
    // signal.
    for (int r = first; r <= last; ++r)
        if (passes(r))
            showAt(placeFor(r), r);
}

void DBGridModel::sourceRowsAboutToBeRemoved(int first, int last)
{
    // Runs before the removal, so FPosOf still uses the old numbering.
    for (int r = last; r >= first; --r) {
        const int pos = positionOfSourceRow(r);
        if (pos >= 0)
            hideAt(pos);
    }
}

void DBGridModel::sourceRowsRemoved(int first, int last)
{
    const int k = last - first + 1;
    // The removed rows already left FRows, so only rows after last need renumbering.
    for (int &r : FRows)
        if (r > last)
            r -= k;
    FPosOf.erase(FPosOf.begin() + first, FPosOf.begin() + last + 1);
    // Every entry is rewritten from FRows, which now holds the new dataset numbers.
    renumberFrom(0);
    for (size_t c = 0; c < FAmounts.size(); ++c)
        if (FAmountState[c] == 1)
            FAmounts[c].erase(FAmounts[c].begin() + first, FAmounts[c].begin() + last + 1);
    clearPrefixes();
    // No row signals here: views saw each removal in sourceRowsAboutToBeRemoved.
    ++FGeneration;
}

// A changed row whose sort or filter value changed: moved to its new place,
// shown or hidden.
void DBGridModel::replaceRow(int sourceRow)
{
    const int from = positionOfSourceRow(sourceRow);
    const bool shown = passes(sourceRow);
    // Not shown before: it appears only if it now passes the filters.
    if (from < 0) {
        if (shown)
            showAt(placeFor(sourceRow), sourceRow);
        return;
    }
    if (!shown) {
        hideAt(from);
        return;
    }
    // Its place among the other rows.
    FRows.erase(FRows.begin() + from);
    const int to = placeFor(sourceRow);
    FRows.insert(FRows.begin() + from, sourceRow);
    if (to != from) {
        // Qt wants the row it lands before, in the old numbering: moving from 2 to 5 passes 6,
        // while moving up to 1 passes 1.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        FRows.erase(FRows.begin() + from);
        FRows.insert(FRows.begin() + to, sourceRow);
        renumberFrom(std::min(from, to));
        clearPrefixes();
        ++FGeneration;
        endMoveRows();
    }
    // Moved or not, its values changed, so its cells are announced.
    const QModelIndex at = indexOfSourceRow(sourceRow, 0);
    ++FGeneration;
    if (at.isValid() && !FColumns.isEmpty())
        emit dataChanged(at, at.siblingAtColumn(columnCount() - 1));
}

bool DBGridModel::sourceReady() const
{
    // A closed dataset counts as no source, and the model then shows no rows.
    return FSource && FSource->isOpen();
}

int DBGridModel::fieldOf(int column) const
{
    // -1 both for column numbers past the bound list and for unbound columns.
    return column >= 0 && column < int(FFields.size()) ? FFields[size_t(column)] : -1;
}

bool DBGridModel::passes(int sourceRow) const
{
    for (int c = 0; c < FColumns.size(); ++c) {
        const QString &text = FFilterTexts.value(c);
        // A filter matches its text anywhere in the displayed value, letter case aside, after the
        // same space normalizing; a column with empty text passes every row.
        if (!text.isEmpty() && !plainSpaces(displayText(sourceRow, c)).contains(text, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void DBGridModel::computeRows()
{
    FRows.clear();
    FPosOf.clear();
    FGroups.clear();
    FTopGroups.clear();
    FLeafGroups.clear();
    // Fields are looked up again on every rebuild by each column's fieldName.
    FFields.assign(size_t(FColumns.size()), -1);
    FPreviewFieldIndex = -1;
    clearPrefixes();
    // Without an open source the model stays empty, with every column unbound.
    if (!sourceReady())
        return;
    for (int c = 0; c < FColumns.size(); ++c)
        FFields[size_t(c)] = FSource->fieldIndex(FColumns[c]->fieldName());
    if (!FPreviewField.isEmpty())
        FPreviewFieldIndex = FSource->fieldIndex(FPreviewField);

    const std::vector<int> rows = filteredRows();
    const QList<TDBGridSortKey> keys = orderKeys();
    // kc and perm index positions in rows, the filtered list in dataset order; perm[i] is the
    // filtered position shown at i.
    const std::vector<KeyColumn> kc = readKeys(keys, rows);
    const std::vector<int> perm = sortedOrder(keys, kc, int(rows.size()));
    const int m = int(rows.size());
    FRows.resize(size_t(m));
    // Rows 2, 5, 9 with perm 2, 0, 1 give FRows 9, 2, 5.
    for (int i = 0; i < m; ++i)
        FRows[size_t(i)] = rows[size_t(perm[size_t(i)])];
    // Sized to the whole dataset; filtered-out rows keep -1.
    FPosOf.assign(size_t(FSource->rowCount()), -1);
    for (int i = 0; i < m; ++i)
        FPosOf[size_t(FRows[size_t(i)])] = i;
    // Groups are cut from the same sorted key columns, so no key is read twice.
    buildGroups(kc, perm);
}

std::vector<int> DBGridModel::filteredRows() const
{
    const int n = FSource->rowCount();
    // With every filter text empty, passes is not called per row.
    const bool filtering =
        std::any_of(FFilterTexts.begin(), FFilterTexts.end(), [](const QString &t) { return !t.isEmpty(); });
    std::vector<int> rows;
    rows.reserve(size_t(n));
    for (int r = 0; r < n; ++r)
        if (!filtering || passes(r))
            rows.push_back(r);
    return rows;
}

QList<TDBGridSortKey> DBGridModel::orderKeys() const
{
    // Group levels first, then the sort keys of the other columns.
    QList<TDBGridSortKey> keys = FGroupKeys;
    // A sort key on a grouped column is dropped, and the group key's direction wins: groups (2
    // asc) with sorts (2 desc, 0 asc) give 2 asc, 0 asc.
    for (const TDBGridSortKey &k : std::as_const(FSortKeys))
        if (std::none_of(keys.begin(), keys.end(), [&](const TDBGridSortKey &g) { return g.column == k.column; }))
            keys << k;
    return keys;
}

std::vector<DBGridModel::KeyColumn> DBGridModel::readKeys(const QList<TDBGridSortKey> &keys,
                                                          const std::vector<int> &rows) const
{
    const int m = int(rows.size());
    // One KeyColumn per key, each holding one entry per row in rows.
    std::vector<KeyColumn> kc(size_t(keys.size()));
    if (keys.isEmpty())
        return kc;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int k = 0; k < keys.size(); ++k) {
        KeyColumn &key = kc[size_t(k)];
        const int f = fieldOf(keys[k].column);
        // A column with no field reads as empty text on every row.
        const DataSet::FieldType type = f >= 0 ? FSource->fieldDef(f).type : DataSet::ftText;
        switch (type) {
        case DataSet::ftMoney:
        case DataSet::ftInteger:
        case DataSet::ftBool:
            // Money, integers and booleans all compare as 64-bit integers.
            key.kind = KeyColumn::Int;
            key.ints.resize(size_t(m));
            break;
        case DataSet::ftDouble:
            key.kind = KeyColumn::Dbl;
            key.dbls.resize(size_t(m));
            break;
        case DataSet::ftDateTime:
            // Stored dates sort as numbers; no texts are made for them.
            key.kind = FSource->hasDateOrderKeys(f) ? KeyColumn::Int : KeyColumn::Str;
            if (key.kind == KeyColumn::Int)
                key.ints.resize(size_t(m));
            else
                key.strs.resize(size_t(m));
            break;
        default:
            key.kind = KeyColumn::Text;
            // Text fills by push_back, so only capacity is reserved.
            key.strs.reserve(size_t(m));
            break;
        }
        key.nulls.resize(size_t(m));
        if (type == DataSet::ftDateTime && key.kind == KeyColumn::Int) {
            // Stored dates as numbers straight from the dataset.
            for (int i = 0; i < m; ++i) {
                const std::optional<qint64> k = FSource->dateOrderKey(rows[size_t(i)], f);
                key.nulls[size_t(i)] = !k;
                key.ints[size_t(i)] = k.value_or(0);
            }
            continue;
        }
        for (int i = 0; i < m; ++i) {
            const QVariant v =
                f >= 0 ? FSource->data(FSource->index(rows[size_t(i)], f), DataSet::RawRole) : QVariant();
            bool null = isNullValue(v);
            switch (key.kind) {
            case KeyColumn::Int:
                // Empty values store 0, but compare checks the null flags first, so that 0 never
                // decides an order.
                key.ints[size_t(i)] = null ? 0 : v.toLongLong();
                break;
            case KeyColumn::Dbl:
                key.dbls[size_t(i)] = null ? 0.0 : v.toDouble();
                break;
            case KeyColumn::Str:
                if (!null) {
                    // Stored dates are ISO text; calculated ones may come typed.
                    if (v.typeId() == QMetaType::QDateTime)
                        key.strs[size_t(i)] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    else if (v.typeId() == QMetaType::QDate)
                        key.strs[size_t(i)] = v.toDate().toString(Qt::ISODate);
                    else
                        key.strs[size_t(i)] = v.toString();
                }
                break;
            case KeyColumn::Text: {
                const QString s = null ? QString() : v.toString();
                // An empty text counts as an empty value and sorts with the nulls.
                null = s.isEmpty();
                key.strs.push_back(s);
                break;
            }
            }
            key.nulls[size_t(i)] = null;
        }
        if (key.kind == KeyColumn::Text)
            rankTexts(key, collator);
        else if (key.kind == KeyColumn::Str)
            numberDates(key);
    }
    return kc;
}

// Texts compare by their rank among the column's distinct texts: a category
// column of 700,000 rows holds a few dozen, so the collator sees those few
// and the sort compares integers.
void DBGridModel::rankTexts(KeyColumn &key, const QCollator &collator)
{
    // distinct maps each text to its first-seen number; ofRow holds that number for every row.
    QHash<QString, int> distinct;
    std::vector<int> ofRow(key.strs.size());
    std::vector<QString> texts;
    for (size_t i = 0; i < key.strs.size(); ++i) {
        const auto it = distinct.constFind(key.strs[i]);
        if (it != distinct.cend()) {
            ofRow[i] = *it;
            continue;
        }
        ofRow[i] = int(texts.size());
        distinct.insert(key.strs[i], int(texts.size()));
        texts.push_back(key.strs[i]);
    }
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(texts.size());
    // One collator sort key per distinct text, so the collator's cost is paid per text, not per
    // row or per comparison.
    for (const QString &t : texts)
        sortKeys.push_back(collator.sortKey(t));
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return sortKeys[size_t(a)].compare(sortKeys[size_t(b)]) < 0; });
    // Texts the collator finds equal (letter case aside) share a rank.
    std::vector<qint64> rank(texts.size());
    qint64 r = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        // Rows "b", "A", "a", "b" give the distinct texts b, A, a. Case aside, A and a share rank
        // 0 and b gets rank 1, so the rows get 1, 0, 0, 1.
        if (i > 0 && sortKeys[size_t(order[i - 1])].compare(sortKeys[size_t(order[i])]) != 0)
            ++r;
        rank[size_t(order[i])] = r;
    }
    key.kind = KeyColumn::Int;
    key.ints.resize(key.strs.size());
    for (size_t i = 0; i < ofRow.size(); ++i)
        key.ints[i] = rank[size_t(ofRow[i])];
    // The texts are freed; only the ranks remain.
    key.strs = {};
}

// Dates given as ISO texts: as numbers (yyyyMMddhhmmss) they sort by the
// moment, and faster. Any other text keeps the column as texts.
void DBGridModel::numberDates(KeyColumn &key)
{
    LargeVector<qint64> numbers(key.strs.size(), 0);
    for (size_t i = 0; i < key.strs.size(); ++i) {
        // Empty values keep 0; compare orders them by their null flag.
        if (key.nulls[i])
            continue;
        const QString &s = key.strs[i];
        // The 14 digit places of yyyy-MM-dd HH:mm:ss.
        static constexpr int digitsAt[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
        // Any value outside the two ISO shapes returns at once, so the column stays as texts and
        // the numbers are discarded.
        if (s.size() != 10 && s.size() != 19)
            return;
        if (s[4] != QLatin1Char('-') || s[7] != QLatin1Char('-'))
            return;
        if (s.size() == 19 && (s[10] != QLatin1Char(' ') && s[10] != QLatin1Char('T')))
            return;
        if (s.size() == 19 && (s[13] != QLatin1Char(':') || s[16] != QLatin1Char(':')))
            return;
        qint64 n = 0;
        for (int at : digitsAt) {
            int digit = 0;
            // A date-only text is 10 long, so its six time places read as 0 and it sorts as
            // midnight of its day.
            if (at < s.size()) {
                const char16_t c = s[at].unicode();
                if (c < u'0' || c > u'9')
                    return;
                digit = c - u'0';
            }
            n = n * 10 + digit;
        }
        numbers[i] = n;
    }
    key.kind = KeyColumn::Int;
    key.ints = std::move(numbers);
    key.strs = {};
}

std::vector<int> DBGridModel::sortedOrder(const QList<TDBGridSortKey> &keys, const std::vector<KeyColumn> &kc,
                                          int count)
{
    std::vector<int> perm(static_cast<size_t>(count));
    std::iota(perm.begin(), perm.end(), 0);
    if (keys.isEmpty())
        return perm;
    // A descending key flips the comparison; ties on every key are not less, and stable_sort then
    // keeps dataset order.
    const auto less = [&](int a, int b) {
        for (int k = 0; k < keys.size(); ++k) {
            const int c = kc[size_t(k)].compare(a, b);
            if (c != 0)
                return keys[k].order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        return false;
    };
    // Stable: rows with equal keys keep the dataset's order. The dataset
    // usually comes in the grid's order already: one pass tells.
    if (!std::is_sorted(perm.begin(), perm.end(), less))
        std::stable_sort(perm.begin(), perm.end(), less);
    return perm;
}

void DBGridModel::buildGroups(const std::vector<KeyColumn> &kc, const std::vector<int> &perm)
{
    if (FGroupKeys.isEmpty())
        return;
    // One pass over the sorted rows: a group ends where its key or an outer one changes.
    const int m = int(perm.size());
    const int levels = int(FGroupKeys.size());
    // open[l] is the id of the group now open at level l, or -1 before the first row.
    std::vector<int> open(size_t(levels), -1);
    for (int i = 0; i < m; ++i) {
        int from = 0;
        if (i > 0) {
            // from becomes the first level whose key differs from the previous row; that level and
            // every inner one close and reopen. The first row opens them all.
            from = levels;
            for (int l = 0; l < levels; ++l)
                if (kc[size_t(l)].compare(perm[size_t(i - 1)], perm[size_t(i)]) != 0) {
                    from = l;
                    break;
                }
        }
        for (int l = from; l < levels; ++l) {
            if (open[size_t(l)] >= 0)
                FGroups[size_t(open[size_t(l)])].end = i;
            Group g;
            g.level = l;
            g.parent = l == 0 ? -1 : open[size_t(l - 1)];
            g.begin = i;
            g.end = i;
            const int id = int(FGroups.size());
            if (g.parent < 0) {
                // row is the group's place among its siblings, which parent() hands back as the
                // index row.
                g.row = int(FTopGroups.size());
                FTopGroups.push_back(id);
            } else {
                auto &siblings = FGroups[size_t(g.parent)].children;
                g.row = int(siblings.size());
                siblings.push_back(id);
            }
            FGroups.push_back(std::move(g));
            open[size_t(l)] = id;
            if (l == levels - 1)
                FLeafGroups.push_back(id);
        }
    }
    // Groups still open run to the last row. For keys A1, A1, A2, B1: row 2 closes A/1 at 2 and
    // opens A/2; row 3 closes A and A/2 at 3 and opens B and B/1, which end here at 4.
    for (int id : open)
        if (id >= 0)
            FGroups[size_t(id)].end = m;
}

int DBGridModel::groupOf(const QModelIndex &index) const
{
    if (!index.isValid() || FGroupKeys.isEmpty() || index.model() != this)
        return -1;
    // internalId 0 marks a top-level index; otherwise it is the parent group's id plus one.
    const int parentGroup = int(index.internalId()) - 1;
    const int depth = parentGroup < 0 ? 0 : FGroups[size_t(parentGroup)].level + 1;
    // Children of a leaf group are data rows, not groups.
    if (depth >= FGroupKeys.size())
        return -1;
    const std::vector<int> &list = parentGroup < 0 ? FTopGroups : FGroups[size_t(parentGroup)].children;
    return index.row() >= 0 && index.row() < int(list.size()) ? list[size_t(index.row())] : -1;
}

int DBGridModel::sourceRowAt(int position) const
{
    return position >= 0 && position < int(FRows.size()) ? FRows[size_t(position)] : -1;
}

int DBGridModel::positionOfSourceRow(int sourceRow) const
{
    return sourceRow >= 0 && sourceRow < int(FPosOf.size()) ? FPosOf[size_t(sourceRow)] : -1;
}

QModelIndex DBGridModel::indexOfSourceRow(int sourceRow, int column) const
{
    const int pos = positionOfSourceRow(sourceRow);
    if (pos < 0 || column < 0 || column >= columnCount())
        return {};
    if (FGroupKeys.isEmpty())
        return createIndex(pos, column, quintptr(0));
    // upper_bound finds the first leaf group starting after pos, so the one before it holds pos:
    // leaf groups beginning at 0, 4, 9 with pos 6 give the group at 4 and row 2.
    auto it = std::upper_bound(FLeafGroups.begin(), FLeafGroups.end(), pos,
                               [this](int p, int g) { return p < FGroups[size_t(g)].begin; });
    if (it == FLeafGroups.begin())
        return {};
    const int g = *(it - 1);
    return createIndex(pos - FGroups[size_t(g)].begin, column, quintptr(g + 1));
}

int DBGridModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (FGroupKeys.isEmpty())
        return sourceRowAt(index.row());
    const int parentGroup = int(index.internalId()) - 1;
    // Only children of a leaf group are data rows.
    if (parentGroup < 0 || FGroups[size_t(parentGroup)].level != FGroupKeys.size() - 1)
        return -1;
    const Group &g = FGroups[size_t(parentGroup)];
    const int pos = g.begin + index.row();
    return pos < g.end ? sourceRowAt(pos) : -1;
}

bool DBGridModel::isGroup(const QModelIndex &index) const
{
    return groupOf(index) >= 0;
}

int DBGridModel::groupLevel(const QModelIndex &index) const
{
    const int g = groupOf(index);
    return g >= 0 ? FGroups[size_t(g)].level : -1;
}

int DBGridModel::groupRowCount(const QModelIndex &index) const
{
    const int g = groupOf(index);
    return g >= 0 ? FGroups[size_t(g)].end - FGroups[size_t(g)].begin : 0;
}

QString DBGridModel::groupPath(const QModelIndex &index) const
{
    QStringList parts;
    for (int g = groupOf(index); g >= 0; g = FGroups[size_t(g)].parent) {
        const Group &group = FGroups[size_t(g)];
        // Each level's value comes from the group's first row, which shares it with every row of
        // the group.
        parts.prepend(displayText(sourceRowAt(group.begin), FGroupKeys[group.level].column));
    }
    // U+001F separates the levels.
    return parts.join(QChar(0x1F));
}

QString DBGridModel::displayText(int sourceRow, int column) const
{
    const int f = fieldOf(column);
    if (f < 0 || !FSource || sourceRow < 0 || sourceRow >= FSource->rowCount())
        return {};
    return FSource->data(FSource->index(sourceRow, f), Qt::DisplayRole).toString();
}

Money DBGridModel::rowAmount(int column, int sourceRow) const
{
    DBGridColumn *col = FColumns.value(column);
    if (!col || !FSource || sourceRow < 0 || sourceRow >= FSource->rowCount())
        return {};
    // A column's row value function takes precedence over its field.
    if (col->rowValueFn())
        return col->rowValueFn()(*FSource, sourceRow);
    const int f = fieldOf(column);
    if (f < 0)
        return {};
    // Amounts come from EditRole, not from the displayed text.
    const QVariant v = FSource->data(FSource->index(sourceRow, f), Qt::EditRole);
    if (isNullValue(v))
        return {};
    switch (FSource->fieldDef(f).type) {
    case DataSet::ftMoney:
        return moneyFromVariant(v);
    case DataSet::ftInteger:
    case DataSet::ftBool:
        return Money::fromInt(v.toLongLong());
    case DataSet::ftDouble:
        return Money::fromDouble(v.toDouble());
    default:
        // Other field types add nothing to the sums.
        return {};
    }
}

void DBGridModel::invalidateSums()
{
    // The next finished reset then reports that values, not just the order, changed.
    FValuesChanged = true;
    // Every column goes back to state 0, so its amounts are read again on the next sum request.
    FAmounts.assign(size_t(FColumns.size()), {});
    FAmountState.assign(size_t(FColumns.size()), 0);
    clearPrefixes();
}

void DBGridModel::clearPrefixes()
{
    // Prefix sums depend on the shown order; the per-row amounts remain.
    FPrefix.assign(size_t(FColumns.size()), {});
    FPrefixState.assign(size_t(FColumns.size()), 0);
}

void DBGridModel::ensureSums(int column) const
{
    // Prefix state 0 means not built, 1 built and 2 failed; both 1 and 2 are kept until
    // clearPrefixes.
    if (column < 0 || column >= int(FPrefixState.size()) || FPrefixState[size_t(column)] != 0)
        return;
    LargeVector<Money> &amounts = FAmounts[size_t(column)];
    if (FAmountState[size_t(column)] == 0) {
        // Amounts cover every dataset row, shown or not, so filtering and sorting only rebuild the
        // prefix.
        const int n = FSource ? FSource->rowCount() : 0;
        amounts.assign(size_t(n), Money());
        try {
            for (int r = 0; r < n; ++r)
                amounts[size_t(r)] = rowAmount(column, r);
            FAmountState[size_t(column)] = 1;
        } catch (const std::exception &) {
            // A row value that cannot be had: no total rather than a wrong one.
            amounts.clear();
            FAmountState[size_t(column)] = 2;
        }
    }
    LargeVector<Money> &prefix = FPrefix[size_t(column)];
    if (FAmountState[size_t(column)] != 1) {
        FPrefixState[size_t(column)] = 2;
        return;
    }
    // prefix[i] is the sum of the first i shown rows; a group over positions 3 to 7 sums to
    // prefix[7] - prefix[3].
    prefix.assign(FRows.size() + 1, Money());
    try {
        for (size_t i = 0; i < FRows.size(); ++i) {
            const size_t r = size_t(FRows[i]);
            // A row past the amount array counts as zero.
            prefix[i + 1] = prefix[i] + (r < amounts.size() ? amounts[r] : Money());
        }
        FPrefixState[size_t(column)] = 1;
    } catch (const std::exception &) {
        // Out of the money range.
        prefix.clear();
        FPrefixState[size_t(column)] = 2;
    }
}

bool DBGridModel::columnSum(int column, Money *sum) const
{
    ensureSums(column);
    if (column < 0 || column >= int(FPrefixState.size()) || FPrefixState[size_t(column)] != 1)
        return false;
    *sum = FPrefix[size_t(column)].back();
    return true;
}

bool DBGridModel::groupSum(const QModelIndex &group, int column, Money *sum) const
{
    const int g = groupOf(group);
    if (g < 0)
        return false;
    ensureSums(column);
    if (column < 0 || column >= int(FPrefixState.size()) || FPrefixState[size_t(column)] != 1)
        return false;
    const LargeVector<Money> &prefix = FPrefix[size_t(column)];
    // The subtraction can also leave the money range.
    try {
        *sum = prefix[size_t(FGroups[size_t(g)].end)] - prefix[size_t(FGroups[size_t(g)].begin)];
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    // Ungrouped, the top level is the flat list of shown rows; grouped, it is the top-level
    // groups.
    if (!parent.isValid())
        return FGroupKeys.isEmpty() ? int(FRows.size()) : int(FTopGroups.size());
    // Only column 0 carries children.
    if (parent.column() != 0)
        return 0;
    const int g = groupOf(parent);
    if (g < 0)
        return 0;
    const Group &group = FGroups[size_t(g)];
    // A leaf group holds its rows; any other group holds its child groups.
    return group.level == FGroupKeys.size() - 1 ? group.end - group.begin : int(group.children.size());
}

int DBGridModel::columnCount(const QModelIndex &) const
{
    return int(FColumns.size());
}

QModelIndex DBGridModel::index(int row, int column, const QModelIndex &parent) const
{
    // A data-row parent has rowCount 0, so any index under it is refused here.
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    // The parent's group id plus one is stored so groupOf and sourceRow can find the list this row
    // belongs to.
    return createIndex(row, column, quintptr(groupOf(parent) + 1));
}

QModelIndex DBGridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const int g = int(child.internalId()) - 1;
    if (g >= int(FGroups.size()))
        return {};
    // The parent group's index is rebuilt from its sibling row and its own parent's id.
    return createIndex(FGroups[size_t(g)].row, 0, quintptr(FGroups[size_t(g)].parent + 1));
}

bool DBGridModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    return parent.column() == 0 && groupOf(parent) >= 0;
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    const int g = groupOf(index);
    // Group rows answer their own roles; group sums come per column through GroupSumRole.
    if (g >= 0) {
        const Group &group = FGroups[size_t(g)];
        switch (role) {
        case IsGroupRole:
            return true;
        case GroupLevelRole:
            return group.level;
        case GroupCountRole:
            return group.end - group.begin;
        case SourceRowRole:
            return -1;
        case GroupSumRole: {
            Money sum;
            if (groupSum(index, index.column(), &sum))
                return QVariant::fromValue(sum);
            return {};
        }
        case Qt::DisplayRole:
            // Column 0 shows the key column's caption and the group's value, with a placeholder
            // for an empty value; other columns show nothing.
            if (index.column() == 0) {
                const int column = FGroupKeys[group.level].column;
                const QString value = displayText(sourceRowAt(group.begin), column);
                return FColumns[column]->caption() + QStringLiteral(": ") +
                       (value.isEmpty() ? QStringLiteral("(пусто)") : value);
            }
            return {};
        default:
            return {};
        }
    }
    const int src = sourceRow(index);
    if (src < 0 || !FSource || src >= FSource->rowCount())
        return {};
    DBGridColumn *col = FColumns.value(index.column());
    switch (role) {
    case SourceRowRole:
        return src;
    case IsGroupRole:
        return false;
    case PreviewRole:
        if (FPreviewFieldIndex < 0)
            return QString();
        return FSource->data(FSource->index(src, FPreviewFieldIndex), Qt::DisplayRole).toString().trimmed();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        // Colours come from per-column functions of the dataset row; an invalid colour means none.
        const auto &fn = role == Qt::ForegroundRole ? col->textColorFn() : col->backgroundColorFn();
        if (fn) {
            const QColor color = fn(*FSource, src);
            if (color.isValid())
                return QBrush(color);
        }
        return {};
    }
    case Qt::TextAlignmentRole:
        // A column alignment wins, centred vertically; without one, the fallthrough asks the field
        // itself for TextAlignmentRole.
        if (col->alignment() != Qt::Alignment())
            return int(col->alignment() | Qt::AlignVCenter);
        [[fallthrough]];
    case Qt::DisplayRole:
    case Qt::EditRole:
    case DataSet::RawRole: {
        const int f = fieldOf(index.column());
        // These roles go straight to the dataset cell.
        return f >= 0 ? FSource->data(FSource->index(src, f), role) : QVariant();
    }
    default:
        return {};
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FColumns.size())
        return {};
    if (role == Qt::DisplayRole)
        return FColumns[section]->caption();
    if (role == Qt::ToolTipRole)
        return FColumns[section]->hint();
    return {};
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Data rows are marked as never having children, so views need not ask.
    if (!isGroup(index))
        f |= Qt::ItemNeverHasChildren;
    return f;
}
