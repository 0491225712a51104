#include "store/ChartData.h"

#include "core/DateUtils.h"
#include "store/DbConnection.h"

#include <algorithm>
#include <QHash>
#include <QMap>

namespace ChartData {

namespace {

// The record condition for a period on the table aliased r; bounds that are
// not valid leave that side open.
QString periodCondition(const QDate &from, const QDate &to, QVariantList *params)
{
    QStringList parts;
    if (from.isValid()) {
        parts << QStringLiteral("r.cdate >= ?");
        *params << DateUtils::toIso(from);
    }
    if (to.isValid()) {
        parts << QStringLiteral("r.cdate < ?");
        *params << DateUtils::toIso(to.addDays(1));
    }
    return parts.isEmpty() ? QString() : QStringLiteral(" AND ") + parts.join(QStringLiteral(" AND "));
}

// An account currency's sum in the main currency, as the grids convert it.
// A currency without a rate adds nothing, as in the grids.
Money converted(const QVariant &sum, const QVariant &scale)
{
    if (!scale.isValid() || scale.isNull())
        return Money();
    return moneyFromVariant(sum).mulRate(scale.toDouble());
}

QDate monthOf(const QString &isoPrefix)
{
    return QDate::fromString(isoPrefix.left(7) + QStringLiteral("-01"), Qt::ISODate);
}

} // namespace

Shares categoryShares(DbConnection &c, Kind kind, const QDate &from, const QDate &to, qint64 parentCategory)
{
    const bool in = kind == Kind::Incomings;
    const QString records = in ? QStringLiteral("INCOMINGS") : QStringLiteral("OUTCOMINGS");
    const QString groups =
        parentCategory < 0
            ? (in ? QStringLiteral("INCOMING_CATEGORIES") : QStringLiteral("OUTCOMING_CATEGORIES"))
            : (in ? QStringLiteral("INCOMING_SUBCATEGORIES") : QStringLiteral("OUTCOMING_SUBCATEGORIES"));
    const QString key = parentCategory < 0 ? QStringLiteral("categoryid") : QStringLiteral("subcategoryid");
    QVariantList params;
    QString where = periodCondition(from, to, &params);
    if (parentCategory >= 0) {
        where += QStringLiteral(" AND r.categoryid = ?");
        params << parentCategory;
    }
    // Summed per account first (one pass over the records), then per account
    // currency: each currency's sum converts at its rate.
    const QString sql = QStringLiteral("SELECT r.k, g.title, c.scale, SUM(r.s) FROM"
                                       " (SELECT r.%1 AS k, r.accountid, SUM(r.cvalue) AS s FROM %2 r"
                                       " WHERE 1 = 1%4 GROUP BY r.%1, r.accountid) r"
                                       " JOIN ACCOUNTS a ON a.id = r.accountid"
                                       " JOIN CURRENCIES c ON c.id = a.currencyid"
                                       " LEFT JOIN %3 g ON g.id = r.k"
                                       " GROUP BY r.k, a.currencyid")
                            .arg(key, records, groups, where);
    const DbConnection::Rows rows = c.fetchAll(sql, params);
    QMap<qint64, Slice> byId;
    for (const auto &row : rows.rows) {
        qint64 id = row[0].isNull() ? -1 : row[0].toLongLong();
        const QString title = row[1].toString();
        // "-" is the placeholder subcategory: its records and those without
        // a subcategory are one slice.
        if (parentCategory >= 0 && (title.isEmpty() || title == QLatin1String("-")))
            id = -1;
        Slice &s = byId[id];
        s.id = id;
        if (s.title.isEmpty() && id >= 0)
            s.title = title;
        s.amount += converted(row[3], row[2]);
    }

    Shares result;
    QList<Slice> shown;
    for (Slice &s : byId) {
        if (s.amount <= Money())
            continue;
        if (s.title.isEmpty())
            s.title = parentCategory < 0 ? QStringLiteral("Без категории") : QStringLiteral("Без подкатегории");
        result.total += s.amount;
        shown << s;
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Slice &a, const Slice &b) { return a.amount > b.amount; });
    // Below 2 %: amount * 50 < total, in whole numbers.
    auto small = [&](const Slice &s) { return __int128(s.amount.units()) * 50 < __int128(result.total.units()); };
    const auto count = std::count_if(shown.cbegin(), shown.cend(), small);
    if (count < 2) {
        result.slices = shown;
        return result;
    }
    Slice other;
    other.id = Slice::OtherId;
    other.title = QStringLiteral("Прочее");
    for (const Slice &s : std::as_const(shown)) {
        if (small(s)) {
            other.amount += s.amount;
            other.members << s;
        } else {
            result.slices << s;
        }
    }
    result.slices << other;
    return result;
}

void monthRange(DbConnection &c, const QDate &from, const QDate &to, QDate *first, QDate *last)
{
    QDate start = from;
    QDate end = to;
    if (!start.isValid() || !end.isValid()) {
        // The first and last record dates, each found through the date index.
        const DbConnection::Rows rows = c.fetchAll(
            QStringLiteral("SELECT MIN(d), MAX(d) FROM"
                           " (SELECT MIN(cdate) AS d FROM INCOMINGS UNION ALL SELECT MAX(cdate) FROM INCOMINGS"
                           " UNION ALL SELECT MIN(cdate) FROM OUTCOMINGS"
                           " UNION ALL SELECT MAX(cdate) FROM OUTCOMINGS)"));
        if (!start.isValid())
            start = rows.rows.empty() || rows.rows[0][0].isNull() ? QDate() : monthOf(rows.rows[0][0].toString());
        if (!end.isValid())
            end = rows.rows.empty() || rows.rows[0][1].isNull() ? QDate() : monthOf(rows.rows[0][1].toString());
        if (!start.isValid() || !end.isValid()) {
            *first = *last = QDate();
            return;
        }
    }
    *last = QDate(end.year(), end.month(), 1);
    *first = QDate(start.year(), start.month(), 1);
    // Under two months a bar or two says little: the year up to the period's end.
    if (from.isValid() && to.isValid() && from.addMonths(2) > to.addDays(1))
        *first = last->addMonths(-11);
}

QList<Month> months(DbConnection &c, const QDate &from, const QDate &to)
{
    QDate first;
    QDate last;
    monthRange(c, from, to, &first, &last);
    QList<Month> result;
    if (!first.isValid())
        return result;
    for (QDate m = first; m <= last; m = m.addMonths(1))
        result.append({m, Money(), Money()});
    QVariantList params;
    const QString where = periodCondition(first, last.addMonths(1).addDays(-1), &params);
    const QString part = QStringLiteral("SELECT %1, r.m, c.scale, SUM(r.s) FROM"
                                        " (SELECT substr(r.cdate, 1, 7) AS m, r.accountid, SUM(r.cvalue) AS s"
                                        " FROM %2 r WHERE 1 = 1%3 GROUP BY m, r.accountid) r"
                                        " JOIN ACCOUNTS a ON a.id = r.accountid"
                                        " JOIN CURRENCIES c ON c.id = a.currencyid"
                                        " GROUP BY r.m, a.currencyid");
    const DbConnection::Rows rows =
        c.fetchAll(part.arg(QStringLiteral("1"), QStringLiteral("INCOMINGS"), where) + QStringLiteral(" UNION ALL ") +
                       part.arg(QStringLiteral("2"), QStringLiteral("OUTCOMINGS"), where),
                   params + params);
    for (const auto &row : rows.rows) {
        const QDate m = monthOf(row[1].toString());
        const int index = (m.year() - first.year()) * 12 + m.month() - first.month();
        if (index < 0 || index >= result.size())
            continue;
        (row[0].toLongLong() == 1 ? result[index].incomings : result[index].outcomings) += converted(row[3], row[2]);
    }
    return result;
}

Balances balances(DbConnection &c, const QDate &from, const QDate &to)
{
    Balances result;
    QDate first;
    QDate last;
    monthRange(c, from, to, &first, &last);
    // An open start begins where the records begin; a book without records
    // shows its start balances at the period's end.
    const QDate start = from.isValid() ? from : first;
    const QDate end = to.isValid() ? to : (last.isValid() ? last.addMonths(1).addDays(-1) : QDate());
    if (!start.isValid() || !end.isValid() || end < start)
        return result;
    result.points << start;
    QDate monthEnd = QDate(start.year(), start.month(), 1).addMonths(1).addDays(-1);
    while (monthEnd < end) {
        result.points << monthEnd;
        monthEnd = monthEnd.addDays(1).addMonths(1).addDays(-1);
    }
    result.points << end;
    const int monthCount = int(result.points.size()) - 1;

    // Per account: '' for what came before the period, then one group per
    // month of the period; accounts without records still get their row.
    const QString startIso = DateUtils::toIso(start);
    const QString endIso = DateUtils::toIso(end.addDays(1));
    // Summed per account and month before the accounts are joined: one pass
    // over the records.
    const QString bucket = QStringLiteral("CASE WHEN cdate < ? THEN '' ELSE substr(cdate, 1, 7) END");
    const DbConnection::Rows rows =
        c.fetchAll(QStringLiteral("SELECT a.id, a.title, a.start_balance, cur.scale, r.m, r.s"
                                  " FROM ACCOUNTS a JOIN CURRENCIES cur ON cur.id = a.currencyid"
                                  " LEFT JOIN (SELECT accountid, m, SUM(v) AS s FROM"
                                  " (SELECT accountid, %1 AS m, cvalue AS v FROM INCOMINGS WHERE cdate < ?"
                                  " UNION ALL SELECT accountid, %1, -cvalue FROM OUTCOMINGS WHERE cdate < ?)"
                                  " GROUP BY accountid, m) r ON r.accountid = a.id"
                                  " ORDER BY a.title, a.id, r.m")
                       .arg(bucket),
                   {startIso, endIso, startIso, endIso});
    const QDate firstMonth(start.year(), start.month(), 1);
    QList<Money> native;
    QVariant scale;
    auto flush = [&]() {
        if (result.accounts.isEmpty())
            return;
        AccountLine &line = result.accounts.last();
        Money running = native[0];
        line.values.reserve(monthCount + 1);
        line.values << converted(QVariant::fromValue(running), scale);
        for (int i = 1; i <= monthCount; ++i) {
            running += native[i];
            line.values << converted(QVariant::fromValue(running), scale);
        }
    };
    for (const auto &row : rows.rows) {
        const qint64 id = row[0].toLongLong();
        if (result.accounts.isEmpty() || result.accounts.last().id != id) {
            flush();
            result.accounts.append({id, row[1].toString(), {}});
            scale = row[3];
            native = QList<Money>(monthCount + 1);
            native[0] = moneyFromVariant(row[2]);
        }
        if (row[5].isNull())
            continue;
        const QString m = row[4].toString();
        int index = 0;
        if (!m.isEmpty()) {
            const QDate month = monthOf(m);
            index = 1 + (month.year() - firstMonth.year()) * 12 + month.month() - firstMonth.month();
        }
        if (index >= 0 && index <= monthCount)
            native[index] += moneyFromVariant(row[5]);
    }
    flush();
    result.total = QList<Money>(monthCount + 1);
    for (const AccountLine &line : std::as_const(result.accounts))
        for (int i = 0; i <= monthCount; ++i)
            result.total[i] += line.values[i];
    return result;
}

} // namespace ChartData
