// The period and work-date controls: what each change hands to the data
// store, the date boxes' text, and the restored period.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "mainwindow/PeriodBar.h"
#include "TestSupport.h"

#include <QtTest>

class TestPeriodSelector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void dateBoxText();
    void periodType_data();
    void periodType();
    void boundsMoved();
    void allTimeDisablesBoxes();
    void workDateChangesNothingElse();
    void restore();
    void tabLeavesTheDateBoxes();

private:
    QWidget *FParent = nullptr;
    PeriodBar *FSelector = nullptr;
};

void TestPeriodSelector::initTestCase()
{
    Paths::setResourceDir(TestSupport::sourceResourceDir());
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    const QString cs = TestSupport::connectionString(file);
    {
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(cs));
    }
    Settings().writeString(QStringLiteral("ConnectionString"), cs);
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
}

void TestPeriodSelector::cleanupTestCase()
{
    delete FParent;
    delete dmDataManager;
    dmDataManager = nullptr;
}

void TestPeriodSelector::init()
{
    delete FParent;
    FParent = new QWidget;
    FSelector = new PeriodBar(FParent);
    WorkDate = QDate(2006, 3, 15);
    dmDataManager->SetPeriod(QDate(), QDate());
}

void TestPeriodSelector::dateBoxText()
{
    FSelector->cbPeriodFrom->setDate(QDate(2006, 1, 15));
    QCOMPARE(FSelector->cbPeriodFrom->text(), QStringLiteral("Вс 15.01.2006"));
    QCOMPARE(FSelector->cbPeriodFrom->objectName(), QStringLiteral("cbPeriodFrom"));
    QCOMPARE(FSelector->cbPeriod->count(), 6);
    QCOMPARE(FSelector->cbPeriod->itemText(5), QStringLiteral("все время"));
}

void TestPeriodSelector::periodType_data()
{
    QTest::addColumn<QDate>("work");
    QTest::addColumn<int>("index");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("week of Wednesday 15 March") << QDate(2006, 3, 15) << 1 << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("week of Sunday 19 March") << QDate(2006, 3, 19) << 1 << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("month") << QDate(2006, 3, 15) << 2 << QDate(2006, 3, 1) << QDate(2006, 3, 31);
    QTest::newRow("leap February") << QDate(2008, 2, 10) << 2 << QDate(2008, 2, 1) << QDate(2008, 2, 29);
    QTest::newRow("leap year") << QDate(2008, 2, 10) << 3 << QDate(2008, 1, 1) << QDate(2008, 12, 31);
}

void TestPeriodSelector::periodType()
{
    QFETCH(QDate, work);
    QFETCH(int, index);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    WorkDate = work;
    FSelector->cbPeriod->setCurrentIndex(index);
    QCOMPARE(dmDataManager->PeriodFrom, from);
    QCOMPARE(dmDataManager->PeriodTo, to);
    QCOMPARE(FSelector->cbPeriodFrom->date(), from);
    QCOMPARE(FSelector->cbPeriodTo->date(), to);
    QVERIFY(FSelector->cbPeriodFrom->isEnabled() && FSelector->cbPeriodTo->isEnabled());
}

void TestPeriodSelector::boundsMoved()
{
    // "день" with the start moved: the end follows, the type stays.
    FSelector->cbPeriod->setCurrentIndex(1);
    FSelector->cbPeriod->setCurrentIndex(0);
    FSelector->cbPeriodFrom->setDate(QDate(2006, 3, 20));
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 0);
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 20));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 20));

    // "неделя" with the end moved to Wednesday 22 March: the start is Thursday 16 March.
    FSelector->cbPeriod->setCurrentIndex(1);
    FSelector->cbPeriodTo->setDate(QDate(2006, 3, 22));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 16));
    QCOMPARE(FSelector->cbPeriodFrom->date(), QDate(2006, 3, 16));

    // "месяц" from 31 January: applied once, no back-and-forth.
    FSelector->cbPeriod->setCurrentIndex(2);
    FSelector->cbPeriodFrom->setDate(QDate(2006, 1, 31));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 1, 31));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 2));

    // "все время" with a start chosen turns into a free range; crossing moves the other bound.
    FSelector->cbPeriod->setCurrentIndex(4);
    FSelector->cbPeriodFrom->setDate(QDate(2006, 4, 10));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 4, 10));
    FSelector->cbPeriodTo->setDate(QDate(2006, 4, 1));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 4, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 4, 1));
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 4);
}

void TestPeriodSelector::allTimeDisablesBoxes()
{
    FSelector->cbPeriod->setCurrentIndex(2);
    const QDate shownFrom = FSelector->cbPeriodFrom->date();
    FSelector->cbPeriod->setCurrentIndex(5);
    QVERIFY(!dmDataManager->PeriodFrom.isValid());
    QVERIFY(!dmDataManager->PeriodTo.isValid());
    QVERIFY(!FSelector->cbPeriodFrom->isEnabled());
    QVERIFY(!FSelector->cbPeriodTo->isEnabled());
    QCOMPARE(FSelector->cbPeriodFrom->date(), shownFrom);
    // A start chosen again makes it a free range.
    FSelector->cbPeriod->setCurrentIndex(4);
    QVERIFY(FSelector->cbPeriodFrom->isEnabled());
}

void TestPeriodSelector::workDateChangesNothingElse()
{
    FSelector->cbPeriod->setCurrentIndex(2);
    FSelector->cbWorkDate->setDate(QDate(2007, 7, 7));
    QCOMPARE(WorkDate, QDate(2007, 7, 7));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 31));
}

void TestPeriodSelector::restore()
{
    // The saved pair wins over what the work date would give.
    FSelector->Restore(2, QDate(2005, 2, 1), QDate(2005, 2, 28));
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 2);
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2005, 2, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2005, 2, 28));
    QCOMPARE(FSelector->cbWorkDate->date(), WorkDate);
    // "все время" ignores the dates.
    FSelector->Restore(5, QDate(2005, 2, 1), QDate(2005, 2, 28));
    QVERIFY(!dmDataManager->PeriodFrom.isValid());
    // Nothing saved: the type around the work date.
    FSelector->Restore(1, QDate(), QDate());
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 13));
}

void TestPeriodSelector::tabLeavesTheDateBoxes()
{
    // The boxes in their bar's order: Tab goes from one to the next instead of
    // walking the weekday, day, month and year inside one.
    FParent->show();
    QVERIFY(QTest::qWaitForWindowExposed(FParent));
    QApplication::setActiveWindow(FParent);
    QWidget::setTabOrder(FSelector->cbPeriodFrom, FSelector->cbPeriodTo);
    FSelector->cbPeriodFrom->setFocus();
    FSelector->cbPeriodFrom->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(FSelector->cbPeriodTo->hasFocus());
}

QTEST_MAIN(TestPeriodSelector)
#include "tst_periodselector.moc"
