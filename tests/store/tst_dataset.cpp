// The rows a dataset holds: every type of value read back exactly as the
// engine and the field's type give it, through appends, edits, removals and
// re-reads, and the row lookups built on them.
#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/LargeAllocator.h"
#include "core/Money.h"
#include "store/DataSet.h"
#include "store/DbConnection.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Registers FieldType with Qt's meta-type system so it can serve as a QTest data column and be
// read back by QFETCH.
Q_DECLARE_METATYPE(DataSet::FieldType)

namespace {

// Holds one opened database per test. The DataSets in each test take a plain pointer from
// connection.get(), so Book is declared before them and is destroyed after them.
struct Book
{
    // Owns the connection. Every DataSet below only borrows it.
    std::unique_ptr<DbConnection> connection = std::make_unique<DbConnection>();

    Book()
    {
        // The database file is named rows.db and sits directly under the path makeTempDir returns.
        const QString file = TestSupport::makeTempDir() + QStringLiteral("rows.db");
        // The file is created first, and the same connection string is then given to the owned
        // connection before it opens.
        DbConnection::createDatabaseFile(TestSupport::connectionString(file));
        connection->setConnectionString(TestSupport::connectionString(file));
        connection->open();
    }
};

// Wraps a Money built from raw units in a QVariant. Expected values then carry the Money
// meta-type, which sameValue requires. The rows below show the same integer coming back through
// RawRole.
QVariant money(qint64 units)
{
    return QVariant::fromValue(Money::fromUnits(units));
}
// Parses a date text with the same DateUtils::fromIso a date field is expected to use. Odd texts
// such as "2024-02-30" therefore compare against whatever that parser yields, not a hand-written
// moment.
QVariant dt(const char *iso)
{
    return DateUtils::fromIso(QString::fromLatin1(iso));
}

// Compares type and value, so a qlonglong never passes for a double or a
// date for its text; Null is an invalid QVariant.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // Two Nulls are equal. A Null and any value are not.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    // Type must match exactly. This is why the data rows wrap integers as qlonglong: an int 42
    // would fail against a qlonglong 42.
    if (a.metaType() != b.metaType())
        return false;
    // QString's == treats a null string and an empty one as equal. The extra isNull check keeps
    // QString() and QString("") apart, as the edit test needs.
    if (a.typeId() == QMetaType::QString)
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    // Values of the same non-text type fall back to QVariant equality.
    return a == b;
}

// Formats a value for failure messages as TypeName(text), for example qlonglong(42), or Null for
// an invalid QVariant.
QString shown(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("Null");
    // A Money is rendered through its own toGeneralString. Every other type goes through
    // QVariant::toString.
    QString text = v.metaType() == QMetaType::fromType<Money>() ? v.value<Money>().toGeneralString() : v.toString();
    // Date-times are rendered with milliseconds so that 10:00:00.5 and 10:00:00 look different in
    // a message. An invalid date-time is tagged "(invalid)", since its text alone would not show
    // it.
    if (v.typeId() == QMetaType::QDateTime)
        text = v.toDateTime().toString(Qt::ISODateWithMs) +
               (v.toDateTime().isValid() ? QString() : QStringLiteral("(invalid)"));
    return QStringLiteral("%1(%2)").arg(QLatin1String(v.typeName()), text);
}

// Fails with both values shown, type included, so a qlonglong/double or date/text mismatch is
// visible in the log.
#define COMPARE_VALUE(actual, expected)                                                                                \
    QVERIFY2(sameValue(actual, expected),                                                                              \
             qPrintable(QStringLiteral("got %1, expected %2").arg(shown(actual), shown(expected))))

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows for the slot of the same
// name without that suffix.
class TestDataSet : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test.
    void initTestCase() { TestSupport::setUpEnvironment(); }

    void storedValuesReadBackExactly_data();
    void storedValuesReadBackExactly();
    void expressionsTakeTheirFirstValuesType_data();
    void expressionsTakeTheirFirstValuesType();
    void editsKeepEveryRowExact();
    void refreshKeepsTheCurrentRow_data();
    void refreshKeepsTheCurrentRow();
    void rowOfKey_data();
    void rowOfKey();
    void lookupsFollowTheirKey();
    void failedRereadKeepsWhatWasHeld();
    void editingATableWithoutIdFails();
    void dateOrderKeysOrderAsTheirTexts();
    void bigReadsKeepEveryRow_data();
    void bigReadsKeepEveryRow();
};

// Each row gives a column declaration (empty means no declared type) and a forced field type
// (ftAuto leaves it to the declaration). It also gives a length, what is inserted, what value()
// and EditRole must return, and what RawRole must return.
void TestDataSet::storedValuesReadBackExactly_data()
{
    QTest::addColumn<QString>("declared");
    QTest::addColumn<DataSet::FieldType>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariantList>("stored");
    QTest::addColumn<QVariantList>("expected");
    // What a grid sorts by: money as its units, dates as their stored text.
    QTest::addColumn<QVariantList>("raw");
    // Whether writing a row back unchanged keeps what the file holds.
    QTest::addColumn<bool>("rewrites");

    using F = DataSet;
    // An invalid QVariant, bound as the inserted value, and expected back as Null.
    const QVariant null;
    // The magnitude is 2^53 + 1, which a double cannot hold. Any read that passed through a double
    // would come back changed.
    const qlonglong big = -9007199254740993LL;
    QTest::newRow("integers, negative and Null")
        << "INTEGER" << F::ftInteger << 0 << QVariantList{42, big, 0, null}
        << QVariantList{qlonglong(42), qlonglong(big), qlonglong(0), null}
        << QVariantList{qlonglong(42), qlonglong(big), qlonglong(0), null} << true;
    // Integer units are read as Money through value() and EditRole. RawRole returns the bare
    // units.
    QTest::newRow("money to the ten-thousandth, negative and Null")
        << "INTEGER" << F::ftMoney << 0 << QVariantList{1234567891, -15, 0, null}
        << QVariantList{money(1234567891), money(-15), money(0), null}
        << QVariantList{qlonglong(1234567891), qlonglong(-15), qlonglong(0), null} << true;
    // With no declared type the engine keeps the real and the text as given. The expectation is
    // whatever moneyFromVariant makes of them, not a fixed number.
    QTest::newRow("money stored as a real or a text")
        << "" << F::ftMoney << 0 << QVariantList{12.5, QStringLiteral("7")}
        << QVariantList{QVariant::fromValue(moneyFromVariant(12.5)),
                        QVariant::fromValue(moneyFromVariant(QStringLiteral("7")))}
        << QVariantList{moneyFromVariant(12.5).units(), moneyFromVariant(QStringLiteral("7")).units()} << true;
    // The stored 5 reads as true, so a boolean field is expected to read any non-zero value as
    // true.
    QTest::newRow("booleans and Null") << "INTEGER" << F::ftBool << 0 << QVariantList{1, 0, 5, null}
                                       << QVariantList{true, false, true, null} << QVariantList{true, false, true, null}
                                       << true;
    // A REAL column stores the integer 7 as 7.0, so a double is expected back.
    QTest::newRow("doubles, an integer among them, Null")
        << "REAL" << F::ftDouble << 0 << QVariantList{3.25, 7, -0.1, null} << QVariantList{3.25, 7.0, -0.1, null}
        << QVariantList{3.25, 7.0, -0.1, null} << true;
    // The dates cover a leap day, both separators, and the first and last representable years.
    // RawRole returns the stored text unchanged.
    QTest::newRow("dates with and without a time of day")
        << "TEXT" << F::ftDateTime << 0 << QVariantList{"2024-02-29", "2024-03-01 13:45:59", "2024-03-01T00:00:01",
                                                        "0001-01-01", "9999-12-31 23:59:59", null}
        << QVariantList{dt("2024-02-29"), dt("2024-03-01 13:45:59"), dt("2024-03-01T00:00:01"),
                        dt("0001-01-01"), dt("9999-12-31 23:59:59"), null}
        << QVariantList{"2024-02-29", "2024-03-01 13:45:59", "2024-03-01T00:00:01",
                        "0001-01-01", "9999-12-31 23:59:59", null}
        << true;
    // Texts the packed form cannot hold keep the column exact, neighbours included.
    QTest::newRow("dates among odd date texts")
        << "TEXT" << F::ftDateTime << 0
        << QVariantList{"2024-01-05", "2024-01-05 10:00:00.250", "2024-02-30", " 2024-01-06", "вчера", "",
                        null,         "2024-01-07 08:00:00"}
        << QVariantList{dt("2024-01-05"),
                        dt("2024-01-05 10:00:00.250"),
                        dt("2024-02-30"),
                        dt(" 2024-01-06"),
                        DateUtils::fromIso(QStringLiteral("вчера")),
                        dt(""),
                        null,
                        dt("2024-01-07 08:00:00")}
        << QVariantList{"2024-01-05",  "2024-01-05 10:00:00.250", "2024-02-30",
                        " 2024-01-06", QStringLiteral("вчера"),   "",
                        null,          "2024-01-07 08:00:00"}
        << true;
    // A number in an untyped column reads as the date its digits spell, via dt("20240105").
    // RawRole keeps the integer.
    QTest::newRow("a date stored as a number")
        << "" << F::ftDateTime << 0 << QVariantList{"2024-01-05", 20240105}
        << QVariantList{dt("2024-01-05"), dt("20240105")} << QVariantList{"2024-01-05", qlonglong(20240105)} << true;
    // The text mixes Cyrillic, Latin-free punctuation and typographic quotes, so any narrowing to
    // Latin-1 would show.
    const QString cyrillic = QStringLiteral("Ёлка «для детей» — ёжик");
    // The empty text and Null must stay distinct. sameValue checks isNull for strings.
    QTest::newRow("texts: Cyrillic, repeated, empty and Null")
        << "TEXT" << F::ftText << 0 << QVariantList{cyrillic, "Latin", cyrillic, "", null, "Latin"}
        << QVariantList{cyrillic, "Latin", cyrillic, QString(""), null, "Latin"}
        << QVariantList{cyrillic, "Latin", cyrillic, QString(""), null, "Latin"} << true;
    // A length of 4 keeps the first four characters for every role, RawRole included. "abc" is
    // shorter and is kept whole.
    QTest::newRow("a declared length shortens what is read")
        << "TEXT" << F::ftText << 4 << QVariantList{cyrillic, "abc", null}
        << QVariantList{cyrillic.left(4), "abc", null} << QVariantList{cyrillic.left(4), "abc", null} << true;
    // Five thousand characters, far beyond any short field length.
    QTest::newRow("memo") << "TEXT" << F::ftMemo << 0 << QVariantList{QString(5000, QChar(u'ж')), null}
                          << QVariantList{QString(5000, QChar(u'ж')), null}
                          << QVariantList{QString(5000, QChar(u'ж')), null} << true;
    // A value of another type than the column's comes back as the engine gave it.
    QTest::newRow("an integer column holding a text and a real")
        << "" << F::ftInteger << 0 << QVariantList{5, "пять", 5.5, null}
        << QVariantList{qlonglong(5), QStringLiteral("пять"), 5.5, null}
        << QVariantList{qlonglong(5), QStringLiteral("пять"), 5.5, null} << false;
    // With no declared type the engine returns 2 as an integer and 2.5 as a real, and the text
    // field hands them over unchanged.
    QTest::newRow("a text column holding numbers") << "" << F::ftText << 0 << QVariantList{"один", 2, 2.5}
                                                   << QVariantList{QStringLiteral("один"), qlonglong(2), 2.5}
                                                   << QVariantList{QStringLiteral("один"), qlonglong(2), 2.5} << true;
    // Without setFieldType, the field type comes from the column's declared SQL type.
    QTest::newRow("undeclared columns: integer, real, text by the declaration")
        << "INTEGER" << F::ftAuto << 0 << QVariantList{7, null} << QVariantList{qlonglong(7), null}
        << QVariantList{qlonglong(7), null} << true;
    QTest::newRow("undeclared text column") << "TEXT" << F::ftAuto << 0 << QVariantList{"a", null}
                                            << QVariantList{"a", null} << QVariantList{"a", null} << true;
}

// Inserts the row's values, opens a dataset on the table, and checks each value through value(),
// EditRole, RawRole and the display text. It then rewrites every row unchanged and re-reads.
void TestDataSet::storedValuesReadBackExactly()
{
    QFETCH(QString, declared);
    QFETCH(DataSet::FieldType, type);
    QFETCH(int, size);
    QFETCH(QVariantList, stored);
    QFETCH(QVariantList, expected);
    QFETCH(QVariantList, raw);
    QFETCH(bool, rewrites);

    Book book;
    // The column n records insertion order i, which serves as the untouched neighbour check below.
    book.connection->execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, v %1, n INTEGER)").arg(declared));
    for (int i = 0; i < stored.size(); ++i)
        book.connection->execute(QStringLiteral("INSERT INTO T (v, n) VALUES (?, ?)"), {stored[i], i});
    // The field type is set after setTable and before open, so the read uses it.
    DataSet ds(book.connection.get(), QStringLiteral("T"));
    ds.setTable(QStringLiteral("T"));
    // ftAuto rows skip setFieldType so that the declaration decides.
    if (type != DataSet::ftAuto)
        ds.setFieldType(QStringLiteral("v"), type, size);
    ds.open();
    // Rows are compared by position against insertion order, so the read must return them in id
    // order.
    QCOMPARE(ds.recordCount(), int(stored.size()));
    const int v = ds.fieldIndex(QStringLiteral("v"));
    for (int r = 0; r < ds.recordCount(); ++r) {
        COMPARE_VALUE(ds.value(r, v), expected[r]);
        COMPARE_VALUE(ds.data(ds.index(r, v), Qt::EditRole), expected[r]);
        COMPARE_VALUE(ds.data(ds.index(r, v), DataSet::RawRole), raw[r]);
        // The display role must match displayText for the field's final type applied to the
        // expected value. This keeps the two formatting paths in agreement.
        QCOMPARE(ds.data(ds.index(r, v)).toString(), DataSet::displayText(ds.fieldDef(v).type, expected[r]));
        // The neighbouring column is untouched by whatever this one holds.
        COMPARE_VALUE(ds.value(r, QStringLiteral("n")), QVariant(qlonglong(r)));
        // asMoney must agree with converting the expected value through moneyFromVariant.
        if (ds.fieldDef(v).type == DataSet::ftMoney)
            QCOMPARE(ds.asMoney(r, v), moneyFromVariant(expected[r]));
    }

    // Read into the edit buffer and written back unchanged, every value
    // reads the same from memory and from the file. (An integer field
    // writes a text as a number: it never stays a text.)
    if (!rewrites)
        return;
    // Each row becomes current, is copied into the edit buffer, is checked there, and is posted
    // back unchanged.
    for (int r = 0; r < ds.recordCount(); ++r) {
        ds.setCurrentRow(r);
        ds.edit();
        COMPARE_VALUE(ds.value(QStringLiteral("v")), expected[r]);
        ds.post();
    }
    // The first pass reads memory after the posts. The refresh then re-reads the file, and the
    // second pass checks the same values again.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < ds.recordCount(); ++r)
            COMPARE_VALUE(ds.value(r, v), expected[r]);
        ds.refresh();
    }
}

// Rows give a computed column and the field type the dataset must infer from the first non-Null
// value. An all-Null column becomes ftText.
void TestDataSet::expressionsTakeTheirFirstValuesType_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<DataSet::FieldType>("type");
    QTest::addColumn<QVariantList>("expected");

    const QVariant null;
    QTest::newRow("integer") << "n * 2" << DataSet::ftInteger << QVariantList{qlonglong(2), qlonglong(4), qlonglong(6)};
    // The first row is NULL, so the type comes from 1.5. The later 3 is then read as the double
    // 3.0.
    QTest::newRow("real after a Null: every value a double")
        << "CASE n WHEN 1 THEN NULL WHEN 2 THEN 1.5 ELSE 3 END" << DataSet::ftDouble << QVariantList{null, 1.5, 3.0};
    // The first value 1 makes the field ftInteger, yet 2.5 is still returned as a double rather
    // than truncated to 2.
    QTest::newRow("integer first, a real kept as it came")
        << "CASE n WHEN 2 THEN 2.5 ELSE n END" << DataSet::ftInteger << QVariantList{qlonglong(1), 2.5, qlonglong(3)};
    QTest::newRow("text after Nulls") << "CASE n WHEN 3 THEN 'три' END" << DataSet::ftText
                                      << QVariantList{null, null, QStringLiteral("три")};
    QTest::newRow("only Null is a text") << "NULL" << DataSet::ftText << QVariantList{null, null, null};
}

// Opens a parameterised query with the given expression and checks the inferred type and each
// row's value.
void TestDataSet::expressionsTakeTheirFirstValuesType()
{
    QFETCH(QString, expression);
    QFETCH(DataSet::FieldType, type);
    QFETCH(QVariantList, expected);

    Book book;
    book.connection->execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, n INTEGER)"));
    book.connection->execute(QStringLiteral("INSERT INTO T (n) VALUES (1), (2), (3)"));
    DataSet ds(book.connection.get(), QStringLiteral("q"));
    // The bound 1 keeps all three rows, since n runs 1..3.
    ds.setSql(QStringLiteral("SELECT id, %1 AS x FROM T WHERE n >= ? ORDER BY n").arg(expression), {1});
    ds.open();
    const int x = ds.fieldIndex(QStringLiteral("x"));
    QCOMPARE(ds.fieldDef(x).type, type);
    QCOMPARE(ds.recordCount(), 3);
    for (int r = 0; r < 3; ++r)
        COMPARE_VALUE(ds.value(r, x), expected[r]);
}

// Keeps an in-memory list of what each row must read. After every append, edit, cancel, removal
// and final re-read, it compares every field of every row.
void TestDataSet::editsKeepEveryRowExact()
{
    Book book;
    DbConnection &c = *book.connection;
    // AUTOINCREMENT means SQLite never reuses a deleted id, so the row appended after the DELETE
    // below gets a fresh id.
    c.execute(QStringLiteral("CREATE TABLE R (id INTEGER PRIMARY KEY AUTOINCREMENT, cdate TEXT, cvalue INTEGER, "
                             "accountid INTEGER, done INTEGER, rate REAL, comments TEXT)"));
    DataSet ds(&c, QStringLiteral("R"));
    ds.setTable(QStringLiteral("R"));
    ds.setFieldType(QStringLiteral("cdate"), DataSet::ftDateTime);
    ds.setFieldType(QStringLiteral("cvalue"), DataSet::ftMoney);
    ds.setFieldType(QStringLiteral("done"), DataSet::ftBool);
    ds.setFieldType(QStringLiteral("comments"), DataSet::ftMemo);
    ds.open();
    // The order of these names is the column order of each model row. Index 5 is comments.
    const QStringList fields{"cdate", "cvalue", "accountid", "done", "rate", "comments"};

    // The rows as they must read, kept alongside.
    QList<QVariantList> model;
    // On a count mismatch it fails with the step name. Otherwise it reports the first differing
    // row and field with both values.
    const auto checkAll = [&](const char *step) {
        QVERIFY2(ds.recordCount() == int(model.size()), step);
        for (int r = 0; r < ds.recordCount(); ++r)
            for (int f = 0; f < fields.size(); ++f)
                QVERIFY2(sameValue(ds.value(r, fields[f]), model[r][f]),
                         qPrintable(QStringLiteral("%1: row %2 %3: got %4, expected %5")
                                        .arg(QLatin1String(step))
                                        .arg(r)
                                        .arg(fields[f], shown(ds.value(r, fields[f])), shown(model[r][f]))));
    };
    // values is what gets written and reads is what must come back. Exactly one rowsInserted must
    // fire, its first argument after the parent must be the last row, and the new row must become
    // current.
    const auto add = [&](const QVariantList &values, const QVariantList &reads) {
        QSignalSpy inserted(&ds, &QAbstractItemModel::rowsInserted);
        ds.append();
        for (int f = 0; f < fields.size(); ++f)
            ds.setValue(fields[f], values[f]);
        ds.post();
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), ds.recordCount() - 1);
        QCOMPARE(ds.currentRow(), ds.recordCount() - 1);
        model << reads;
    };
    const QVariant null;
    // Five rows: dates 2024-01-10..14 written as QDate and read back as parsed date-times; money
    // units 1, 10001, 20001 and so on; done true for even i; and a Null comment on row 2.
    for (int i = 0; i < 5; ++i)
        add({QDate(2024, 1, 10 + i), money(10000 * i + 1), i, i % 2 == 0, 0.5 * i,
             i == 2 ? QVariant() : QVariant(QStringLiteral("Запись %1").arg(i))},
            {dt(qPrintable(QStringLiteral("2024-01-%1").arg(10 + i))), money(10000 * i + 1), qlonglong(i), i % 2 == 0,
             0.5 * i, i == 2 ? QVariant() : QVariant(QStringLiteral("Запись %1").arg(i))});
    checkAll("after appending");

    // An edit changes its own row only.
    {
        // Exactly one dataChanged must fire, with both corners on row 2, so no other row is
        // reported as changed.
        QSignalSpy changed(&ds, &QAbstractItemModel::dataChanged);
        ds.setCurrentRow(2);
        ds.edit();
        ds.setValue(QStringLiteral("cdate"), QDateTime(QDate(2024, 2, 1), QTime(9, 30, 15)));
        ds.setValue(QStringLiteral("cvalue"), money(-123456));
        ds.setValue(QStringLiteral("accountid"), QVariant());
        ds.setValue(QStringLiteral("done"), true);
        ds.setValue(QStringLiteral("rate"), QVariant());
        ds.setValue(QStringLiteral("comments"), QStringLiteral("Ёжик"));
        ds.post();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 2);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 2);
        // accountid and rate are now Null in the expected row, not zero.
        model[2] = {dt("2024-02-01 09:30:15"), money(-123456), null, true, null, QStringLiteral("Ёжик")};
        checkAll("after an edit");
    }
    // A date the packed form cannot hold, and Nulls, among the others.
    ds.setCurrentRow(0);
    // Row 0 is current, so this edits the first-appended row.
    ds.edit();
    // The half second written here must read back as .500, with the milliseconds kept.
    ds.setValue(QStringLiteral("cdate"), QStringLiteral("2024-01-10 10:00:00.5"));
    ds.setValue(QStringLiteral("cvalue"), QVariant());
    // A null QString is written. Until the re-read, memory holds it as a null text, not as Null.
    ds.setValue(QStringLiteral("comments"), QString());
    ds.post();
    model[0][0] = dt("2024-01-10 10:00:00.500");
    model[0][1] = null;
    model[0][5] = QString();
    checkAll("after an odd date");
    // A cancelled edit leaves the row as it was.
    ds.setCurrentRow(1);
    // The buffered value is visible while editing. cancel must then restore the row's stored
    // comment.
    ds.edit();
    ds.setValue(QStringLiteral("comments"), QStringLiteral("не сохранять"));
    COMPARE_VALUE(ds.value(QStringLiteral("comments")), QVariant(QStringLiteral("не сохранять")));
    ds.cancel();
    checkAll("after a cancelled edit");

    // Removing takes its row only; the next row becomes current.
    {
        QSignalSpy removed(&ds, &QAbstractItemModel::rowsRemoved);
        ds.setCurrentRow(1);
        // The id of the row after the one to be removed, taken before removal shifts it up to row
        // 1.
        const qint64 nextId = ds.value(2, QStringLiteral("id")).toLongLong();
        ds.remove();
        QCOMPARE(removed.size(), 1);
        // The rowsRemoved first-row argument must be the removed position, 1.
        QCOMPARE(removed[0][1].toInt(), 1);
        // After a removal, the bookmark (the current row's id) must be the former next row.
        QCOMPARE(ds.bookmark(), nextId);
        model.removeAt(1);
        checkAll("after removing");
        // The last row is dropped from memory only. The current row must then be the new last row.
        ds.last();
        ds.forgetCurrent();
        model.removeLast();
        QCOMPARE(ds.currentRow(), ds.recordCount() - 1);
        checkAll("after forgetting the last row");
        // The forgotten row is also deleted from the file, so the later refresh reads the same
        // rows as model.
        c.execute(QStringLiteral("DELETE FROM R WHERE id = (SELECT MAX(id) FROM R)"));
    }
    // A date given as text and an empty, non-null comment.
    add({QStringLiteral("2024-03-03"), money(7), 9, false, 1.25, QStringLiteral("")},
        {dt("2024-03-03"), money(7), qlonglong(9), false, 1.25, QString("")});
    checkAll("after appending again");

    // Memory and file agree.
    ds.refresh();
    // After the re-read, a null comment comes back as Null. An empty text such as the last
    // append's "" stays an empty text.
    for (QVariantList &row : model)
        if (!row[5].isValid() || row[5].toString().isEmpty())
            row[5] = row[5].toString().isNull() ? QVariant() : row[5]; // a null text is stored as Null
    checkAll("after re-reading");
}

// change is SQL run between locating id 3 and refreshing. expectedRow and expectedId give where
// the current row must land.
void TestDataSet::refreshKeepsTheCurrentRow_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("expectedRow");
    QTest::addColumn<qint64>("expectedId");

    // Rows hold ids 1..5; the current one is id 3 (row 2).
    QTest::newRow("rows added before it") << "INSERT INTO T (id, k) VALUES (0, 10), (-1, 10)" << 4 << qint64(3);
    // With id 1 gone, id 3 moves up to row 1.
    QTest::newRow("a row removed before it") << "DELETE FROM T WHERE id = 1" << 1 << qint64(3);
    QTest::newRow("nothing changed") << "" << 2 << qint64(3);
    // The current row's id is gone, so the same position 2 now holds id 4.
    QTest::newRow("it is removed: the same place") << "DELETE FROM T WHERE id = 3" << 2 << qint64(4);
    // Only ids 1 and 2 remain, so the current row falls back to the last one, row 1 with id 2.
    QTest::newRow("it and all after it removed: the last") << "DELETE FROM T WHERE id >= 3" << 1 << qint64(2);
}

// Locates id 3, applies the change to the file, refreshes, and checks the current row, bookmark
// and id value.
void TestDataSet::refreshKeepsTheCurrentRow()
{
    QFETCH(QString, change);
    QFETCH(int, expectedRow);
    QFETCH(qint64, expectedId);

    Book book;
    book.connection->execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, k INTEGER)"));
    book.connection->execute(QStringLiteral("INSERT INTO T (id, k) VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5)"));
    DataSet ds(book.connection.get(), QStringLiteral("T"));
    ds.setTable(QStringLiteral("T"));
    ds.open();
    // locate finds the row by id, makes it current and returns true.
    QVERIFY(ds.locate(3));
    if (!change.isEmpty())
        book.connection->execute(change);
    // The spy starts after the change, so it counts only the refresh. One currentChanged is
    // expected even when nothing changed.
    QSignalSpy current(&ds, &DataSet::currentChanged);
    ds.refresh();
    QCOMPARE(ds.currentRow(), expectedRow);
    QCOMPARE(ds.bookmark(), expectedId);
    QCOMPARE(ds.asInteger(QStringLiteral("id")), expectedId);
    QCOMPARE(current.size(), 1);
}

// Pairs each key with the row rowOfKey must return in the given order, where -1 means no row.
void TestDataSet::rowOfKey_data()
{
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QList<qint64>>("keys");
    QTest::addColumn<QList<int>>("rows");

    // Table rows (id, g): (1,5) (2,NULL) (3,5) (4,0) (5,-7) (7,8).
    QTest::newRow("ids rising") << "id"
                                << "id" << QList<qint64>{1, 3, 7, 6, 0, 8, -7} << QList<int>{0, 2, 5, -1, -1, -1, -1};
    // In falling order the rows are ids 7, 5, 4, 3, 2, 1, so id 1 is at row 5 and id 7 at row 0.
    QTest::newRow("ids falling") << "id DESC"
                                 << "id" << QList<qint64>{1, 3, 7, 6, 0} << QList<int>{5, 3, 0, -1, -1};
    // The first row with a key wins; Null is no key, not a zero.
    QTest::newRow("shared keys and Null") << "id"
                                          << "g" << QList<qint64>{5, 0, 8, -7, 1} << QList<int>{0, 3, 5, 4, -1};
    // SQLite sorts NULL first, giving rows (2,NULL), (5,-7), (4,0), (1,5), (3,5), (7,8). So -7 is
    // at row 1, and the first 5 is at row 3.
    QTest::newRow("keys rising after a Null") << "g, id"
                                              << "g" << QList<qint64>{-7, 0, 5, 8, 2} << QList<int>{1, 2, 3, 5, -1};
    // z is never set, so no key matches, not even 0.
    QTest::newRow("only Null keys") << "id"
                                    << "z" << QList<qint64>{0, 1} << QList<int>{-1, -1};
}

// Checks rowOfKey for each listed key. It then checks that rowOfId and rowOfKey keep up with an
// append and a removal, and that a closed dataset finds nothing.
void TestDataSet::rowOfKey()
{
    QFETCH(QString, orderBy);
    QFETCH(QString, field);
    QFETCH(QList<qint64>, keys);
    QFETCH(QList<int>, rows);

    Book book;
    book.connection->execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, g INTEGER, z INTEGER)"));
    book.connection->execute(
        QStringLiteral("INSERT INTO T (id, g) VALUES (1, 5), (2, NULL), (3, 5), (4, 0), (5, -7), (7, 8)"));
    DataSet ds(book.connection.get(), QStringLiteral("T"));
    // The second argument is the ORDER BY text the read uses.
    ds.setTable(QStringLiteral("T"), orderBy);
    ds.open();
    for (int i = 0; i < keys.size(); ++i)
        QVERIFY2(ds.rowOfKey(field, keys[i]) == rows[i], qPrintable(QStringLiteral("key %1: row %2, expected %3")
                                                                        .arg(keys[i])
                                                                        .arg(ds.rowOfKey(field, keys[i]))
                                                                        .arg(rows[i])));

    // Appending and removing rows keep the lookup right.
    ds.append();
    ds.setValue(QStringLiteral("g"), 5);
    ds.setValue(QStringLiteral("z"), 1);
    ds.post();
    // After post, the bookmark is the new row's generated id.
    const qint64 newId = ds.bookmark();
    QCOMPARE(ds.rowOfId(newId), ds.recordCount() - 1);
    QCOMPARE(ds.rowOfKey(QStringLiteral("z"), 1), ds.recordCount() - 1);
    // Removing id 3 shifts the rows after it. Every remaining id must map back to its new
    // position.
    QVERIFY(ds.locate(3));
    ds.remove();
    QCOMPARE(ds.rowOfId(3), -1);
    QCOMPARE(ds.rowOfId(newId), ds.recordCount() - 1);
    for (int r = 0; r < ds.recordCount(); ++r)
        QCOMPARE(ds.rowOfId(ds.value(r, QStringLiteral("id")).toLongLong()), r);

    // Closed, it finds nothing.
    ds.close();
    // Once closed, lookups return -1 rather than stale rows.
    QCOMPARE(ds.rowOfKey(field, keys[0]), -1);
    QCOMPARE(ds.rowOfId(1), -1);
}

// Checks a lookup field that shows an account title for each record's accountid, including while a
// key is being edited and when the key column moves between opens.
void TestDataSet::lookupsFollowTheirKey()
{
    Book book;
    DbConnection &c = *book.connection;
    c.execute(QStringLiteral("CREATE TABLE A (id INTEGER PRIMARY KEY, title TEXT)"));
    c.execute(QStringLiteral("INSERT INTO A (id, title) VALUES (1, 'Касса'), (2, 'Банк')"));
    c.execute(QStringLiteral("CREATE TABLE R (id INTEGER PRIMARY KEY, accountid INTEGER)"));
    // Records get ids 1..4. The key 9 matches no account, and the third record has a Null key.
    c.execute(QStringLiteral("INSERT INTO R (accountid) VALUES (2), (1), (NULL), (9)"));
    DataSet accounts(&c, QStringLiteral("A"));
    accounts.setTable(QStringLiteral("A"));
    DataSet records(&c, QStringLiteral("R"));
    records.setTable(QStringLiteral("R"));
    // Declared before the key's column exists: found again at every open.
    records.addLookupField(QStringLiteral("account"), DataSet::ftText, QStringLiteral("AccountID"), &accounts,
                           QStringLiteral("id"), QStringLiteral("title"));
    // The key was given as AccountID, yet it matches the column accountid.
    records.open();
    // Both a missing account and a Null key read as Null.
    const QVariantList expected{QStringLiteral("Банк"), QStringLiteral("Касса"), QVariant(), QVariant()};
    for (int r = 0; r < records.recordCount(); ++r)
        COMPARE_VALUE(records.value(r, QStringLiteral("account")), expected[r]);

    // While a row is edited its lookup follows the edited key.
    records.setCurrentRow(0);
    records.edit();
    // Changing only the buffered key must change the shown title before any post.
    records.setValue(QStringLiteral("accountid"), 1);
    COMPARE_VALUE(records.value(0, QStringLiteral("account")), QVariant(QStringLiteral("Касса")));
    records.cancel();
    COMPARE_VALUE(records.value(0, QStringLiteral("account")), QVariant(QStringLiteral("Банк")));

    // A query whose columns change between opens finds the key where it now is.
    DataSet query(&c, QStringLiteral("q"));
    // Here the key is column 0. In the next SQL it becomes column 2, with a padding column in
    // front.
    query.setSql(QStringLiteral("SELECT accountid, id FROM R ORDER BY id"));
    query.addLookupField(QStringLiteral("account"), DataSet::ftText, QStringLiteral("accountid"), &accounts,
                         QStringLiteral("id"), QStringLiteral("title"));
    query.open();
    COMPARE_VALUE(query.value(1, QStringLiteral("account")), QVariant(QStringLiteral("Касса")));
    query.close();
    query.setSql(QStringLiteral("SELECT id, 0 AS pad, accountid FROM R ORDER BY id"));
    query.open();
    COMPARE_VALUE(query.value(1, QStringLiteral("account")), QVariant(QStringLiteral("Касса")));
    // A key field that is not there is reported, not read as Null.
    query.close();
    query.setSql(QStringLiteral("SELECT id FROM R"));
    query.open();
    // The lookup's key column is absent, so reading the lookup must throw EDatabaseError instead
    // of returning Null.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, query.value(0, QStringLiteral("account")));
}

// Checks that a refresh failing partway leaves the dataset with its earlier rows, field types and
// values.
void TestDataSet::failedRereadKeepsWhatWasHeld()
{
    Book book;
    DbConnection &c = *book.connection;
    // v has no declared type, so the engine keeps 1e30 as a real, which the money field must
    // reject.
    c.execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, n INTEGER, v)"));
    c.execute(QStringLiteral("INSERT INTO T (n, v) VALUES (1, 100), (2, 200)"));
    DataSet ds(&c, QStringLiteral("q"));
    ds.setSql(QStringLiteral("SELECT id, n * 3 AS x, v FROM T ORDER BY id"));
    ds.setFieldType(QStringLiteral("v"), DataSet::ftMoney);
    ds.open();
    const int x = ds.fieldIndex(QStringLiteral("x"));
    QCOMPARE(ds.fieldDef(x).type, DataSet::ftInteger);

    // An amount out of range fails the read after the fields were read.
    c.execute(QStringLiteral("INSERT INTO T (n, v) VALUES (3, 1e30)"));
    // The refresh throws EAppError. The count, the inferred ftInteger and the old values must all
    // be as before the call.
    QVERIFY_THROWS_EXCEPTION(EAppError, ds.refresh());
    QCOMPARE(ds.recordCount(), 2);
    QCOMPARE(ds.fieldDef(x).type, DataSet::ftInteger);
    COMPARE_VALUE(ds.value(1, x), QVariant(qlonglong(6)));
    COMPARE_VALUE(ds.value(1, QStringLiteral("v")), money(200));
}

// A table with no id column opens and reads, but posting an edit must throw EDatabaseError and
// leave the file's value at 1.
void TestDataSet::editingATableWithoutIdFails()
{
    Book book;
    book.connection->execute(QStringLiteral("CREATE TABLE T (a INTEGER)"));
    book.connection->execute(QStringLiteral("INSERT INTO T (a) VALUES (1)"));
    DataSet ds(book.connection.get(), QStringLiteral("T"));
    // Ordered by a, since the table has no id to order by.
    ds.setTable(QStringLiteral("T"), QStringLiteral("a"));
    ds.open();
    ds.edit();
    ds.setValue(QStringLiteral("a"), 2);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, ds.post());
    QCOMPARE(book.connection->scalar(QStringLiteral("SELECT a FROM T")).toLongLong(), 1LL);
}

// Grids sort a million dates by these numbers: they order by the moment,
// then by the text's shape (no time, a space, a 'T'); a Null has none.
void TestDataSet::dateOrderKeysOrderAsTheirTexts()
{
    // Checks that each row's date order key sorts and ties exactly as the reference (moment,
    // shape) pair for its text does.
    Book book;
    DbConnection &c = *book.connection;
    c.execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, cdate TEXT)"));
    const QStringList texts = {QStringLiteral("2006-03-05 10:00:00"), QStringLiteral("2006-03-05"),
                               QStringLiteral("2006-03-04 23:59:59"), QStringLiteral("2006-03-05T09:59:59"),
                               QStringLiteral("2006-03-05 00:00:00"), QStringLiteral("1999-12-31"),
                               QStringLiteral("2006-03-05T00:00:00"), QStringLiteral("2106-01-01 00:00:01")};
    for (const QString &t : texts)
        c.execute(QStringLiteral("INSERT INTO T (cdate) VALUES (?)"), {t});
    // The Null row is the last one, at index texts.size().
    c.execute(QStringLiteral("INSERT INTO T (cdate) VALUES (NULL)"));
    DataSet ds(&c, QStringLiteral("T"));
    ds.setTable(QStringLiteral("T"));
    ds.setFieldType(QStringLiteral("cdate"), DataSet::ftDateTime);
    ds.open();
    const int f = ds.fieldIndex(QStringLiteral("cdate"));
    // Only the date field has order keys. The id field has none.
    QVERIFY(ds.hasDateOrderKeys(f));
    QVERIFY(!ds.hasDateOrderKeys(ds.fieldIndex(QStringLiteral("id"))));
    QVERIFY(!ds.dateOrderKey(int(texts.size()), f).has_value());
    // Reference order: the parsed moment, then the text's shape taken from character 10. So
    // "2006-03-05", "2006-03-05 00:00:00" and "2006-03-05T00:00:00" share a moment and must order
    // as shapes 0, 1, 2.
    const auto place = [](const QString &t) {
        const int shape = t.size() == 10 ? 0 : t[10] == QLatin1Char(' ') ? 1 : 2;
        return std::pair(DateUtils::fromIso(t), shape);
    };
    // Every ordered pair is compared, including a row with itself.
    for (int a = 0; a < texts.size(); ++a)
        for (int b = 0; b < texts.size(); ++b) {
            const qint64 ka = *ds.dateOrderKey(a, f), kb = *ds.dateOrderKey(b, f);
            const auto pa = place(texts[a]), pb = place(texts[b]);
            // Both < and == must agree, so equal keys occur only for the same moment and shape.
            QVERIFY2((ka < kb) == (pa < pb) && (ka == kb) == (pa == pb),
                     qPrintable(texts[a] + QStringLiteral(" / ") + texts[b]));
        }
    // A text that is no stored date shape leaves the column to its texts.
    c.execute(QStringLiteral("INSERT INTO T (cdate) VALUES ('5 марта')"));
    // After the refresh the column holds a text no date shape fits, so it must lose its order
    // keys.
    ds.refresh();
    QVERIFY(!ds.hasDateOrderKeys(f));
}

// A read that may turn out big takes room at once for as many rows as the
// table's ids span; whatever that span, or where a table has none, every row
// reads back as it is stored.
namespace {
// Enough rows for a column of them to be a big buffer.
constexpr int kBigRead = 264000;
// One qint64 per row reaches at least LargeAllocation::kFrom bytes (264000 × 8 = 2,112,000). The
// build stops here if that threshold is raised past it.
static_assert(size_t(kBigRead) * sizeof(qint64) >= LargeAllocation::kFrom);
} // namespace

void TestDataSet::bigReadsKeepEveryRow_data()
{
    // Each row gives the CREATE statement, the gap between consecutive ids, an optional filter and
    // the row count the open must return.
    QTest::addColumn<QString>("create");
    QTest::addColumn<qint64>("idStep");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("expected");
    const QString table = QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, n INTEGER, v INTEGER, t TEXT, d TEXT, r REAL)");
    // Ids run 1..264000, so the id span equals the row count.
    QTest::newRow("ids one after another") << table << qint64(1) << QString() << kBigRead;
    // A step of 2^30 puts the last id near 2.8e14, far wider than the row count, yet still within
    // qint64.
    QTest::newRow("ids wider apart than any room taken") << table << (qint64(1) << 30) << QString() << kBigRead;
    // Dropping every n with n % 10 == 3 keeps 9 of every 10 rows, so 264000 / 10 × 9 = 237600.
    QTest::newRow("a filter keeping fewer rows than the ids span")
        << table << qint64(1) << QStringLiteral("n % 10 <> 3") << kBigRead / 10 * 9;
    // The same columns with id as the primary key, but no rowid.
    QTest::newRow("a table without row ids") << table + QStringLiteral(" WITHOUT ROWID") << qint64(1) << QString() << kBigRead;
}

// Fills the table with generated rows, opens it ordered by id, and checks every field of every row
// against the formula that made it.
void TestDataSet::bigReadsKeepEveryRow()
{
    QFETCH(QString, create);
    QFETCH(qint64, idStep);
    QFETCH(QString, filter);
    QFETCH(int, expected);
    Book book;
    DbConnection &c = *book.connection;
    c.execute(create);
    // The recursive CTE counts i from 0 to the first bound value, kBigRead − 1, giving kBigRead
    // rows. id is 1 + i × idStep. v is i × 10000 + 1 units. t is Null when i is divisible by 7. d
    // cycles through 2000 days from 2020-01-01. r is i / 4.
    c.execute(QStringLiteral("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < ?) "
                             "INSERT INTO T SELECT 1 + i * ?, i, i * 10000 + 1, CASE WHEN i % 7 = 0 THEN NULL "
                             "ELSE 'текст ' || (i % 50) END, date('2020-01-01', '+' || (i % 2000) || ' days'), "
                             "i / 4.0 FROM s"),
              {kBigRead - 1, idStep});
    DataSet ds(&c, QStringLiteral("T"));
    // Ordering by id makes row order follow i.
    ds.setTable(QStringLiteral("T"), QStringLiteral("id"));
    ds.setFieldType(QStringLiteral("v"), DataSet::ftMoney);
    ds.setFieldType(QStringLiteral("d"), DataSet::ftDateTime);
    if (!filter.isEmpty())
        ds.setFilterState(filter, {}, true);
    ds.open();
    QCOMPARE(ds.recordCount(), expected);
    for (int row = 0; row < expected; ++row) {
        // With filtered rows, each block of 9 rows covers 10 values of i and skips the one ending
        // in 3. For example, row 12 maps to 10 + 3 + 1 = 14.
        const int i = filter.isEmpty() ? row : row / 9 * 10 + row % 9 + (row % 9 >= 3 ? 1 : 0);
        const QString at = QStringLiteral("row %1").arg(row);
        QVERIFY2(ds.value(row, QStringLiteral("n")).toInt() == i, qPrintable(at));
        // i × idStep is computed in qint64, so the 2^30 step cannot overflow.
        QVERIFY2(ds.value(row, QStringLiteral("id")).toLongLong() == 1 + i * idStep, qPrintable(at));
        QVERIFY2(ds.value(row, QStringLiteral("v")).value<Money>() == Money::fromUnits(i * 10000LL + 1), qPrintable(at));
        const QVariant t = ds.value(row, QStringLiteral("t"));
        QVERIFY2(i % 7 == 0 ? !t.isValid() : t.toString() == QStringLiteral("текст %1").arg(i % 50), qPrintable(at));
        QVERIFY2(ds.value(row, QStringLiteral("d")).toDateTime().date() == QDate(2020, 1, 1).addDays(i % 2000), qPrintable(at));
        // i / 4.0 is exact in a double, so equality holds.
        QVERIFY2(ds.value(row, QStringLiteral("r")).toDouble() == i / 4.0, qPrintable(at));
    }
}

// Generates main with a QCoreApplication, since these tests need no GUI.
QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
