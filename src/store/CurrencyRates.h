#pragma once

#include "core/AppErrors.h"

#include <optional>
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class DbConnection;
class QNetworkAccessManager;
class QNetworkReply;

// No connection could be made to the rate server, or it did not answer in time.
LEDGERLY_ERROR_CLASS(ENoConnection, EAppError)
// The user stopped the download.
LEDGERLY_ERROR_CLASS(ERatesCancelled, EAppError)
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

// "Сервер курсов валют не ответил за 15 секунд." for a timeout in milliseconds.
QString timeoutMessage(int timeout);

// One fetch of the feed that runs while the caller's event loop goes on (the
// windows keep answering) and can be stopped. The server is given timeout
// milliseconds to answer, counted anew whenever a part of the reply comes.
class FeedDownload : public QObject
{
    Q_OBJECT
public:
    explicit FeedDownload(const QUrl &url, int timeout = DefaultTimeout, QObject *parent = nullptr);
    ~FeedDownload() override;

    // Sends the request. finished() always follows later, from the event
    // loop, however the download ends.
    void start();
    // Stops a running download; finished() follows and reply() throws ERatesCancelled.
    void cancel();
    bool isRunning() const { return FState == Running; }
    bool isFinished() const { return FState == Finished; }
    bool wasCancelled() const { return FCancelled; }
    QUrl url() const { return FUrl; }
    int timeout() const { return FTimeout; }

    // The reply once finished. Throws ENoConnection when no connection could
    // be made or the server did not answer in time, ERatesFeedError when the
    // address is wrong or the server answered with an error (an HTTP status
    // of 400 or more), ERatesCancelled after cancel().
    QByteArray reply() const;

signals:
    // Bytes received so far and the whole size, -1 while it is not known.
    void progress(qint64 received, qint64 total);
    void finished();

private:
    void replyFinished();
    void timedOut();
    void finish();

    enum State { Idle, Running, Finished };
    QUrl FUrl;
    int FTimeout;
    State FState = Idle;
    bool FCancelled = false;
    QNetworkAccessManager *FManager = nullptr;
    QPointer<QNetworkReply> FReply;
    QTimer FTimer;
    QByteArray FData;
    // What reply() throws: none, ENoConnection or ERatesFeedError.
    enum Failure { NoFailure, NoConnection, FeedFailure };
    Failure FFailure = NoFailure;
    QString FMessage;
};

// Fetches the reply from the address as FeedDownload does, waiting for it
// with user input held back. Throws as FeedDownload::reply().
QByteArray fetch(const QUrl &url, int timeout = DefaultTimeout);

} // namespace CurrencyRates
