#pragma once

#include <QStyledItemDelegate>

class DBGrid;
class DBGridView;

// Cells: the text in the first line of a row, the rest is the preview line.
class DBGridDelegate : public QStyledItemDelegate
{
public:
    DBGridDelegate(DBGrid *grid, DBGridView *view);

    // The view asks for every cell of a row to learn the row's height, and
    // for whole stretches of rows at a time: the height comes from the
    // preview line count, read once per row, and the text width is measured
    // only when a column is sized to its contents.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A cell whose text is cut shows it whole as a tooltip.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    mutable int FLastRow = -1;
    mutable quintptr FLastId = 0;
    mutable quint64 FLastStamp = 0;
    mutable int FLastHeight = 0;
    DBGrid *FGrid;
    DBGridView *FView;
};
