#pragma once

#include "core/LargeAllocator.h"
#include "core/Money.h"
#include "store/DataSet.h"
#include "widgets/DBGridColumn.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QCollator;

struct TDBGridSortKey
{
    int column = -1; // logical column of the grid
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const TDBGridSortKey &) const = default;
};

// The rows a grid shows: the dataset's rows, filtered, sorted and, when
// grouped, arranged under group rows. Its columns are the grid's columns, so
// the header keeps its layout while the dataset is closed and reopened.
// Every structural change of the dataset rebuilds it in one pass (a reset):
// sorting works on keys read once per row, never on per-comparison lookups.
class DBGridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role {
        SourceRowRole = Qt::UserRole + 100, // dataset row of a data row, -1 on a group row
        IsGroupRole,
        GroupLevelRole, // 0 for the outer grouping
        GroupCountRole, // data rows under a group row
        GroupSumRole,   // exact sum (Money) of a summed column, on a group row
        PreviewRole,    // preview text of a data row
    };

    explicit DBGridModel(QObject *parent = nullptr);
    ~DBGridModel() override;

    void setSource(DataSet *source);
    DataSet *source() const { return FSource; }
    void addColumn(DBGridColumn *column);
    DBGridColumn *column(int i) const { return FColumns.value(i); }
    void setPreviewField(const QString &field);

    // One text per column; a row is shown when every non-empty text is
    // contained in its column's shown text, letter case ignored.
    void setFilterTexts(const QStringList &texts);
    QStringList filterTexts() const { return FFilterTexts; }
    // Without keys the dataset's own order.
    void setSortKeys(const QList<TDBGridSortKey> &keys);
    QList<TDBGridSortKey> sortKeys() const { return FSortKeys; }
    // Grouping levels, outer first; each also orders its groups.
    void setGroupKeys(const QList<TDBGridSortKey> &keys);
    // Both at once: one rebuild.
    void setKeys(const QList<TDBGridSortKey> &sortKeys, const QList<TDBGridSortKey> &groupKeys);
    QList<TDBGridSortKey> groupKeys() const { return FGroupKeys; }
    bool isGrouped() const { return !FGroupKeys.isEmpty(); }

    // Data rows in display order (grouped: group by group, collapsed ones too).
    int dataRowCount() const { return int(FRows.size()); }
    int sourceRowAt(int position) const;
    int positionOfSourceRow(int sourceRow) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    int sourceRow(const QModelIndex &index) const;
    bool isGroup(const QModelIndex &index) const;
    int groupLevel(const QModelIndex &index) const;
    int groupRowCount(const QModelIndex &index) const;
    // A group row's identity across rebuilds: its values from the outer level down.
    QString groupPath(const QModelIndex &index) const;
    QString displayText(int sourceRow, int column) const;
    // What one dataset row adds to a summed column.
    Money rowAmount(int column, int sourceRow) const;
    // Exact sum of a column over all shown rows, or over one group; false
    // when the sum leaves the money range.
    bool columnSum(int column, Money *sum) const;
    bool groupSum(const QModelIndex &group, int column, Money *sum) const;
    // Forget cached amounts and sums (the data or a row value callback changed).
    void invalidateSums();

    // While suspended the model keeps what it shows (the dataset may change
    // under it; reads stay in range) and only notes the change; resuming
    // rebuilds once.
    void setSuspended(bool on);
    // Rebuilds from the dataset (re-reading amounts) now, or on resuming.
    void rebuild();
    // Whether the last reset only ordered, filtered or grouped the rows
    // anew: the values shown are those before it.
    bool resetKeptValues() const { return FResetKeptValues; }
    // Grows before every reset and every change of a row, ahead of the signal.
    quint64 generation() const { return FGeneration; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Shown values of many rows changed where nothing moves and no row
    // height can: views only repaint (a dataChanged over every row would
    // have them measure every row again).
    void contentChanged();

private:
    struct Group
    {
        int level = 0;
        int parent = -1; // group index, -1 at the top
        int row = 0;     // row under its parent
        int begin = 0;   // data rows [begin, end) of FRows
        int end = 0;
        std::vector<int> children; // groups of the next level; empty on the last level
    };
    struct KeyColumn;

    bool sourceReady() const;
    int fieldOf(int column) const;
    bool passes(int sourceRow) const;
    // A rebuild in named steps: the rows the filter lets through, the keys
    // they are ordered by (read once per row), their order, their groups.
    void computeRows();
    std::vector<int> filteredRows() const;
    QList<TDBGridSortKey> orderKeys() const;
    std::vector<KeyColumn> readKeys(const QList<TDBGridSortKey> &keys, const std::vector<int> &rows) const;
    static void rankTexts(KeyColumn &key, const QCollator &collator);
    static void numberDates(KeyColumn &key);
    static std::vector<int> sortedOrder(const QList<TDBGridSortKey> &keys, const std::vector<KeyColumn> &kc, int count);
    void buildGroups(const std::vector<KeyColumn> &kc, const std::vector<int> &perm);
    int groupOf(const QModelIndex &index) const;
    void ensureSums(int column) const;
    void clearPrefixes();
    void reorder();
    void startReset();
    void finishReset();
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    // A few rows inserted, removed or changed where the grid is not grouped
    // are put in their place one by one, with their amounts: no rebuild of
    // 700,000 rows for one record.
    bool canPlace(int count) const;
    int compareRows(int a, int b) const;
    int placeFor(int sourceRow) const;
    void showAt(int position, int sourceRow);
    void hideAt(int position);
    void renumberFrom(int position);
    void readAmounts(int first, int last);
    void sourceRowsInserted(int first, int last);
    void sourceRowsAboutToBeRemoved(int first, int last);
    void sourceRowsRemoved(int first, int last);
    void replaceRow(int sourceRow);

    QPointer<DataSet> FSource;
    QList<QMetaObject::Connection> FLinks;
    QList<DBGridColumn *> FColumns;
    std::vector<int> FFields; // column -> dataset field, -1 when missing
    QString FPreviewField;
    int FPreviewFieldIndex = -1;
    QStringList FFilterTexts;
    QList<TDBGridSortKey> FSortKeys;
    QList<TDBGridSortKey> FGroupKeys;

    LargeVector<int> FRows;  // display position -> dataset row
    LargeVector<int> FPosOf; // dataset row -> display position, -1 when filtered out
    std::vector<Group> FGroups;
    std::vector<int> FTopGroups;
    std::vector<int> FLeafGroups; // last-level groups in display order
    // Per column: what each dataset row adds (read once per data change) and
    // running sums over FRows (size n + 1, per rebuild); empty until asked.
    mutable std::vector<LargeVector<Money>> FAmounts;
    mutable std::vector<char> FAmountState; // 0 not read, 1 read, 2 failed
    mutable std::vector<LargeVector<Money>> FPrefix;
    mutable std::vector<char> FPrefixState; // 0 not built, 1 built, 2 no total
    bool FSuspended = false;
    bool FDirty = false;
    bool FResetting = false;
    bool FPlacing = false; // the source's insertion or removal is followed row by row
    bool FValuesChanged = true; // since the last reset
    bool FResetKeptValues = false;
    quint64 FGeneration = 1;
};
