// The recent-books list: moves, the limit, repeats, and what is stored so
// that the next start reads exactly the list this one kept.
#include "core/RecentFiles.h"
#include "core/Settings.h"
#include "TestSupport.h"

#include <QtTest>

namespace {
// Every helper and both tests use this one user-scope key, so store(), storedFiles() and
// RecentFiles::read/write all see the same stored values.
const QString kKey = QStringLiteral("tst_recentfiles");

// Writes the stored values: "max" for MaxRecentDBFiles (absent when empty),
// then DBFile0, DBFile1, … (an entry "-" leaves that number absent).
void store(const QString &max, const QStringList &values)
{
    Settings s(Settings::User, kKey);
    // Clears DBFile0 to DBFile29 before writing, so values left by an earlier data row cannot show
    // through; thirty covers the largest row, which stores 25 paths.
    for (int n = 0; n < 30; ++n)
        s.deleteValue(QStringLiteral("DBFile%1").arg(n));
    s.deleteValue(QStringLiteral("MaxRecentDBFiles"));
    // An empty max leaves MaxRecentDBFiles absent rather than storing an empty string, so the
    // reader's missing-value path is the one tested.
    if (!max.isEmpty())
        s.writeString(QStringLiteral("MaxRecentDBFiles"), max);
    // Position n in values becomes DBFile<n>, so {"/0", "-", "/2"} writes DBFile0 and DBFile2 and
    // leaves a gap at DBFile1.
    for (int n = 0; n < values.size(); ++n)
        if (values[n] != QLatin1String("-"))
            s.writeString(QStringLiteral("DBFile%1").arg(n), values[n]);
}

// Lists each stored DBFile value as "n=path" in number order, over the same thirty numbers store()
// clears, so a test checks both the paths and the numbers holding them; DBFile0=/0 and DBFile1=/2
// give {"0=/0", "1=/2"}.
QStringList storedFiles()
{
    const Settings s(Settings::User, kKey);
    QStringList files;
    for (int n = 0; n < 30; ++n)
        if (s.valueExists(QStringLiteral("DBFile%1").arg(n)))
            files << QStringLiteral("%1=%2").arg(n).arg(s.readString(QStringLiteral("DBFile%1").arg(n)));
    return files;
}
} // namespace

class TestRecentFiles : public QObject
{
    Q_OBJECT
private slots:
    void touch_data();
    void touch();
    void readAndWrite_data();
    void readAndWrite();
};

void TestRecentFiles::touch_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QStringList>("opened"); // in the order the books were opened
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("newest first") << 10 << QStringList{"/a.db", "/b.db", "/c.db"}
                                  << QStringList{"/c.db", "/b.db", "/a.db"};
    QTest::newRow("a fourth book pushes the oldest out")
        << 3 << QStringList{"/a.db", "/b.db", "/c.db", "/d.db"} << QStringList{"/d.db", "/c.db", "/b.db"};
    QTest::newRow("reopening moves to the top")
        << 3 << QStringList{"/a.db", "/b.db", "/c.db", "/a.db"} << QStringList{"/a.db", "/c.db", "/b.db"};
    // Both later spellings resolve to /data/a.db, so the list holds one entry, and it keeps the
    // spelling of the latest touch.
    QTest::newRow("one path written two ways is one book")
        << 10 << QStringList{"/data/a.db", "/data/x/../a.db", "/data/./a.db"} << QStringList{"/data/./a.db"};
    // Paths are compared with letter case, so both stay, the later one first.
    QTest::newRow("letter case names another file")
        << 10 << QStringList{"/a.db", "/A.db"} << QStringList{"/A.db", "/a.db"};
    // A maximum of zero keeps no entry even after a touch.
    QTest::newRow("no list kept") << 0 << QStringList{"/a.db"} << QStringList{};
    QTest::newRow("an empty path is not a book") << 10 << QStringList{"/a.db", ""} << QStringList{"/a.db"};
}

// Each row builds a fresh list and sets its maximum before the first touch, so the limit is in
// force while entries arrive.
void TestRecentFiles::touch()
{
    QFETCH(int, maximum);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, expected);
    RecentFiles list;
    list.setMaximum(maximum);
    for (const QString &path : opened)
        list.touch(path);
    QCOMPARE(list.files(), expected);
}

void TestRecentFiles::readAndWrite_data()
{
    QTest::addColumn<QString>("max");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("written"); // "n=path" per stored DBFile value after writing
    QTest::newRow("nothing stored") << "" << QStringList{} << QStringList{} << QStringList{};
    // Seven are stored and five read; writing back leaves DBFile5 and DBFile6 absent, so a
    // shortened list does not keep its old tail.
    QTest::newRow("only the first maximum are read; the rest is not kept")
        << "5" << QStringList{"/0", "/1", "/2", "/3", "/4", "/5", "/6"} << QStringList{"/0", "/1", "/2", "/3", "/4"}
        << QStringList{"0=/0", "1=/1", "2=/2", "3=/3", "4=/4"};
    // A hand-edited file: the number is brought into the range the settings
    // window offers.
    QTest::newRow("a maximum below the range reads the least the settings allow")
        << "3" << QStringList{"/0", "/1", "/2", "/3", "/4"} << QStringList{"/0", "/1", "/2", "/3"}
        << QStringList{"0=/0", "1=/1", "2=/2", "3=/3"};
    // Together with the row for 3, this and the next row expect four entries from five stored, so
    // they rely on the least maximum being four.
    QTest::newRow("a maximum of none reads the least the settings allow")
        << "0" << QStringList{"/0", "/1", "/2", "/3", "/4"} << QStringList{"/0", "/1", "/2", "/3"}
        << QStringList{"0=/0", "1=/1", "2=/2", "3=/3"};
    QTest::newRow("a negative maximum reads the least the settings allow")
        << "-7" << QStringList{"/0", "/1", "/2", "/3", "/4"} << QStringList{"/0", "/1", "/2", "/3"}
        << QStringList{"0=/0", "1=/1", "2=/2", "3=/3"};
    // Twenty-five stored paths against a maximum of 20000000: the row expects only the first
    // twenty read and written, so the largest maximum these rows rely on is twenty.
    QStringList many;
    QStringList twenty;
    QStringList twentyWritten;
    for (int n = 0; n < 25; ++n) {
        many << QStringLiteral("/%1").arg(n);
        if (n < 20) {
            twenty << QStringLiteral("/%1").arg(n);
            twentyWritten << QStringLiteral("%1=/%1").arg(n);
        }
    }
    QTest::newRow("a huge maximum reads the most the settings allow") << "20000000" << many << twenty << twentyWritten;
    // The empty DBFile1 is skipped and /2 is written back as DBFile1, numbering the list from zero
    // without holes.
    QTest::newRow("an empty value closes the gap")
        << "" << QStringList{"/0", "", "/2"} << QStringList{"/0", "/2"} << QStringList{"0=/0", "1=/2"};
    QTest::newRow("a missing value closes the gap")
        << "" << QStringList{"/0", "-", "/2"} << QStringList{"/0", "/2"} << QStringList{"0=/0", "1=/2"};
    // The later repeat is dropped and the first position kept.
    QTest::newRow("a repeated path is listed once")
        << "" << QStringList{"/0", "/1", "/0"} << QStringList{"/0", "/1"} << QStringList{"0=/0", "1=/1"};
    // "many" is not a number, so eleven stored paths give the default of ten.
    QTest::newRow("an unreadable maximum is ten")
        << "many" << QStringList{"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}
        << QStringList{"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"}
        << QStringList{"0=/0", "1=/1", "2=/2", "3=/3", "4=/4", "5=/5", "6=/6", "7=/7", "8=/8", "9=/9"};
}

// Runs store, read, write and a second read in that order; the writing Settings lives in an inner
// block that ends before storedFiles() opens its own object on the same key.
void TestRecentFiles::readAndWrite()
{
    QFETCH(QString, max);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, read);
    QFETCH(QStringList, written);
    store(max, stored);
    RecentFiles list;
    list.read(Settings(Settings::User, kKey));
    QCOMPARE(list.files(), read);
    // Whatever text was stored, the maximum must end inside the range RecentFiles declares.
    QVERIFY(list.maximum() >= RecentFiles::MinimumLength && list.maximum() <= RecentFiles::MaximumLength);
    {
        Settings s(Settings::User, kKey);
        list.write(s);
    }
    QCOMPARE(storedFiles(), written);
    // What was written reads back as the same list.
    RecentFiles again;
    again.read(Settings(Settings::User, kKey));
    QCOMPARE(again.files(), read);
}

QTEST_GUILESS_MAIN(TestRecentFiles)
#include "tst_recentfiles.moc"
