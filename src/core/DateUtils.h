#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

// Dates as the database stores them (ISO text, compared as text) and as the
// user's regional settings show them.
namespace DateUtils {

// "2006-01-15"; a null date gives empty text.
QString toIso(const QDate &date);
// "2006-01-15 14:03:22", always with the time; an invalid value gives empty text.
QString toIsoDateTime(const QDateTime &dateTime);
// Reads "YYYY-MM-DD" (midnight) or "YYYY-MM-DD HH:MM:SS" ('T' and a fraction
// of a second are also accepted), as local time. Bad text gives an invalid value.
QDateTime fromIso(const QString &text);
// The date part of either ISO form; bad text gives a null date.
QDate dateFromIso(const QString &text);
// Both parts of either ISO form (midnight for a plain date), read without
// making a local date-time: no time-zone look-up, and a time of day that a
// clock change skips stays as stored. False, leaving both, for bad text.
bool splitIso(const QString &text, QDate *date, QTime *time);

// The locale's short date format with the year always written with four digits.
QString shortDateFormat(const QLocale &locale = QLocale());
// The locale's long time format without the time-zone name.
QString longTimeFormat(const QLocale &locale = QLocale());

// "15.01.2006" under ru_RU; a null date gives empty text.
QString shortDate(const QDate &date, const QLocale &locale = QLocale());
// Reads shortDate's text back; bad text gives a null date.
QDate fromShortDate(const QString &text, const QLocale &locale = QLocale());
// "14:03:22" under ru_RU; a null time gives empty text.
QString longTime(const QTime &time, const QLocale &locale = QLocale());
// "Вс 15.01.2006": the short weekday name capitalised, a blank, the short date.
QString weekdayDate(const QDate &date, const QLocale &locale = QLocale());

// The date as a quoted SQL text literal, "'2005-02-05'", for statements the
// program assembles itself (the time of day is dropped by taking a QDate).
// A null date has no literal and throws EConvertError: an open bound must be
// left out of the statement by the caller.
QString dateToSQL(const QDate &date);

} // namespace DateUtils
