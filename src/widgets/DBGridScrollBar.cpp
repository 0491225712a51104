/*
 * Keeps this bar a copy of the source bar: each change of the source's range or value copies
 * range, steps and value here, and moving this bar sets the source's value.
 */
#include "widgets/DBGridScrollBar.h"

#include <QSignalBlocker>

DBGridScrollBar::DBGridScrollBar(QScrollBar *source, QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent), FSource(source)
{
    setObjectName(QStringLiteral("HorizontalScrollBar"));
    hide();
    connect(source, &QScrollBar::rangeChanged, this, &DBGridScrollBar::follow);
    connect(source, &QScrollBar::valueChanged, this, &DBGridScrollBar::follow);
    connect(this, &QScrollBar::valueChanged, source, &QScrollBar::setValue);
}

void DBGridScrollBar::follow()
{
    {
        // Blocked while copying: otherwise setRange could clamp this bar's old value and emit
        // valueChanged, pushing that interim value to the source.
        const QSignalBlocker block(this);
        setRange(FSource->minimum(), FSource->maximum());
        setPageStep(FSource->pageStep());
        setSingleStep(FSource->singleStep());
        setValue(FSource->value());
    }
    // An empty range (maximum equal to minimum) means nothing to scroll, so the bar hides.
    setVisible(FSource->maximum() > FSource->minimum());
}
