/*
 * Turns one table of the book into a Windows-1251 CSV or XML file. exportTable fetches the rows,
 * limited to a period when the table has a cdate column, then feeds them through a Writer whose
 * header, row and footer append to one byte buffer that is flushed to a QSaveFile in pieces. The
 * Writer picks each column's kind once by name, lets ExportValueFormatter turn each value into
 * locale text, and sends all text through one Cp1251Encoder, whose count of replaced characters
 * ends up in the Result. The target file is replaced only after the last flush and the commit
 * succeed.
 */
#include "store/ExportWriters.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/FileFailure.h"
#include "core/Money.h"

#include <array>
#include <QSaveFile>

namespace {

// Windows-1251 bytes 0x80..0xBF; 0x98 is unassigned. 0xC0..0xFF are
// U+0410..U+044F in order.
constexpr std::array<char16_t, 64> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Flushed to the file in pieces of about this size, so a big table never
// sits in memory twice.
constexpr qsizetype kFlushBytes = 1 << 20;
// The number of rows between progress calls; the callback is also called once after the last row.
constexpr qint64 kProgressRows = 2048;

} // namespace

// --- Cp1251Encoder ---------------------------------------------------------------

int Cp1251Encoder::byteOf(char32_t c)
{
    // ASCII maps to itself.
    if (c < 0x80)
        return int(c);
    // The 64 Cyrillic letters map by offset: U+0410 gives 0xC0, U+0415 gives 0xC5, U+044F gives
    // 0xFF.
    if (c >= 0x0410 && c <= 0x044F)
        return int(c - 0x0410 + 0xC0);
    // Everything else is a linear search of the table, where index i stands for byte 0x80 + i;
    // zero entries are skipped, so the unassigned byte is never produced.
    for (size_t i = 0; i < kHighHalf.size(); ++i)
        if (kHighHalf[i] != 0 && kHighHalf[i] == c)
            return int(0x80 + i);
    return -1;
}

void Cp1251Encoder::append(QByteArray &out, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        // Units below 0x80 are copied as one byte each, without a lookup.
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        char32_t c = u;
        // A valid pair is joined into one code point and both units are consumed, so a character
        // outside the BMP is replaced and counted once, not twice.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            c = QChar::surrogateToUcs4(u, s[i + 1]);
            ++i;
        }
        // A lone surrogate is never looked up and always becomes "?", even in reference mode,
        // because a reference to a surrogate names no character.
        const int b = QChar::isSurrogate(c) ? -1 : byteOf(c);
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        ++FReplaced;
        // For example, U+20000 is written as "&#131072;" in XML mode and as one "?" in CSV mode,
        // and both count as one replacement.
        if (FMode == CharacterReference && !QChar::isSurrogate(c)) {
            out.append("&#");
            out.append(QByteArray::number(quint32(c)));
            out.append(';');
        } else {
            out.append('?');
        }
    }
}

// --- ExportValueFormatter ----------------------------------------------------------

ExportValueFormatter::ExportValueFormatter(const QLocale &locale)
    : FLocale(locale), FDateFormat(DateUtils::shortDateFormat(locale)), FTimeFormat(DateUtils::longTimeFormat(locale))
{
    // Without this option a number such as 1234567 could come out with the locale's group
    // separators, which the export files leave out.
    FLocale.setNumberOptions(QLocale::OmitGroupSeparator);
}

ExportValueFormatter::Kind ExportValueFormatter::kindOf(const QString &column)
{
    // Names are compared without regard to case, so "CDATE" and "cdate" get the same kind.
    const QString c = column.toLower();
    if (c == QLatin1String("cvalue") || c == QLatin1String("start_balance") || c == QLatin1String("cur_balance"))
        return MoneyUnits;
    if (c == QLatin1String("cdate"))
        return DateTime;
    if (c == QLatin1String("main"))
        return YesNo;
    return Plain;
}

QString ExportValueFormatter::text(Kind kind, const QVariant &value)
{
    // Both an invalid and a null variant give empty text, so a NULL column becomes an empty field
    // or element.
    if (!value.isValid() || value.isNull())
        return QString();
    const int type = value.metaType().id();
    // Only integer values count as whole, so a double in a money or yes/no column falls through to
    // plainText.
    const bool whole = type == QMetaType::LongLong || type == QMetaType::Int;
    switch (kind) {
    case MoneyUnits:
        // Anything but whole ten-thousandths is not an amount the program
        // wrote: it is written as the engine holds it.
        if (whole)
            return Money::fromUnits(value.toLongLong()).toGeneralString(FLocale);
        break;
    case DateTime:
        if (type == QMetaType::QString)
            return dateText(value.toString());
        break;
    case YesNo:
        // Any nonzero integer counts as true: 0 gives "False", while 1 and 2 both give "True".
        if (whole)
            return value.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case Plain:
        break;
    }
    // Each case that does not return above ends here.
    return plainText(value);
}

QString ExportValueFormatter::dateText(const QString &iso)
{
    // A hit returns the text that was formatted the first time this exact stored string was seen.
    auto it = FDates.constFind(iso);
    if (it != FDates.constEnd())
        return *it;
    // The stored day and time as they are: a local date-time would look the
    // time zone up for every new text and lose a time a clock change skips.
    QDate date;
    QTime time;
    QString text;
    if (!DateUtils::splitIso(iso, &date, &time)) {
        text = iso; // not a date the program wrote: kept as stored
    } else {
        text = FLocale.toString(date, FDateFormat);
        // Midnight is taken as a date-only value and gets the date alone; any other time, even one
        // that differs only in seconds, adds the long time after a space.
        if (time != QTime(0, 0))
            text += QLatin1Char(' ') + FLocale.toString(time, FTimeFormat);
    }
    // Texts that failed to split are cached too, so a repeated odd value is examined only once.
    FDates.insert(iso, text);
    return text;
}

QString ExportValueFormatter::plainText(const QVariant &value) const
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Integers use QString::number, which ignores the locale, so they never get separators of
        // any kind.
        return QString::number(value.toLongLong());
    case QMetaType::Double:
        // The general format: up to 15 significant digits, 'g' drops the
        // trailing zeros.
        return FLocale.toString(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        // Byte arrays (blobs) are read as UTF-8 text.
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

// --- DataExport -------------------------------------------------------------------

namespace DataExport {

QStringList tableOrder()
{
    // This list is also the set of names hasPeriodColumn accepts, and so the only table names that
    // are put into a statement.
    return {QStringLiteral("INCOMINGS_REFERENCE"),
            QStringLiteral("OUTCOMINGS_REFERENCE"),
            QStringLiteral("INCOMINGS"),
            QStringLiteral("OUTCOMINGS"),
            QStringLiteral("INCOMING_CATEGORIES"),
            QStringLiteral("OUTCOMING_CATEGORIES"),
            QStringLiteral("INCOMING_SUBCATEGORIES"),
            QStringLiteral("OUTCOMING_SUBCATEGORIES"),
            QStringLiteral("ACCOUNTS"),
            QStringLiteral("CURRENCIES")};
}

QString fileName(const QString &table, Format format)
{
    // For example, "INCOMINGS" with Xml gives "incomings.xml".
    return table.toLower() + (format == Xml ? QStringLiteral(".xml") : QStringLiteral(".csv"));
}

QString delimiterOf(const QString &typed)
{
    // Only the exact text "/t" becomes a tab; "\t" or "/T" are used as typed.
    return typed == QLatin1String("/t") ? QStringLiteral("\t") : typed;
}

bool hasPeriodColumn(DbConnection &connection, const QString &table)
{
    // The name is checked before it is pasted into the statement text, since a table name cannot
    // be bound as a parameter.
    if (!tableOrder().contains(table))
        throw EAppError(QStringLiteral("Таблица «%1» не экспортируется.").arg(table));
    const DbConnection::Rows r =
        connection.fetchAll(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" LIMIT 0"));
    return r.columnNames.contains(QStringLiteral("cdate"), Qt::CaseInsensitive);
}

QString buildSelect(const QString &table, bool withPeriod)
{
    QString sql = QStringLiteral("SELECT *   FROM ") + table;
    if (withPeriod)
        sql += QStringLiteral(" WHERE (cdate >= ?) and  (cdate < ?)");
    return sql;
}

Writer::Writer(const Options &options)
    : FOptions(options), FDelimiter(delimiterOf(options.delimiter)),
      FEncoder(options.format == Xml ? Cp1251Encoder::CharacterReference : Cp1251Encoder::QuestionMark)
{
}

void Writer::header(QByteArray &out, const QStringList &columns)
{
    // The columns and their kinds are kept for row(), so header must be called before any row.
    FColumns = columns;
    FKinds.clear();
    for (const QString &c : columns)
        FKinds << ExportValueFormatter::kindOf(c);
    if (FOptions.format == Xml) {
        FOpenTags.clear();
        FCloseTags.clear();
        for (const QString &c : columns) {
            // Tag names go through the same encoder, so an unmappable letter in a column name is
            // counted as well.
            const QByteArray name = FEncoder.encode(c);
            FOpenTags << "    <" + name + '>';
            FCloseTags << "</" + name + ">\r\n";
        }
        out.append("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n<records>\r\n");
        return;
    }
    // In CSV the header is a row of column names, quoted the same way as values.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            put(out, FDelimiter);
        putField(out, columns.at(i));
    }
    out.append("\r\n");
}

void Writer::putField(QByteArray &out, const QString &text)
{
    // A spreadsheet reads a field as one value only when a quote, a
    // delimiter or a line break inside it is itself quoted: the bracket
    // inside a value is doubled, and without a bracket such a value alone
    // is put in double quotes.
    const QString &bracket = FOptions.bracket;
    // With the bracket "'", the value it's is written as 'it''s'; a bracket of several characters
    // is doubled as a whole.
    if (!bracket.isEmpty()) {
        put(out, bracket);
        if (text.contains(bracket))
            put(out, QString(text).replace(bracket, bracket + bracket));
        else
            put(out, text);
        put(out, bracket);
        return;
    }
    // With no bracket and the delimiter ",", the value a,b is written as "a,b", and say "x" is
    // written as "say ""x""".
    const bool special = text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
                         text.contains(QLatin1Char('\r')) || (!FDelimiter.isEmpty() && text.contains(FDelimiter));
    if (!special) {
        put(out, text);
        return;
    }
    out.append('"');
    put(out, QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    out.append('"');
}

void Writer::putEscaped(QByteArray &out, const QString &text)
{
    // Runs of plain text between the three special characters go to the encoder in one piece each,
    // instead of one character at a time.
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char *entity = nullptr;
        // Only &, < and > are replaced; quotes need no escape inside element text.
        switch (s[i]) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        default:
            continue;
        }
        put(out, QStringView(s + start, i - start));
        out.append(entity);
        start = i + 1;
    }
    // This writes the text after the last special character, or the whole text when there is none.
    put(out, QStringView(s + start, n - start));
}

void Writer::row(QByteArray &out, const QVector<QVariant> &values)
{
    if (FOptions.format == Xml) {
        out.append("  <record>\r\n");
        for (qsizetype i = 0; i < FColumns.size(); ++i) {
            out.append(FOpenTags.at(i));
            // values.value(i) gives an invalid variant past the end of a short row, so a missing
            // value is written as empty.
            putEscaped(out, FFormatter.text(FKinds.at(i), values.value(i)));
            out.append(FCloseTags.at(i));
        }
        out.append("  </record>\r\n");
        return;
    }
    for (qsizetype i = 0; i < FColumns.size(); ++i) {
        if (i > 0)
            put(out, FDelimiter);
        putField(out, FFormatter.text(FKinds.at(i), values.value(i)));
    }
    out.append("\r\n");
}

void Writer::footer(QByteArray &out)
{
    // CSV has no trailer; XML closes the root element opened in header.
    if (FOptions.format == Xml)
        out.append("</records>\r\n");
}

Result exportTable(DbConnection &connection, const QString &table, const Period &period, const Options &options,
                   const QString &path, const Progress &progress)
{
    // Names come from the fixed list only: nothing typed reaches the statement.
    const bool withPeriod = period.isSet() && hasPeriodColumn(connection, table);
    // A period on a table without cdate is ignored, and the whole table is written.
    QVariantList params;
    if (withPeriod)
        params << DateUtils::toIso(period.from) << DateUtils::toIso(period.to.addDays(1));
    // All rows are fetched before the file is opened, so a failing query leaves the target
    // untouched.
    const DbConnection::Rows rows = connection.fetchAll(buildSelect(table, withPeriod), params);

    // QSaveFile writes to a temporary file, and only commit() puts it in place of path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        FileFailure::throwWriteFailure(path, file);
    auto flush = [&](QByteArray &buffer) {
        // A short write counts as a failure too, not only -1.
        if (file.write(buffer) != buffer.size())
            FileFailure::throwWriteFailure(path, file);
        buffer.clear();
    };

    Result result;
    const qint64 total = qint64(rows.rows.size());
    Writer writer(options);
    QByteArray buffer;
    // The extra quarter leaves room for the row that pushes the buffer past the threshold, so the
    // buffer usually does not reallocate.
    buffer.reserve(kFlushBytes + kFlushBytes / 4);
    writer.header(buffer, rows.columnNames);
    for (const QVector<QVariant> &row : rows.rows) {
        writer.row(buffer, row);
        ++result.rows;
        // The buffer is flushed after the row that reaches 1 MiB, so a piece can be slightly
        // bigger than that.
        if (buffer.size() >= kFlushBytes)
            flush(buffer);
        // With 5000 rows, the callback is called here at 2048 and 4096 and at 5000 after the loop;
        // cancelWriting discards the temporary file.
        if (progress && result.rows % kProgressRows == 0 && !progress(result.rows, total)) {
            file.cancelWriting();
            result.cancelled = true;
            return result;
        }
    }
    writer.footer(buffer);
    flush(buffer);
    // This last call lets a caller cancel a table of fewer than 2048 rows before it replaces the
    // old file.
    if (progress && !progress(result.rows, total)) {
        file.cancelWriting();
        result.cancelled = true;
        return result;
    }
    if (!file.commit())
        FileFailure::throwWriteFailure(path, file);
    // replaced is set only for a committed file; a cancelled Result keeps 0.
    result.replaced = writer.replacedCount();
    return result;
}

} // namespace DataExport
