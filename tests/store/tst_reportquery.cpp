// Report definitions, the period a report proposes and the report's query:
// read-only, parameters bound only when used.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/dmDataManagerUnit.h"
#include "store/ReportQuery.h"
#include "../reporting/ReportBook.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

namespace {
// A reports folder of its own under a resources folder of its own.
QString makeReportsFolder()
{
    const QString resources = TestSupport::makeTempDir();
    QDir().mkpath(resources + QStringLiteral("reports"));
    Paths::setResourceDir(resources);
    return resources + QStringLiteral("reports/");
}
} // namespace

// Each slot paired with a _data slot runs once for every row added there, and QTEST compares a
// value with the column of that name in the current row.
class TestReportQuery : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls cleanup after every test function, so the global resource folder set by
    // makeReportsFolder never carries over into the next test.
    void cleanup() { Paths::setResourceDir(QString()); }

    void definitionParsing_data();
    void definitionParsing();
    void unreadableDefinitionNamesTheFile();

    void periodProposal_data();
    void periodProposal();

    void parametersBoundOnlyWhenUsed_data();
    void parametersBoundOnlyWhenUsed();
    void writingQueriesAreRefused_data();
    void writingQueriesAreRefused();
    void runWithoutRowsIsNoFailure();
    void runAsksForThePeriodOnlyWhenTold();
    void missingSqlFileFails();
};

// The rows fix the parsing rules: keys match whatever their case, values match only exactly, the
// first line with a key wins, a line splits at its first '=', and a missing key leaves an empty
// string.
void TestReportQuery::definitionParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("menuTitle");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("asksPeriod");

    // FRF is read here but checked only through the prepare hook in runWithoutRowsIsNoFailure;
    // with no '=' in the title, the menu title is the whole title.
    QTest::newRow("all keys") << "TITLE=Доходы\nGROUP=INCOMINGS\nSQL=in.sql\nFRF=in.xml\nCONFIG=PERIOD\n"
                              << "Доходы"
                              << "Доходы"
                              << "INCOMINGS"
                              << "in.sql" << true;
    QTest::newRow("keys ignore case: config=PERIOD asks") << "title=T\nconfig=PERIOD"
                                                          << "T"
                                                          << "T"
                                                          << ""
                                                          << "" << true;
    // Only the exact value PERIOD makes a report ask, so lower-case period leaves asksPeriod
    // false.
    QTest::newRow("values are exact: CONFIG=period does not ask") << "TITLE=T\nCONFIG=period"
                                                                  << "T"
                                                                  << "T"
                                                                  << ""
                                                                  << "" << false;
    QTest::newRow("GROUP keeps its case") << "TITLE=T\nGROUP=incomings"
                                          << "T"
                                          << "T"
                                          << "incomings"
                                          << "" << false;
    // Title and TITLE are one key, so the second title line is ignored, just as the second SQL
    // line is.
    QTest::newRow("first line with a key wins") << "TITLE=Первый\nTitle=Второй\nSQL=a.sql\nSQL=b.sql"
                                                << "Первый"
                                                << "Первый"
                                                << ""
                                                << "a.sql" << false;
    // The title keeps everything after the first '=', while the menu title takes only the part
    // before the next one, so the menu shows Итоги.
    QTest::newRow("TITLE with = is listed under the part before it") << "TITLE=Итоги=по счетам\n"
                                                                     << "Итоги=по счетам"
                                                                     << "Итоги"
                                                                     << ""
                                                                     << "" << false;
    // The carriage return must not stay on the values: PERIOD followed by \r would not ask, and
    // the SQL file name would be wrong.
    QTest::newRow("CRLF line ends") << "TITLE=T\r\nCONFIG=PERIOD\r\nSQL=x.sql\r\n"
                                    << "T"
                                    << "T"
                                    << ""
                                    << "x.sql" << true;
    // The keys become TITLE with a trailing space and CONFIG with a value that starts with a
    // space, so no field is filled and nothing asks.
    QTest::newRow("spaces around = make another key") << "TITLE = T\nCONFIG= PERIOD"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "" << false;
    QTest::newRow("other lines are ignored") << "; comment\n\nAUTHOR=me\nTITLE=T"
                                             << "T"
                                             << "T"
                                             << ""
                                             << "" << false;
}

void TestReportQuery::definitionParsing()
{
    QFETCH(QString, text);
    const ReportDefinition d = ReportDefinition::parse(text);
    QTEST(d.title, "title");
    QTEST(d.menuTitle(), "menuTitle");
    QTEST(d.group, "group");
    QTEST(d.sql, "sql");
    QTEST(d.asksPeriod(), "asksPeriod");
}

// The fresh reports folder holds no incomings.rep, so load must throw EInOutError, and its message
// must carry the file name.
void TestReportQuery::unreadableDefinitionNamesTheFile()
{
    const QString dir = makeReportsFolder();
    try {
        ReportDefinition::load(dir + QStringLiteral("incomings.rep"));
        QFAIL("a missing definition was read");
    } catch (const EInOutError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("incomings.rep")), qPrintable(e.message()));
    }
}

// Each row gives the book's record count, the manager's current period and the proposal expected
// back; a null QDate is an open end.
void TestReportQuery::periodProposal_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QDate>("periodFrom");
    QTest::addColumn<QDate>("periodTo");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    // Matches the WorkDate set in periodProposal; only the empty book falls back to it, and then
    // for both ends.
    const QDate work(2026, 5, 17);
    QTest::newRow("a week proposes the week")
        << 40 << QDate(2006, 3, 13) << QDate(2006, 3, 19) << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    // With both ends open, the proposal spans the two records periodProposal inserts; the later
    // one's 23:00 time is dropped, leaving its date.
    QTest::newRow("all time proposes the first and last record")
        << 40 << QDate() << QDate() << QDate(2024, 1, 1) << QDate(2025, 12, 31);
    QTest::newRow("an empty book falls back to the work date") << 0 << QDate() << QDate() << work << work;
    // Only the open start is filled from the records; the given end is kept.
    QTest::newRow("an open start only") << 40 << QDate() << QDate(2025, 2, 1) << QDate(2024, 1, 1) << QDate(2025, 2, 1);
}

void TestReportQuery::periodProposal()
{
    QFETCH(int, records);
    QFETCH(QDate, periodFrom);
    QFETCH(QDate, periodTo);
    const QString file = ReportBook::make(records);
    TdmDataManager dm;
    dm.Connection->setConnectionString(TestSupport::connectionString(file));
    dm.OpenDataSets();
    if (records > 0) {
        // The span is known exactly: one record on each end.
        DbConnection &c = *dm.Connection;
        // The earliest record goes into OUTCOMINGS and the latest into INCOMINGS, so the proposal
        // has to look at both tables to find the span.
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) VALUES ('2024-01-01', 1, 100)"));
        c.execute(
            QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue) VALUES ('2025-12-31 23:00:00', 1, 100)"));
    }
    WorkDate = QDate(2026, 5, 17);
    dm.PeriodFrom = periodFrom;
    dm.PeriodTo = periodTo;
    QDate from, to;
    dm.ProposeReportPeriod(from, to);
    QTEST(from, "from");
    QTEST(to, "to");
}

// The rows expect an unset period, passed as zeroDate, to reach the query as the text 1899-12-30.
void TestReportQuery::parametersBoundOnlyWhenUsed_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no period: :MinDate gets 30 December 1899") << "SELECT :MinDate"
                                                               << "1899-12-30";
    QTest::newRow(":MaxDate alone") << "SELECT :MaxDate"
                                    << "1899-12-30";
    // With no placeholder in the SQL, run must not fail on parameters that have no place to go.
    QTest::newRow("no parameter at all") << "SELECT 'x'"
                                         << "x";
    // A name used twice is one parameter, and both places get the same value.
    QTest::newRow("a parameter used twice gets one value") << "SELECT :MinDate || '/' || :MinDate"
                                                           << "1899-12-30/1899-12-30";
}

void TestReportQuery::parametersBoundOnlyWhenUsed()
{
    QFETCH(QString, sql);
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(ReportBook::make(0)));
    c.open();
    // An empty book is enough because each query reads only its parameters; each returns exactly
    // one row, whose first column is compared as text.
    const ReportRows rows = ReportQuery::run(c, sql, ReportQuery::zeroDate(), ReportQuery::zeroDate());
    QCOMPARE(int(rows.rows.size()), 1);
    QTEST(rows.rows[0].at(0).toString(), "expected");
}

void TestReportQuery::writingQueriesAreRefused_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("DELETE") << "DELETE FROM OUTCOMINGS";
    QTest::newRow("UPDATE") << "UPDATE ACCOUNTS SET cur_balance = 0";
    QTest::newRow("INSERT ... SELECT") << "INSERT INTO OUTCOMINGS (cdate, accountid, cvalue) SELECT cdate, accountid, "
                                          "cvalue FROM OUTCOMINGS";
    QTest::newRow("DROP") << "DROP TABLE OUTCOMINGS";
    QTest::newRow("a second statement after a SELECT") << "SELECT 1; DELETE FROM OUTCOMINGS";
    QTest::newRow("a writing pragma") << "PRAGMA user_version = 7";
}

void TestReportQuery::writingQueriesAreRefused()
{
    QFETCH(QString, sql);
    DbConnection c;
    c.setConnectionString(TestSupport::connectionString(ReportBook::make(30)));
    c.open();
    const auto state = [&c] {
        return c.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM OUTCOMINGS) || '/' || "
                                       "(SELECT SUM(cur_balance) FROM ACCOUNTS) || '/' || "
                                       "(SELECT COUNT(*) FROM sqlite_master)"))
                   .toString() +
               QLatin1Char('/') + c.scalar(QStringLiteral("PRAGMA user_version")).toString();
    };
    const QString before = state();
    try {
        ReportQuery::run(c, sql, ReportQuery::zeroDate(), ReportQuery::zeroDate());
        QFAIL("a writing query ran");
    } catch (const EDatabaseError &e) {
        QVERIFY2(!e.message().isEmpty(), "no message");
    }
    // An equal fingerprint shows that nothing was written, not even by the statement after SELECT
    // 1.
    QCOMPARE(state(), before);
    // The connection writes again afterwards: the refusal left no state behind.
    c.execute(QStringLiteral("UPDATE ACCOUNTS SET comments = 'x' WHERE id = 1"));
}

// The .rep has no CONFIG line, so :MinDate gets 1899-12-30 and no record is older; the run must
// still succeed and still report the statement's column names.
void TestReportQuery::runWithoutRowsIsNoFailure()
{
    const QString dir = makeReportsFolder();
    TestSupport::writeFile(dir + QStringLiteral("empty.rep"), "TITLE=Пусто\nSQL=empty.sql\nFRF=empty.xml\n");
    TestSupport::writeFile(dir + QStringLiteral("empty.sql"), "SELECT * FROM OUTCOMINGS WHERE cdate < :MinDate");
    TdmDataManager dm;
    dm.Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(20)));
    dm.OpenDataSets();
    bool prepared = false;
    TdmDataManager::ReportHooks hooks;
    // The flag turns true only if the hook receives the definition with the FRF value read from
    // the file.
    hooks.prepare = [&prepared](const ReportDefinition &d) { prepared = d.frf == QLatin1String("empty.xml"); };
    const TdmDataManager::ReportRun run = dm.MakeReport(QStringLiteral("empty.rep"), hooks);
    QVERIFY(prepared);
    QVERIFY(!run.cancelled);
    QVERIFY(run.data.rows.empty());
    QCOMPARE(run.data.columns.first(), QStringLiteral("id"));
}

void TestReportQuery::runAsksForThePeriodOnlyWhenTold()
{
    const QString dir = makeReportsFolder();
    // The lower-case key config still asks, while CONFIG with the lower-case value period does
    // not, as in definitionParsing.
    TestSupport::writeFile(dir + QStringLiteral("p.rep"), "TITLE=По периоду\nSQL=p.sql\nconfig=PERIOD\n");
    TestSupport::writeFile(dir + QStringLiteral("n.rep"), "TITLE=Без периода\nSQL=p.sql\nCONFIG=period\n");
    TestSupport::writeFile(
        dir + QStringLiteral("p.sql"),
        "SELECT COUNT(*) AS n FROM OUTCOMINGS WHERE cdate >= :MinDate AND cdate < date(:MaxDate, '+1 day')");
    TdmDataManager dm;
    dm.Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(200)));
    dm.OpenDataSets();
    dm.PeriodFrom = QDate(2025, 3, 1);
    dm.PeriodTo = QDate(2025, 3, 31);
    QStringList asked;
    TdmDataManager::ReportHooks hooks;
    // Logs each request as the title plus the offered dates and changes only the start, so the
    // query must use what the hook leaves in from and to.
    hooks.askPeriod = [&asked](const QString &title, QDate &from, QDate &to) {
        asked << title + QLatin1Char(' ') + from.toString(Qt::ISODate) + QLatin1Char(' ') + to.toString(Qt::ISODate);
        from = QDate(2025, 3, 10); // the user's choice reaches the query
        return true;
    };
    const TdmDataManager::ReportRun run = dm.MakeReport(QStringLiteral("p.rep"), hooks);
    QCOMPARE(asked, QStringList{QStringLiteral("По периоду 2025-03-01 2025-03-31")});
    QCOMPARE(run.from, QDate(2025, 3, 10));
    // Counted separately by comparing the date part with BETWEEN, which must agree with the
    // report's half-open range.
    const QVariant expected = dm.Connection->scalar(QStringLiteral(
        "SELECT COUNT(*) FROM OUTCOMINGS WHERE substr(cdate, 1, 10) BETWEEN '2025-03-10' AND '2025-03-31'"));
    QCOMPARE(run.data.rows.at(0).at(0).toLongLong(), expected.toLongLong());

    asked.clear();
    const TdmDataManager::ReportRun plain = dm.MakeReport(QStringLiteral("n.rep"), hooks);
    QVERIFY(asked.isEmpty());
    // Without asking, both dates are zeroDate, so date(:MaxDate, '+1 day') is 1899-12-31 and no
    // record is counted.
    QCOMPARE(plain.from, ReportQuery::zeroDate());
    QCOMPARE(plain.data.rows.at(0).at(0).toLongLong(), 0);

    // A hook that returns false marks the run as cancelled.
    hooks.askPeriod = [](const QString &, QDate &, QDate &) { return false; };
    QVERIFY(dm.MakeReport(QStringLiteral("p.rep"), hooks).cancelled);
}

// The .rep names an SQL file that does not exist; MakeReport must throw EInOutError naming that
// file, here with no hooks at all.
void TestReportQuery::missingSqlFileFails()
{
    const QString dir = makeReportsFolder();
    TestSupport::writeFile(dir + QStringLiteral("x.rep"), "TITLE=X\nSQL=nowhere.sql\n");
    TdmDataManager dm;
    dm.Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(0)));
    dm.OpenDataSets();
    try {
        dm.MakeReport(QStringLiteral("x.rep"), {});
        QFAIL("a missing SQL file ran");
    } catch (const EInOutError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("nowhere.sql")), qPrintable(e.message()));
    }
}

// Runs the tests under a QCoreApplication with no GUI; the moc include supplies the Q_OBJECT code
// for a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestReportQuery)
#include "tst_reportquery.moc"
