// Why a file could not be written, said as the user can act on it: the
// folder without the right to write, the missing folder, the full disk.
#include "core/AppErrors.h"
#include "core/FileFailure.h"
#include "TestSupport.h"

#include <cerrno>
#include <QDir>
#include <QSaveFile>
#include <QtTest>

class TestFileFailure : public QObject
{
    Q_OBJECT
private slots:
    // initTestCase runs once, so every row shares one temporary folder. File names are appended to
    // FDir directly, so it is expected to end with a separator.
    void initTestCase() { FDir = TestSupport::makeTempDir(); }
    void reason_data();
    void reason();
    void folderThatRefusesNewFiles();

private:
    QString FDir;
};

void TestFileFailure::reason_data()
{
    // The file (relative to a fresh folder), what the system said, and the reason expected.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<QString>("expected");
    // EACCES and EPERM must map to the same no-permission reason. Below, ENOSPC and EDQUOT share
    // the full-disk reason.
    QTest::newRow("no right to write into the folder")
        << "out.csv" << qt_error_string(EACCES) << "Нет прав на запись в папку «<dir>».";
    QTest::newRow("operation not permitted")
        << "out.csv" << qt_error_string(EPERM) << "Нет прав на запись в папку «<dir>».";
    QTest::newRow("disk full") << "out.csv" << qt_error_string(ENOSPC)
                               << "На диске нет свободного места. Освободите место или выберите другую папку.";
    QTest::newRow("quota used up") << "out.csv" << qt_error_string(EDQUOT)
                                   << "На диске нет свободного места. Освободите место или выберите другую папку.";
    QTest::newRow("read-only disk") << "out.csv" << qt_error_string(EROFS)
                                    << "Папка «<dir>» находится на диске, доступном только для чтения.";
    // The reason names the missing parent folder "gone", not the file inside it.
    QTest::newRow("missing folder") << "gone/out.csv" << qt_error_string(ENOENT) << "Папка «<dir>gone» не найдена.";
    // No system text is given. The reason comes from the path itself being a folder, which
    // reason() creates with mkpath.
    QTest::newRow("a folder in the file's place") << "taken" << QString() << "«<dir>taken» — это папка, а не файл.";
    // An unrecognised error keeps the system's own words, wrapped as "Причина: …".
    QTest::newRow("anything else keeps the system's words")
        << "out.csv" << qt_error_string(EIO) << "Причина: " + qt_error_string(EIO) + ".";
}

void TestFileFailure::reason()
{
    QFETCH(QString, file);
    QFETCH(QString, systemText);
    QFETCH(QString, expected);
    QDir(FDir).mkpath(QStringLiteral("taken"));
    const QString dir = QDir::toNativeSeparators(FDir);
    // Order matters. "<dir>»" is replaced first, with the cleaned path that has no trailing
    // separator. Only then does the plain "<dir>" prefix get the raw FDir. With FDir "/tmp/t/"
    // this gives «/tmp/t» but «/tmp/t/gone».
    expected.replace(QStringLiteral("<dir>»"), QDir::toNativeSeparators(QDir::cleanPath(FDir)) + QStringLiteral("»"));
    expected.replace(QStringLiteral("<dir>"), dir);
    QCOMPARE(FileFailure::reason(FDir + file, systemText), expected);
    try {
        // throwWriteFailure must throw ERecoverableError whose message is the headline with the
        // native file path, a newline, then the same reason.
        FileFailure::throwWriteFailure(FDir + file, systemText);
        QFAIL("nothing thrown");
    } catch (const ERecoverableError &e) {
        QCOMPARE(
            e.message(),
            QStringLiteral("Не удалось записать файл «%1».\n%2").arg(QDir::toNativeSeparators(FDir + file), expected));
    }
}

void TestFileFailure::folderThatRefusesNewFiles()
{
    // An empty result means no such folder can be had here, so the test is skipped.
    const QString dir = TestSupport::unwritableDir();
    if (dir.isEmpty())
        QSKIP("no folder here refuses new files");
    QSaveFile file(dir + QStringLiteral("out.csv"));
    // The failed open supplies a real system error string, which must map to the no-permission
    // reason.
    QVERIFY(!file.open(QIODevice::WriteOnly));
    QCOMPARE(FileFailure::reason(file.fileName(), file.errorString()),
             QStringLiteral("Нет прав на запись в папку «%1».").arg(QDir::toNativeSeparators(QDir::cleanPath(dir))));
}

QTEST_GUILESS_MAIN(TestFileFailure)
#include "tst_filefailure.moc"
