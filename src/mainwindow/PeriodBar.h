#pragma once

#include "widgets/DateEdit.h"

#include <QComboBox>
#include <QObject>

// A date box: shows "Вс 15.01.2006" (capitalised short weekday, a space, the
// short date) and reads its date back from the text after the first space.
// Like every date field, Tab leaves it.
class DateBox : public DateEdit
{
    Q_OBJECT
public:
    explicit DateBox(QWidget *parent = nullptr);

protected:
    QString textFromDateTime(const QDateTime &dateTime) const override;
    QDateTime dateTimeFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;
};

// The period and work-date controls and their handlers. Every period change
// is handed to the data store at once.
class PeriodBar : public QObject
{
    Q_OBJECT
public:
    explicit PeriodBar(QWidget *parent);

    QComboBox *cbPeriod = nullptr;
    DateBox *cbPeriodFrom = nullptr;
    DateBox *cbPeriodTo = nullptr;
    DateBox *cbWorkDate = nullptr;

    // Restores a saved period: the index, then (unless "все время") the dates.
    void Restore(int period, const QDate &from, const QDate &to);

    void cbPeriodChange();
    void cbPeriodFromChange();
    void cbPeriodToChange();
    void cbWorkDateChange();

private:
    void apply(const QDate &from, const QDate &to);
    void show(DateBox *box, const QDate &date);
};
