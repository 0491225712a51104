/*
 * Turns a grid's columns, sort and group keys and filter settings into a QDataStream blob and
 * back, naming columns by the given names rather than by number. of() captures the grid's current
 * state, save() writes it, and parse() reads it back, checking every value before returning
 * anything. Both must keep the same field order: columns, sort keys, group keys, the filter flag,
 * one filter text per column, then the group panel flag.
 */
#include "widgets/DBGridLayout.h"

#include "widgets/DBGrid.h"

#include <QDataStream>
#include <QHeaderView>
#include <QIODevice>
#include <QSet>
#include <algorithm>

namespace {
constexpr quint32 LayoutMagic = 0x54444247; // "TDBG"
// parse refuses any other version, so changing the field order or adding a field needs a new value
// here.
constexpr quint16 LayoutVersion = 1;
} // namespace

DBGridLayout DBGridLayout::of(const DBGrid &grid)
{
    DBGridLayout layout;
    for (int c = 0; c < grid.columnCount(); ++c)
        layout.columns.push_back(
            {c, grid.isColumnVisible(c), grid.columnWidth(c), grid.header()->visualIndex(c), grid.columnFilter(c)});
    layout.sortKeys = grid.sortKeys();
    layout.groupKeys = grid.model()->groupKeys();
    layout.filterVisible = grid.isFilterVisible();
    layout.groupPanelVisible = grid.isGroupPanelVisible();
    return layout;
}

QByteArray DBGridLayout::save(const QStringList &columnNames) const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // A fixed stream version keeps the encoding of the strings, flags and integers the same for
    // any later reader.
    s.setVersion(QDataStream::Qt_6_4);
    s << LayoutMagic << LayoutVersion << qint32(columns.size());
    for (const Column &c : columns)
        s << columnNames.value(c.column) << c.visible << qint32(c.width) << qint32(c.visual);
    auto writeKeys = [&](const QList<TDBGridSortKey> &keys) {
        s << qint32(keys.size());
        for (const TDBGridSortKey &k : keys)
            s << columnNames.value(k.column) << qint32(k.order);
    };
    writeKeys(sortKeys);
    writeKeys(groupKeys);
    s << filterVisible;
    for (const Column &c : columns)
        s << c.filter;
    s << groupPanelVisible;
    return out;
}

std::optional<DBGridLayout> DBGridLayout::parse(const QByteArray &blob, const QStringList &columnNames)
{
    QDataStream s(blob);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 n = 0;
    s >> magic >> version >> n;
    if (s.status() != QDataStream::Ok || magic != LayoutMagic || version != LayoutVersion || n <= 0 ||
        n > columnNames.size())
        return std::nullopt;
    DBGridLayout layout;
    QSet<int> seenColumns, seenVisuals;
    for (int i = 0; i < n; ++i) {
        QString name;
        bool visible = false;
        qint32 width = 0, visual = 0;
        s >> name >> visible >> width >> visual;
        const int column = name.isEmpty() ? -1 : int(columnNames.indexOf(name));
        // Each entry must name a distinct known column, with a width in range and a distinct
        // visual place below n; n distinct places in [0, n) means the visuals are exactly 0..n-1.
        // For n = 3, visuals 0, 2, 2 fail on the second 2.
        if (s.status() != QDataStream::Ok || column < 0 || seenColumns.contains(column) || width < 0 ||
            width > MaxWidth || visual < 0 || visual >= n || seenVisuals.contains(visual))
            return std::nullopt;
        seenColumns << column;
        seenVisuals << visual;
        layout.columns.push_back({column, visible, int(width), int(visual), QString()});
    }
    auto readKeys = [&](QList<TDBGridSortKey> *keys) {
        qint32 count = 0;
        s >> count;
        // More keys than stored columns would have to repeat a column, which the check below
        // refuses anyway.
        if (s.status() != QDataStream::Ok || count < 0 || count > n)
            return false;
        for (int i = 0; i < count; ++i) {
            QString name;
            qint32 order = 0;
            s >> name >> order;
            const int column = name.isEmpty() ? -1 : int(columnNames.indexOf(name));
            if (s.status() != QDataStream::Ok || column < 0 ||
                (order != Qt::AscendingOrder && order != Qt::DescendingOrder) ||
                std::any_of(keys->begin(), keys->end(), [&](const TDBGridSortKey &k) { return k.column == column; }))
                return false;
            keys->append(TDBGridSortKey{column, Qt::SortOrder(order)});
        }
        return true;
    };
    if (!readKeys(&layout.sortKeys) || !readKeys(&layout.groupKeys))
        return std::nullopt;
    s >> layout.filterVisible;
    for (Column &c : layout.columns)
        s >> c.filter;
    s >> layout.groupPanelVisible;
    // Trailing bytes also make the blob unacceptable.
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    return layout;
}
