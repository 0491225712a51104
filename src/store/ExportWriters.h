#pragma once

#include "store/DbConnection.h"

#include <functional>
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

// Text in Windows-1251, the code page of the export files. A character the
// code page cannot hold is never dropped silently: it becomes "?" or a numeric
// character reference ("&#128512;"), and every such character is counted.
class Cp1251Encoder
{
public:
    enum Unmappable { QuestionMark, CharacterReference };

    explicit Cp1251Encoder(Unmappable mode = QuestionMark) : FMode(mode) {}

    void append(QByteArray &out, QStringView text);
    QByteArray encode(QStringView text)
    {
        QByteArray out;
        append(out, text);
        return out;
    }
    // Characters (not UTF-16 units) replaced since construction.
    qsizetype replacedCount() const { return FReplaced; }
    // The byte of a character, or -1 when the code page has none.
    static int byteOf(char32_t c);

private:
    Unmappable FMode;
    qsizetype FReplaced = 0;
};

// Values of a result as the export files write them, in the user's locale:
// money and fractions in the general format (no grouping, no trailing zeros),
// dates in the short date format with the long time when the time of day is
// not midnight, yes/no as "True"/"False", null as empty text.
class ExportValueFormatter
{
public:
    enum Kind { Plain, MoneyUnits, DateTime, YesNo };

    explicit ExportValueFormatter(const QLocale &locale = QLocale());

    // What a column of the book holds, known by its name (the engine keeps
    // money as whole ten-thousandths and dates as ISO text).
    static Kind kindOf(const QString &column);
    QString text(Kind kind, const QVariant &value);

private:
    QString dateText(const QString &iso);
    QString plainText(const QVariant &value) const;

    QLocale FLocale;
    QString FDateFormat;
    QString FTimeFormat;
    // Records share few dates: each stored text is formatted once.
    QHash<QString, QString> FDates;
};

// The export of whole tables (or their records of a period) to one CSV or
// one XML file each.
namespace DataExport {

enum Format { Csv, Xml };

struct Options
{
    Format format = Csv;
    // As typed: "/t" stands for one tab; any other text is used unchanged,
    // whatever its length, the empty text included.
    QString delimiter = QStringLiteral(",");
    // Written before and after every value, and doubled inside one. Empty
    // means bare values, except that a value holding a double quote, the
    // delimiter or a line break is put in double quotes (doubled inside).
    QString bracket = QStringLiteral("\"");
};

// Null dates: no period.
struct Period
{
    QDate from;
    QDate to;
    bool isSet() const { return from.isValid() && to.isValid(); }
};

struct Result
{
    qint64 rows = 0;
    // Characters written as "?" (CSV) or as character references (XML).
    qsizetype replaced = 0;
    bool cancelled = false;
};

// Told the rows written so far and the rows in all; false cancels the file.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// The tables in the order an export writes them.
QStringList tableOrder();
// "incomings.csv", "outcomings_reference.xml".
QString fileName(const QString &table, Format format);
// The delimiter a typed text stands for.
QString delimiterOf(const QString &typed);
// True when the table has the date column the period applies to.
bool hasPeriodColumn(DbConnection &connection, const QString &table);
// The statement of one table; with withPeriod its two bounds are bound as
// ISO days: from the first day, up to (not including) the day after the last,
// so records dated with a time of day on the last day are in.
QString buildSelect(const QString &table, bool withPeriod);

// Formats and encodes a result. The bytes of a file are exactly those of
// header(), row() for each row, then footer().
class Writer
{
public:
    explicit Writer(const Options &options);
    void header(QByteArray &out, const QStringList &columns);
    void row(QByteArray &out, const QVector<QVariant> &values);
    void footer(QByteArray &out);
    qsizetype replacedCount() const { return FEncoder.replacedCount(); }

private:
    void put(QByteArray &out, QStringView text) { FEncoder.append(out, text); }
    void putEscaped(QByteArray &out, const QString &text);
    // One CSV value or column name, quoted as spreadsheets read it.
    void putField(QByteArray &out, const QString &text);

    Options FOptions;
    QString FDelimiter;
    Cp1251Encoder FEncoder;
    ExportValueFormatter FFormatter;
    QStringList FColumns;
    QList<ExportValueFormatter::Kind> FKinds;
    // Each column's XML tags, encoded once.
    QList<QByteArray> FOpenTags;
    QList<QByteArray> FCloseTags;
};

// Writes one table to path, replacing a file of that name only once the
// whole file is written: a failure or a cancel leaves an earlier file as it
// was. The period applies when it is set and the table has its date column.
// A file that cannot be written throws EInOutError; the engine's failure
// throws EDatabaseError.
Result exportTable(DbConnection &connection, const QString &table, const Period &period, const Options &options,
                   const QString &path, const Progress &progress = {});

} // namespace DataExport
