// Where the program finds its resources: beside itself in the build folder,
// under ../share/ledgerly-lite/ once installed, nowhere when neither holds them.
#include "core/Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QtTest>

// One data-driven test: findResourceDir_data builds folder layouts and findResourceDir checks
// which folder is found.
class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void findResourceDir_data();
    void findResourceDir();
};

void TestPaths::findResourceDir_data()
{
    // Folders made under a fresh root, the program's folder, and the folder
    // expected back (empty: none found).
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("expected");
    // A candidate counts only when it holds data/sql, and a found folder is returned with a
    // trailing slash.
    QTest::newRow("build tree") << QStringList{"build/bin/data/sql", "build/bin/reports"} << "build/bin"
                                << "build/bin/";
    QTest::newRow("installed tree") << QStringList{"usr/bin", "usr/share/ledgerly-lite/data/sql"} << "usr/bin"
                                    << "usr/share/ledgerly-lite/";
    // A trailing slash on the program folder must not change which parent is used.
    QTest::newRow("installed under a prefix with a trailing slash")
        << QStringList{"opt/ll/bin", "opt/ll/share/ledgerly-lite/data/sql"} << "opt/ll/bin/"
        << "opt/ll/share/ledgerly-lite/";
    // When both candidates qualify, the folder beside the program is chosen.
    QTest::newRow("both: the build folder wins")
        << QStringList{"x/bin/data/sql", "x/share/ledgerly-lite/data/sql"} << "x/bin"
        << "x/bin/";
    QTest::newRow("missing") << QStringList{"usr/bin"} << "usr/bin"
                             << "";
    // A share folder without data/sql, or a data folder without sql, counts as not found.
    QTest::newRow("share folder without statement lists")
        << QStringList{"usr/bin", "usr/share/ledgerly-lite/help"} << "usr/bin"
        << "";
    QTest::newRow("another program's data folder beside it") << QStringList{"usr/bin/data"} << "usr/bin"
                                                             << "";
}

void TestPaths::findResourceDir()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, programDir);
    QFETCH(QString, expected);
    // Each row gets a fresh temporary root, so layouts from earlier rows cannot be found.
    const QString root = TestSupport::makeTempDir();
    for (const QString &folder : folders)
        QVERIFY(QDir().mkpath(root + folder));
    const QString found = Paths::findResourceDir(root + programDir);
    // An empty expected value means nothing found and is compared as a null string.
    QCOMPARE(found, expected.isEmpty() ? QString() : root + expected);
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
