/*
 * Binds a parsed report template to a table of rows and lays the result out in pages. convert
 * appends computed columns, bind resolves column names to indices and gives each summed column a
 * slot, aggregate splits the rows into group segments and sums every slot per segment and overall,
 * and layOut places bands on pages. pageItems then turns each placed band's items into text,
 * taking sums and counts from the band's scope: its row, its group segment or the whole table.
 */
#include "reporting/ReportLayout.h"

#include "core/Money.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <QLocale>

// Case-insensitive lookup that returns the first matching column, or -1; callers treat a negative
// result as a missing column.
int ReportTable::column(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {
bool isMoney(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<Money>();
}

// A date or date-time is taken as it is; any other value is read from its first ten characters as
// an ISO date, which gives an invalid date when they are not one.
QDate dateOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}
} // namespace

// --- sums ------------------------------------------------------------------------

void ReportLayout::Sum::add(const QVariant &v)
{
    // Nulls are skipped, so they neither count as zero nor turn the sum real.
    if (isNull(v))
        return;
    // Money and integral values are summed exactly in units, and real keeps a double running total
    // alongside them.
    if (isMoney(v)) {
        const qint64 u = v.value<Money>().units();
        // On overflow the flag is set and later additions keep adding to the wrapped units, but
        // value returns no figure once the flag is set.
        if (__builtin_add_overflow(units, u, &units))
            overflow = true;
        real += double(u);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: {
        const qint64 u = v.toLongLong();
        if (__builtin_add_overflow(units, u, &units))
            overflow = true;
        real += double(u);
        return;
    }
    default:
        // Any other type switches the sum to the double total, which is what value returns from
        // then on.
        isReal = true;
        real += v.toDouble();
    }
}

// A real sum is returned even after an integer overflow; otherwise an overflow gives an invalid
// QVariant, which formatValue prints as empty text.
QVariant ReportLayout::Sum::value() const
{
    if (isReal)
        return real;
    if (overflow)
        return QVariant();
    return qlonglong(units);
}

// --- formats ---------------------------------------------------------------------

QString ReportLayout::formatValue(const QVariant &value, const QString &format)
{
    // Null and invalid values print as empty text under any format.
    if (isNull(value))
        return QString();
    const QLocale locale;
    // A Money value ignores the format and always prints as money.
    if (isMoney(value))
        return value.value<Money>().toDisplayString(locale);
    const int type = value.metaType().id();
    const bool integral = type == QMetaType::LongLong || type == QMetaType::Int;
    // The money format reads integers as money units. A double is rounded to units, and one that
    // is not finite or is beyond 9e18 prints as its plain text instead.
    if (format == QLatin1String("money")) {
        if (integral)
            return Money::fromUnits(value.toLongLong()).toDisplayString(locale);
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d) || std::abs(d) > 9e18)
            return value.toString();
        return Money::fromUnits(std::llround(d)).toDisplayString(locale);
    }
    if (format == QLatin1String("date")) {
        const QDate d = dateOf(value);
        return d.isValid() ? locale.toString(d, QLocale::ShortFormat) : value.toString();
    }
    if (format == QLatin1String("month")) {
        QDate d = dateOf(value);
        // A month may also come as text of the form YYYY-MM...: its first seven characters plus
        // "-01" are tried as an ISO date.
        if (!d.isValid())
            d = QDate::fromString(value.toString().left(7) + QStringLiteral("-01"), Qt::ISODate);
        if (!d.isValid())
            return value.toString();
        // The standalone month name is capitalised and followed by the year, as a heading.
        QString month = locale.standaloneMonthName(d.month());
        if (!month.isEmpty())
            month[0] = month[0].toUpper();
        return month + QLatin1Char(' ') + QString::number(d.year());
    }
    if (format == QLatin1String("number") || format == QLatin1String("percent")) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            return value.toString();
        return format == QLatin1String("number") ? locale.toString(d, 'f', 2)
                                                 : locale.toString(d, 'f', 1) + QStringLiteral(" %");
    }
    // Integral values use the locale's grouping under any format not handled above; the integer
    // format rounds other numbers to the nearest whole.
    if (format == QLatin1String("integer") || integral)
        return integral ? locale.toString(value.toLongLong()) : locale.toString(std::llround(value.toDouble()));
    if (type == QMetaType::Double) {
        // Doubles print with 15 decimals, then the trailing zeros and a bare decimal point are
        // dropped: 2.5 becomes 2.500000000000000 and then 2.5, with the locale's decimal point.
        QString s = locale.toString(value.toDouble(), 'f', 15);
        if (s.contains(locale.decimalPoint())) {
            while (s.endsWith(QLatin1Char('0')))
                s.chop(1);
            if (s.endsWith(locale.decimalPoint()))
                s.chop(1);
        }
        return s;
    }
    if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        return locale.toString(dateOf(value), QLocale::ShortFormat);
    return value.toString();
}

// --- binding ---------------------------------------------------------------------

ReportLayout::ReportLayout(ReportTemplate reportTemplate, ReportTable table, ReportContext context)
    : FTemplate(std::move(reportTemplate)), FTable(std::move(table)), FContext(std::move(context))
{
    // The order matters: bind needs the columns that convert appends, aggregate needs the indices
    // and slots that bind sets, and layOut needs the segments that aggregate builds.
    convert();
    bind();
    aggregate();
    layOut();
}

void ReportLayout::convert()
{
    for (const ReportConversion &c : FTemplate.conversions) {
        // Both source columns must exist and the new name must not, so a conversion never
        // overwrites data; each failure goes to fail with the conversion's line.
        const int amount = FTable.column(c.amount);
        const int rate = FTable.column(c.rate);
        if (amount < 0 || rate < 0)
            FTemplate.fail(c.line,
                           QStringLiteral("в данных отчета нет столбца \"%1\"").arg(amount < 0 ? c.amount : c.rate));
        if (FTable.column(c.name) >= 0)
            FTemplate.fail(c.line, QStringLiteral("столбец \"%1\" уже есть в данных отчета").arg(c.name));
        // The name is appended before the rows, so the new value's index in every row equals its
        // index in columns.
        FTable.columns << c.name;
        // Row by row, as the main window converts: each amount times its
        // rate, rounded to the ten-thousandth; a row without a rate has no value.
        for (QVector<QVariant> &row : FTable.rows) {
            const QVariant a = row.at(amount);
            const QVariant r = row.at(rate);
            QVariant converted;
            if (!isNull(a) && !isNull(r)) {
                try {
                    // A non-Money amount is read as integer money units; the result is stored as
                    // plain units (qlonglong), not as Money.
                    const Money m = isMoney(a) ? a.value<Money>() : Money::fromUnits(a.toLongLong());
                    converted = qlonglong(m.mulRate(r.toDouble()).units());
                } catch (const EMoneyError &) {
                    // Out of the money range: shown empty, like the main window's figures.
                }
            }
            row.append(converted);
        }
    }
}

void ReportLayout::bind()
{
    for (ReportGroup &g : FTemplate.groups) {
        g.columnIndex = FTable.column(g.column);
        if (g.columnIndex < 0)
            FTemplate.fail(g.line, QStringLiteral("в данных отчета нет столбца \"%1\"").arg(g.column));
    }
    // FSumColumns maps each table column to its slot in the sum arrays, or -1 when nothing sums
    // it; slots are numbered in the order pieces first ask for them.
    FSumColumns.assign(FTable.columns.size(), -1);
    for (ReportBand &b : FTemplate.bands) {
        for (ReportItem &item : b.items) {
            for (ReportPiece &p : item.pieces) {
                if (p.kind != ReportPiece::Column && p.kind != ReportPiece::Sum && p.kind != ReportPiece::Share)
                    continue;
                p.column = FTable.column(p.text);
                if (p.column < 0)
                    FTemplate.fail(p.line, QStringLiteral("в данных отчета нет столбца \"%1\"").arg(p.text));
                // Sum and Share pieces both need a column's sums, and a column named by several
                // pieces gets one slot: Sum(A), Share(B), Sum(A) gives A slot 0 and B slot 1, and
                // FSlots ends at 2.
                if (p.kind != ReportPiece::Column && FSumColumns[p.column] < 0)
                    FSumColumns[p.column] = FSlots++;
            }
        }
    }
}

void ReportLayout::aggregate()
{
    const int rows = int(FTable.rows.size());
    const int levels = int(FTemplate.groups.size());
    FTotals.assign(FSlots, Sum());
    // For each level, FSegmentOfRow gives each row's segment and FSegmentStart the first row of
    // each segment. FSegmentSums holds FSlots sums per segment, flat, at segment * FSlots + slot.
    FSegmentOfRow.assign(levels, std::vector<int>(rows));
    FSegmentStart.assign(levels, {});
    FSegmentSums.assign(levels, {});
    for (int row = 0; row < rows; ++row) {
        const QVector<QVariant> &values = FTable.rows[row];
        // Row 0 opens a segment at every level; since changed is already true there, the
        // comparison with the previous row never reads row -1.
        bool changed = row == 0;
        for (int level = 0; level < levels; ++level) {
            const int c = FTemplate.groups[level].columnIndex;
            // A change of an outer key starts a new segment of every inner group.
            changed = changed || values.at(c) != FTable.rows[row - 1].at(c);
            // With groups on A then B and rows (x,1), (x,2), (y,2): row 1 opens a B segment only,
            // and row 2 opens both, even though B equals the row above, because A changed.
            if (changed) {
                FSegmentStart[level].push_back(row);
                FSegmentSums[level].resize(FSegmentSums[level].size() + FSlots);
            }
            FSegmentOfRow[level][row] = int(FSegmentStart[level].size()) - 1;
        }
        for (int column = 0; column < int(FSumColumns.size()); ++column) {
            const int slot = FSumColumns[column];
            if (slot < 0)
                continue;
            const QVariant &v = values.at(column);
            FTotals[slot].add(v);
            for (int level = 0; level < levels; ++level)
                FSegmentSums[level][size_t(FSegmentOfRow[level][row]) * FSlots + slot].add(v);
        }
    }
}

// --- pages -----------------------------------------------------------------------

void ReportLayout::layOut()
{
    const ReportTemplate &t = FTemplate;
    // Heights are in millimetres. limit leaves room for the page footer, and the small epsilon
    // lets a band that ends exactly on the limit still fit.
    const double limitAll = t.contentRectMm().height();
    const int pageHeader = t.band(ReportBand::PageHeader);
    const int pageFooter = t.band(ReportBand::PageFooter);
    const int title = t.band(ReportBand::Title);
    const int detail = t.band(ReportBand::Detail);
    const int summary = t.band(ReportBand::Summary);
    const double footerHeight = pageFooter >= 0 ? t.bands[pageFooter].height : 0;
    const double limit = limitAll - footerHeight + 1e-6;
    auto heightOf = [&t](int band) { return band >= 0 ? t.bands[band].height : 0.0; };
    const int rows = int(FTable.rows.size());
    const int levels = int(t.groups.size());

    double y = 0;
    int lastRow = -1;
    auto closePage = [&] {
        if (pageFooter >= 0 && heightOf(pageFooter) > 0) {
            // The footer is drawn at a fixed place at the bottom of the content, not at y, and it
            // carries the last row placed on the page.
            FPlaced.push_back({pageFooter, lastRow, limitAll - footerHeight});
            ++FPages.back().count;
        }
    };
    auto openPage = [&](int nextRow) {
        if (!FPages.empty())
            closePage();
        FPages.push_back({int(FPlaced.size()), 0});
        y = 0;
        // The title goes only on the first page, above the page header.
        if (FPages.size() == 1 && heightOf(title) > 0) {
            FPlaced.push_back({title, nextRow, y});
            ++FPages.back().count;
            y += heightOf(title);
        }
        if (heightOf(pageHeader) > 0) {
            FPlaced.push_back({pageHeader, nextRow, y});
            ++FPages.back().count;
            y += heightOf(pageHeader);
        }
    };
    // This is the y of a page that holds only its header. Nothing moves to a new page while y has
    // not passed it, so a band taller than the page stays on this page rather than opening empty
    // pages one after another.
    const double emptyPageY = heightOf(pageHeader);
    // Group headers wait here until the first band that prints a row of their
    // group: a heading alone at a page's bottom tells the reader nothing, so
    // the two start a new page together.
    std::vector<std::pair<int, int>> pendingHeaders; // band, row
    double pendingHeight = 0;
    // Places the waiting headers and then the band (none when negative),
    // all on a new page when they do not fit on this one.
    auto placeWith = [&](int band, int row) {
        const double h = band >= 0 ? heightOf(band) : 0.0;
        // With a 250 mm limit, y at 240 and a 5 mm header waiting for a 10 mm detail band, 255 is
        // over the limit, so both go to a new page, which starts at the first held header's row.
        if (y + pendingHeight + h > limit && y > emptyPageY + 1e-6)
            openPage(pendingHeaders.empty() ? row : pendingHeaders.front().second);
        for (const auto &[header, headerRow] : pendingHeaders) {
            FPlaced.push_back({header, headerRow, y});
            ++FPages.back().count;
            y += heightOf(header);
            lastRow = qMax(lastRow, headerRow);
        }
        pendingHeaders.clear();
        pendingHeight = 0;
        if (band < 0)
            return;
        FPlaced.push_back({band, row, y});
        ++FPages.back().count;
        y += h;
        lastRow = qMax(lastRow, row);
    };
    auto place = [&](int band, int row) {
        if (heightOf(band) > 0)
            placeWith(band, row);
    };
    auto holdHeader = [&](int band, int row) {
        if (heightOf(band) <= 0)
            return;
        pendingHeaders.push_back({band, row});
        pendingHeight += heightOf(band);
    };

    // A report without rows still gets one page, with -1 as its row.
    openPage(rows > 0 ? 0 : -1);
    FPlaced.reserve(size_t(rows) + size_t(rows) / 8 + 16);
    for (int row = 0; row < rows; ++row) {
        for (int level = 0; level < levels; ++level)
            if (FSegmentStart[level][FSegmentOfRow[level][row]] == row)
                holdHeader(t.groups[level].header, row);
        place(detail, row);
        // lastRow is set even when the detail band has no height, so the page footer still knows
        // the latest row.
        lastRow = row;
        for (int level = levels - 1; level >= 0; --level) {
            // Footers close inner groups before outer ones; a segment closes at the table's end or
            // where the next row belongs to another segment at this level.
            const bool closes = row + 1 == rows || FSegmentOfRow[level][row + 1] != FSegmentOfRow[level][row];
            if (!closes)
                continue;
            place(t.groups[level].footer, row);
            // A group that printed nothing below its heading: the heading has
            // no row to wait for, and the ones after it must not pile up on one page.
            if (std::any_of(pendingHeaders.begin(), pendingHeaders.end(),
                            [&](const auto &held) { return t.bands[held.first].group >= level; }))
                placeWith(-1, row);
        }
    }
    // The summary follows the last row, with -1 when there are no rows, and then the last page
    // gets its footer.
    place(summary, rows - 1);
    closePage();
}

ReportLayout::Scope ReportLayout::scopeOf(const Placed &placed) const
{
    const ReportBand &b = FTemplate.bands[placed.band];
    const int rows = int(FTable.rows.size());
    // A group band covers its segment: from the segment's start up to the row before the next
    // segment's start, or up to the last row for the final segment.
    if ((b.type == ReportBand::GroupHeader || b.type == ReportBand::GroupFooter) && placed.row >= 0) {
        const int level = b.group;
        const int segment = FSegmentOfRow[level][placed.row];
        const auto &starts = FSegmentStart[level];
        // With segment starts 0, 3 and 7 in ten rows, segment 1 covers rows 3 to 6 and segment 2
        // covers rows 7 to 9.
        const int last = segment + 1 < int(starts.size()) ? starts[segment + 1] - 1 : rows - 1;
        return {starts[segment], last, level, segment};
    }
    // Level -2 marks a single detail row and -1 the whole table; a group band placed without a row
    // also falls to the whole table.
    if (b.type == ReportBand::Detail)
        return {placed.row, placed.row, -2, 0};
    return {0, rows - 1, -1, 0};
}

QVariant ReportLayout::sumOf(const Scope &scope, int column) const
{
    const int slot = FSumColumns[column];
    // A detail row's sum is built from its own value, so Sum's rules for nulls, overflow and real
    // values apply there too.
    if (scope.level == -2) {
        Sum s;
        s.add(FTable.rows[scope.firstRow].at(column));
        return s.value();
    }
    if (scope.level == -1)
        return FTotals[slot].value();
    return FSegmentSums[scope.level][size_t(scope.segment) * FSlots + slot].value();
}

QString ReportLayout::resolve(const ReportItem &item, const Placed &placed, int page, bool *figure) const
{
    QString text;
    *figure = false;
    std::optional<Scope> scope;
    // The scope is computed on the first piece that needs it and reused for the rest of the item.
    auto scoped = [&]() -> const Scope & {
        if (!scope)
            scope = scopeOf(placed);
        return *scope;
    };
    for (const ReportPiece &p : item.pieces) {
        switch (p.kind) {
        case ReportPiece::Literal:
            text += p.text;
            break;
        case ReportPiece::Column:
            if (placed.row >= 0) {
                const QVariant &value = FTable.rows[placed.row].at(p.column);
                // Plain text may be shortened; a formatted or numeric value may not.
                if (!p.format.isEmpty() || (!isNull(value) && value.metaType().id() != QMetaType::QString))
                    *figure = true;
                text += formatValue(value, p.format);
            }
            break;
        case ReportPiece::Sum:
            // An empty scope, such as the whole of an empty table (rows 0 to -1), prints nothing
            // rather than a zero sum.
            if (scoped().lastRow >= scoped().firstRow)
                text += formatValue(sumOf(scoped(), p.column), p.format);
            break;
        case ReportPiece::Count:
            // Count is the scope's number of rows, so an empty table gives 0.
            text += formatValue(qlonglong(qMax(0, scoped().lastRow - scoped().firstRow + 1)), p.format);
            break;
        case ReportPiece::Share: {
            if (scoped().lastRow < scoped().firstRow)
                break;
            const int slot = FSumColumns[p.column];
            // A share is the scope's sum as a percentage of the whole table's sum: a group summing
            // 250 of a 1000 total prints "25.0 %" under the default format. A zero total or an
            // invalid part prints nothing.
            const double total = FTotals[slot].toDouble();
            const QVariant part = sumOf(scoped(), p.column);
            if (total != 0 && part.isValid())
                text += formatValue(part.toDouble() * 100.0 / total,
                                    p.format.isEmpty() ? QStringLiteral("percent") : p.format);
            break;
        }
        case ReportPiece::Page:
            // Pages are numbered from 1 for the reader.
            text += QString::number(page + 1);
            break;
        case ReportPiece::Pages:
            text += QString::number(pageCount());
            break;
        case ReportPiece::MinDate:
        case ReportPiece::MaxDate: {
            const QDate d = p.kind == ReportPiece::MinDate ? FContext.minDate : FContext.maxDate;
            text += formatValue(d, p.format.isEmpty() ? QStringLiteral("date") : p.format);
            break;
        }
        case ReportPiece::Today:
            text += formatValue(FContext.today, p.format.isEmpty() ? QStringLiteral("date") : p.format);
            break;
        case ReportPiece::Title:
            text += FContext.title;
            break;
        case ReportPiece::Line:
            if (placed.row >= 0)
                text += QString::number(placed.row + 1);
            break;
        }
        // Every piece except literals, columns and titles marks the item as a figure, so its text
        // is not shortened.
        if (p.kind != ReportPiece::Literal && p.kind != ReportPiece::Column && p.kind != ReportPiece::Title)
            *figure = true;
    }
    return text;
}

std::vector<ReportLayout::Item> ReportLayout::pageItems(int page) const
{
    std::vector<Item> items;
    if (page < 0 || page >= pageCount())
        return items;
    const QRectF content = FTemplate.contentRectMm();
    const Page &pg = FPages[page];
    for (int i = pg.first; i < pg.first + pg.count; ++i) {
        const Placed &placed = FPlaced[i];
        for (const ReportItem &item : FTemplate.bands[placed.band].items) {
            // Item rectangles are relative to their band; they are moved to the content area's
            // corner and down by the band's y on the page.
            const QRectF r = item.rect.translated(content.left(), content.top() + placed.y);
            bool figure = false;
            QString text = resolve(item, placed, page, &figure);
            // Each item keeps a pointer to its template item in this layout's template.
            items.push_back({r, std::move(text), &item, figure});
        }
    }
    return items;
}

QVariant ReportLayout::total(const QString &column) const
{
    const int c = FTable.column(column);
    // A column that no Sum or Share piece names has no slot and gives an invalid value, as does an
    // unknown column.
    if (c < 0 || FSumColumns[c] < 0)
        return QVariant();
    return FTotals[FSumColumns[c]].value();
}

QList<QPair<QVariant, QVariant>> ReportLayout::groupTotals(int level, const QString &column) const
{
    QList<QPair<QVariant, QVariant>> result;
    const int c = FTable.column(column);
    if (level < 0 || level >= int(FSegmentStart.size()) || c < 0 || FSumColumns[c] < 0)
        return result;
    const int key = FTemplate.groups[level].columnIndex;
    // One pair per segment, in row order: the group key read from the segment's first row, and
    // that segment's sum.
    for (size_t segment = 0; segment < FSegmentStart[level].size(); ++segment)
        result.append({FTable.rows[FSegmentStart[level][segment]].at(key),
                       FSegmentSums[level][segment * FSlots + FSumColumns[c]].value()});
    return result;
}
