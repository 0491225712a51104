#pragma once

#include "core/Money.h"

#include <optional>
#include <QDate>
#include <QList>
#include <QString>

class DbConnection;

// The writes of the book that are more than a dataset's own post: balance
// moves, record rows with their balances, category and account rows. Each
// runs inside the transaction its caller owns and throws on failure; none
// opens, commits or rolls back a transaction itself.
//
// Every balance is moved in SQL from the stored balance and the stored
// record, never from a window's copy of either, so that a stale view cannot
// break the rule: current balance = start balance + incomes - expenses.
namespace BookWrites {

// One of the two record tables and the way its records move their account.
struct RecordBook
{
    QString table; // "INCOMINGS" or "OUTCOMINGS"
    int sign;      // +1: a record raises its account's balance; -1 lowers it
};
const RecordBook &incomings();
const RecordBook &outcomings();
// The book of a record table; throws for any other name.
const RecordBook &book(const QString &table);

// What a stored record contributes to its account.
struct StoredRecord
{
    qint64 account = -1; // -1 when the record names none
    Money value;
};

// The stored account and amount of a record; nothing when there is no such row.
std::optional<StoredRecord> readRecord(DbConnection &c, const RecordBook &book, qint64 id);

// Moves an account's current balance by amount. A balance that would leave
// the money range refuses the write (the engine would turn the sum into a
// floating-point value). An account that does not exist is left alone.
void moveBalance(DbConnection &c, qint64 account, Money amount);
// A record's amount enters its account (as a new or changed record does) or
// leaves it (as a removed or changed one does).
void recordEnters(DbConnection &c, const RecordBook &book, qint64 account, Money value);
void recordLeaves(DbConnection &c, const RecordBook &book, qint64 account, Money value);

// The values of a new record.
struct RecordValues
{
    QDate date;
    qint64 account = -1;
    Money value;
    qint64 category = -1;
    qint64 subcategory = -1;
};
// Inserts a record without a comment and moves its account; returns its id.
qint64 insertRecord(DbConnection &c, const RecordBook &book, const RecordValues &values);

// Deletes a record and moves its stored amount back out of its account.
// False (and nothing written) when there is no such row.
bool removeRecord(DbConnection &c, const RecordBook &book, qint64 id);
// Deletes several records; each account moves once by the sum of its
// records. Returns how many rows were deleted.
int removeRecords(DbConnection &c, const RecordBook &book, const QList<qint64> &ids);

// Deletes a category with all its subcategories ("-" included).
void removeCategory(DbConnection &c, const QString &categoryTable, const QString &subcategoryTable, qint64 id);

// A name as stored: without leading and trailing white space. Empty when
// nothing but white space was typed.
QString cleanName(const QString &typed);

// The values the account editor writes.
struct AccountValues
{
    QString title;
    qint64 currency = -1;
    Money startBalance;
    QString comments;
};
// The account as stored; nothing when there is no such row.
std::optional<AccountValues> readAccount(DbConnection &c, qint64 id);
// A new account starts with its current balance at its start balance;
// returns its id. A blank title is refused.
qint64 insertAccount(DbConnection &c, const AccountValues &values);
// Changes an account; the current balance moves by the change of the start
// balance, computed from the stored row. A blank title is refused, and so is
// an account that is no longer stored.
void updateAccount(DbConnection &c, qint64 id, const AccountValues &values);

// --- currencies ----------------------------------------------------------------

// The values the currency editor writes. scale is the rate: how many units of
// the main currency one unit of this currency is worth.
struct CurrencyValues
{
    QString title;
    QString shortTitle;
    QString code;
    bool main = false;
    double scale = 1.0;
};
// The rates a currency may have. Below a millionth, a million units of the
// currency come to less than one unit of the main currency. At the highest
// rate, a billion, a balance of up to about 922 000 units still has a value
// in the main currency that fits an amount (at most 922 337 203 685 477); a
// larger one overflows. No real currency lies outside; a rate there is a
// slip of the keyboard (999999999999999) or of the feed.
constexpr double MinRate = 0.000001;
constexpr double MaxRate = 1000000000.0;
// NaN and infinities are outside too.
bool isSaneRate(double rate);
// "Курс валюты должен быть числом от 0,000001 до 1 000 000 000."
QString rateRangeMessage();
// The currency as stored; nothing when there is no such row.
std::optional<CurrencyValues> readCurrency(DbConnection &c, qint64 id);
// The main-currency rule: a currency saved as main takes the mark from every
// other one and has the rate 1. Blank names and a rate outside the range
// above are refused. insertCurrency returns the new id.
qint64 insertCurrency(DbConnection &c, const CurrencyValues &values);
// Refuses a currency that is no longer stored.
void updateCurrency(DbConnection &c, qint64 id, const CurrencyValues &values);
// Deletes a currency no account uses; an account that uses it refuses the
// removal (EDatabaseError). False when there is no such row.
bool removeCurrency(DbConnection &c, qint64 id);

} // namespace BookWrites

// --- Reference books: templates of recurring incomes and expenses -----------
namespace BookWrites {

// One of the two reference books: its template table, the tables its
// templates name, and the record book its templates turn into.
struct ReferenceBook
{
    QString table;            // "INCOMINGS_REFERENCE" or "OUTCOMINGS_REFERENCE"
    QString categoryTable;    // "INCOMING_CATEGORIES" or "OUTCOMING_CATEGORIES"
    QString subcategoryTable; // "INCOMING_SUBCATEGORIES" or "OUTCOMING_SUBCATEGORIES"
    const RecordBook &(*records)();
};
const ReferenceBook &incomingsReference();
const ReferenceBook &outcomingsReference();

// A template that did not become a record, and why.
struct SkippedTemplate
{
    qint64 id = -1;
    bool missingTemplate = false; // the template itself is no longer stored
    bool missingAccount = false;
    bool missingCategory = false;
    bool missingSubcategory = false;
};

struct TemplatesApplied
{
    QList<qint64> records; // the new records' ids, in the templates' order
    QList<SkippedTemplate> skipped;
};

// Turns stored templates, in the order given, into records dated date with
// the template's account, category, subcategory and amount and no comment;
// each account's balance moves once by the sum of its new records. A
// template whose account, category or subcategory is not stored is skipped
// rather than turned into a record that points nowhere.
TemplatesApplied insertRecordsFromTemplates(DbConnection &c, const ReferenceBook &book,
                                            const QList<qint64> &templateIds, const QDate &date);

// Deletes templates; returns how many rows were deleted. Records made from
// them stay.
int removeTemplates(DbConnection &c, const ReferenceBook &book, const QList<qint64> &ids);

} // namespace BookWrites
