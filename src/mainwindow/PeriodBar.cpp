/*
 * Implements the weekday date boxes and the period bar. A DateBox shows its date with a weekday
 * prefix and parses only the text after the first space. PeriodBar turns a choice in cbPeriod, or
 * a moved start or end date, into a from/to pair through PeriodMath. It writes the other box's
 * date with its signals blocked and hands the pair to the data manager's SetPeriod. cbWorkDate
 * feeds WorkDate, from which the named periods are computed.
 */
#include "mainwindow/PeriodBar.h"

#include "core/DateUtils.h"
#include "core/Guarded.h"
#include "core/PeriodMath.h"
#include "store/dmDataManagerUnit.h"

#include <QSignalBlocker>

DateBox::DateBox(QWidget *parent) : DateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("ddd ") + DateUtils::shortDateFormat());
    setMinimumWidth(100);
    setDate(QDate(2006, 1, 15));
}

QString DateBox::textFromDateTime(const QDateTime &dateTime) const
{
    return DateUtils::weekdayDate(dateTime.date(), locale());
}

QDateTime DateBox::dateTimeFromText(const QString &text) const
{
    // Without a space, indexOf gives -1 and mid(0) takes the whole text, so a bare short date is
    // read too; unparsable text keeps the current date.
    const int space = text.indexOf(QLatin1Char(' '));
    const QDate d = DateUtils::fromShortDate(text.mid(space + 1).trimmed(), locale());
    return QDateTime(d.isValid() ? d : date(), QTime(0, 0));
}

QValidator::State DateBox::validate(QString &input, int &) const
{
    // Text that does not parse is Intermediate, never Invalid, so a half-typed date can still be
    // edited.
    const int space = input.indexOf(QLatin1Char(' '));
    const QDate d = DateUtils::fromShortDate(input.mid(space + 1).trimmed(), locale());
    return d.isValid() ? QValidator::Acceptable : QValidator::Intermediate;
}

PeriodBar::PeriodBar(QWidget *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("PeriodSelector"));
    cbPeriod = new QComboBox(parent);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    cbPeriod->addItems({QStringLiteral("день"), QStringLiteral("неделя"), QStringLiteral("месяц"), QStringLiteral("год"),
                        QStringLiteral("произвольно"), QStringLiteral("все время")});
    cbPeriod->setMinimumWidth(100);
    cbPeriod->setCurrentIndex(0);
    cbPeriod->setToolTip(QStringLiteral("Период"));
    cbPeriodFrom = new DateBox(parent);
    cbPeriodFrom->setObjectName(QStringLiteral("cbPeriodFrom"));
    cbPeriodFrom->setToolTip(QStringLiteral("с"));
    cbPeriodTo = new DateBox(parent);
    cbPeriodTo->setObjectName(QStringLiteral("cbPeriodTo"));
    cbPeriodTo->setToolTip(QStringLiteral("по"));
    cbWorkDate = new DateBox(parent);
    cbWorkDate->setObjectName(QStringLiteral("cbWorkDate"));
    cbWorkDate->setToolTip(QStringLiteral("Рабочая дата"));
    cbWorkDate->setDate(QDate(2006, 4, 4));

    connect(cbPeriod, &QComboBox::currentIndexChanged, this, guarded(this, &PeriodBar::cbPeriodChange));
    connect(cbPeriodFrom, &QDateEdit::dateChanged, this, guarded(this, &PeriodBar::cbPeriodFromChange));
    connect(cbPeriodTo, &QDateEdit::dateChanged, this, guarded(this, &PeriodBar::cbPeriodToChange));
    connect(cbWorkDate, &QDateEdit::dateChanged, this, guarded(this, &PeriodBar::cbWorkDateChange));
}

void PeriodBar::apply(const QDate &from, const QDate &to)
{
    // Without a data manager the period is not applied; the boxes still change.
    if (dmDataManager)
        dmDataManager->SetPeriod(from, to);
}

void PeriodBar::show(DateBox *box, const QDate &date)
{
    // The computed pair is applied once, directly: the other box's handler
    // must not move the bounds back and forth.
    const QSignalBlocker block(box);
    box->setDate(date);
}

void PeriodBar::cbPeriodChange()
{
    // Computed from the chosen index, the work date and the dates the boxes show now.
    const PeriodMath::Range r =
        PeriodMath::forIndex(cbPeriod->currentIndex(), WorkDate, cbPeriodFrom->date(), cbPeriodTo->date());
    apply(r.from, r.to);
    // The boxes show the bounds the data manager holds after SetPeriod, or r itself when there is
    // none; an invalid side leaves its box as it was.
    const QDate from = dmDataManager ? dmDataManager->PeriodFrom : r.from;
    const QDate to = dmDataManager ? dmDataManager->PeriodTo : r.to;
    if (from.isValid())
        show(cbPeriodFrom, from);
    if (to.isValid())
        show(cbPeriodTo, to);
    // A side that forIndex leaves invalid disables its box.
    cbPeriodFrom->setEnabled(r.from.isValid());
    cbPeriodTo->setEnabled(r.to.isValid());
}

void PeriodBar::cbPeriodFromChange()
{
    const QDate f = cbPeriodFrom->date();
    // Nothing to do when the start equals the applied one.
    if (dmDataManager && f == dmDataManager->PeriodFrom)
        return;
    int index = cbPeriod->currentIndex();
    // startMoved gives the matching end and may change the index. The combo is then set with
    // signals blocked, so cbPeriodChange does not recompute from the work date.
    const PeriodMath::Range r = PeriodMath::startMoved(index, f, cbPeriodTo->date(), &index);
    show(cbPeriodTo, r.to);
    if (index != cbPeriod->currentIndex()) {
        const QSignalBlocker block(cbPeriod);
        cbPeriod->setCurrentIndex(index);
        cbPeriodFrom->setEnabled(true);
        cbPeriodTo->setEnabled(true);
    }
    // Applies the start as typed and the end as recomputed.
    apply(cbPeriodFrom->date(), cbPeriodTo->date());
}

void PeriodBar::cbPeriodToChange()
{
    const QDate t = cbPeriodTo->date();
    // Nothing to do when the end equals the applied one.
    if (dmDataManager && t == dmDataManager->PeriodTo)
        return;
    int index = cbPeriod->currentIndex();
    // Mirror of cbPeriodFromChange: endMoved gives the matching start and may change the index.
    const PeriodMath::Range r = PeriodMath::endMoved(index, cbPeriodFrom->date(), t, &index);
    show(cbPeriodFrom, r.from);
    if (index != cbPeriod->currentIndex()) {
        const QSignalBlocker block(cbPeriod);
        cbPeriod->setCurrentIndex(index);
        cbPeriodFrom->setEnabled(true);
        cbPeriodTo->setEnabled(true);
    }
    apply(cbPeriodFrom->date(), cbPeriodTo->date());
}

// Only stored; the period is not recomputed until it is chosen again.
void PeriodBar::cbWorkDateChange() { WorkDate = cbWorkDate->date(); }

void PeriodBar::Restore(int period, const QDate &from, const QDate &to)
{
    {
        // Shows WorkDate without running cbWorkDateChange.
        const QSignalBlocker block(cbWorkDate);
        cbWorkDate->setDate(WorkDate);
    }
    // An out-of-range index falls back to Day; for example, 7 becomes Day.
    if (period < 0 || period > PeriodMath::AllTime)
        period = PeriodMath::Day;
    if (period != PeriodMath::AllTime && from.isValid() && to.isValid()) {
        // The saved pair as it was, whatever the work date gives now: applied once.
        {
            const QSignalBlocker block(cbPeriod);
            cbPeriod->setCurrentIndex(period);
        }
        show(cbPeriodFrom, from);
        show(cbPeriodTo, to);
        cbPeriodFrom->setEnabled(true);
        cbPeriodTo->setEnabled(true);
        apply(from, to);
        return;
    }
    {
        const QSignalBlocker block(cbPeriod);
        cbPeriod->setCurrentIndex(period);
    }
    // Otherwise the period is recomputed from WorkDate, as a fresh choice would be; this covers
    // AllTime and a saved pair with an invalid date.
    cbPeriodChange();
}
