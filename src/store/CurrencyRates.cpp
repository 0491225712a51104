/*
 * Downloads a currency-rate XML feed, turns it into rates per single unit and writes them into
 * CURRENCIES. FeedDownload runs one GET under an inactivity timer and keeps either the body or a
 * failure kind with its message; reply() then returns the body or throws the matching error, and
 * fetch drives one download to its end in a local event loop. readFeed turns the body into a Feed
 * of code and rate pairs and counts the entries it cannot use. applyFeed writes those rates inside
 * one transaction and reports each currency's outcome in an Update, which summary() renders as
 * text.
 */
#include "store/CurrencyRates.h"

#include "store/BookWrites.h"
#include "store/DbConnection.h"

#include <cmath>
#include <QEventLoop>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>
#include <QXmlStreamReader>

namespace CurrencyRates {

// A three-state scan of the template: "%%" gives a literal "%", and "%name%" gives the date part
// that name stands for. An unknown name gives nothing. Text after a "%" that is never closed is
// dropped, because nothing flushes name once the loop ends.
QString expandQueryTemplate(const QString &queryTemplate, const QDate &today)
{
    enum State { Outside, Opened, InName };
    State state = Outside;
    QString result;
    QString name;
    const auto expand = [&today](const QString &placeholder) {
        // Qt writes the month as "MM"; the template's names are those of the
        // date format the template was made for, in either case.
        const QString lower = placeholder.toLower();
        if (lower == QLatin1String("dd"))
            return today.toString(QStringLiteral("dd"));
        if (lower == QLatin1String("mm"))
            return today.toString(QStringLiteral("MM"));
        if (lower == QLatin1String("yyyy"))
            return today.toString(QStringLiteral("yyyy"));
        return QString();
    };
    for (const QChar ch : queryTemplate) {
        switch (state) {
        case Outside:
            if (ch == QLatin1Char('%')) {
                name.clear();
                state = Opened;
            } else {
                result += ch;
            }
            break;
        // A "%" straight after the opening one is the escape for a literal percent sign.
        case Opened:
            if (ch == QLatin1Char('%')) {
                result += ch;
                state = Outside;
            } else {
                name = ch;
                state = InName;
            }
            break;
        case InName:
            if (ch == QLatin1Char('%')) {
                result += expand(name);
                state = Outside;
            } else {
                name += ch;
            }
            break;
        }
    }
    return result;
}

// Accepts a comma or a dot as the decimal mark, but not both. For example, "1 234,56" becomes
// "1234.56" and reads as 1234.56, while "1,234.56" yields nullopt. Letters, including an
// exponent's "e", are refused.
std::optional<double> readNumber(const QString &text)
{
    QString t = text.trimmed();
    // Blanks only ever group thousands here.
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x00A0));
    t.remove(QChar(0x202F));
    if (t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('.')))
        return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    for (const QChar ch : std::as_const(t))
        if (!ch.isDigit() && ch != QLatin1Char('.') && ch != QLatin1Char('-') && ch != QLatin1Char('+'))
            return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

namespace {
// The value as the general number format keeps it: 15 significant digits.
double fifteenDigits(double v)
{
    // Round-trips the value through 15 significant digits, so 1/3 becomes 0.333333333333333.
    return QString::number(v, 'g', 15).toDouble();
}
} // namespace

// Treats each child of the root as one record and each grandchild as a field, reading only
// CharCode, Nominal and Value. For example, a record with Nominal 100 and Value "45,67" gives a
// rate of 0.4567 per unit. Rejected records add to skipped and, when they have a code, to
// skippedCodes.
Feed readFeed(const QByteArray &reply)
{
    Feed feed;
    QXmlStreamReader xml(reply);
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            std::optional<QString> code, nominal, value;
            while (xml.readNextStartElement()) {
                const auto name = xml.name();
                if (name == QLatin1String("CharCode"))
                    code = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                else if (name == QLatin1String("Nominal"))
                    nominal = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (name == QLatin1String("Value"))
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
            // An XML error inside a record stops the reading, and the check after the loop turns
            // it into an exception.
            if (xml.hasError())
                break;
            const std::optional<double> n = nominal ? readNumber(*nominal) : std::nullopt;
            const std::optional<double> v = value ? readNumber(*value) : std::nullopt;
            // A rate must be a positive number to convert anything, and one
            // outside the range a currency may have is a fault of the feed.
            const double units = n.value_or(0);
            const double worth = v.value_or(0);
            if (!code || code->isEmpty() || !(units > 0) || !(worth > 0) ||
                !BookWrites::isSaneRate(fifteenDigits(worth / units))) {
                ++feed.skipped;
                if (code && !code->isEmpty())
                    feed.skippedCodes << *code;
                continue;
            }
            feed.rates.append({*code, fifteenDigits(worth / units)});
        }
    }
    // Both malformed XML and a blank reply throw. A well-formed document with no records returns
    // an empty Feed instead.
    if (xml.hasError() || reply.trimmed().isEmpty())
        throw ERatesFeedError(QStringLiteral("Ответ сервера курсов валют не является документом XML: %1 "
                                             "(строка %2). Курсы валют не изменены.")
                                  .arg(reply.trimmed().isEmpty() ? QStringLiteral("пустой ответ") : xml.errorString())
                                  .arg(xml.lineNumber()));
    return feed;
}

// The count line always comes first, and each other line appears only when it has something to
// report.
QString Update::summary() const
{
    QStringList lines;
    lines << QStringLiteral("Обновлено курсов валют: %1.").arg(updated);
    if (!missing.isEmpty())
        lines << QStringLiteral("В ответе сервера нет валют с кодами: %1.").arg(missing.join(QStringLiteral(", ")));
    if (skipped > 0) {
        QString line = QStringLiteral("Пропущено записей ответа с ошибками: %1").arg(skipped);
        if (!skippedCodes.isEmpty())
            line += QStringLiteral(" (%1)").arg(skippedCodes.join(QStringLiteral(", ")));
        lines << line + QLatin1Char('.');
    }
    if (!failed.isEmpty())
        lines << QStringLiteral("Не удалось записать курсы валют: %1.").arg(failed.join(QStringLiteral(", ")));
    return lines.join(QLatin1Char('\n'));
}

Update applyFeed(DbConnection &connection, const Feed &feed)
{
    // Codes are compared trimmed and upper-cased, matching the UPDATE's trimmed, case-insensitive
    // match.
    const auto key = [](const QString &code) { return code.trimmed().toUpper(); };
    QSet<QString> written;
    QSet<QString> refused;
    Update update;
    // Each currency under a savepoint of its own inside one transaction: a
    // refused write takes back only its own currency, and the book is
    // written to disk once, not once per currency.
    DbTransaction all(connection);
    for (const FeedRate &r : feed.rates) {
        try {
            // The nested transaction acts as this currency's savepoint, so a throw rolls back this
            // currency only.
            DbTransaction transaction(connection);
            // The main currency is the measure of every other: its rate stays 1.
            connection.execute(QStringLiteral("UPDATE CURRENCIES SET scale = ? "
                                              "WHERE TRIM(code) = ? COLLATE NOCASE AND main = 0"),
                               {r.rate, r.code.trimmed()});
            transaction.commit();
            // A later entry that succeeds clears an earlier refusal of the same code. An UPDATE
            // that matches no row still counts as written here.
            written.insert(key(r.code));
            refused.remove(key(r.code));
        } catch (const EAppError &) {
            // A code is listed in failed only once, however many of its entries are refused.
            if (!written.contains(key(r.code)) && !refused.contains(key(r.code))) {
                refused.insert(key(r.code));
                update.failed << r.code;
            }
        }
    }
    // A later entry for the same code may still have been written.
    update.failed.removeIf([&](const QString &code) { return written.contains(key(code)); });

    QSet<QString> skipped;
    for (const QString &code : feed.skippedCodes)
        skipped.insert(key(code));
    QSet<QString> listed;
    // updated counts table rows whose code was written, so two rows sharing a code both count.
    // missing lists each code at most once, and only when the feed neither wrote, skipped nor
    // refused it.
    QSqlQuery q = connection.query(QStringLiteral("SELECT code FROM CURRENCIES WHERE main = 0 ORDER BY id"));
    while (q.next()) {
        const QString code = key(q.value(0).toString());
        if (code.isEmpty())
            continue;
        if (written.contains(code))
            ++update.updated;
        else if (!skipped.contains(code) && !refused.contains(code) && !listed.contains(code))
            update.missing << code;
        listed.insert(code);
    }
    // The query is finished before the commit so that no open statement stays on the connection.
    q.finish();
    all.commit();
    update.skipped = feed.skipped;
    update.skippedCodes = feed.skippedCodes;
    return update;
}

// Picks the Russian plural form for whole seconds. For example, 1 and 21 give "секунду", 3 gives
// "секунды", and 5 and 12 give "секунд". Any other timeout is shown as a decimal in the default
// locale, followed by "секунды".
QString timeoutMessage(int timeout)
{
    QString amount;
    if (timeout % 1000 == 0) {
        const int n = timeout / 1000;
        const int last = n % 10, lastTwo = n % 100;
        QString unit = QStringLiteral("секунд");
        if (last == 1 && lastTwo != 11)
            unit = QStringLiteral("секунду");
        else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
            unit = QStringLiteral("секунды");
        amount = QStringLiteral("%1 %2").arg(n).arg(unit);
    } else {
        // A fraction of a second reads "0,3 секунды".
        amount = QStringLiteral("%1 секунды").arg(QLocale().toString(timeout / 1000.0, 'g', 6));
    }
    return QStringLiteral("Сервер курсов валют не ответил за %1. Курсы валют не изменены.").arg(amount);
}

// The timeout is clamped to at least 1 ms, and the single-shot timer is restarted on every sign of
// activity.
FeedDownload::FeedDownload(const QUrl &url, int timeout, QObject *parent)
    : QObject(parent), FUrl(url), FTimeout(qMax(1, timeout))
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &FeedDownload::timedOut);
}

// The reply is disconnected before the abort, so the abort cannot call back into an object that is
// being destroyed.
FeedDownload::~FeedDownload()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
    }
}

// Only the first call does anything, moving the state from Idle to Running. An invalid address
// still ends through a queued finish, so finished() always arrives after start() has returned.
void FeedDownload::start()
{
    if (FState != Idle)
        return;
    FState = Running;
    if (!FUrl.isValid() || FUrl.scheme().isEmpty()) {
        FFailure = FeedFailure;
        FMessage = QStringLiteral("Неверный адрес для загрузки курсов валют: «%1».").arg(FUrl.toDisplayString());
        // Later, as for every other ending.
        QMetaObject::invokeMethod(this, &FeedDownload::finish, Qt::QueuedConnection);
        return;
    }
    FManager = new QNetworkAccessManager(this);
    FReply = FManager->get(QNetworkRequest(FUrl));
    connect(FReply, &QNetworkReply::finished, this, &FeedDownload::replyFinished);
    // Any part of the answer shows the server is at work: the time starts again.
    connect(FReply, &QNetworkReply::metaDataChanged, this, [this] { FTimer.start(FTimeout); });
    connect(FReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        FTimer.start(FTimeout);
        emit progress(received, total);
    });
    // The timer measures silence rather than the total time, since the handlers above restart it.
    FTimer.start(FTimeout);
}

// Acts only while Running. Once cancelled, reply() throws the cancellation error whatever else was
// recorded.
void FeedDownload::cancel()
{
    if (FState != Running)
        return;
    FCancelled = true;
    FTimer.stop();
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
    QMetaObject::invokeMethod(this, &FeedDownload::finish, Qt::QueuedConnection);
}

// The guard ignores a timer that fires after the reply has already ended or been cancelled.
void FeedDownload::timedOut()
{
    if (FState != Running || !FReply)
        return;
    FFailure = NoConnection;
    FMessage = timeoutMessage(FTimeout);
    FReply->disconnect(this);
    FReply->abort();
    FReply->deleteLater();
    finish();
}

// An HTTP status of 400 or more takes precedence over the network error code. Only a clean reply
// keeps its body in FData.
void FeedDownload::replyFinished()
{
    FTimer.stop();
    QNetworkReply *reply = FReply;
    if (!reply || FState != Running)
        return;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (status.isValid() && status.toInt() >= 400) {
        FFailure = FeedFailure;
        FMessage = QStringLiteral("Сервер курсов ответил ошибкой %1. Курсы валют не изменены.").arg(status.toInt());
    } else if (error == QNetworkReply::NoError) {
        FData = reply->readAll();
    } else if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        // Failures to reach the server at all, directly or through a proxy.
        FFailure = NoConnection;
        FMessage = QStringLiteral("Соединение с Internet отсутствует!");
    } else {
        FFailure = FeedFailure;
        FMessage = QStringLiteral("Сервер курсов валют не выдал курсы (ошибка сети %1). Курсы валют не изменены.")
                       .arg(int(error));
    }
    finish();
}

// finish() is idempotent: whichever path arrives first emits finished() once, and later calls
// return at once.
void FeedDownload::finish()
{
    if (FState == Finished)
        return;
    FTimer.stop();
    FState = Finished;
    emit finished();
}

// Checks the outcome in order: cancellation first, then an unfinished download, then the recorded
// failure kind, and only then returns the body.
QByteArray FeedDownload::reply() const
{
    if (FCancelled)
        throw ERatesCancelled(QStringLiteral("Загрузка курсов валют отменена."));
    if (FState != Finished)
        throw ERatesFeedError(QStringLiteral("Загрузка курсов валют не закончена."));
    switch (FFailure) {
    case NoConnection:
        throw ENoConnection(FMessage);
    case FeedFailure:
        throw ERatesFeedError(FMessage);
    case NoFailure:
        break;
    }
    return FData;
}

// Runs one download synchronously. The connection to quit is made before start(), and the loop
// ignores user input while it waits.
QByteArray fetch(const QUrl &url, int timeout)
{
    FeedDownload download(url, timeout);
    QEventLoop loop;
    QObject::connect(&download, &FeedDownload::finished, &loop, &QEventLoop::quit);
    download.start();
    // finished() comes from the event loop, never from start() itself.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return download.reply();
}

} // namespace CurrencyRates
