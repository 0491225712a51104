/*
 * Turns the selector's period index and dates into a from/to range. forIndex snaps the work date
 * to its enclosing calendar period. startMoved and endMoved keep the period's length from the
 * moved bound, and report through newIndex whether the selector falls back to a free range.
 */
#include "core/PeriodMath.h"

namespace PeriodMath {

Range forIndex(int index, const QDate &w, const QDate &shownFrom, const QDate &shownTo)
{
    switch (index) {
    case Week: {
        // dayOfWeek counts Monday as 1, so weeks run Monday to Sunday: a Wednesday steps back 2
        // days.
        const QDate start = w.addDays(-(w.dayOfWeek() - 1));
        return {start, start.addDays(6)};
    }
    case Month: {
        const QDate start = w.addDays(-(w.day() - 1));
        return {start, start.addDays(w.daysInMonth() - 1)};
    }
    case Year: {
        const QDate start = w.addDays(-(w.dayOfYear() - 1));
        return {start, start.addDays(w.daysInYear() - 1)};
    }
    case FreeRange:
        return {shownFrom, shownTo};
    case AllTime:
        return {QDate(), QDate()};
    case Day:
    default:
        return {w, w};
    }
}

Range startMoved(int index, const QDate &f, const QDate &shownTo, int *newIndex)
{
    *newIndex = index;
    switch (index) {
    case Day:
        return {f, f};
    case Week:
        return {f, f.addDays(6)};
    case Month:
        return {f, f.addDays(f.daysInMonth() - 1)};
    case Year:
        return {f, f.addDays(f.daysInYear() - 1)};
    default:
        *newIndex = FreeRange;
        // A free range keeps the shown end unless it now lies before the new start, so from never
        // passes to.
        return {f, shownTo < f ? f : shownTo};
    }
}

Range endMoved(int index, const QDate &shownFrom, const QDate &t, int *newIndex)
{
    *newIndex = index;
    switch (index) {
    case Day:
        return {t, t};
    case Week:
        return {t.addDays(-6), t};
    case Month:
        // The length comes from t's own month: for 10 April, April has 30 days, so the range
        // starts 29 days back on 12 March.
        return {t.addDays(-t.daysInMonth() + 1), t};
    case Year:
        return {t.addDays(-t.daysInYear() + 1), t};
    default:
        *newIndex = FreeRange;
        return {t < shownFrom ? t : shownFrom, t};
    }
}

} // namespace PeriodMath
