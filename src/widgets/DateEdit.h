#pragma once

#include <QDateEdit>

// A date field that Tab leaves. QDateEdit's own Tab walks its day, month and
// year sections, so a user tabbing on types the amount into the year; here the
// sections are reached by the arrow keys or by typing the separator.
class DateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
};
