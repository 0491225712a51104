// The registry stand-in: typed reads keep the default for values that are
// missing or cannot be read as the asked type; keys and scopes.
#include "core/Settings.h"
#include "TestSupport.h"

#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void typedReads_data();
    void typedReads();
    void roundTrip();
    void keysAndScopes();
};

// Each row stores one raw value under "Value" and lists what every typed reader returns; the
// defaults are "def", -7, true and a fixed date, so a row expecting one of those shows the reader
// fell back.
void TestSettings::typedReads_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("asText");   // readString with default "def"
    QTest::addColumn<int>("asInteger");    // readInteger with default -7
    QTest::addColumn<bool>("asBool");      // readBool with default true
    QTest::addColumn<QDate>("asDate");     // readDate with default 2000-01-01
    const QDate def(2000, 1, 1);
    QTest::newRow("missing") << QVariant() << "def" << -7 << true << def;
    QTest::newRow("integer text") << QVariant("42") << "42" << 42 << true << def;
    // Zero and the text "false" read as false, while "hello" keeps the default true, so only
    // recognised values convert.
    QTest::newRow("zero") << QVariant(0) << "0" << 0 << false << def;
    QTest::newRow("words") << QVariant("hello") << "hello" << -7 << true << def;
    QTest::newRow("bool text") << QVariant("false") << "false" << -7 << false << def;
    QTest::newRow("ISO date") << QVariant("2006-03-15") << "2006-03-15" << -7 << true << QDate(2006, 3, 15);
    // An impossible day fails to parse and gives the default date, though readString still returns
    // the text.
    QTest::newRow("bad date") << QVariant("2006-02-30") << "2006-02-30" << -7 << true << def;
    // A byte array or a list is not text, so even readString returns its default here.
    QTest::newRow("binary is not text") << QVariant(QByteArray("\x01\x02", 2)) << "def" << -7 << true << def;
    QTest::newRow("list is not text") << QVariant(QStringList{"a", "b"}) << "def" << -7 << true << def;
}

void TestSettings::typedReads()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, asText);
    QFETCH(int, asInteger);
    QFETCH(bool, asBool);
    QFETCH(QDate, asDate);
    {
        // Writes through a plain QSettings with the organization and title that a default Settings
        // reads, bypassing Settings' own writers; the old value is removed first so an earlier row
        // cannot leak, and the block ends before Settings reads.
        QSettings raw(QSettings::NativeFormat, QSettings::UserScope, Settings::organization(),
                      Settings::applicationTitle());
        raw.remove(QStringLiteral("Value"));
        if (stored.isValid())
            raw.setValue(QStringLiteral("Value"), stored);
    }
    const Settings s;
    QCOMPARE(s.readString(QStringLiteral("Value"), QStringLiteral("def")), asText);
    QCOMPARE(s.readInteger(QStringLiteral("Value"), -7), asInteger);
    QCOMPARE(s.readBool(QStringLiteral("Value"), true), asBool);
    QCOMPARE(s.readDate(QStringLiteral("Value"), QDate(2000, 1, 1)), asDate);
}

void TestSettings::roundTrip()
{
    {
        // Written under "frmMain" and read back under "\\frmMain": the test expects the leading
        // backslash to name the same section.
        Settings s(Settings::User, QStringLiteral("frmMain"));
        s.writeString(QStringLiteral("Text"), QStringLiteral("Привет; мир"));
        s.writeInteger(QStringLiteral("Int"), -12);
        s.writeBool(QStringLiteral("Flag"), true);
        // 0.3125 is 5/16, exact in binary floating point, so the read-back can be compared for
        // equality.
        s.writeFloat(QStringLiteral("Ratio"), 0.3125);
        s.writeDate(QStringLiteral("Day"), QDate(2008, 2, 10));
        // The length 3 is passed so the leading zero byte is kept as data.
        s.writeBinary(QStringLiteral("Bytes"), QByteArray("\x00\xff\x10", 3));
    }
    const Settings s(Settings::User, QStringLiteral("\\frmMain"));
    QCOMPARE(s.readString(QStringLiteral("Text")), QStringLiteral("Привет; мир"));
    QCOMPARE(s.readInteger(QStringLiteral("Int"), 0), -12);
    QCOMPARE(s.readBool(QStringLiteral("Flag"), false), true);
    QCOMPARE(s.readFloat(QStringLiteral("Ratio"), 0), 0.3125);
    QCOMPARE(s.readDate(QStringLiteral("Day"), QDate()), QDate(2008, 2, 10));
    QCOMPARE(s.readBinary(QStringLiteral("Bytes")), QByteArray("\x00\xff\x10", 3));
    // A binary value is not a number.
    QCOMPARE(s.readInteger(QStringLiteral("Bytes"), 5), 5);
}

// The fixed application name and the default title are separate stores: one key K holds a
// different value in each and both read back unchanged.
void TestSettings::keysAndScopes()
{
    Settings(Settings::User, QString(), Settings::fixedApplication()).writeString(QStringLiteral("K"), QStringLiteral("fixed"));
    Settings().writeString(QStringLiteral("K"), QStringLiteral("title"));
    QCOMPARE(Settings(Settings::User, QString(), Settings::fixedApplication()).readString(QStringLiteral("K")),
             QStringLiteral("fixed"));
    QCOMPARE(Settings().readString(QStringLiteral("K")), QStringLiteral("title"));
    // The machine scope is read-only for the program and does not see user values.
    QCOMPARE(Settings(Settings::Machine).readString(QStringLiteral("K"), QStringLiteral("none")), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
