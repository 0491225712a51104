/*
 * Writes to the book that keep account balances in step with records, currencies and
 * reference-book templates. The two record tables are told apart by a RecordBook whose sign
 * decides whether a record raises or lowers its account. Every balance change goes through
 * moveBalance, which adds to the stored balance in SQL. Bulk removals and template inserts first
 * sum amounts per account, then move each account once. Currency writes trim and check their input
 * and keep the main mark on at most the currency just saved as main.
 */
#include "store/BookWrites.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "store/DbConnection.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>

namespace BookWrites {

// Incomes enter their account with a plus sign. The object lives for the whole program, so callers
// may keep the reference.
const RecordBook &incomings()
{
    static const RecordBook book{QStringLiteral("INCOMINGS"), +1};
    return book;
}

// Expenses enter their account with a minus sign.
const RecordBook &outcomings()
{
    static const RecordBook book{QStringLiteral("OUTCOMINGS"), -1};
    return book;
}

// The name is matched without regard to case, so "incomings" returns incomings(). Any other name
// throws before anything is read.
const RecordBook &book(const QString &table)
{
    if (table.compare(incomings().table, Qt::CaseInsensitive) == 0)
        return incomings();
    if (table.compare(outcomings().table, Qt::CaseInsensitive) == 0)
        return outcomings();
    throw EDatabaseError(QStringLiteral("Таблица «%1» не хранит доходы или расходы.").arg(table));
}

std::optional<StoredRecord> readRecord(DbConnection &c, const RecordBook &book, qint64 id)
{
    // The table name comes from one of the two RecordBook objects, and only the id is a bound
    // value.
    QSqlQuery q = c.query(QStringLiteral("SELECT accountid, cvalue FROM %1 WHERE id = ?").arg(book.table), {id});
    if (!q.next())
        return std::nullopt;
    StoredRecord r;
    // A NULL account becomes -1. moveBalance's UPDATE then matches no row unless an account
    // actually has that id.
    r.account = q.value(0).isNull() ? -1 : q.value(0).toLongLong();
    r.value = moneyFromVariant(q.value(1));
    return r;
}

void moveBalance(DbConnection &c, qint64 account, Money amount)
{
    // An invalid value means no such account. The range check is then skipped, and the UPDATE
    // below changes nothing.
    const QVariant current = c.scalar(QStringLiteral("SELECT cur_balance FROM ACCOUNTS WHERE id = ?"), {account});
    if (current.isValid())
        (void)(moneyFromVariant(current) + amount); // throws when the sum leaves the money range
    // Bound as a count of ten-thousandths: no locale or number format takes part.
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = cur_balance + ? WHERE id = ?"),
              {amount.units(), account});
}

void recordEnters(DbConnection &c, const RecordBook &book, qint64 account, Money value)
{
    // Worked example: an expense of 50 entering account 7 moves the balance by -50, and an income
    // of 50 moves it by +50.
    moveBalance(c, account, book.sign > 0 ? value : -value);
}

void recordLeaves(DbConnection &c, const RecordBook &book, qint64 account, Money value)
{
    // The reverse of recordEnters: an expense of 50 leaving its account moves the balance by +50.
    moveBalance(c, account, book.sign > 0 ? -value : value);
}

qint64 insertRecord(DbConnection &c, const RecordBook &book, const RecordValues &v)
{
    QSqlQuery q = c.query(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                         "VALUES (?, ?, ?, ?, ?)")
                              .arg(book.table),
                          {DateUtils::toIso(v.date), v.account, v.value.units(), v.category, v.subcategory});
    // The id is read before finish releases the query that produced it.
    const qint64 id = c.lastInsertId(q);
    q.finish();
    // A zero amount would not change the balance, so the balance write is skipped. The comments
    // column is not written at all.
    if (!v.value.isZero())
        recordEnters(c, book, v.account, v.value);
    return id;
}

bool removeRecord(DbConnection &c, const RecordBook &book, qint64 id)
{
    // The balance moves by the amount stored in the row, not by any value the caller holds, and
    // this happens before the row is deleted.
    const std::optional<StoredRecord> stored = readRecord(c, book, id);
    if (!stored)
        return false;
    recordLeaves(c, book, stored->account, stored->value);
    c.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(book.table), {id});
    return true;
}

// Worked example: ids 1, 2 and 3 with account 7 at 10 and 20 and account 8 at 5 give two moves,
// account 7 by 30 and account 8 by 5. An id with no row is skipped and not counted. A repeated id
// finds its row already deleted on the second pass, so it is skipped too.
int removeRecords(DbConnection &c, const RecordBook &book, const QList<qint64> &ids)
{
    QMap<qint64, Money> leaving;
    int removed = 0;
    for (qint64 id : ids) {
        const std::optional<StoredRecord> stored = readRecord(c, book, id);
        if (!stored)
            continue;
        c.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(book.table), {id});
        // Summing can throw when an account's total leaves the money range. The rows already
        // deleted are then left for the caller's transaction to undo.
        leaving[stored->account] += stored->value;
        ++removed;
    }
    // One balance move per account, made after all deletes. Accounts whose amounts add up to zero
    // are not written.
    for (auto it = leaving.cbegin(); it != leaving.cend(); ++it)
        if (!it.value().isZero())
            recordLeaves(c, book, it.key(), it.value());
    return removed;
}

// Only the four known tables may be spliced into the statements, and the names must match in case
// exactly. Subcategories are deleted by parentid first, then the category row itself. Records that
// name them are not touched.
void removeCategory(DbConnection &c, const QString &categoryTable, const QString &subcategoryTable, qint64 id)
{
    static const QStringList known = {QStringLiteral("INCOMING_CATEGORIES"), QStringLiteral("OUTCOMING_CATEGORIES"),
                                      QStringLiteral("INCOMING_SUBCATEGORIES"),
                                      QStringLiteral("OUTCOMING_SUBCATEGORIES")};
    if (!known.contains(categoryTable) || !known.contains(subcategoryTable))
        throw EDatabaseError(
            QStringLiteral("Недопустимая таблица категорий: %1, %2").arg(categoryTable, subcategoryTable));
    c.execute(QStringLiteral("DELETE FROM %1 WHERE parentid = ?").arg(subcategoryTable), {id});
    c.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(categoryTable), {id});
}

QString cleanName(const QString &typed)
{
    return typed.trimmed();
}

namespace {
QString requiredTitle(const QString &typed)
{
    const QString title = cleanName(typed);
    if (title.isEmpty())
        throw EDatabaseError(QStringLiteral("Наименование счета не может быть пустым."));
    return title;
}
} // namespace

std::optional<AccountValues> readAccount(DbConnection &c, qint64 id)
{
    QSqlQuery q =
        c.query(QStringLiteral("SELECT title, currencyid, start_balance, comments FROM ACCOUNTS WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    // A NULL currency becomes -1.
    return AccountValues{q.value(0).toString(), q.value(1).isNull() ? -1 : q.value(1).toLongLong(),
                         moneyFromVariant(q.value(2)), q.value(3).toString()};
}

qint64 insertAccount(DbConnection &c, const AccountValues &v)
{
    // requiredTitle is evaluated while the argument list is built, so a blank title throws before
    // the insert runs. The current balance starts equal to the start balance.
    QSqlQuery q =
        c.query(QStringLiteral("INSERT INTO ACCOUNTS (title, currencyid, start_balance, cur_balance, comments) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {requiredTitle(v.title), v.currency, v.startBalance.units(), v.startBalance.units(), v.comments});
    const qint64 id = c.lastInsertId(q);
    q.finish();
    return id;
}

void updateAccount(DbConnection &c, qint64 id, const AccountValues &v)
{
    // The title is checked before the row is read, so a blank title fails even for an account that
    // is no longer stored.
    const QString title = requiredTitle(v.title);
    QSqlQuery q = c.query(QStringLiteral("SELECT start_balance, cur_balance FROM ACCOUNTS WHERE id = ?"), {id});
    if (!q.next())
        throw EDatabaseError(QStringLiteral("Счет не найден в базе данных: возможно, он уже удален."));
    // Throws when the moved balance would leave the money range.
    (void)(moneyFromVariant(q.value(1)) + (v.startBalance - moneyFromVariant(q.value(0))));
    q.finish();
    // The stored balance moves by the change of the stored start balance:
    // what another program wrote since this one read the row is kept.
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET title = ?, currencyid = ?, comments = ?, "
                             "cur_balance = cur_balance + (? - start_balance), start_balance = ? WHERE id = ?"),
              {title, v.currency, v.comments, v.startBalance.units(), v.startBalance.units(), id});
}

// --- currencies ----------------------------------------------------------------

namespace {
// All three names are trimmed before the blank check. A main currency has its rate forced to 1
// before the range check, so any rate typed for it passes.
CurrencyValues checkedCurrency(const CurrencyValues &typed)
{
    CurrencyValues v = typed;
    v.title = cleanName(v.title);
    v.shortTitle = cleanName(v.shortTitle);
    v.code = cleanName(v.code);
    if (v.title.isEmpty() || v.shortTitle.isEmpty() || v.code.isEmpty())
        throw EDatabaseError(QStringLiteral("Наименование, сокращение и код валюты не могут быть пустыми."));
    if (v.main)
        v.scale = 1.0;
    if (!isSaneRate(v.scale))
        throw EDatabaseError(rateRangeMessage());
    return v;
}

// Called after the row is written with its own id. Afterwards this currency is the only one marked
// main. Saving a currency with main unset leaves the other marks unchanged.
void takeMainMark(DbConnection &c, qint64 keep)
{
    c.execute(QStringLiteral("UPDATE CURRENCIES SET main = 0 WHERE main <> 0 AND id <> ?"), {keep});
}
} // namespace

// Both bounds are inclusive. Infinity lies above MaxRate, so it fails as well.
bool isSaneRate(double rate)
{
    // NaN fails every comparison, so it is refused too.
    return rate >= MinRate && rate <= MaxRate;
}

QString rateRangeMessage()
{
    return QStringLiteral("Курс валюты должен быть числом от 0,000001 до 1 000 000 000.");
}

std::optional<CurrencyValues> readCurrency(DbConnection &c, qint64 id)
{
    QSqlQuery q =
        c.query(QStringLiteral("SELECT title, shorttitle, code, main, scale FROM CURRENCIES WHERE id = ?"), {id});
    if (!q.next())
        return std::nullopt;
    // Any nonzero main value counts as main. A NULL rate reads as 1.
    return CurrencyValues{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                          q.value(3).toLongLong() != 0, q.value(4).isNull() ? 1.0 : q.value(4).toDouble()};
}

qint64 insertCurrency(DbConnection &c, const CurrencyValues &typed)
{
    const CurrencyValues v = checkedCurrency(typed);
    // Rates are numbers in the schema: bound as doubles, never as text.
    QSqlQuery q = c.query(QStringLiteral("INSERT INTO CURRENCIES (title, shorttitle, main, scale, code) "
                                         "VALUES (?, ?, ?, ?, ?)"),
                          {v.title, v.shortTitle, v.main ? 1 : 0, v.scale, v.code});
    const qint64 id = c.lastInsertId(q);
    q.finish();
    // The mark is cleared from the other currencies only after the insert, because the new id is
    // needed to spare this row.
    if (v.main)
        takeMainMark(c, id);
    return id;
}

void updateCurrency(DbConnection &c, qint64 id, const CurrencyValues &typed)
{
    const CurrencyValues v = checkedCurrency(typed);
    const int changed = c.execute(QStringLiteral("UPDATE CURRENCIES SET title = ?, shorttitle = ?, code = ?, "
                                                 "main = ?, scale = ? WHERE id = ?"),
                                  {v.title, v.shortTitle, v.code, v.main ? 1 : 0, v.scale, id});
    // No changed row means no currency with this id exists.
    if (changed == 0)
        throw EDatabaseError(QStringLiteral("Валюта не найдена в базе данных: возможно, она уже удалена."));
    if (v.main)
        takeMainMark(c, id);
}

bool removeCurrency(DbConnection &c, qint64 id)
{
    // The title is read first to tell a missing currency (false) from one that is in use, and to
    // name it in the message.
    const QVariant title = c.scalar(QStringLiteral("SELECT title FROM CURRENCIES WHERE id = ?"), {id});
    if (!title.isValid())
        return false;
    // A single account that uses this currency is enough to refuse the removal, and the LIMIT
    // stops the search there.
    if (c.scalar(QStringLiteral("SELECT 1 FROM ACCOUNTS WHERE currencyid = ? LIMIT 1"), {id}).isValid())
        throw EDatabaseError(QStringLiteral("Валюта [%1] не может быть удален, так как используется другой таблицей")
                                 .arg(title.toString()));
    c.execute(QStringLiteral("DELETE FROM CURRENCIES WHERE id = ?"), {id});
    return true;
}

} // namespace BookWrites

// --- Reference books: templates of recurring incomes and expenses -----------
namespace BookWrites {

const ReferenceBook &incomingsReference()
{
    // records points to incomings itself, so book.records() returns the matching RecordBook.
    static const ReferenceBook book{QStringLiteral("INCOMINGS_REFERENCE"), QStringLiteral("INCOMING_CATEGORIES"),
                                    QStringLiteral("INCOMING_SUBCATEGORIES"), &incomings};
    return book;
}

const ReferenceBook &outcomingsReference()
{
    static const ReferenceBook book{QStringLiteral("OUTCOMINGS_REFERENCE"), QStringLiteral("OUTCOMING_CATEGORIES"),
                                    QStringLiteral("OUTCOMING_SUBCATEGORIES"), &outcomings};
    return book;
}

namespace {
// Runs a statement prepared once again with new values: one prepare for many rows.
void runAgain(DbConnection &c, QSqlQuery &q, const QVariantList &params)
{
    // Values are bound by position and must follow the statement's placeholder order.
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    if (q.exec())
        return;
    const QSqlError error = q.lastError();
    bool ok = false;
    // The engine's own error code is passed on when it is numeric; otherwise 1 is used. The
    // engine's text is preferred over Qt's general text.
    const int code = error.nativeErrorCode().toInt(&ok);
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    throw engineError(c.databaseFile(), QStringLiteral("Ошибка выполнения запроса"), text.trimmed(), ok ? code : 1);
}

// One stored template, plus whether each row it names still exists. The defaults apply only if a
// field is not set from a query row.
struct StoredTemplate
{
    qint64 account = -1;
    qint64 category = -1;
    qint64 subcategory = -1;
    Money value;
    bool accountExists = false;
    bool categoryExists = false;
    bool subcategoryExists = false;
};
} // namespace

TemplatesApplied insertRecordsFromTemplates(DbConnection &c, const ReferenceBook &book,
                                            const QList<qint64> &templateIds, const QDate &date)
{
    // An invalid date is refused before anything is read.
    if (!date.isValid())
        throw EDatabaseError(QStringLiteral("Не задана дата новых записей."));
    const RecordBook &records = book.records();

    // The stored templates decide, not a window's copy of them; whether the
    // rows they name still exist is read with them. A few hundred a statement.
    QHash<qint64, StoredTemplate> stored;
    // Worked example: 1200 ids are read in three queries with 500, 500 and 200 placeholders.
    constexpr qsizetype kChunk = 500;
    for (qsizetype from = 0; from < templateIds.size(); from += kChunk) {
        const QList<qint64> chunk = templateIds.mid(from, kChunk);
        QStringList marks;
        QVariantList params;
        for (qint64 id : chunk) {
            marks << QStringLiteral("?");
            params << id;
        }
        // Table names come from the ReferenceBook object, and the ids are bound values. Column
        // names such as accountId match in any case. A NULL reference makes its EXISTS column 0,
        // so that template is skipped.
        QSqlQuery q =
            c.query(QStringLiteral("SELECT r.id, r.accountId, r.categoryId, r.subcategoryId, r.cvalue, "
                                   "EXISTS (SELECT 1 FROM ACCOUNTS WHERE id = r.accountId), "
                                   "EXISTS (SELECT 1 FROM %2 WHERE id = r.categoryId), "
                                   "EXISTS (SELECT 1 FROM %3 WHERE id = r.subcategoryId) "
                                   "FROM %1 r WHERE r.id IN (%4)")
                        .arg(book.table, book.categoryTable, book.subcategoryTable, marks.join(QLatin1Char(','))),
                    params);
        while (q.next()) {
            StoredTemplate t;
            t.account = q.value(1).toLongLong();
            t.category = q.value(2).toLongLong();
            t.subcategory = q.value(3).toLongLong();
            t.value = moneyFromVariant(q.value(4));
            t.accountExists = q.value(5).toLongLong() != 0;
            t.categoryExists = q.value(6).toLongLong() != 0;
            t.subcategoryExists = q.value(7).toLongLong() != 0;
            // An id repeated in templateIds is stored once here. Because the loop below walks
            // templateIds, each repetition still becomes its own record.
            stored.insert(q.value(0).toLongLong(), t);
        }
    }

    const QString insert = QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                          "VALUES (?, ?, ?, ?, ?)")
                               .arg(records.table);
    const QString day = DateUtils::toIso(date);
    TemplatesApplied applied;
    QMap<qint64, Money> entering;
    // The insert is prepared on the first template that passes and rebound for each later one.
    // lastInsertId is read from that same query after every run.
    std::optional<QSqlQuery> adding;
    for (qint64 id : templateIds) {
        const auto found = stored.constFind(id);
        SkippedTemplate skip;
        skip.id = id;
        // An id the query did not return counts as a missing template, and its other flags stay
        // false.
        skip.missingTemplate = found == stored.cend();
        if (!skip.missingTemplate) {
            skip.missingAccount = !found->accountExists;
            skip.missingCategory = !found->categoryExists;
            skip.missingSubcategory = !found->subcategoryExists;
        }
        if (skip.missingTemplate || skip.missingAccount || skip.missingCategory || skip.missingSubcategory) {
            applied.skipped << skip;
            continue;
        }
        // Values follow the column order of insert.
        const QVariantList values{day, found->account, found->value.units(), found->category, found->subcategory};
        if (adding)
            runAgain(c, *adding, values);
        else
            adding = c.query(insert, values);
        applied.records << c.lastInsertId(*adding);
        // Throws when an account's sum leaves the money range.
        entering[found->account] += found->value;
    }
    if (adding)
        adding->finish();
    // Worked example: two new incomes on account 3, of 40 and 60, give one move of +100 after all
    // the inserts. A zero total is not written.
    for (auto it = entering.cbegin(); it != entering.cend(); ++it)
        if (!it.value().isZero())
            recordEnters(c, records, it.key(), it.value());
    return applied;
}

// Each id gets its own delete, and the count adds only rows actually deleted. A missing id, or one
// already deleted earlier in the list, adds 0.
int removeTemplates(DbConnection &c, const ReferenceBook &book, const QList<qint64> &ids)
{
    int removed = 0;
    for (qint64 id : ids)
        removed += c.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(book.table), {id});
    return removed;
}

} // namespace BookWrites
