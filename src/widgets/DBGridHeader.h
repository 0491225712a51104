#pragma once

#include <QHeaderView>
#include <vector>

class QLineEdit;
class DBGrid;

// The column header, with the filter boxes in a strip under the captions.
class DBGridHeader : public QHeaderView
{
public:
    explicit DBGridHeader(DBGrid *grid);

    int sectionsHeight() const { return QHeaderView::sizeHint().height(); }
    int filterHeight() const { return FFilterShown ? FEditHeight : 0; }
    QSize sizeHint() const override;

    void setFilterShown(bool on);
    // A filter box for the grid's column, named after it.
    void addEdit(int column);
    void setEditText(int column, const QString &text);
    void layoutEdits();
    // Sorting, grouping and the column chooser for the column under the pointer.
    void showMenu(const QPoint &pos);
    // A caption dragged onto this panel groups by its column.
    void setGroupPanel(QWidget *panel) { FGroupPanel = panel; }
    // True between a drop on the group panel and its grouping: the release
    // is no click and must not sort.
    bool isIgnoringClick() const { return FIgnoreClick; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    bool inFilterStrip(const QMouseEvent *e) const;

    DBGrid *FGrid;
    std::vector<QLineEdit *> FEdits;
    bool FFilterShown = false;
    int FEditHeight = 20;
    QWidget *FGroupPanel = nullptr;
    int FPressedSection = -1; // caption pressed, for dragging it to the group panel
    int FPressedVisual = -1;
    bool FIgnoreClick = false;
};
