// The period and work-date controls: what each change hands to the data
// store, the date boxes' text, and the restored period.
#include "core/DateUtils.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "mainwindow/PeriodBar.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QtTest>

// Tests of PeriodBar against the global dmDataManager and WorkDate. Each test changes a control
// and then reads PeriodFrom and PeriodTo straight back from the store, so every change must reach
// the store before the call that made it returns.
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
    void typedDate_data();
    void typedDate();

private:
    // Owns the bar. init deletes it and makes a new one, so each test starts with a fresh bar, and
    // cleanupTestCase deletes the last one.
    QWidget *FParent = nullptr;
    // A child of FParent, so it is never deleted on its own; it goes with its parent.
    PeriodBar *FSelector = nullptr;
};

// The book is created by a maker in its own scope, and that maker is destroyed before the global
// dmDataManager is built on the connection string written to Settings. All tests then share that
// one store.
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
    // The parent, and with it the bar, goes before the store the bar writes to.
    delete FParent;
    delete dmDataManager;
    dmDataManager = nullptr;
}

void TestPeriodSelector::init()
{
    // Wednesday 15 March 2006 is the work date that most rows reckon from. SetPeriod with two null
    // dates leaves the store with invalid bounds, the same state that "все время" gives in
    // allTimeDisablesBoxes.
    delete FParent;
    FParent = new QWidget;
    FSelector = new PeriodBar(FParent);
    WorkDate = QDate(2006, 3, 15);
    dmDataManager->SetPeriod(QDate(), QDate());
}

void TestPeriodSelector::dateBoxText()
{
    FSelector->cbPeriodFrom->setDate(QDate(2006, 1, 15));
    // 15 January 2006 was a Sunday, hence "Вс" before the day.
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
    // Both rows give Monday 13 to Sunday 19 March, so a week runs Monday to Sunday, and a Sunday
    // work date ends its week rather than starting a new one.
    QTest::newRow("week of Wednesday 15 March") << QDate(2006, 3, 15) << 1 << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("week of Sunday 19 March") << QDate(2006, 3, 19) << 1 << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("month") << QDate(2006, 3, 15) << 2 << QDate(2006, 3, 1) << QDate(2006, 3, 31);
    // 2008 is a leap year: the month ends on 29 February and the year still runs from 1 January to
    // 31 December.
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
    // Only the type is set. The bounds come from WorkDate, and the same pair must appear both in
    // the store and in the two boxes.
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
    // A QComboBox emits a change only when the index really differs, so going through 1 first
    // makes the switch to 0 a real change on a new bar.
    FSelector->cbPeriod->setCurrentIndex(0);
    FSelector->cbPeriodFrom->setDate(QDate(2006, 3, 20));
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 0);
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 20));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 20));

    // "неделя" with the end moved to Wednesday 22 March: the start is Thursday 16 March.
    FSelector->cbPeriod->setCurrentIndex(1);
    // A week that ends on Wednesday 22 March starts six days earlier, on Thursday 16 March, and
    // the start box shows the same day.
    FSelector->cbPeriodTo->setDate(QDate(2006, 3, 22));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 16));
    QCOMPARE(FSelector->cbPeriodFrom->date(), QDate(2006, 3, 16));

    // "месяц" from 31 January: applied once, no back-and-forth.
    FSelector->cbPeriod->setCurrentIndex(2);
    FSelector->cbPeriodFrom->setDate(QDate(2006, 1, 31));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 1, 31));
    // The end is 2 March, not 28 February. The month counted from 31 January is not cut to
    // February's last day, and the start stays at 31 January.
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 3, 2));

    // "все время" with a start chosen turns into a free range; crossing moves the other bound.
    FSelector->cbPeriod->setCurrentIndex(4);
    // The new start, 10 April, lies after the current end, so the end is moved up to the same day.
    FSelector->cbPeriodFrom->setDate(QDate(2006, 4, 10));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 4, 10));
    // An end before the start pulls the start back to 1 April, and the type index stays at 4.
    FSelector->cbPeriodTo->setDate(QDate(2006, 4, 1));
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 4, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2006, 4, 1));
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 4);
}

void TestPeriodSelector::allTimeDisablesBoxes()
{
    FSelector->cbPeriod->setCurrentIndex(2);
    // Remembered so the test can show that switching to all time disables the boxes but leaves
    // their last dates in place.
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
    // The month type was computed from 15 March 2006. Changing the work date afterwards leaves the
    // stored period at 1 to 31 March.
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
    // With type 2 and a saved pair of 1 to 28 February 2005, the pair is used, although the work
    // date of 15 March 2006 would give March.
    QCOMPARE(FSelector->cbPeriod->currentIndex(), 2);
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2005, 2, 1));
    QCOMPARE(dmDataManager->PeriodTo, QDate(2005, 2, 28));
    QCOMPARE(FSelector->cbWorkDate->date(), WorkDate);
    // "все время" ignores the dates.
    FSelector->Restore(5, QDate(2005, 2, 1), QDate(2005, 2, 28));
    QVERIFY(!dmDataManager->PeriodFrom.isValid());
    // Nothing saved: the type around the work date.
    FSelector->Restore(1, QDate(), QDate());
    // Type 1 with no saved dates is reckoned from the work date: the week of 15 March 2006 starts
    // on Monday 13 March.
    QCOMPARE(dmDataManager->PeriodFrom, QDate(2006, 3, 13));
}

void TestPeriodSelector::tabLeavesTheDateBoxes()
{
    // The boxes in their bar's order: Tab goes from one to the next instead of
    // walking the weekday, day, month and year inside one.
    FParent->show();
    // Key events and focus only land in a shown, exposed and active window.
    QVERIFY(QTest::qWaitForWindowExposed(FParent));
    QApplication::setActiveWindow(FParent);
    QWidget::setTabOrder(FSelector->cbPeriodFrom, FSelector->cbPeriodTo);
    FSelector->cbPeriodFrom->setFocus();
    // With the day section current, a plain QDateTimeEdit would move to its next section on Tab.
    // Focus reaching cbPeriodTo shows that the box hands Tab on instead.
    FSelector->cbPeriodFrom->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(FSelector->cbPeriodTo->hasFocus());
}

void TestPeriodSelector::typedDate_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("selectAll"); // Ctrl+A before typing, else typed over what Tab selects
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QDate>("expected"); // null: refused
    // Three boxes, each typed with and without Ctrl+A, give thirty rows.
    for (const char *box : {"cbWorkDate", "cbPeriodFrom", "cbPeriodTo"}) {
        for (bool all : {false, true}) {
            const char *how = all ? "Ctrl+A, " : "";
            QTest::addRow("%s: %sfull date", box, how) << box << all << "10.12.2026" << QDate(2026, 12, 10);
            QTest::addRow("%s: %sdigits only", box, how) << box << all << "10122026" << QDate(2026, 12, 10);
            // "5.1.26" reads as 5 January 2026: single digits are accepted, and a two-digit year
            // lands in the 2000s.
            QTest::addRow("%s: %sshort forms", box, how) << box << all << "5.1.26" << QDate(2026, 1, 5);
            // 1752 and 5112 fall outside 1900 to 2100, so these rows expect a refusal.
            QTest::addRow("%s: %sbefore 1900", box, how) << box << all << "10.12.1752" << QDate();
            QTest::addRow("%s: %safter 2100", box, how) << box << all << "01.01.5112" << QDate();
        }
    }
}

// A box entered with Tab, a date typed, Tab again: the box shows the day and
// the work date or the period takes it. A day outside 1900-2100 is refused
// with a message and changes nothing.
void TestPeriodSelector::typedDate()
{
    QFETCH(QString, box);
    QFETCH(bool, selectAll);
    QFETCH(QString, keys);
    QFETCH(QDate, expected);
    // A new prompter per row, so asked holds only what this row produced.
    ScriptedPrompter prompter;
    // "произвольно" from 1 January to 31 December.
    FSelector->cbPeriod->setCurrentIndex(4);
    FSelector->cbPeriodFrom->setDate(QDate(2026, 1, 1));
    FSelector->cbPeriodTo->setDate(QDate(2026, 12, 31));
    FSelector->cbWorkDate->setDate(QDate(2026, 6, 15));
    const QDate from = dmDataManager->PeriodFrom;
    const QDate to = dmDataManager->PeriodTo;
    const QDate work = WorkDate;
    QCOMPARE(from, QDate(2026, 1, 1));
    QCOMPARE(work, QDate(2026, 6, 15));

    auto *edit = FParent->findChild<DateBox *>(box);
    // Gives Tab somewhere to go, so an accepted date shows up as focus moving to this line edit.
    auto *next = new QLineEdit(FParent);
    FParent->show();
    QVERIFY(QTest::qWaitForWindowExposed(FParent));
    QApplication::setActiveWindow(FParent);
    QWidget::setTabOrder(edit, next);
    // The box is entered with the Tab reason, which, per the data comment, selects what Tab
    // selects before the keys are typed over it.
    edit->setFocus(Qt::TabFocusReason);
    if (selectAll)
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, keys);
    QTest::keyClick(edit, Qt::Key_Tab);

    if (!expected.isValid()) {
        // A refused date gives exactly one message, keeps focus in the box and leaves the work
        // date and both bounds as they were.
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(prompter.asked.first().text.contains(QStringLiteral("вне допустимого диапазона")));
        QVERIFY(edit->hasFocus());
        QCOMPARE(WorkDate, work);
        QCOMPARE(dmDataManager->PeriodFrom, from);
        QCOMPARE(dmDataManager->PeriodTo, to);
        return;
    }
    QVERIFY(prompter.asked.isEmpty());
    QVERIFY(next->hasFocus());
    QCOMPARE(edit->date(), expected);
    // The text must match DateUtils::weekdayDate for the date, the same form that dateBoxText
    // checks.
    QCOMPARE(edit->text(), DateUtils::weekdayDate(expected));
    // Only the value behind the typed box changes; the other two keep the baseline values.
    QCOMPARE(WorkDate, box == QLatin1String("cbWorkDate") ? expected : work);
    QCOMPARE(dmDataManager->PeriodFrom, box == QLatin1String("cbPeriodFrom") ? expected : from);
    QCOMPARE(dmDataManager->PeriodTo, box == QLatin1String("cbPeriodTo") ? expected : to);
}

QTEST_MAIN(TestPeriodSelector)
#include "tst_periodselector.moc"
