#pragma once

#include <QScrollBar>

// The horizontal scroll bar under the footer, so that the totals sit between
// the rows and the bar: it mirrors the view's own bar (kept hidden) and shows
// exactly while the columns are wider than the rows' area.
class DBGridScrollBar : public QScrollBar
{
public:
    DBGridScrollBar(QScrollBar *source, QWidget *parent);

private:
    void follow();

    QScrollBar *FSource;
};
