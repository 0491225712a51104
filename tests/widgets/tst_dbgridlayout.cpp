// A grid's saved layout read back without a widget: a good layout comes back
// whole, anything damaged or foreign is turned away whole.
#include "widgets/DBGridLayout.h"

#include <QDataStream>
#include <QIODevice>
#include <QtTest>

namespace {
// The grid's column names in index order, so a stored name maps to its place here: colDate is 0,
// colAccount 1 and colValue 2. goodLayoutReads expects exactly these indexes in its sort and group
// keys.
const QStringList Names = {QStringLiteral("colDate"), QStringLiteral("colAccount"), QStringLiteral("colValue")};

// The stored form written field by field, so that any one field can be spoilt.
struct Raw
{
    // One stored column, written by bytes() in the order name, visibility, width, visual position.
    struct Col
    {
        QString name;
        bool visible;
        qint32 width;
        qint32 visual;
    };
    // The header that bytes() writes first; the damaged rows change these two values to test the
    // reader's header check.
    quint32 magic = 0x54444247;
    quint16 version = 1;
    std::optional<qint32> count; // the columns' count as stored; their number when unset
    // The default three columns. Their visual positions 1, 0 and 2 use each of 0 to 2 once, so
    // colAccount shows first. The rows that spoil a position break this rule.
    QList<Col> cols = {{QStringLiteral("colDate"), true, 80, 1},
                       {QStringLiteral("colAccount"), false, 120, 0},
                       {QStringLiteral("colValue"), true, 95, 2}};
    // Each sort or group key pairs a column name with a Qt::SortOrder stored as qint32; the reader
    // is expected to turn the name back into its index in Names.
    QList<QPair<QString, qint32>> sort = {{QStringLiteral("colDate"), Qt::DescendingOrder}};
    QList<QPair<QString, qint32>> groups = {{QStringLiteral("colAccount"), Qt::AscendingOrder}};
    // Like count, this is the stored group count when set and the real number of groups otherwise.
    // The sort count has no such override and is always the real size.
    std::optional<qint32> groupCount;
    bool filterVisible = true;
    // One filter per column. The filters are written after the keys with no count of their own, so
    // their number has to follow the column count. The row that adds a column also adds a filter
    // so that the stream stays in step.
    QStringList filters = {QString(), QStringLiteral("нал"), QString()};
    bool panelVisible = true;

    // Serialises with QDataStream at version Qt_6_4 in a fixed order: magic, version, column
    // count, the columns, sort count and keys, group count and keys, the filter-row flag, the
    // filters and the panel flag.
    QByteArray bytes() const
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        s << magic << version << count.value_or(qint32(cols.size()));
        for (const Col &c : cols)
            s << c.name << c.visible << c.width << c.visual;
        s << qint32(sort.size());
        for (const auto &k : sort)
            s << k.first << k.second;
        s << groupCount.value_or(qint32(groups.size()));
        for (const auto &k : groups)
            s << k.first << k.second;
        s << filterVisible;
        for (const QString &f : filters)
            s << f;
        s << panelVisible;
        return out;
    }
};

// Builds the default layout, lets change alter one field, and returns the bytes. Each damaged row
// therefore differs from a good layout in one place only.
QByteArray spoilt(const std::function<void(Raw &)> &change)
{
    Raw raw;
    change(raw);
    return raw.bytes();
}
} // namespace

class TestDBGridLayout : public QObject
{
    Q_OBJECT
private slots:
    void goodLayoutReads();
    void damaged_data();
    void damaged();
    void everyTruncationIsRefused();
    void roundTrip_data();
    void roundTrip();
};

// The default bytes must parse. The checks look at the second column, which is hidden, 120 wide
// and holds the second filter. Its visual position is not checked here.
void TestDBGridLayout::goodLayoutReads()
{
    const std::optional<DBGridLayout> layout = DBGridLayout::parse(Raw().bytes(), Names);
    QVERIFY(layout);
    QCOMPARE(int(layout->columns.size()), 3);
    QCOMPARE(layout->columns[1].column, 1);
    QVERIFY(!layout->columns[1].visible);
    QCOMPARE(layout->columns[1].width, 120);
    QCOMPARE(layout->columns[1].filter, QStringLiteral("нал"));
    QCOMPARE(layout->sortKeys, (QList<TDBGridSortKey>{{0, Qt::DescendingOrder}}));
    QCOMPARE(layout->groupKeys, (QList<TDBGridSortKey>{{1, Qt::AscendingOrder}}));
    QVERIFY(layout->filterVisible && layout->groupPanelVisible);
}

// Every row is a blob that parse has to refuse as a whole. All but the first three rows and the
// last one start from a good layout.
void TestDBGridLayout::damaged_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray(1, 'T');
    QTest::newRow("text, not a layout") << QByteArray("TDBG definitely not a layout");
    QTest::newRow("wrong magic") << spoilt([](Raw &r) { r.magic = 0x12345678; });
    QTest::newRow("newer version") << spoilt([](Raw &r) { r.version = 2; });
    QTest::newRow("version 0") << spoilt([](Raw &r) { r.version = 0; });
    // Zero columns is refused, although roundTrip accepts a layout that stores one column out of
    // three.
    QTest::newRow("no columns") << spoilt([](Raw &r) { r.count = 0; });
    QTest::newRow("negative column count") << spoilt([](Raw &r) { r.count = -3; });
    // Four stored columns for a three-column grid. The extra filter keeps the rest of the stream
    // in step, so only the count is at fault.
    QTest::newRow("more columns than the grid has") << spoilt([](Raw &r) {
        r.cols << Raw::Col{QStringLiteral("colExtra"), true, 50, 3};
        r.filters << QString();
    });
    // A count far beyond the bytes that follow; the reader has to refuse it rather than size a
    // list by it.
    QTest::newRow("huge column count") << spoilt([](Raw &r) { r.count = 0x7fffffff; });
    QTest::newRow("unknown column") << spoilt([](Raw &r) { r.cols[2].name = QStringLiteral("colOutcomings_Value"); });
    QTest::newRow("empty column name") << spoilt([](Raw &r) { r.cols[0].name.clear(); });
    QTest::newRow("duplicate column") << spoilt([](Raw &r) { r.cols[2].name = QStringLiteral("colDate"); });
    QTest::newRow("negative width") << spoilt([](Raw &r) { r.cols[0].width = -5; });
    QTest::newRow("huge width") << spoilt([](Raw &r) { r.cols[0].width = DBGridLayout::MaxWidth + 1; });
    QTest::newRow("negative position") << spoilt([](Raw &r) { r.cols[0].visual = -1; });
    // Positions run from 0 to two for three columns, so 3 is one past the end.
    QTest::newRow("position past the end") << spoilt([](Raw &r) { r.cols[0].visual = 3; });
    // Setting colDate to 0 clashes with colAccount, which already holds position 0.
    QTest::newRow("duplicate position") << spoilt([](Raw &r) { r.cols[0].visual = 0; });
    QTest::newRow("sort by an unknown column") << spoilt([](Raw &r) { r.sort[0].first = QStringLiteral("colX"); });
    QTest::newRow("sort twice by one column")
        << spoilt([](Raw &r) { r.sort << QPair<QString, qint32>(QStringLiteral("colDate"), Qt::AscendingOrder); });
    // The value 7 is neither Qt::AscendingOrder nor Qt::DescendingOrder.
    QTest::newRow("unknown sort order") << spoilt([](Raw &r) { r.sort[0].second = 7; });
    QTest::newRow("negative group count") << spoilt([](Raw &r) { r.groupCount = -1; });
    QTest::newRow("huge group count") << spoilt([](Raw &r) { r.groupCount = 1 << 30; });
    // A whole good layout followed by one stray byte.
    QTest::newRow("trailing bytes") << Raw().bytes() + QByteArray("x");
    // A string that claims more bytes than there are.
    QTest::newRow("string longer than the blob") << [] {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_4);
        // After the header and a column count of 1, a quint32 that QDataStream reads as the first
        // name's byte length. Only 16 bytes follow it.
        s << quint32(0x54444247) << quint16(1) << qint32(1) << quint32(0x7ffffff0);
        return out + QByteArray(16, 'a');
    }();
}

void TestDBGridLayout::damaged()
{
    QFETCH(QByteArray, blob);
    QVERIFY(!DBGridLayout::parse(blob, Names));
}

// Every proper prefix of a good layout, from zero bytes to one byte short, has to be refused. The
// first check proves the whole blob is good, so any failure comes from the cut.
void TestDBGridLayout::everyTruncationIsRefused()
{
    const QByteArray good = Raw().bytes();
    QVERIFY(DBGridLayout::parse(good, Names));
    for (int n = 0; n < good.size(); ++n)
        QVERIFY2(!DBGridLayout::parse(good.left(n), Names), qPrintable(QStringLiteral("cut at %1").arg(n)));
}

// Each row has to parse and then save back byte for byte.
void TestDBGridLayout::roundTrip_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::newRow("grouped, sorted and filtered") << Raw().bytes();
    QTest::newRow("plain") << spoilt([](Raw &r) {
        r.sort.clear();
        r.groups.clear();
        r.filterVisible = false;
        r.panelVisible = false;
        r.filters = QStringList(3, QString());
    });
    // A layout saved before a column was added: the new column keeps its state.
    QTest::newRow("fewer columns than the grid") << spoilt([](Raw &r) {
        // Only colValue is stored, at position 0 with one filter. Because save has to reproduce
        // these bytes, the grid's other columns are not written back.
        r.cols = {{QStringLiteral("colValue"), true, 95, 0}};
        r.sort.clear();
        r.groups.clear();
        r.filters = QStringList{QStringLiteral("1 000")};
    });
    // A width of 0 is accepted and saved back as 0.
    QTest::newRow("width left to the grid") << spoilt([](Raw &r) { r.cols[2].width = 0; });
}

// save with the same names has to reproduce the input exactly. Parsing the saved bytes has to give
// an equal layout, which relies on DBGridLayout comparing by value.
void TestDBGridLayout::roundTrip()
{
    QFETCH(QByteArray, blob);
    const std::optional<DBGridLayout> layout = DBGridLayout::parse(blob, Names);
    QVERIFY(layout);
    QCOMPARE(layout->save(Names), blob);
    QCOMPARE(DBGridLayout::parse(layout->save(Names), Names), layout);
}

QTEST_APPLESS_MAIN(TestDBGridLayout)
#include "tst_dbgridlayout.moc"
