#pragma once

#include "widgets/DBGridModel.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class DBGrid;

// What a grid's saved layout holds, read apart from any widget so that a
// damaged blob is turned away before the grid changes at all.
struct DBGridLayout
{
    struct Column
    {
        int column = -1; // logical column of the grid
        bool visible = true;
        int width = 0; // 0: keep the grid's own
        int visual = 0;
        QString filter;
        bool operator==(const Column &) const = default;
    };
    std::vector<Column> columns; // in the stored order
    QList<TDBGridSortKey> sortKeys;
    QList<TDBGridSortKey> groupKeys;
    bool filterVisible = false;
    bool groupPanelVisible = false;
    bool operator==(const DBGridLayout &) const = default;

    // Widths above this are no width a user set: the blob is damaged.
    static constexpr int MaxWidth = 100000;

    // The grid's layout as it stands.
    static DBGridLayout of(const DBGrid &grid);
    // Columns are named by their objectNames (columnNames[i] is logical column i).
    QByteArray save(const QStringList &columnNames) const;
    // nullopt for anything but a whole, consistent layout of these columns.
    static std::optional<DBGridLayout> parse(const QByteArray &blob, const QStringList &columnNames);
};
