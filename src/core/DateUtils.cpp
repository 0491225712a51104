/*
 * Converts between dates and the ISO text the database keeps, and builds date and time formats
 * from the user's locale for display. parseIso reads fixed character positions with digits and is
 * shared by fromIso, dateFromIso and splitIso. splitIso hands back the date and time without ever
 * building a QDateTime. shortDateFormat and longTimeFormat adapt the locale's formats through
 * rewriteRuns. The display helpers and fromShortDate use those adapted formats, so text written by
 * shortDate reads back through fromShortDate.
 */
#include "core/DateUtils.h"

#include "core/AppErrors.h"


namespace DateUtils {

namespace {

struct IsoParts {
    QDate date;
    QTime time;
};

// Fixed positions instead of a regular expression: record tables hold
// hundreds of thousands of dates.
bool digits(QStringView s, qsizetype from, qsizetype count, int *out)
{
    // Only ASCII digits are accepted, with no sign or blank. Counts here are at most four, so v
    // cannot overflow.
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    *out = v;
    return true;
}

bool parseIso(const QString &text, IsoParts *parts)
{
    const QStringView s = QStringView(text).trimmed();
    int y, mo, d;
    // The length test comes first so that indexes 0 to 9 exist. In "2006-01-15", y = 2006, mo = 1
    // and d = 15.
    if (s.size() < 10 || s[4] != u'-' || s[7] != u'-' || !digits(s, 0, 4, &y) || !digits(s, 5, 2, &mo)
        || !digits(s, 8, 2, &d))
        return false;
    const QDate date(y, mo, d);
    // Fields like "2006-02-30" pass the digit checks but give an invalid QDate.
    if (!date.isValid())
        return false;
    QTime time(0, 0);
    // Text is trimmed, so anything after the tenth character must be a complete time of at least
    // 19 characters.
    if (s.size() > 10) {
        int h, mi, se, ms = 0;
        if (s.size() < 19 || (s[10] != u' ' && s[10] != u'T') || s[13] != u':' || s[16] != u':'
            || !digits(s, 11, 2, &h) || !digits(s, 14, 2, &mi) || !digits(s, 17, 2, &se))
            return false;
        if (s.size() > 19) {
            // n counts the digits after the point. For "2006-01-15 14:03:22.5" the size is 21, so
            // n = 1.
            const qsizetype n = s.size() - 20;
            if (s[19] != u'.' || n < 1 || n > 3 || !digits(s, 20, n, &ms))
                return false;
            // Scales to milliseconds: 5 with n = 1 becomes 500.
            for (qsizetype k = n; k < 3; ++k)
                ms *= 10;
        }
        time = QTime(h, mi, se, ms);
        // QTime refuses values such as hour 24 or minute 60.
        if (!time.isValid())
            return false;
    }
    // Written only on success, so splitIso's outputs stay untouched for bad text.
    parts->date = date;
    parts->time = time;
    return true;
}

// Walks a Qt date/time format and rewrites each unquoted run of one letter.
template <typename Fn>
QString rewriteRuns(const QString &format, QChar letter, Fn replace)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == letter) {
            qsizetype n = 0;
            while (i + n < format.size() && format.at(i + n) == letter)
                ++n;
            // replace receives the run length: "yy" gives n = 2.
            out += replace(n);
            i += n;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

QString toIso(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString toIsoDateTime(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QDateTime fromIso(const QString &text)
{
    IsoParts parts;
    if (!parseIso(text, &parts))
        return QDateTime();
    return QDateTime(parts.date, parts.time);
}

QDate dateFromIso(const QString &text)
{
    IsoParts parts;
    return parseIso(text, &parts) ? parts.date : QDate();
}

bool splitIso(const QString &text, QDate *date, QTime *time)
{
    IsoParts parts;
    if (!parseIso(text, &parts))
        return false;
    *date = parts.date;
    *time = parts.time;
    return true;
}

QString shortDateFormat(const QLocale &locale)
{
    // Some locales write two-digit years ("M/d/yy"); dates here always carry the century.
    return rewriteRuns(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('y'),
                       [](qsizetype) { return QStringLiteral("yyyy"); });
}

QString longTimeFormat(const QLocale &locale)
{
    const QString format = rewriteRuns(locale.timeFormat(QLocale::LongFormat), QLatin1Char('t'),
                                       [](qsizetype) { return QString(); });
    // Dropping the zone letter can leave stray blanks, as "HH:mm:ss t" becomes "HH:mm:ss ".
    // simplified trims and collapses them.
    return format.simplified();
}

QString shortDate(const QDate &date, const QLocale &locale)
{
    return date.isValid() ? locale.toString(date, shortDateFormat(locale)) : QString();
}

QDate fromShortDate(const QString &text, const QLocale &locale)
{
    return locale.toDate(text.trimmed(), shortDateFormat(locale));
}

QString longTime(const QTime &time, const QLocale &locale)
{
    return time.isValid() ? locale.toString(time, longTimeFormat(locale)) : QString();
}

QString weekdayDate(const QDate &date, const QLocale &locale)
{
    if (!date.isValid())
        return QString();
    const QString day = locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
    // Only the first letter is upper-cased in the locale's own rules.
    return locale.toUpper(day.left(1)) + day.mid(1) + QLatin1Char(' ') + shortDate(date, locale);
}

QString dateToSQL(const QDate &date)
{
    if (!date.isValid())
        throw EConvertError(QStringLiteral("Дата не задана"));
    // The ISO form holds only digits and hyphens, so wrapping it in single quotes needs no
    // escaping.
    return QLatin1Char('\'') + toIso(date) + QLatin1Char('\'');
}

} // namespace DateUtils
