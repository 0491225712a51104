#pragma once

// Counts the local date-times the program makes: each one is a time-zone
// look-up through the C library's mktime. Included by one file of a test
// program, the function below takes the C library's place for the whole
// program and hands every call on.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <ctime>
#include <dlfcn.h>

namespace TestSupport {
inline int &localTimeLookups()
{
    static int count = 0;
    return count;
}
// True when the count works here: a local date-time made on purpose is seen.
inline bool localTimeLookupsCounted()
{
    const int before = localTimeLookups();
    const QDateTime probe(QDate(2006, 3, 1), QTime(12, 0));
    return probe.toSecsSinceEpoch() != 0 && localTimeLookups() > before;
}
} // namespace TestSupport

extern "C" time_t mktime(struct tm *tm)
{
    ++TestSupport::localTimeLookups();
    static const auto real = reinterpret_cast<time_t (*)(struct tm *)>(dlsym(RTLD_NEXT, "mktime"));
    return real(tm);
}
