#pragma once

#include <optional>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

class DbConnection;

// Every account's total of INCOMINGS.cvalue and of OUTCOMINGS.cvalue, kept for
// the open connection, so the period statistics read only the records near the
// period instead of the whole history. Temp triggers adjust the totals inside
// the very transaction that writes a record, so a rollback takes them back
// with it; the book file itself never gets an object of its own for this.
// Totals that cannot be trusted are never handed out, and the caller sums the
// records instead: a read-only connection, a total that left 64 bits or met a
// value that is not whole units, a write by another connection, temp objects
// the engine refused.
class AccountTotals
{
public:
    // Sums beyond 64 bits: a total that fits is found even when a running
    // 64-bit sum of its records would overflow on the way.
    using WideSum = __int128;
    using Totals = QHash<qint64, WideSum>;
    struct Sums
    {
        Totals byAccount;
        // Accounts with a value that is not whole units: their sum is not exact.
        QSet<qint64> inexact;
    };

    static bool fitsMoney(WideSum v);
    static WideSum wideUnits(const QVariant &v);
    // cvalue summed per account over the records that meet the condition (on
    // cdate; an empty one takes every record). With perAccount only the
    // accounts of ACCOUNTS are summed, each as one range of the
    // (accountid, cdate) index: the cost follows the range, not the book. The
    // engine's SUM stops at the first partial sum that leaves 64 bits; only
    // then are the records added up here, one by one.
    static Sums sumsByAccount(DbConnection &c, const QString &table, const QString &condition,
                              const QVariantList &params, bool perAccount = false);
    // Whether table has an index led by (accountid, cdate) and one led by
    // cdate: without them a range of dates is no cheaper than the whole table.
    static bool hasRangeIndexes(DbConnection &c, const QString &table);

    explicit AccountTotals(DbConnection &connection) : FConnection(connection) {}
    AccountTotals(const AccountTotals &) = delete;
    AccountTotals &operator=(const AccountTotals &) = delete;

    // The totals of table ("INCOMINGS" or "OUTCOMINGS") by account, made from
    // the records the first time they are asked for on a connection; nothing
    // when they cannot be trusted now.
    std::optional<Totals> totals(const QString &table);
    // Takes a recount of every record as the totals (inside the caller's
    // transaction, so they go back with it). A failure leaves the totals as
    // they were: they still match the records.
    void reseed(const Sums &incomings, const Sums &outcomings);
    // Drops the totals and their triggers, inside the caller's transaction so
    // a rollback brings them back. Before a change of many records: the engine
    // clears a whole table at once only when no trigger watches it. The next
    // use makes them anew from the records.
    void drop();

private:
    bool objectsIntact();
    bool isCurrent();
    void makeObjects();
    void seed(const Sums *incomings, const Sums *outcomings);

    DbConnection &FConnection;
};
