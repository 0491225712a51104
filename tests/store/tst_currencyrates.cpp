// The currency-rate download: the request template, the feed's numbers, and
// whole downloads from a local HTTP server serving fixture feeds (decimals
// with comma or point, nominals, broken entries, a reply that is not XML, a
// server that never answers, a refused connection, a refused write).
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/CurrencyRates.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Serves one fixed reply to every request, or holds every connection open
// without a word.
class FeedServer : public QObject
{
public:
    // The server listens on the local host at a port the system picks, and port() reads it back,
    // so each test points the download at its own server. Accepted sockets are parented to the
    // server and go with it.
    FeedServer()
    {
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                socket->setParent(this);
                // readyRead can fire more than once for one request, so answer() gathers the bytes
                // before replying.
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
        FServer.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return FServer.serverPort(); }

    // When silent is set, the request is still recorded but no reply is ever written, so the
    // client can only time out or cancel.
    bool silent = false;
    // The status text follows "HTTP/1.1 " as it stands, so a test can send any code, such as 404
    // or 503, with a good body.
    QByteArray status = "200 OK";
    QByteArray body;
    QList<QByteArray> requestLines;

private:
    void answer(QTcpSocket *socket)
    {
        // The per-socket buffer is created on the first read and keeps growing until the headers
        // are complete.
        QByteArray &request = FPending[socket];
        request += socket->readAll();
        // Nothing is answered until the blank line that ends the headers. A request body is never
        // waited for.
        if (!request.contains("\r\n\r\n"))
            return;
        // The request line is kept so a test can check the query, such as the date_req the
        // download sent.
        requestLines << request.left(request.indexOf("\r\n"));
        if (silent)
            return;
        // Content-Length equals the body's size, and the connection is closed after the write, so
        // the client sees the reply end.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer FServer;
    QHash<QTcpSocket *, QByteArray> FPending;
};

// A feed as the central bank writes it: windows-1251, Russian names.
struct Entry
{
    QString code;
    QString nominal;
    QString value;
};

// A null field (QString()) leaves out that element, unlike an empty string, so a test can build an
// entry lacking CharCode, Nominal or Value. NumCode and ID count up from 1.
QByteArray feedOf(const QList<Entry> &entries)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<ValCurs Date=\"05.02.2005\" name=\"Foreign Currency Market\">\n");
    int id = 1;
    for (const Entry &e : entries) {
        xml += QStringLiteral("<Valute ID=\"R%1\"><NumCode>%1</NumCode>").arg(id++);
        if (!e.code.isNull())
            xml += QStringLiteral("<CharCode>%1</CharCode>").arg(e.code);
        if (!e.nominal.isNull())
            xml += QStringLiteral("<Nominal>%1</Nominal>").arg(e.nominal);
        xml += QStringLiteral("<Name>Валюта «%1»</Name>").arg(e.code);
        if (!e.value.isNull())
            xml += QStringLiteral("<Value>%1</Value>").arg(e.value);
        xml += QStringLiteral("</Valute>\n");
    }
    xml += QStringLiteral("</ValCurs>\n");
    // The bytes are encoded as windows-1251, as the XML declaration says, so the Russian names are
    // read correctly only if the reader follows the declared encoding.
    QStringEncoder encoder("windows-1251");
    return encoder.encode(xml);
}

using Rates = QMap<QString, double>; // code -> scale stored afterwards

} // namespace
// This lets QList<Entry> be a QTest data column.
Q_DECLARE_METATYPE(Entry)

class TestCurrencyRates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void expandQueryTemplate_data();
    void expandQueryTemplate();
    void expandsToday();
    void readNumber_data();
    void readNumber();
    void download_data();
    void download();
    void unreadableReplyChangesNothing_data();
    void unreadableReplyChangesNothing();
    void noConnection_data();
    void noConnection();
    void httpErrorSaidInRussian_data();
    void httpErrorSaidInRussian();
    void timeoutMessage_data();
    void timeoutMessage();
    void cancelStopsAtOnce();
    void refusedWriteGoesOn();

private:
    Rates storedRates();
    void pointAt(const FeedServer &server);

    TdmDataManager *dm = nullptr;
};

// Every test gets a new database file, so rates written by one test never reach the next.
void TestCurrencyRates::init()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(file));
        c.open();
        // Beside RUB (main), USD 78.2267 and EUR 91.0479: a code written in
        // lower case and a code two rows share.
        c.execute(QStringLiteral("INSERT INTO CURRENCIES (title, shorttitle, code, main, scale) VALUES "
                                 "('Тенге', 'тнг.', 'kzt', 0, 0.2), ('Доллар (второй)', '$', 'USD', 0, 70)"));
    }
    // The connection string is written to the settings before the data manager is built and
    // started.
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    // The test's pointer and the global dmDataManager name the same object, and cleanup deletes it
    // once and clears both.
    dm = dmDataManager = new TdmDataManager();
    dm->DataModuleCreate();
}

void TestCurrencyRates::cleanup()
{
    delete dm;
    dm = dmDataManager = nullptr;
    // Both keys are removed, so the test's connection and query do not remain in the settings
    // after the run.
    Settings().deleteValue(QStringLiteral("ConnectionString"));
    Settings().deleteValue(QStringLiteral("CurrenciesQuery"));
}

// The rates are keyed by code. A code already seen gets "#" and its row id added, so the two USD
// rows read as "USD" and "USD#5".
Rates TestCurrencyRates::storedRates()
{
    Rates rates;
    QSqlQuery q = dm->Connection->query(QStringLiteral("SELECT code, scale, id FROM CURRENCIES ORDER BY id"));
    while (q.next()) {
        QString code = q.value(0).toString();
        if (rates.contains(code))
            code += QStringLiteral("#") + q.value(2).toString();
        rates.insert(code, q.value(1).toDouble());
    }
    return rates;
}

void TestCurrencyRates::pointAt(const FeedServer &server)
{
    // Only the host and port are local. The placeholders stay, so the real expansion runs and the
    // request names a date.
    dm->CurrenciesQuery =
        QStringLiteral("http://127.0.0.1:%1/scripts/XML_daily.asp?date_req=%dd%/%mm%/%yyyy%").arg(server.port());
}

void TestCurrencyRates::expandQueryTemplate_data()
{
    QTest::addColumn<QString>("queryTemplate");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("day, month, year") << "%dd%.%mm%.%yyyy%"
                                      << "05.02.2005";
    QTest::newRow("the default query") << "https://www.cbr.ru/scripts/XML_daily.asp?date_req=%dd%/%mm%/%yyyy%"
                                       << "https://www.cbr.ru/scripts/XML_daily.asp?date_req=05/02/2005";
    QTest::newRow("double percent") << "100%%"
                                    << "100%";
    // "%%" gives "%", then "%dd%" gives "05", so "%%%dd%" becomes "%05".
    QTest::newRow("percent before a placeholder") << "%%%dd%"
                                                  << "%05";
    // An unfinished name at the end, like a lone percent, expands to nothing.
    QTest::newRow("lone percent at the end") << "abc%"
                                             << "abc";
    QTest::newRow("unfinished name at the end") << "date=%mm"
                                                << "date=";
    QTest::newRow("unknown name expands to nothing") << "a%name%b"
                                                     << "ab";
    QTest::newRow("names in capitals") << "%DD%-%MM%-%YYYY%"
                                       << "05-02-2005";
    QTest::newRow("no placeholder") << "http://host/path?x=1"
                                    << "http://host/path?x=1";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCurrencyRates::expandQueryTemplate()
{
    QFETCH(QString, queryTemplate);
    QFETCH(QString, expanded);
    QCOMPARE(CurrencyRates::expandQueryTemplate(queryTemplate, QDate(2005, 2, 5)), expanded);
}

// The computer's date at the moment, not the work date.
void TestCurrencyRates::expandsToday()
{
    // The work date is set far from today to show that the expansion ignores it.
    WorkDate = QDate(2001, 1, 1);
    QCOMPARE(TdmDataManager::ExpandQueryTemplate(QStringLiteral("%dd%/%mm%/%yyyy%")),
             QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
}

void TestCurrencyRates::readNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("number");
    QTest::newRow("comma") << "26,5" << true << 26.5;
    QTest::newRow("point") << "26.5" << true << 26.5;
    QTest::newRow("whole") << "100" << true << 100.0;
    // Blanks around the number and blanks between digit groups are dropped, and either a comma or
    // a point can be the decimal separator, but not both in one number.
    QTest::newRow("blanks around and grouping") << " 1 234,5678 " << true << 1234.5678;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("both separators") << "1.234,5" << false << 0.0;
    QTest::newRow("letters") << "двадцать" << false << 0.0;
    QTest::newRow("exponent") << "1e5" << false << 0.0;
    QTest::newRow("two commas") << "1,2,3" << false << 0.0;
}

void TestCurrencyRates::readNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, number);
    const std::optional<double> read = CurrencyRates::readNumber(text);
    QCOMPARE(read.has_value(), readable);
    if (readable)
        QCOMPARE(*read, number);
}

void TestCurrencyRates::download_data()
{
    QTest::addColumn<QList<Entry>>("feed");
    QTest::addColumn<Rates>("changes"); // codes whose scale changes, with the new scale
    QTest::addColumn<QString>("summary");

    // KZT is quoted per 100 units, so 21,3 becomes a scale of 0.213. It matches the row stored as
    // "kzt", and both USD rows take 92.5, so three entries update four rows.
    QTest::newRow("comma decimals") << QList<Entry>{{"USD", "1", "92,5"},
                                                    {"EUR", "1", "100,2500"},
                                                    {"KZT", "100", "21,3"}}
                                    << Rates{{"USD", 92.5}, {"USD#5", 92.5}, {"EUR", 100.25}, {"kzt", 0.213}}
                                    << "Обновлено курсов валют: 4.";
    QTest::newRow("point decimals") << QList<Entry>{{"USD", "1", "92.5"},
                                                    {"EUR", "1", "100.25"},
                                                    {"KZT", "100", "21.3"}}
                                    << Rates{{"USD", 92.5}, {"USD#5", 92.5}, {"EUR", 100.25}, {"kzt", 0.213}}
                                    << "Обновлено курсов валют: 4.";
    // Codes the book holds but the feed lacks are listed in the summary, in capitals.
    QTest::newRow("nominal 100 with 26,5")
        << QList<Entry>{{"KZT", "100", "26,5"}} << Rates{{"kzt", 0.265}}
        << "Обновлено курсов валют: 1.\nВ ответе сервера нет валют с кодами: USD, EUR.";
    QTest::newRow("nominal 0 skipped") << QList<Entry>{{"USD", "0", "92,5"},
                                                       {"EUR", "1", "100,25"},
                                                       {"KZT", "100", "26,5"}}
                                       << Rates{{"EUR", 100.25}, {"kzt", 0.265}}
                                       << "Обновлено курсов валют: 2.\nПропущено записей ответа с ошибками: 1 (USD).";
    // The entry without a code is counted among the three skipped entries but cannot be named, so
    // only USD and EUR are listed.
    QTest::newRow("entries lacking an element skipped")
        << QList<Entry>{{"USD", "1", QString()},
                        {"EUR", QString(), "100,25"},
                        {QString(), "1", "5"},
                        {"KZT", "100", "26,5"}}
        << Rates{{"kzt", 0.265}} << "Обновлено курсов валют: 1.\nПропущено записей ответа с ошибками: 3 (USD, EUR).";
    QTest::newRow("rates outside the range a currency may have skipped")
        << QList<Entry>{{"USD", "1", "999999999999999"}, {"EUR", "1000000", "0,5"}, {"KZT", "100", "26,5"}}
        << Rates{{"kzt", 0.265}} << "Обновлено курсов валют: 1.\nПропущено записей ответа с ошибками: 2 (USD, EUR).";
    QTest::newRow("unreadable number skipped")
        << QList<Entry>{{"USD", "1", "92;5"}, {"EUR", "1", "-3"}, {"KZT", "100", "26,5"}} << Rates{{"kzt", 0.265}}
        << "Обновлено курсов валют: 1.\nПропущено записей ответа с ошибками: 2 (USD, EUR).";
    QTest::newRow("unknown code changes nothing")
        << QList<Entry>{{"XDR", "1", "110,1"}, {"EUR", "1", "100,25"}} << Rates{{"EUR", 100.25}}
        << "Обновлено курсов валют: 1.\nВ ответе сервера нет валют с кодами: USD, KZT.";
    // RUB is the main currency and is neither changed nor counted. KZT at 0,2 per 1 equals its
    // stored 0.2, so no change shows for it, yet the count is 4: USD, USD#5, EUR and kzt.
    QTest::newRow("main currency keeps its rate")
        << QList<Entry>{{"RUB", "1", "5"}, {"USD", "1", "92,5"}, {"EUR", "1", "100,25"}, {"KZT", "1", "0,2"}}
        << Rates{{"USD", 92.5}, {"USD#5", 92.5}, {"EUR", 100.25}} << "Обновлено курсов валют: 4.";
    QTest::newRow("empty feed") << QList<Entry>{} << Rates{}
                                << "Обновлено курсов валют: 0.\nВ ответе сервера нет валют с кодами: USD, EUR, KZT.";
}

void TestCurrencyRates::download()
{
    QFETCH(QList<Entry>, feed);
    QFETCH(Rates, changes);
    QFETCH(QString, summary);

    FeedServer server;
    server.body = feedOf(feed);
    pointAt(server);
    // The expected rates start from what is stored now, so every row without a listed change must
    // keep its scale.
    Rates expected = storedRates();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        expected[it.key()] = it.value();

    const CurrencyRates::Update update = dm->UpdateCurrencyRates();
    QCOMPARE(update.summary(), summary);
    QCOMPARE(storedRates(), expected);
    // No transaction may be left open after the update.
    QCOMPARE(dm->Connection->transactionDepth(), 0);
    // The request named today's date, and the list shows the new rates.
    QCOMPARE(server.requestLines.size(), 1);
    QVERIFY2(server.requestLines.first().contains(
                 "date_req=" + QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1()),
             server.requestLines.first().constData());
    if (changes.contains(QStringLiteral("EUR"))) {
        // The currencies table the list is built on must show the new EUR scale.
        QVERIFY(dm->CurrenciesTable->locate(QStringLiteral("code"), QStringLiteral("EUR")));
        QCOMPARE(dm->CurrenciesTable->asDouble(QStringLiteral("scale")), changes.value(QStringLiteral("EUR")));
    }
}

void TestCurrencyRates::unreadableReplyChangesNothing_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    const QByteArray good = feedOf({{"USD", "1", "92,5"}, {"EUR", "1", "100,25"}});
    // Cutting the last 20 bytes leaves the document unfinished.
    QTest::newRow("malformed XML") << QByteArray("200 OK") << good.left(good.size() - 20);
    QTest::newRow("a web page") << QByteArray("200 OK") << QByteArray("<html><body>Сервис недоступен<br></body>");
    QTest::newRow("plain text") << QByteArray("200 OK") << QByteArray("Error in parameters");
    QTest::newRow("empty reply") << QByteArray("200 OK") << QByteArray();
    // A 404 fails even though its body is a good feed.
    QTest::newRow("not found") << QByteArray("404 Not Found") << good;
}

void TestCurrencyRates::unreadableReplyChangesNothing()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    FeedServer server;
    server.status = status;
    server.body = body;
    pointAt(server);
    const Rates before = storedRates();
    // Every one of these replies throws ERatesFeedError and leaves each stored rate as it was.
    QVERIFY_THROWS_EXCEPTION(ERatesFeedError, dm->UpdateCurrencyRates());
    QCOMPARE(storedRates(), before);
    QCOMPARE(dm->Connection->transactionDepth(), 0);
}

void TestCurrencyRates::noConnection_data()
{
    QTest::addColumn<bool>("listening"); // a server that accepts and never answers
    QTest::addColumn<QString>("message");
    QTest::newRow("server connected but never answers")
        << true << "Сервер курсов валют не ответил за 0,3 секунды. Курсы валют не изменены.";
    QTest::newRow("connection refused") << false << "Соединение с Internet отсутствует!";
}

void TestCurrencyRates::noConnection()
{
    QFETCH(bool, listening);
    QFETCH(QString, message);
    // The server is held through a pointer so it can be destroyed before the download. Its port
    // then refuses connections.
    std::unique_ptr<FeedServer> server = std::make_unique<FeedServer>();
    server->silent = true;
    pointAt(*server);
    if (!listening)
        server.reset(); // the port is closed again: nothing listens there
    // A timeout of 300 ms appears as "0,3 секунды" in the message.
    dm->CurrencyRatesTimeout = 300;
    const Rates before = storedRates();
    try {
        dm->UpdateCurrencyRates();
        QFAIL("no error");
    } catch (const ENoConnection &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(storedRates(), before);
    if (listening)
        QCOMPARE(server->requestLines.size(), 1);
}

void TestCurrencyRates::httpErrorSaidInRussian_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("message");
    // The message quotes the status code, and a 404 with a valid body is reported like the others.
    QTest::newRow("500") << QByteArray("500 Internal Server Error")
                         << "Сервер курсов ответил ошибкой 500. Курсы валют не изменены.";
    QTest::newRow("503") << QByteArray("503 Service Unavailable")
                         << "Сервер курсов ответил ошибкой 503. Курсы валют не изменены.";
    QTest::newRow("404") << QByteArray("404 Not Found")
                         << "Сервер курсов ответил ошибкой 404. Курсы валют не изменены.";
}

void TestCurrencyRates::httpErrorSaidInRussian()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, message);
    FeedServer server;
    server.status = status;
    server.body = feedOf({{"USD", "1", "92,5"}});
    pointAt(server);
    const Rates before = storedRates();
    try {
        dm->UpdateCurrencyRates();
        QFAIL("no error");
    } catch (const ERatesFeedError &e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(storedRates(), before);
}

void TestCurrencyRates::timeoutMessage_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("said");
    // The Russian form of "second" follows the number: 1 and 21 take "секунду", 2 takes "секунды",
    // 11 and 15 take "секунд", and a fraction takes "секунды" with a decimal comma.
    QTest::newRow("15 s") << 15000 << "15 секунд";
    QTest::newRow("1 s") << 1000 << "1 секунду";
    QTest::newRow("2 s") << 2000 << "2 секунды";
    QTest::newRow("11 s") << 11000 << "11 секунд";
    QTest::newRow("21 s") << 21000 << "21 секунду";
    QTest::newRow("fraction") << 1500 << "1,5 секунды";
}

void TestCurrencyRates::timeoutMessage()
{
    QFETCH(int, timeout);
    QFETCH(QString, said);
    QCOMPARE(CurrencyRates::timeoutMessage(timeout),
             QStringLiteral("Сервер курсов валют не ответил за %1. Курсы валют не изменены.").arg(said));
}

// A download stopped by the user ends without waiting for the server, and
// says it was stopped rather than reporting a reply.
void TestCurrencyRates::cancelStopsAtOnce()
{
    FeedServer server;
    server.silent = true;
    // The server never answers and the timeout is 60 seconds, so only cancel() can end the
    // download within the test.
    CurrencyRates::FeedDownload download(QUrl(QStringLiteral("http://127.0.0.1:%1/daily").arg(server.port())), 60000);
    QSignalSpy finished(&download, &CurrencyRates::FeedDownload::finished);
    download.start();
    QVERIFY(download.isRunning());
    // QTRY_COMPARE runs the event loop until the request reaches the server.
    QTRY_COMPARE(server.requestLines.size(), 1);
    QVERIFY(finished.isEmpty());
    download.cancel();
    // Told later, from the event loop, as every other ending.
    QVERIFY(finished.isEmpty());
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(download.isFinished());
    QVERIFY(download.wasCancelled());
    QVERIFY_THROWS_EXCEPTION(ERatesCancelled, download.reply());
}

// One currency's write is refused: it is rolled back, named, and the others are written.
void TestCurrencyRates::refusedWriteGoesOn()
{
    // The trigger aborts any update of scale where the new code is EUR, so that single write
    // fails.
    dm->Connection->execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF scale ON CURRENCIES "
                                           "WHEN NEW.code = 'EUR' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    FeedServer server;
    server.body = feedOf({{"EUR", "1", "100,25"}, {"USD", "1", "92,5"}, {"KZT", "100", "26,5"}});
    pointAt(server);
    // EUR keeps its stored scale, and only USD, USD#5 and kzt change.
    Rates expected = storedRates();
    expected[QStringLiteral("USD")] = expected[QStringLiteral("USD#5")] = 92.5;
    expected[QStringLiteral("kzt")] = 0.265;

    const CurrencyRates::Update update = dm->UpdateCurrencyRates();
    QCOMPARE(storedRates(), expected);
    QCOMPARE(update.summary(), QStringLiteral("Обновлено курсов валют: 3.\nНе удалось записать курсы валют: EUR."));
    // The refused write leaves no transaction open.
    QCOMPARE(dm->Connection->transactionDepth(), 0);
}

QTEST_GUILESS_MAIN(TestCurrencyRates)
#include "tst_currencyrates.moc"
