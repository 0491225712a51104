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

    // A sum column whose total cannot be had (it leaves the money range): its
    // cell says so instead of showing a total that leaves rows out.
    bool isSumFailed(int column) const;
    // What the cell of such a column reads, where it fits, and its tooltip.
    static QString failedText();
    static QString failedToolTip();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    int columnAt(int x) const;
    int viewportOffset() const;

    DBGrid *FGrid;
};
