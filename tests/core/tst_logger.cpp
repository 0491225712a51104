/*
 * Exercises TCommonLogger and RunMarker against real files in the temporary folder. Each test
 * derives its own file name, and init and cleanup delete that file, so no test sees another's
 * output. The logger tests cover where the file lives, the stamp and CRLF line format, writing
 * only while active, the order of the OnLogExists, OnLogClose and OnLogDelete callbacks around
 * setActive, setLogName and DeleteLog, and EInOutError when the file can't be opened. The
 * RunMarker tests check that markers beside a log tell who still runs, and that a dead process's
 * marker is ignored and removed.
 */
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "core/RunMarker.h"
#include "core/TCommonLoggerUnit.h"
#include "TestSupport.h"

#include <QLockFile>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace {

using TestSupport::readAll;

using TestSupport::writeFile;

// "<dd.MM.yyyy HH:mm:ss> " as the ru_RU formats give it.
const QString kStamp = QStringLiteral("<\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d> ");

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private:
    // Every test works on a file of its own in the temporary folder.
    QString FName;
    // The name is appended to tempDir with no separator, so tempDir is expected to end with one.
    QString path() const { return Paths::tempDir() + FName; }

private slots:
    void init()
    {
        // The current test function's name keeps files apart between tests. Rows of one
        // data-driven test share the name, and init runs before each row, so each row starts with
        // no file.
        FName = QStringLiteral("tst_logger-%1.log").arg(QLatin1String(QTest::currentTestFunction()));
        QFile::remove(path());
    }
    void cleanup() { QFile::remove(path()); }

    void fileLivesInTheTemporaryFolder()
    {
        TCommonLogger log;
        // A new logger starts inactive and with no name.
        QVERIFY(!log.Active());
        QVERIFY(log.LogName().isEmpty());
        log.setLogName(QStringLiteral("Vantrel.log"));
        // A relative log name resolves inside QDir::tempPath().
        QCOMPARE(log.GetLogFileName(), QDir::tempPath() + QStringLiteral("/Vantrel.log"));
    }

    void inactiveLoggerWritesNothing()
    {
        TCommonLogger log;
        log.setLogName(FName);
        // While inactive, both calls report success yet create no file.
        QVERIFY(log.LogEvent(QStringLiteral("AppStart"), QStringLiteral("/usr/bin/x")));
        QVERIFY(log.WriteLine(QStringLiteral("text")));
        QVERIFY(!QFileInfo::exists(path()));
    }

    void formatLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("appStart") << QStringLiteral("AppStart: /opt/app") << QDateTime(QDate(2005, 2, 5), QTime(14, 3, 22))
                                  << QStringLiteral("<05.02.2005 14:03:22> AppStart: /opt/app");
        QTest::newRow("morningHourHasTwoDigits") << QStringLiteral("x") << QDateTime(QDate(2024, 12, 31), QTime(7, 5, 9))
                                                 << QStringLiteral("<31.12.2024 07:05:09> x");
        // Empty text gives an empty string with no stamp.
        QTest::newRow("emptyTextHasNoStamp") << QString() << QDateTime(QDate(2005, 2, 5), QTime(14, 3, 22)) << QString();
    }
    void formatLine()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, at);
        QFETCH(QString, expected);
        // FormatLine takes the time explicitly, so its output can be compared exactly. Live writes
        // are matched with the kStamp pattern instead.
        QCOMPARE(TCommonLogger::FormatLine(text, at), expected);
    }

    void entriesAreStampedLinesEndedByCrLf()
    {
        TCommonLogger log;
        log.setLogName(FName);
        log.setActive(true);
        // LogEvent writes the event and value joined by ": " after the stamp.
        QVERIFY(log.LogEvent(QStringLiteral("AppStart"), QStringLiteral("/opt/Программа")));
        // On disk as soon as the call returns.
        QVERIFY(QRegularExpression(QStringLiteral("\\A") + kStamp + QStringLiteral("AppStart: /opt/Программа\\r\\n\\z"))
                    .match(QString::fromUtf8(readAll(path())))
                    .hasMatch());
        // An empty line is written as a bare CRLF with no stamp, as the "\r\n\r\n" in the next
        // pattern shows.
        QVERIFY(log.WriteLine(QString()));
        // The embedded "\n" becomes "\r\n" and only the first line gets a stamp.
        QVERIFY(log.WriteLine(QStringLiteral("Первая\nвторая")));
        const QString text = QString::fromUtf8(readAll(path()));
        QVERIFY2(QRegularExpression(QStringLiteral("\\A") + kStamp + QStringLiteral("AppStart: /opt/Программа\\r\\n\\r\\n")
                                    + kStamp + QStringLiteral("Первая\\r\\nвторая\\r\\n\\z"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    void switchingOnKeepsAnEarlierFile_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("earlierFile") << true;
        QTest::newRow("noFile") << false;
    }
    void switchingOnKeepsAnEarlierFile()
    {
        QFETCH(bool, fileExists);
        // This content must still open the file after new entries, so the logger appends rather
        // than truncates.
        const QByteArray earlier = QByteArrayLiteral("<01.01.2020 10:00:00> AppStart: /old\r\n");
        if (fileExists)
            writeFile(path(), earlier);

        TCommonLogger log;
        log.setLogName(FName);
        QList<TCommonLogger *> existsCalls;
        log.OnLogExists = [&](TCommonLogger *sender) {
            // A failing QVERIFY here returns only from the lambda, but QTest still records the
            // failure.
            QVERIFY(!sender->Active()); // called before the logger is marked active
            existsCalls << sender;
        };
        log.setActive(true);
        QVERIFY(log.Active());
        // OnLogExists fires exactly once when a file is already there, and not at all otherwise.
        QCOMPARE(existsCalls, fileExists ? QList<TCommonLogger *>{&log} : QList<TCommonLogger *>{});

        QVERIFY(log.LogEvent(QStringLiteral("AppStart"), QStringLiteral("/new")));
        const QByteArray bytes = readAll(path());
        QCOMPARE(bytes.startsWith(earlier), fileExists);
        QVERIFY(bytes.endsWith("> AppStart: /new\r\n"));
    }

    void switchingOffAlwaysCallsOnLogClose()
    {
        TCommonLogger log;
        QStringList calls;
        log.OnLogClose = [&](TCommonLogger *sender) {
            QCOMPARE(sender, &log);
            calls << QStringLiteral("close");
        };
        // OnLogClose fires even though the logger was never active.
        log.setActive(false);
        QCOMPARE(calls, QStringList{QStringLiteral("close")});

        log.setActive(true);
        calls.clear();
        // A new name switches the logger off first.
        log.setLogName(FName);
        // The logger stays off after the rename until setActive(true) is called again.
        QVERIFY(!log.Active());
        QCOMPARE(log.LogName(), FName);
        QCOMPARE(calls, QStringList{QStringLiteral("close")});
    }

    void deleteLogOnActiveLogger()
    {
        TCommonLogger log;
        log.setLogName(FName);
        log.setActive(true);
        QVERIFY(log.LogEvent(QStringLiteral("AppEnd"), QStringLiteral("/x")));
        QStringList calls;
        log.OnLogClose = [&](TCommonLogger *) { calls << QStringLiteral("close"); };
        log.OnLogDelete = [&](TCommonLogger *sender) {
            QCOMPARE(sender, &log);
            // OnLogDelete runs before the file is removed.
            QVERIFY(QFileInfo::exists(path())); // still there when told
            calls << QStringLiteral("delete");
        };
        log.DeleteLog();
        // Close is reported before delete.
        QCOMPARE(calls, (QStringList{QStringLiteral("close"), QStringLiteral("delete")}));
        QVERIFY(!log.Active());
        QVERIFY(!QFileInfo::exists(path()));
    }

    void deleteLogOnInactiveLoggerLeavesTheFile()
    {
        writeFile(path(), QByteArrayLiteral("<01.01.2020 10:00:00> AppStart: /old\r\n"));
        TCommonLogger log;
        log.setLogName(FName);
        bool told = false;
        log.OnLogClose = [&](TCommonLogger *) { told = true; };
        log.OnLogDelete = [&](TCommonLogger *) { told = true; };
        // An inactive logger's DeleteLog fires no callback and leaves the file in place.
        log.DeleteLog();
        QVERIFY(!told);
        QVERIFY(QFileInfo::exists(path()));
    }

    void fileThatCanBeNeitherOpenedNorCreated_data()
    {
        QTest::addColumn<QString>("logName");
        QTest::newRow("missingFolder") << QStringLiteral("no-such-folder/x.log");
        QTest::newRow("nameOfAFolder") << QStringLiteral("tst_logger-folder");
    }
    void fileThatCanBeNeitherOpenedNorCreated()
    {
        QFETCH(QString, logName);
        // rmpath clears the folder if an earlier run left it, so the missing-folder row really
        // lacks it.
        QDir(Paths::tempDir()).rmpath(QStringLiteral("no-such-folder"));
        QDir(Paths::tempDir()).mkpath(QStringLiteral("tst_logger-folder"));
        TCommonLogger log;
        log.setLogName(logName);
        // Switching on does not throw here. The failure surfaces as EInOutError on each write.
        log.setActive(true);
        QVERIFY_THROWS_EXCEPTION(EInOutError, log.LogEvent(QStringLiteral("AppStart"), QStringLiteral("/x")));
        QVERIFY_THROWS_EXCEPTION(EInOutError, log.WriteLine(QStringLiteral("x")));
        // Switched off, the same logger writes nothing and fails nothing.
        log.setActive(false);
        // Once off, the same unwritable name gives success again, because nothing is written.
        QVERIFY(log.LogEvent(QStringLiteral("AppStart"), QStringLiteral("/x")));
        QDir(Paths::tempDir()).rmdir(QStringLiteral("tst_logger-folder"));
    }

    // Copies that share the log each mark that they run: one copy's end
    // must not take the log from another that still runs.
    void runMarkersTellWhoStillRuns()
    {
        const QString log = path();
        // Markers are keyed by the log path. The second argument names each copy.
        RunMarker mine(log, QStringLiteral("mine"));
        QVERIFY(mine.isHeld());
        QVERIFY(!mine.othersRunning());
        {
            RunMarker other(log, QStringLiteral("other"));
            QVERIFY(other.isHeld());
            // While both exist, each sees the other.
            QVERIFY(mine.othersRunning());
            QVERIFY(other.othersRunning());
            QVERIFY(RunMarker::anyRunning(log));
        }
        // other's marker goes away when it leaves scope.
        QVERIFY(!mine.othersRunning());
        mine.release();
        QVERIFY(!mine.isHeld());
        // After release no marker of this log remains.
        QVERIFY(!RunMarker::anyRunning(log));
        // Markers of other files do not count.
        RunMarker elsewhere(log + QStringLiteral(".other"), QStringLiteral("x"));
        QVERIFY(!RunMarker::anyRunning(log));
    }

    void markerOfAKilledCopyCountsAsGone()
    {
        const QString log = path();
        // The marker file name follows the log path with a process-number part and ".lock".
        const QString marker = log + QStringLiteral(".4242.lock");
        {
            // The marker as a running copy writes it, its owner then gone.
            QLockFile probe(marker);
            // Locking makes QLockFile write its own content into the marker, which is read before
            // unlock removes the file.
            QVERIFY(probe.tryLock(0));
            QByteArray content = readAll(marker);
            probe.unlock();
            // The child exits at once and waitpid reaps it, so its pid names no running process.
            const pid_t child = fork();
            if (child == 0)
                _exit(0);
            waitpid(child, nullptr, 0);
            // The first line, the pid, is replaced with the dead child's pid. Everything from the
            // first newline is kept.
            writeFile(marker, QByteArray::number(child) + content.mid(content.indexOf('\n')));
        }
        // The marker's owner is dead, so it must not count as running.
        QVERIFY(!RunMarker::anyRunning(log));
        QVERIFY(!QFileInfo::exists(marker)); // cleared by the look
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
