#pragma once

#include <QWidget>

class DBGrid;

// The totals under the columns; follows their widths, order and scrolling.
class DBGridFooter : public QWidget
{
public:
    DBGridFooter(DBGrid *grid, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    DBGrid *FGrid;
};
