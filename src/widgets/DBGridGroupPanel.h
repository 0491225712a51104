#pragma once

#include <QWidget>

class DBGrid;

// Above the grid: the grouped columns as buttons, or the hint where to drop one.
class DBGridGroupPanel : public QWidget
{
public:
    explicit DBGridGroupPanel(DBGrid *grid);

    QSize sizeHint() const override { return QSize(100, buttonHeight() + 16); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    int buttonHeight() const { return fontMetrics().height() + 8; }
    QRect buttonRect(int i) const;
    int buttonAt(const QPoint &pos) const;

    DBGrid *FGrid;
    int FPressed = -1;
};
