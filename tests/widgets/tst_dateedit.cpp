// The date field: Tab leaves it for the next field instead of walking its
// day, month and year, so typing on after Tab lands where the user looks.
#include "widgets/DateEdit.h"
#include "TestSupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

class TestDateEdit : public QObject
{
    Q_OBJECT
private slots:
    void tabLeavesTheField_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }
    void tabLeavesTheField()
    {
        QFETCH(bool, backwards);
        QDialog dialog;
        auto *before = new QLineEdit(&dialog);
        auto *date = new DateEdit(&dialog);
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setDate(QDate(2026, 12, 12));
        auto *after = new QLineEdit(&dialog);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(before);
        layout->addWidget(date);
        layout->addWidget(after);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QApplication::setActiveWindow(&dialog);
        date->setFocus();
        date->setCurrentSection(QDateTimeEdit::DaySection);
        QVERIFY(date->hasFocus());

        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QLineEdit *expected = backwards ? before : after;
        QVERIFY(expected->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("500"));
        QCOMPARE(expected->text(), QStringLiteral("500"));
        QCOMPARE(date->date(), QDate(2026, 12, 12));
    }

    void sectionsByKeys()
    {
        DateEdit date;
        date.setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date.setDate(QDate(2026, 12, 12));
        date.show();
        QVERIFY(QTest::qWaitForWindowExposed(&date));
        QApplication::setActiveWindow(&date);
        date.setFocus();
        date.setSelectedSection(QDateTimeEdit::DaySection);
        QTest::keyClick(&date, Qt::Key_Period);
        QCOMPARE(date.currentSection(), QDateTimeEdit::MonthSection);
        QTest::keyClick(&date, Qt::Key_Down);
        QCOMPARE(date.date(), QDate(2026, 11, 12));
        QTest::keyClick(&date, Qt::Key_End);
        QTest::keyClick(&date, Qt::Key_Up);
        QCOMPARE(date.date(), QDate(2027, 11, 12));
    }
};

QTEST_MAIN(TestDateEdit)
#include "tst_dateedit.moc"
