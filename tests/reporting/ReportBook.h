#pragma once

// A book for the report tests: three accounts in three currencies (one of
// them with a rate that rounds), records spread over 2024 and 2025, some with
// a time of day, balances that follow the records.

#include "core/Paths.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <QDate>
#include <QRandomGenerator>
#include <QString>

namespace ReportBook {

inline QString make(int records, quint32 seed = 7)
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("reports.db");
    // The creation statements come from the source tree, whatever folder the
    // test points the reports to.
    const QString resources = Paths::resourceDir();
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    TestSupport::createBook(file);
    Paths::setResourceDir(resources);
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(file));
    c.open();
    DbTransaction t(c);
    c.execute(QStringLiteral("DELETE FROM ACCOUNTS"));
    c.execute(QStringLiteral("UPDATE CURRENCIES SET scale = 78.2267 WHERE id = 2"));
    c.execute(QStringLiteral("UPDATE CURRENCIES SET scale = 91.0479 WHERE id = 3"));
    const char *accounts[] = {"Наличные", "Счет в долларах", "Евро на карте"};
    for (int i = 0; i < 3; ++i)
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) "
                                 "VALUES (?, ?, ?, 0, ?)"),
                  {i + 1, QString::fromUtf8(accounts[i]), qlonglong(1000000) * (i + 1), i + 1});
    QRandomGenerator random(seed);
    const QDate first(2024, 1, 1);
    for (int n = 0; n < records; ++n) {
        const bool income = random.bounded(4) == 0;
        const QDate day = first.addDays(random.bounded(731));
        QString date = day.toString(Qt::ISODate);
        if (random.bounded(3) == 0)
            date += QStringLiteral(" 18:30:00");
        const int account = 1 + random.bounded(3);
        // Whole kopecks, and now and then an odd ten-thousandth that rounds.
        qint64 units = qint64(random.bounded(100, 5000000)) * 100 + (random.bounded(5) == 0 ? 50 : 0);
        const int category = 1 + random.bounded(income ? 6 : 8);
        const char *table = income ? "INCOMINGS" : "OUTCOMINGS";
        const QString subTable =
            income ? QStringLiteral("INCOMING_SUBCATEGORIES") : QStringLiteral("OUTCOMING_SUBCATEGORIES");
        const QVariant sub =
            c.scalar(QStringLiteral("SELECT MAX(id) FROM %1 WHERE parentid = ?").arg(subTable), {category});
        c.execute(QStringLiteral("INSERT INTO %1 (cdate, accountid, cvalue, categoryid, subcategoryid, comments) "
                                 "VALUES (?, ?, ?, ?, ?, ?)")
                      .arg(QLatin1String(table)),
                  {date, account, units, category, sub.isValid() ? sub.toLongLong() : -1,
                   QStringLiteral("запись %1").arg(n)});
    }
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = start_balance"
                             " + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = ACCOUNTS.id), 0)"
                             " - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = ACCOUNTS.id), 0)"));
    t.commit();
    return file;
}

} // namespace ReportBook
