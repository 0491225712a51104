#pragma once

#include "core/AppErrors.h"

#include <optional>
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class DbConnection;

// No connection could be made to the rate server, or it did not answer in time.
LEDGERLY_ERROR_CLASS(ENoConnection, EAppError)
// The rate server answered, but not with a feed that can be read.
LEDGERLY_ERROR_CLASS(ERatesFeedError, EAppError)

// The day's currency rates: the request address made from its template, the
// central bank's XML feed fetched and read, and the rates written into the book.
namespace CurrencyRates {

// How long the rate server may take to answer, in milliseconds.
constexpr int DefaultTimeout = 15000;

// Reads the template from left to right: "%name%" is replaced by today's date
// formatted with the name as date format for "dd", "mm" and "yyyy", and by
// nothing for any other name; "%%" gives one "%"; an unfinished placeholder
// at the end is dropped.
QString expandQueryTemplate(const QString &queryTemplate, const QDate &today);

// One currency of the feed: its code and the value of one unit in the main currency.
struct FeedRate
{
    QString code;
    double rate = 0;
};

// What the feed held: the usable rates in document order, and the entries
// that lacked an element, had a nominal of 0 or a number that cannot be read.
struct Feed
{
    QList<FeedRate> rates;
    int skipped = 0;
    QStringList skippedCodes; // the codes of the skipped entries that had one
};

// A number of the feed, written with "," or "." as decimal separator whatever
// the machine's locale; nothing for anything else.
std::optional<double> readNumber(const QString &text);

// Reads the feed (the encoding its declaration names, windows-1251 for the
// central bank). Throws ERatesFeedError when the reply is not XML.
Feed readFeed(const QByteArray &reply);

// What a download changed.
struct Update
{
    int updated = 0;     // currencies that got a new rate
    QStringList missing; // codes of the book the feed did not have
    int skipped = 0;     // entries of the feed that could not be read
    QStringList skippedCodes;
    QStringList failed; // codes whose write the database refused
    // One short message for the user.
    QString summary() const;
};

// Writes the rates into scale of the currencies with the same code (compared
// without regard to case). Each currency is written under a savepoint of its
// own; a refused write is rolled back and the others go on. The main
// currency keeps its rate of 1. Throws when the whole cannot be committed
// (nothing is then changed).
Update applyFeed(DbConnection &connection, const Feed &feed);

// Fetches the reply from the address, waiting at most timeout milliseconds
// with user input held back. Throws ENoConnection when no connection can be
// made or the server does not answer in time, ERatesFeedError when the server
// refuses the request.
QByteArray fetch(const QUrl &url, int timeout = DefaultTimeout);

} // namespace CurrencyRates
