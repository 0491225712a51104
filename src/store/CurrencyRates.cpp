#include "store/CurrencyRates.h"

#include "store/DbConnection.h"

#include <cmath>
#include <memory>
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
    return QString::number(v, 'g', 15).toDouble();
}
} // namespace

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
            if (xml.hasError())
                break;
            const std::optional<double> n = nominal ? readNumber(*nominal) : std::nullopt;
            const std::optional<double> v = value ? readNumber(*value) : std::nullopt;
            // A rate must be a positive number to convert anything.
            const double units = n.value_or(0);
            const double worth = v.value_or(0);
            if (!code || code->isEmpty() || !(units > 0) || !(worth > 0)) {
                ++feed.skipped;
                if (code && !code->isEmpty())
                    feed.skippedCodes << *code;
                continue;
            }
            feed.rates.append({*code, fifteenDigits(worth / units)});
        }
    }
    if (xml.hasError() || reply.trimmed().isEmpty())
        throw ERatesFeedError(QStringLiteral("Ответ сервера курсов валют не является документом XML: %1 "
                                             "(строка %2). Курсы валют не изменены.")
                                  .arg(reply.trimmed().isEmpty() ? QStringLiteral("пустой ответ") : xml.errorString())
                                  .arg(xml.lineNumber()));
    return feed;
}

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
            DbTransaction transaction(connection);
            // The main currency is the measure of every other: its rate stays 1.
            connection.execute(QStringLiteral("UPDATE CURRENCIES SET scale = ? "
                                              "WHERE TRIM(code) = ? COLLATE NOCASE AND main = 0"),
                               {r.rate, r.code.trimmed()});
            transaction.commit();
            written.insert(key(r.code));
            refused.remove(key(r.code));
        } catch (const EAppError &) {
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
    q.finish();
    all.commit();
    update.skipped = feed.skipped;
    update.skippedCodes = feed.skippedCodes;
    return update;
}

QByteArray fetch(const QUrl &url, int timeout)
{
    if (!url.isValid() || url.scheme().isEmpty())
        throw ERatesFeedError(
            QStringLiteral("Неверный адрес для загрузки курсов валют: «%1».").arg(url.toDisplayString()));
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    if (!reply->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeout);
        // The download blocks the window as a synchronous call would: no
        // second click may start another one meanwhile.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!reply->isFinished()) {
        reply->abort();
        throw ENoConnection(QStringLiteral("Соединение с Internet отсутствует!"));
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return reply->readAll();
    // Failures to reach the server at all, directly or through a proxy.
    if (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw ENoConnection(QStringLiteral("Соединение с Internet отсутствует!"));
    throw ERatesFeedError(QStringLiteral("Сервер курсов валют не выдал курсы: %1").arg(reply->errorString()));
}

} // namespace CurrencyRates
