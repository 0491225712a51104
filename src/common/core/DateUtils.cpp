/*
 * Converts between dates and the ISO text the database keeps, and builds date and time formats
 * from the user's locale for display. fromIso and dateFromIso both go through parseIso, which
 * checks the text against one regular expression and then lets QDate and QTime reject impossible
 * values. shortDateFormat and longTimeFormat adapt the locale's formats through rewriteRuns.
 * shortDate, fromShortDate, longTime and weekdayDate all use those adapted formats, so text
 * written by shortDate reads back through fromShortDate.
 */
#include "DateUtils.h"

#include "AppErrors.h"

#include <QRegularExpression>

namespace DateUtils {

namespace {

struct IsoParts {
    QDate date;
    QTime time;
};

bool parseIso(const QString &text, IsoParts *parts)
{
    // Built once on first call. Groups 4 to 6 are the optional time, and group 7 is a fraction of
    // one to three digits.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?)?$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern accepts any two digits, so "2006-02-30" matches and is refused here.
    if (!date.isValid())
        return false;
    QTime time(0, 0);
    if (m.hasCaptured(4)) {
        // The fraction is padded on the right to milliseconds: ".5" becomes "500", or 500 ms. A
        // missing fraction pads to "000".
        const QString fraction = m.captured(7).leftJustified(3, QLatin1Char('0'));
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     fraction.toInt());
        if (!time.isValid())
            return false;
    }
    // Written only on success; on failure the caller's struct is left as it was.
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
        // A quote flips the state. A doubled quote ('' for a literal quote) flips it twice,
        // leaving the state unchanged.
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
    // A null date has no literal, so it throws rather than returning an empty pair of quotes.
    if (!date.isValid())
        throw EConvertError(QStringLiteral("Дата не задана"));
    return QLatin1Char('\'') + toIso(date) + QLatin1Char('\'');
}

} // namespace DateUtils
