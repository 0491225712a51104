#pragma once

#include "core/Money.h"

#include <QDate>
#include <QList>
#include <QString>

class DbConnection;

// The figures the charts draw, each from one grouped query, in the main
// currency as the grids convert them and kept exact until drawing. A period
// bound that is not valid leaves that side open ("все время").
namespace ChartData {

enum class Kind { Incomings, Outcomings };

// A donut slice: a category, or a subcategory of the one drilled into.
struct Slice
{
    static constexpr qint64 OtherId = -2;
    qint64 id = -1; // OtherId for "Прочее"
    QString title;
    Money amount;
    // The slices gathered into "Прочее".
    QList<Slice> members;
};

struct Shares
{
    // Largest first; "Прочее" last.
    QList<Slice> slices;
    Money total;
};

// Shares of the period's incomes or expenses by category, or by subcategory
// of parentCategory when it is not negative. Slices below 2 % of the total
// are gathered into "Прочее" when there are two or more of them; slices
// that are not positive are left out (a donut cannot show them).
Shares categoryShares(DbConnection &c, Kind kind, const QDate &from, const QDate &to, qint64 parentCategory = -1);

struct Month
{
    QDate month; // its first day
    Money incomings;
    Money outcomings;
    Money saldo() const { return incomings - outcomings; }
};

// The months the bars show: the period's own; the last 12 months up to its end
// when the period is shorter than two months; from the first record's month
// to the last for an open period.
void monthRange(DbConnection &c, const QDate &from, const QDate &to, QDate *first, QDate *last);
// Incomes and expenses per month over monthRange, every month present.
QList<Month> months(DbConnection &c, const QDate &from, const QDate &to);
// The months summed per calendar year; each year's month is its 1 January.
QList<Month> years(const QList<Month> &months);

struct AccountLine
{
    qint64 id = -1;
    QString title;
    QList<Money> values; // in the main currency, one per point
};

struct Balances
{
    // The period's start, then the end of each month (the last one at the
    // period's end).
    QList<QDate> points;
    QList<AccountLine> accounts;
    QList<Money> total;
};

// Each account's balance over the period: the start is the account's start
// balance plus its incomes minus its expenses before the period, as the
// accounts grid shows it; then month by month.
Balances balances(DbConnection &c, const QDate &from, const QDate &to);

} // namespace ChartData
