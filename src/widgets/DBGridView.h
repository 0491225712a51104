#pragma once

#include <functional>
#include <QRect>
#include <QSet>
#include <QString>
#include <QTreeView>
#include <vector>

class DBGrid;

// The rows: keys for the window, group rows and the preview line drawn here.
class DBGridView : public QTreeView
{
public:
    DBGridView(DBGrid *grid, QWidget *parent);

    void relayout() { updateGeometries(); }
    int sizeHintForColumn(int column) const override;
    // Set while a column is sized to its contents: only then are text widths measured.
    bool isMeasuringWidths() const { return FMeasuringWidths; }
    int firstVisibleColumn() const;
    int rightEdge() const;

    // Where a group row shows its caption and its sums.
    struct GroupRowParts
    {
        struct Sum
        {
            int column;
            QRect rect;
            QString text; // whole: the rect is narrower only in a column narrower than it
            Qt::Alignment align;
        };
        std::vector<Sum> sums;
        QRect caption;
        QString captionText; // elided to its rect
    };
    GroupRowParts groupRowParts(const QModelIndex &group, int top, int height) const;

    // Groups the user closed stay closed when the rows are rebuilt (known by
    // their values, outer level first); all others open.
    void restoreGroups();
    void expandAllGroups();
    void collapseAllGroups();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // The popup menu from the keyboard (the Menu key, Shift+F10) opens at the
    // current row, not where the pointer happens to be.
    void requestMenuAtCurrent();
    void drawGroupRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void walkGroups(const std::function<void(const QModelIndex &)> &visit) const;

    DBGrid *FGrid;
    mutable bool FMeasuringWidths = false;
    QSet<QString> FCollapsed;
    bool FRestoringGroups = false;
};
