// Big buffers come from their own mappings, small ones from the heap: a
// vector growing, shrinking, copied or swapped across that line keeps every
// value, and each buffer goes back the way it came.
#include "core/LargeAllocator.h"

#include <QtTest>

#include <cstdint>

class TestLargeAllocator : public QObject
{
    Q_OBJECT
private slots:
    void valuesSurviveEveryMove_data();
    void valuesSurviveEveryMove();
    void flagsSurviveGrowth();
};

void TestLargeAllocator::valuesSurviveEveryMove_data()
{
    QTest::addColumn<qsizetype>("count");
    const qsizetype line = qsizetype(LargeAllocation::kFrom / sizeof(qint64));
    QTest::newRow("a few") << qsizetype(3);
    QTest::newRow("one short of the line") << line - 1;
    QTest::newRow("on the line") << line;
    QTest::newRow("past the line, not a whole mapping") << line + 1;
    QTest::newRow("several mappings") << 5 * line / 2;
}

void TestLargeAllocator::valuesSurviveEveryMove()
{
    QFETCH(qsizetype, count);
    const auto valueAt = [](qsizetype i) { return qint64(i) * 7919 - 3; };
    // Grown one by one: every reallocation on the way moves the values.
    LargeVector<qint64> grown;
    for (qsizetype i = 0; i < count; ++i)
        grown.push_back(valueAt(i));
    // Reserved once, then filled to its very last element.
    LargeVector<qint64> reserved;
    reserved.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        reserved.push_back(valueAt(i));
    QVERIFY(grown == reserved);

    LargeVector<qint64> copy = grown;
    LargeVector<qint64> small{1, 2, 3};
    copy.swap(small);
    QCOMPARE(copy.size(), size_t(3));
    QVERIFY(small == reserved);
    small.resize(size_t(count / 2));
    small.shrink_to_fit();
    for (qsizetype i = 0; i < count / 2; ++i)
        QVERIFY2(small[size_t(i)] == valueAt(i), qPrintable(QString::number(i)));
    QCOMPARE(reserved.back(), valueAt(count - 1));
}

void TestLargeAllocator::flagsSurviveGrowth()
{
    const size_t count = LargeAllocation::kFrom * 8 + 12345; // bits over a whole mapping
    LargeVector<bool> flags;
    for (size_t i = 0; i < count; ++i)
        flags.push_back(i % 3 == 0 || i % 11 == 0);
    for (size_t i = 0; i < count; i += 997)
        QVERIFY2(flags[i] == (i % 3 == 0 || i % 11 == 0), qPrintable(QString::number(i)));
    QCOMPARE(bool(flags.back()), (count - 1) % 3 == 0 || (count - 1) % 11 == 0);
}

QTEST_GUILESS_MAIN(TestLargeAllocator)
#include "tst_largeallocator.moc"
