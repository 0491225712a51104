#include "store/AccountTotals.h"

#include "core/AppErrors.h"
#include "core/Money.h"
#include "store/DbConnection.h"

#include <limits>
#include <QStringList>

namespace {
const QString kTotalsTable = QStringLiteral("ledgerly_account_totals");
const QStringList kTables = {QStringLiteral("INCOMINGS"), QStringLiteral("OUTCOMINGS")};
const QStringList kEvents = {QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")};

QString triggerName(const QString &table, const QString &event)
{
    return QStringLiteral("ledgerly_totals_%1_%2").arg(table.toLower(), event);
}

// What temp.sqlite_master lists for intact totals, in the order of the check.
QString expectedObjects()
{
    QStringList objects = {kTotalsTable + QStringLiteral(" ON ") + kTotalsTable.toUpper()};
    for (const QString &table : kTables)
        for (const QString &event : kEvents)
            objects << triggerName(table, event) + QStringLiteral(" ON ") + table;
    objects.sort();
    return objects.join(QLatin1Char(','));
}

// A value's share of the total: only whole units count as known; anything
// else (a fraction, text) makes the total NULL, which stays NULL and is
// never trusted. Overflow in "+" turns the total REAL: not trusted either.
QString share(const QString &value)
{
    return QStringLiteral("CASE WHEN typeof(%1) = 'integer' THEN %1 WHEN %1 IS NULL THEN 0 END").arg(value);
}

QString adjust(const QString &table, const QString &account, const QString &amount)
{
    return QStringLiteral("INSERT INTO %1 (tablename, accountid, total) VALUES ('%2', %3, %4) "
                          "ON CONFLICT (tablename, accountid) DO UPDATE SET total = total + excluded.total;")
        .arg(kTotalsTable, table, account, amount);
}

const QString kSavepoint = QStringLiteral("ledgerly_totals");
// The engine's count of other connections' commits when the totals were
// made: a different count means records changed behind the triggers.
const QString kVersionRow = QStringLiteral("data_version");
} // namespace

bool AccountTotals::fitsMoney(WideSum v)
{
    return v >= WideSum(std::numeric_limits<qint64>::min()) && v <= WideSum(std::numeric_limits<qint64>::max());
}

AccountTotals::WideSum AccountTotals::wideUnits(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int)
        return v.toLongLong();
    return moneyFromVariant(v).units();
}

AccountTotals::Sums AccountTotals::sumsByAccount(DbConnection &c, const QString &table, const QString &condition,
                                                 const QVariantList &params, bool perAccount)
{
    auto isWhole = [](const QVariant &v) {
        return v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int;
    };
    Sums sums;
    try {
        // One range of the (accountid, cdate) index per account: the engine's
        // own choice for "GROUP BY accountid" with a date range scans the whole
        // index, and the date index needs a sort of the range to group it.
        const QString sql =
            perAccount ? QStringLiteral(
                             "SELECT id, (SELECT SUM(cvalue) FROM %1 WHERE accountid = ACCOUNTS.id%2) FROM ACCOUNTS")
                             .arg(table, condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition)
                       : QStringLiteral("SELECT accountid, SUM(cvalue) FROM %1%2 GROUP BY accountid")
                             .arg(table, condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition);
        const DbConnection::Rows grouped = c.fetchAll(sql, params);
        for (const auto &row : grouped.rows) {
            if (row[1].isNull())
                continue; // an account without records in the range
            const qint64 id = row[0].toLongLong();
            // The engine's SUM is REAL as soon as one value is not an integer.
            if (!isWhole(row[1]))
                sums.inexact.insert(id);
            sums.byAccount.insert(id, wideUnits(row[1]));
        }
        return sums;
    } catch (const EDatabaseError &e) {
        if (!e.detail().contains(QLatin1String("integer overflow")))
            throw;
    }
    sums = Sums();
    const DbConnection::Rows records =
        c.fetchAll(QStringLiteral("SELECT accountid, cvalue FROM %1%2")
                       .arg(table, condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition),
                   params);
    for (const auto &row : records.rows) {
        if (row[1].isNull())
            continue;
        const qint64 id = row[0].toLongLong();
        if (!isWhole(row[1]))
            sums.inexact.insert(id);
        sums.byAccount[id] += wideUnits(row[1]);
    }
    return sums;
}

bool AccountTotals::hasRangeIndexes(DbConnection &c, const QString &table)
{
    const QString column = QStringLiteral("(SELECT name FROM pragma_index_info(l.name) WHERE seqno = %1)");
    return c.scalar(
                QStringLiteral("SELECT EXISTS (SELECT 1 FROM pragma_index_list(?) l WHERE %1 = 'accountid' "
                               "COLLATE NOCASE AND %2 = 'cdate' COLLATE NOCASE) "
                               "AND EXISTS (SELECT 1 FROM pragma_index_list(?) l WHERE %1 = 'cdate' COLLATE NOCASE)")
                    .arg(column.arg(0), column.arg(1)),
                {table, table})
               .toLongLong() != 0;
}

bool AccountTotals::objectsIntact()
{
    // The temp objects go with the connection that made them, and a trigger
    // goes with its table: a table dropped, renamed or made anew leaves them
    // incomplete.
    const QString objects =
        FConnection
            .scalar(QStringLiteral(
                "SELECT group_concat(entry, ',') FROM (SELECT name || ' ON ' || upper(tbl_name) AS entry "
                "FROM temp.sqlite_master WHERE name LIKE 'ledgerly\\_%' ESCAPE '\\' ORDER BY entry)"))
            .toString();
    return objects == expectedObjects();
}

bool AccountTotals::isCurrent()
{
    if (!objectsIntact())
        return false;
    const QVariant made = FConnection.scalar(
        QStringLiteral("SELECT total FROM temp.%1 WHERE tablename = ?").arg(kTotalsTable), {kVersionRow});
    return made.isValid() && !made.isNull() &&
           made.toLongLong() == FConnection.scalar(QStringLiteral("PRAGMA data_version")).toLongLong();
}

void AccountTotals::makeObjects()
{
    for (const QString &table : kTables)
        for (const QString &event : kEvents)
            FConnection.execute(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(triggerName(table, event)));
    FConnection.execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(kTotalsTable));
    // No type for total: a REAL left by an overflow must stay visible.
    FConnection.execute(QStringLiteral("CREATE TEMP TABLE %1 (tablename TEXT NOT NULL, accountid INTEGER, total, "
                                       "PRIMARY KEY (tablename, accountid))")
                            .arg(kTotalsTable));
    for (const QString &table : kTables) {
        FConnection.execute(
            QStringLiteral("CREATE TEMP TRIGGER %1 AFTER INSERT ON main.%2 BEGIN %3 END")
                .arg(triggerName(table, kEvents[0]), table,
                     adjust(table, QStringLiteral("NEW.accountid"), share(QStringLiteral("NEW.cvalue")))));
        FConnection.execute(
            QStringLiteral("CREATE TEMP TRIGGER %1 AFTER UPDATE OF accountid, cvalue ON main.%2 "
                           "WHEN OLD.accountid IS NOT NEW.accountid OR OLD.cvalue IS NOT NEW.cvalue "
                           "BEGIN %3 %4 END")
                .arg(triggerName(table, kEvents[1]), table,
                     adjust(table, QStringLiteral("OLD.accountid"),
                            QStringLiteral("-(%1)").arg(share(QStringLiteral("OLD.cvalue")))),
                     adjust(table, QStringLiteral("NEW.accountid"), share(QStringLiteral("NEW.cvalue")))));
        FConnection.execute(QStringLiteral("CREATE TEMP TRIGGER %1 AFTER DELETE ON main.%2 BEGIN %3 END")
                                .arg(triggerName(table, kEvents[2]), table,
                                     adjust(table, QStringLiteral("OLD.accountid"),
                                            QStringLiteral("-(%1)").arg(share(QStringLiteral("OLD.cvalue"))))));
    }
}

void AccountTotals::seed(const Sums *incomings, const Sums *outcomings)
{
    DbConnection &c = FConnection;
    // All of it or nothing: half-made totals would pass the check above. A
    // savepoint outside a transaction only reads the book, so it waits for no
    // writer, and the records it sums cannot change before it ends.
    c.execute(QStringLiteral("SAVEPOINT ") + kSavepoint);
    try {
        // Intact objects only get new rows: changing the temp schema makes the
        // connection prepare its statements again.
        if (objectsIntact()) {
            c.execute(QStringLiteral("DELETE FROM temp.%1").arg(kTotalsTable));
        } else {
            makeObjects();
        }
        for (const QString &table : kTables) {
            const Sums *given = table == kTables[0] ? incomings : outcomings;
            const Sums counted = given ? *given : sumsByAccount(c, table, QString(), {});
            for (auto it = counted.byAccount.cbegin(); it != counted.byAccount.cend(); ++it) {
                const bool trusted = fitsMoney(it.value()) && !counted.inexact.contains(it.key());
                c.execute(QStringLiteral("INSERT INTO temp.%1 (tablename, accountid, total) VALUES (?, ?, ?)")
                              .arg(kTotalsTable),
                          {table, it.key(), trusted ? QVariant(qint64(it.value())) : QVariant()});
            }
        }
        // Kept beside the totals, not in a member: a caller's rollback takes it
        // back together with the totals it describes.
        c.execute(
            QStringLiteral("INSERT INTO temp.%1 (tablename, accountid, total) VALUES (?, NULL, ?)").arg(kTotalsTable),
            {kVersionRow, c.scalar(QStringLiteral("PRAGMA data_version"))});
        c.execute(QStringLiteral("RELEASE ") + kSavepoint);
    } catch (...) {
        try {
            c.execute(QStringLiteral("ROLLBACK TO ") + kSavepoint);
            c.execute(QStringLiteral("RELEASE ") + kSavepoint);
        } catch (...) {
        }
        throw;
    }
}

std::optional<AccountTotals::Totals> AccountTotals::totals(const QString &table)
{
    if (!FConnection.isOpen() || FConnection.isReadOnly())
        return std::nullopt;
    DbConnection::Rows rows;
    try {
        if (!isCurrent())
            seed(nullptr, nullptr);
        rows = FConnection.fetchAll(
            QStringLiteral("SELECT accountid, total FROM temp.%1 WHERE tablename = ?").arg(kTotalsTable), {table});
    } catch (const EDatabaseError &) {
        return std::nullopt;
    }
    Totals result;
    for (const auto &row : rows.rows) {
        if (row[1].metaType().id() != QMetaType::LongLong)
            return std::nullopt;
        result[row[0].toLongLong()] += row[1].toLongLong();
    }
    return result;
}

void AccountTotals::reseed(const Sums &incomings, const Sums &outcomings)
{
    if (!FConnection.isOpen() || FConnection.isReadOnly())
        return;
    try {
        seed(&incomings, &outcomings);
    } catch (const EDatabaseError &) {
        // The totals stay as they were and are checked again when next read.
    }
}

void AccountTotals::drop()
{
    if (!FConnection.isOpen() || FConnection.isReadOnly())
        return;
    try {
        for (const QString &table : kTables)
            for (const QString &event : kEvents)
                FConnection.execute(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(triggerName(table, event)));
        FConnection.execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(kTotalsTable));
    } catch (const EDatabaseError &) {
        // Whatever is left is incomplete, so never trusted: the change is only slower.
    }
}
