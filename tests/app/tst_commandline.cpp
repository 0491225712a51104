// The command line: help and version, a book given for one run, and what a
// book path that cannot be opened does (a message on stderr, exit code 2,
// no window). The saved book stays the user's own unless the user switches.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString cs(const QString &file)
{
    return TestSupport::connectionString(file);
}

QString newBook(const QString &name = QStringLiteral("book.db"))
{
    const QString file = TestSupport::makeTempDir() + name;
    TestSupport::createBook(file);
    return file;
}

// The one version the build defines: project(... VERSION x.y.z.w) of the root CMakeLists.txt.
QString cmakeVersion()
{
    const QString text = QString::fromUtf8(TestSupport::readAll(QStringLiteral(LEDGERLY_SOURCE_DIR "/CMakeLists.txt")));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("project\\(\\s*\\S+\\s+VERSION\\s+([0-9.]+)")).match(text);
    return m.captured(1);
}

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ledgerly-lite");
}

const QString kKey = QStringLiteral("ConnectionString");
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }

    void parse_data();
    void parse();
    void refusedBook_data();
    void refusedBook();
    void programOutput_data();
    void programOutput();
    void bookForOneRun_data();
    void bookForOneRun();
    void bookThatIsNoBook();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("text"); // contained in the text
    QTest::addColumn<int>("exitCode");
    const QString version = QStringLiteral("Ledgerly Lite FREE ") + cmakeVersion();
    QTest::newRow("nothing") << QStringList{"ledgerly-lite"} << int(CommandLine::Start) << "" << 0;
    QTest::newRow("--version") << QStringList{"ledgerly-lite", "--version"} << int(CommandLine::ShowVersion) << version
                               << 0;
    QTest::newRow("-v") << QStringList{"ledgerly-lite", "-v"} << int(CommandLine::ShowVersion) << version << 0;
    QTest::newRow("--help") << QStringList{"ledgerly-lite", "--help"} << int(CommandLine::ShowHelp)
                            << "Использование: ledgerly-lite [ключи] [книга]" << 0;
    QTest::newRow("-h wins over a missing book")
        << QStringList{"ledgerly-lite", "-h", "/nowhere/x.db"} << int(CommandLine::ShowHelp) << "--version" << 0;
    QTest::newRow("Qt's own options pass")
        << QStringList{"ledgerly-lite", "-platform", "offscreen", "-reverse"} << int(CommandLine::Start) << "" << 0;
    QTest::newRow("unknown option") << QStringList{"ledgerly-lite", "--frobnicate"} << int(CommandLine::Fail)
                                    << "ledgerly-lite: неизвестный ключ «frobnicate»." << 2;
    // Said in Russian, not in the parser's English.
    QTest::newRow("option without its value")
        << QStringList{"ledgerly-lite", "-platform"} << int(CommandLine::Fail)
        << "неверная командная строка: после ключа «-platform» не указано значение." << 2;
    QTest::newRow("a value given to an option without one")
        << QStringList{"ledgerly-lite", "--version=2"} << int(CommandLine::Fail)
        << "неверная командная строка: ключ «--version» не принимает значения." << 2;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, text);
    QFETCH(int, exitCode);
    const CommandLine line = ParseCommandLine(arguments);
    QCOMPARE(int(line.action), action);
    QVERIFY2(line.text.contains(text), qPrintable(line.text));
    QCOMPARE(line.exitCode, exitCode);
    QVERIFY(line.bookFile.isEmpty());
}

void TestCommandLine::refusedBook_data()
{
    // What is made in a fresh folder, the argument given (relative to that
    // folder), and what the message must say. An empty reason: the book opens.
    QTest::addColumn<QString>("make"); // "file", "dir", "unreadable", "fifo" or ""
    QTest::addColumn<QStringList>("books");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a book") << "file" << QStringList{"b.db"} << "";
    QTest::newRow("missing") << "" << QStringList{"b.db"} << "не найдена";
    QTest::newRow("a folder") << "dir" << QStringList{"b.db"} << "не файл книги";
    QTest::newRow("a pipe, which would hang a read") << "fifo" << QStringList{"b.db"} << "не файл книги";
    // Said in Russian, not in the system's English.
    QTest::newRow("unreadable") << "unreadable" << QStringList{"b.db"} << "нельзя прочитать: нет прав на чтение файла.";
    QTest::newRow("two books") << "file" << QStringList{"b.db", "b.db"} << "только одну книгу";
    QTest::newRow("a name with ;") << "file;" << QStringList{"b;c.db"} << "«;»";
}

void TestCommandLine::refusedBook()
{
    QFETCH(QString, make);
    QFETCH(QStringList, books);
    QFETCH(QString, reason);
    const QString dir = TestSupport::makeTempDir();
    const QString path = dir + books.first();
    if (make.startsWith(QLatin1String("file")) || make == QLatin1String("unreadable"))
        TestSupport::writeFile(path, "SQLite format 3");
    else if (make == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    else if (make == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (make == QLatin1String("unreadable"))
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));

    CommandLine line;
    if (make == QLatin1String("unreadable") && ::geteuid() == 0) {
        // Every file is readable for the superuser: the real program reads
        // the command as an ordinary user, in the book's folder.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("no setpriv here to run the program as an ordinary user");
        QVERIFY(QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ExeOther | QFileDevice::ReadOther));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Should the book be taken, no window could open.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        p.start(setpriv, QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                     QStringLiteral("--clear-groups"), program()} +
                             books);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        line.exitCode = p.exitCode();
        line.action = line.exitCode == 2 ? CommandLine::Fail : CommandLine::Start;
        line.text = QString::fromUtf8(p.readAllStandardError()).trimmed();
    } else {
        // Given relative to the current folder, as typed in a terminal.
        const QString before = QDir::currentPath();
        QDir::setCurrent(dir);
        line = ParseCommandLine(QStringList{QStringLiteral("ledgerly-lite")} + books);
        QDir::setCurrent(before);
    }

    if (reason.isEmpty()) {
        QCOMPARE(int(line.action), int(CommandLine::Start));
        QCOMPARE(line.bookFile, path);
        return;
    }
    QCOMPARE(int(line.action), int(CommandLine::Fail));
    QCOMPARE(line.exitCode, 2);
    QVERIFY(line.bookFile.isEmpty());
    QVERIFY2(line.text.startsWith(QLatin1String("ledgerly-lite: ")), qPrintable(line.text));
    QVERIFY2(line.text.contains(reason), qPrintable(line.text));
    if (books.size() == 1)
        QVERIFY2(line.text.contains(path), qPrintable(line.text)); // the full path, not what was typed
}

void TestCommandLine::programOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // contained in stderr
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringLiteral("Ledgerly Lite FREE %1\n").arg(cmakeVersion()) << "";
    QTest::newRow("missing book") << QStringList{"/nowhere/book.db"} << 2 << ""
                                  << "ledgerly-lite: книга «/nowhere/book.db» не найдена.\n";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << ""
                                    << "неизвестный ключ";
}

void TestCommandLine::programOutput()
{
    // The real program, with a platform that would fail without a display:
    // these answers come before any application object or window exists.
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QVERIFY2(QFileInfo::exists(program()), "the program is built beside the tests");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(program(), arguments);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), out);
    const QString errText = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.isEmpty() ? errText.isEmpty() : errText.contains(err), qPrintable(errText));
    QCOMPARE(p.exitCode(), exitCode);
}

void TestCommandLine::bookForOneRun_data()
{
    QTest::addColumn<bool>("savedBefore"); // else a first start: no setting yet
    QTest::addColumn<bool>("switchInProgram");
    QTest::newRow("saved book kept") << true << false;
    QTest::newRow("first start stays a first start") << false << false;
    QTest::newRow("a switch in the program is remembered") << true << true;
}

void TestCommandLine::bookForOneRun()
{
    QFETCH(bool, savedBefore);
    QFETCH(bool, switchInProgram);
    const QString own = newBook(QStringLiteral("own.db"));
    const QString given = newBook(QStringLiteral("given.db"));
    const QString other = newBook(QStringLiteral("other.db"));
    if (savedBefore)
        Settings().writeString(kKey, cs(own));
    else
        Settings().deleteValue(kKey);
    const QString defaultBook = Paths::defaultDatabaseFile();
    QFile::remove(defaultBook);

    ScriptedPrompter prompter;
    AppStartup app;
    app.BookFile = given;
    app.Startup();
    QVERIFY(dmDataManager->IsBookOpen());
    QCOMPARE(dmDataManager->GetDatabaseFile(), given);
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(app.exitCode(0), 0);
    // The given book joins the recent list at once.
    QVERIFY(!frmMain->RecentDBFiles().isEmpty());
    QCOMPARE(frmMain->RecentDBFiles().first(), given);
    // While it runs, a plain second start would still open the user's own book.
    QCOMPARE(Settings().valueExists(kKey), savedBefore);
    if (savedBefore)
        QCOMPARE(Settings().readString(kKey), cs(own));
    if (switchInProgram)
        dmDataManager->SetDatabaseFile(other);
    app.Shutdown();

    if (switchInProgram)
        QCOMPARE(DbConnection::readKey(Settings().readString(kKey), QStringLiteral("Data Source")), other);
    else if (savedBefore)
        QCOMPARE(Settings().readString(kKey), cs(own));
    else
        QVERIFY(!Settings().valueExists(kKey));
    QVERIFY(!QFileInfo::exists(defaultBook)); // no default book made for a run on another one
}

void TestCommandLine::bookThatIsNoBook()
{
    // A file that exists but is not a book is told in the window, as any book
    // that cannot be opened: the program stays without a book and the saved
    // book is still the user's own afterwards.
    const QString own = newBook(QStringLiteral("own.db"));
    const QString notes = TestSupport::makeTempDir() + QStringLiteral("notes.db");
    TestSupport::writeFile(notes, QByteArray("просто текст\n").repeated(50));
    Settings().writeString(kKey, cs(own));

    ScriptedPrompter prompter;
    AppStartup app;
    app.BookFile = notes;
    app.Startup();
    QVERIFY(!dmDataManager->IsBookOpen());
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY2(prompter.asked.first().text.contains(QStringLiteral("notes.db")), qPrintable(prompter.asked.first().text));
    // The run ends with the code of a book the command line cannot open.
    QCOMPARE(app.exitCode(0), 2);
    QCOMPARE(Settings().readString(kKey), cs(own));
    app.Shutdown();
    QCOMPARE(Settings().readString(kKey), cs(own));
    QCOMPARE(TestSupport::readAll(notes), QByteArray("просто текст\n").repeated(50));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
