// The rate download once the reply has arrived: a feed of 50 currencies read
// (windows-1251) and written into a private copy of the big book, each
// currency under its own savepoint in one transaction, and the currency list re-read with the
// accounts following it. Every run is a fresh child process.
//
//   bench_rates [--runs 7] [--book <book-100k.db>]

#include "core/Settings.h"
#include "store/CurrencyRates.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "bench_support.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Extra currencies are added until the book holds this many. If the book already has more, nothing
// is inserted, and the feed then carries one entry for every currency the book has.
constexpr int kCurrencies = 50;

// The feed as the central bank writes it, with one entry per currency of the book.
QByteArray feed(const QStringList &codes)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                 "<ValCurs Date=\"05.02.2005\" name=\"Foreign Currency Market\">\n");
    int n = 0;
    for (const QString &code : codes) {
        ++n;
        // For n = 3, this gives ID R3, NumCode 3, Nominal 100 (because 3 % 3 == 0) and Value
        // "13,1021", with a comma as the decimal separator. For n = 1, it gives Nominal 1 and
        // Value "11,1007".
        xml += QStringLiteral("<Valute ID=\"R%1\"><NumCode>%1</NumCode><CharCode>%2</CharCode><Nominal>%3</Nominal>"
                              "<Name>Валюта номер %1</Name><Value>%4,%5</Value></Valute>\n")
                   .arg(n)
                   .arg(code)
                   .arg(n % 3 == 0 ? 100 : 1)
                   .arg(10 + n)
                   .arg(1000 + n * 7);
    }
    // The bytes are encoded in windows-1251 to match the encoding declared in the XML header, so
    // readFeed has to decode the Cyrillic names just as it would in a real reply.
    return QStringEncoder("windows-1251").encode(xml + QStringLiteral("</ValCurs>\n"));
}

int child(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(Settings::organization());
    QCoreApplication::setApplicationName(Settings::applicationTitle());
    // The book path is the third argument; main only dispatches here when argc is greater than 2.
    const QString book = QCoreApplication::arguments().value(2);
    QTemporaryDir work;
    // The copy lives in a temporary directory that is removed when child returns. An empty result
    // means the copy failed.
    const QString copy = Bench::copyBook("bench_rates", book, work.path());
    if (copy.isEmpty())
        return 1;
    try {
        {
            // The book gets 50 currencies with codes, the feed one entry for each.
            DbConnection c;
            // This connection lives in an inner scope, so it is closed before the data manager
            // opens the same file.
            c.setConnectionString(
                QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), copy));
            c.open();
            DbTransaction t(c);
            const int have = c.scalar(QStringLiteral("SELECT COUNT(*) FROM CURRENCIES")).toInt();
            // Existing rows count toward the 50, so a book that already holds 3 currencies gets
            // C03 through C49, which is 47 inserts.
            for (int i = have; i < kCurrencies; ++i)
                c.execute(QStringLiteral("INSERT INTO CURRENCIES (title, shorttitle, code, main, scale) "
                                         "VALUES (?, ?, ?, 0, 1)"),
                          {QStringLiteral("Валюта %1").arg(i), QStringLiteral("в%1").arg(i),
                           QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'))});
            t.commit();
        }
        // The settings are pointed at the copy so that DataModuleCreate opens it instead of the
        // shared book.
        Settings().writeString(QStringLiteral("ConnectionString"),
                               QStringLiteral("Provider=%1;Data Source=%2;").arg(DbConnection::providerName(), copy));
        TdmDataManager dm;
        dmDataManager = &dm;
        dm.DataModuleCreate();
        dm.SetPeriod(QDate(), QDate());
        QStringList codes;
        QSqlQuery q = dm.Connection->query(QStringLiteral("SELECT code FROM CURRENCIES ORDER BY id"));
        while (q.next())
            codes << q.value(0).toString();
        // finish releases the read query before applyFeed starts writing to the same connection.
        q.finish();
        const QByteArray reply = feed(codes);

        // What UpdateCurrencyRates does once the reply is in.
        const qint64 start = Bench::monoNs();
        const CurrencyRates::Feed read = CurrencyRates::readFeed(reply);
        const double readMs = Bench::msSince(start);
        const CurrencyRates::Update update = CurrencyRates::applyFeed(*dm.Connection, read);
        dm.CurrenciesTable->refresh();
        // The accounts' converted balances follow the new rates.
        double check = 0;
        // Reading every account's converted balance makes the refreshed accounts actually deliver
        // their values; check only records whether the sum came out nonzero.
        for (int r = 0; r < dm.AccountsTable->recordCount(); ++r)
            check += dm.AccountsTable->asMoney(r, QStringLiteral("cur_balance_main")).toDouble();
        const double applyMs = Bench::msSince(start);
        // The global is cleared before dm goes out of scope at the end of the try block.
        dmDataManager = nullptr;
        Bench::printResult({
            {QStringLiteral("read_ms"), readMs},
            {QStringLiteral("apply_ms"), applyMs},
            {QStringLiteral("entries"), double(read.rates.size())},
            {QStringLiteral("updated"), double(update.updated)},
            {QStringLiteral("check"), check == 0 ? 0 : 1},
        });
    } catch (const EAppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    Bench::Options options;
    if (!Bench::readOptions("bench_rates", 7, &options))
        return 1;

    QTemporaryDir work;
    // runChildren starts the requested number of child runs under the work directory and counts
    // the ones that failed.
    const Bench::Runs runs = Bench::runChildren(options.runs, options.book, work.path());
    auto med = [&](const char *k) { return runs.median(k); };
    auto worst = [&](const char *k) { return runs.worst(k); };

    std::printf("Rate download on %s, a feed of %.0f currencies (%.0f updated), %d runs\n\n",
                qPrintable(QFileInfo(options.book).fileName()), med("entries"), med("updated"), options.runs);
    std::printf("| step | median ms | worst ms |\n|---|---:|---:|\n");
    std::printf("| read the reply | %.1f | %.1f |\n", med("read_ms"), worst("read_ms"));
    std::printf(
        "| read, write each rate under its own savepoint in one transaction, re-read the list | %.1f | %.1f |\n",
        med("apply_ms"), worst("apply_ms"));
    // The target is only printed; the exit code depends solely on failed runs, not on the timings.
    std::printf("\nTarget: under 100 ms after the reply arrives.\n");
    return runs.failures ? 1 : 0;
}
