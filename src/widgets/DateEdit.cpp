#include "widgets/DateEdit.h"

#include <QKeyEvent>

DateEdit::DateEdit(QWidget *parent) : QDateEdit(parent) {}

bool DateEdit::focusNextPrevChild(bool next)
{
    // Skip QDateTimeEdit's section stepping: Tab goes to the next field.
    return QWidget::focusNextPrevChild(next);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    // A separator typed anywhere in a section moves on to the next section.
    const QString text = event->text();
    if (text.size() == 1 && QStringLiteral("./,-").contains(text.front()) && !(event->modifiers() & Qt::ControlModifier)) {
        const int next = currentSectionIndex() + 1;
        if (next < sectionCount())
            setSelectedSection(sectionAt(next));
        event->accept();
        return;
    }
    QDateEdit::keyPressEvent(event);
}
