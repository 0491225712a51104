#include "store/ChartData.h"

#include "core/DateUtils.h"
#include "store/DbConnection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <QHash>
#include <QMap>
#include <string>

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

// A rate as the money arithmetic takes it: its shortest decimal form, here
// as whole digits over a power of ten. False when that does not fit 64 bits.
bool rateFraction(double scale, qint64 *digits, qint64 *divisor)
{
    if (!std::isfinite(scale) || scale < 0)
        return false;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, scale, std::chars_format::scientific);
    const std::string text(buf, res.ptr);
    const auto e = text.find('e');
    std::string mantissa = text.substr(0, e);
    int exponent = std::stoi(text.substr(e + 1));
    const auto dot = mantissa.find('.');
    if (dot != std::string::npos) {
        exponent -= int(mantissa.size() - dot - 1);
        mantissa.erase(dot, 1);
    }
    if (mantissa.size() > 17)
        return false;
    qint64 d = std::stoll(mantissa);
    qint64 p = 1;
    for (; exponent > 0; --exponent)
        if (__builtin_mul_overflow(d, qint64(10), &d))
            return false;
    for (; exponent < 0; ++exponent)
        if (__builtin_mul_overflow(p, qint64(10), &p))
            return false;
    *digits = d;
    *divisor = p;
    return true;
}

struct GroupSum
{
    int table = 0; // index into the tables asked
    QVariant key;
    Money amount;
};

// Sums per table and group of the records in the main currency, as the grids
// convert them: each record at its account currency's rate, rounded half to
// even to a ten-thousandth, so a chart's figure and a grid's footer agree.
// The rounding runs in the engine on whole numbers; a record too large for
// it turns the whole sum to conversion per account currency instead.
QList<GroupSum> convertedSums(DbConnection &c, const QStringList &tables, const QString &key, const QString &where,
                              const QVariantList &params)
{
    // Accounts whose currency row is missing or has no rate add nothing, as in the grids.
    const DbConnection::Rows accounts = c.fetchAll(QStringLiteral(
        "SELECT a.id, c.scale FROM ACCOUNTS a JOIN CURRENCIES c ON c.id = a.currencyid WHERE c.scale IS NOT NULL"));
    QByteArray rates = "[";
    bool exact = true;
    for (const auto &row : accounts.rows) {
        qint64 d = 0;
        qint64 p = 1;
        if (!rateFraction(row[1].toDouble(), &d, &p)) {
            exact = false;
            break;
        }
        const qint64 limit = d == 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::max() / d;
        if (rates.size() > 1)
            rates += ',';
        rates += '[' + QByteArray::number(row[0].toLongLong()) + ',' + QByteArray::number(d) + ',' +
                 QByteArray::number(p) + ',' + QByteArray::number(limit) + ']';
    }
    rates += ']';

    QList<GroupSum> result;
    if (exact) {
        QStringList parts;
        QVariantList all{QString::fromLatin1(rates)};
        for (int i = 0; i < tables.size(); ++i) {
            parts << QStringLiteral("SELECT %1 AS t, %2 AS k, CASE WHEN r.cvalue < 0 THEN -1 ELSE 1 END AS sgn,"
                                    " abs(r.cvalue) * k.d AS a, k.p AS p, abs(r.cvalue) > k.lim AS over"
                                    " FROM %3 r JOIN k ON k.accountid = r.accountid WHERE 1 = 1%4")
                         .arg(i)
                         .arg(key, tables[i], where);
            all += params;
        }
        const DbConnection::Rows rows = c.fetchAll(
            QStringLiteral("WITH k(accountid, d, p, lim) AS MATERIALIZED (SELECT json_extract(value, '$[0]'),"
                           " json_extract(value, '$[1]'), json_extract(value, '$[2]'), json_extract(value, '$[3]')"
                           " FROM json_each(?))"
                           " SELECT x.t, x.k, SUM(x.sgn * (x.a / x.p + CASE WHEN 2 * (x.a % x.p) > x.p"
                           " OR (2 * (x.a % x.p) = x.p AND (x.a / x.p) % 2 = 1) THEN 1 ELSE 0 END)), MAX(x.over)"
                           " FROM (%1) x GROUP BY x.t, x.k")
                .arg(parts.join(QStringLiteral(" UNION ALL "))),
            all);
        for (const auto &row : rows.rows) {
            if (row[3].toLongLong() != 0) {
                exact = false;
                break;
            }
            result.append({int(row[0].toLongLong()), row[1], moneyFromVariant(row[2])});
        }
        if (exact)
            return result;
        result.clear();
    }

    // Summed per account first (one pass over the records), then per account
    // currency: each currency's sum converts at its rate.
    QStringList parts;
    QVariantList all;
    for (int i = 0; i < tables.size(); ++i) {
        parts << QStringLiteral("SELECT %1 AS t, x.k, c.scale, SUM(x.s) FROM"
                                " (SELECT %2 AS k, r.accountid, SUM(r.cvalue) AS s FROM %3 r WHERE 1 = 1%4"
                                " GROUP BY k, r.accountid) x"
                                " JOIN ACCOUNTS a ON a.id = x.accountid JOIN CURRENCIES c ON c.id = a.currencyid"
                                " GROUP BY x.k, a.currencyid")
                     .arg(i)
                     .arg(key, tables[i], where);
        all += params;
    }
    QHash<QPair<int, QString>, int> index;
    const DbConnection::Rows rows = c.fetchAll(parts.join(QStringLiteral(" UNION ALL ")), all);
    for (const auto &row : rows.rows) {
        const QPair<int, QString> id{int(row[0].toLongLong()), row[1].toString()};
        auto it = index.find(id);
        if (it == index.end()) {
            it = index.insert(id, int(result.size()));
            result.append({id.first, row[1], Money()});
        }
        result[*it].amount += converted(row[3], row[2]);
    }
    return result;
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
    QHash<qint64, QString> titles;
    for (const auto &row : c.fetchAll(QStringLiteral("SELECT id, title FROM %1").arg(groups)).rows)
        titles.insert(row[0].toLongLong(), row[1].toString());
    QMap<qint64, Slice> byId;
    for (const GroupSum &sum : convertedSums(c, {records}, QStringLiteral("r.") + key, where, params)) {
        qint64 id = sum.key.isNull() ? -1 : sum.key.toLongLong();
        const QString title = titles.value(id);
        // "-" is the placeholder subcategory: its records and those without
        // a subcategory are one slice.
        if (parentCategory >= 0 && (title.isEmpty() || title == QLatin1String("-")))
            id = -1;
        Slice &s = byId[id];
        s.id = id;
        if (s.title.isEmpty() && id >= 0)
            s.title = title;
        s.amount += sum.amount;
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
    for (const GroupSum &sum : convertedSums(c, {QStringLiteral("INCOMINGS"), QStringLiteral("OUTCOMINGS")},
                                             QStringLiteral("substr(r.cdate, 1, 7)"), where, params)) {
        const QDate m = monthOf(sum.key.toString());
        const int index = (m.year() - first.year()) * 12 + m.month() - first.month();
        if (index < 0 || index >= result.size())
            continue;
        (sum.table == 0 ? result[index].incomings : result[index].outcomings) += sum.amount;
    }
    return result;
}

QList<Month> years(const QList<Month> &months)
{
    QList<Month> result;
    for (const Month &m : months) {
        if (result.isEmpty() || result.last().month.year() != m.month.year())
            result.append({QDate(m.month.year(), 1, 1), Money(), Money()});
        result.last().incomings += m.incomings;
        result.last().outcomings += m.outcomings;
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
