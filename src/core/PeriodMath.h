#pragma once

#include <QDate>

// The period arithmetic of the period selector. Index: 0 day, 1 week, 2 month,
// 3 year, 4 free range, 5 all time. A null date is an open bound.
namespace PeriodMath {

enum Index { Day = 0, Week = 1, Month = 2, Year = 3, FreeRange = 4, AllTime = 5 };

struct Range {
    QDate from;
    QDate to;
    bool operator==(const Range &) const = default;
};

// The pair a period type gives around the work date; a free range keeps the
// dates the boxes show; an unknown index gives the work day.
Range forIndex(int index, const QDate &workDate, const QDate &shownFrom, const QDate &shownTo);

// The start moved to `from`: the end that goes with it, and the index the
// selector shows afterwards (a free range for types other than 0..3).
Range startMoved(int index, const QDate &from, const QDate &shownTo, int *newIndex);
// The end moved to `to`: the mirror of startMoved.
Range endMoved(int index, const QDate &shownFrom, const QDate &to, int *newIndex);

} // namespace PeriodMath
