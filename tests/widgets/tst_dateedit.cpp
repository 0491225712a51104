// The date field: Tab leaves it for the next field instead of walking its
// day, month and year, so typing on after Tab lands where the user looks;
// a date is typed the ways people type dates and lands on that day; text
// that is no date (or a day outside 1900-2100) is refused visibly and
// changes nothing; F4 and Alt+Down open the calendar.
#include "widgets/DateEdit.h"
#include "TestSupport.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A dialog with a line before the date field, the field, a line after it
// and a default button; the field is entered with Tab, as a person does.
struct DateForm
{
    QDialog dialog;
    QLineEdit *before = new QLineEdit(&dialog);
    DateEdit *date = new DateEdit(&dialog);
    QLineEdit *after = new QLineEdit(&dialog);
    QPushButton *ok = new QPushButton(QStringLiteral("OK"), &dialog);

    explicit DateForm(const QDate &start)
    {
        date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        date->setCalendarPopup(true);
        date->setDate(start);
        ok->setDefault(true);
        auto *layout = new QVBoxLayout(&dialog);
        for (QWidget *w : std::initializer_list<QWidget *>{before, date, after, ok})
            layout->addWidget(w);
    }
    bool enter()
    {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            return false;
        QApplication::setActiveWindow(&dialog);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        return date->hasFocus();
    }
};

// Keys as a person presses them: plain text is typed, "<Name>" is one key.
void press(QWidget *widget, const QStringList &keys)
{
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {QStringLiteral("<Backspace>"), {Qt::Key_Backspace, Qt::NoModifier}},
        {QStringLiteral("<Delete>"), {Qt::Key_Delete, Qt::NoModifier}},
        {QStringLiteral("<Left>"), {Qt::Key_Left, Qt::NoModifier}},
        {QStringLiteral("<Right>"), {Qt::Key_Right, Qt::NoModifier}},
        {QStringLiteral("<Shift+Left>"), {Qt::Key_Left, Qt::ShiftModifier}},
        {QStringLiteral("<Home>"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("<End>"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("<Up>"), {Qt::Key_Up, Qt::NoModifier}},
        {QStringLiteral("<Ctrl+A>"), {Qt::Key_A, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+C>"), {Qt::Key_C, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+X>"), {Qt::Key_X, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+V>"), {Qt::Key_V, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+Z>"), {Qt::Key_Z, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+Left>"), {Qt::Key_Left, Qt::ControlModifier}},
        {QStringLiteral("<Ctrl+Home>"), {Qt::Key_Home, Qt::ControlModifier}},
        {QStringLiteral("<Esc>"), {Qt::Key_Escape, Qt::NoModifier}},
    };
    for (const QString &k : keys) {
        if (named.contains(k))
            QTest::keyClick(widget, named.value(k).first, named.value(k).second);
        else
            QTest::keyClicks(widget, k);
    }
}

} // namespace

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

    // The field shows 12.12.2026 and is entered with Tab; the keys, then Tab.
    void typedDate_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QDate>("expected");
        const auto row = [](const char *name, const QStringList &keys, const QDate &date) {
            QTest::newRow(name) << keys << date;
        };
        row("full date", {"15.11.2025"}, QDate(2025, 11, 15));
        row("first of a month", {"01.11.2025"}, QDate(2025, 11, 1));
        row("one-digit day", {"5.11.2025"}, QDate(2025, 11, 5));
        row("one-digit month", {"15.1.2025"}, QDate(2025, 1, 15));
        row("one-digit day and month", {"5.1.2025"}, QDate(2025, 1, 5));
        row("one-digit day, two-digit month", {"1.11.2025"}, QDate(2025, 11, 1));
        row("two-digit year", {"05.01.25"}, QDate(2025, 1, 5));
        row("two-digit year of the last century", {"05.01.98"}, QDate(1998, 1, 5));
        row("digits only", {"15112025"}, QDate(2025, 11, 15));
        row("digits only, two-digit year", {"151125"}, QDate(2025, 11, 15));
        row("other separators", {"15/11/2025"}, QDate(2025, 11, 15));
        row("day only: month and year stay", {"15"}, QDate(2026, 12, 15));
        row("day and month: the year stays", {"3.4"}, QDate(2026, 4, 3));
        row("a new date over all of it", {"<Ctrl+A>", "10.11.2027"}, QDate(2027, 11, 10));
        row("separator selects the month, typed over", {".", "11"}, QDate(2026, 11, 12));
        row("two separators select the year, typed over", {".", ".", "2030"}, QDate(2030, 12, 12));
        row("the selected month erased and typed again", {".", "<Backspace>", "7"}, QDate(2026, 7, 12));
        row("Backspace at the end", {"15.11.2025", "<Backspace>", "<Backspace>", "24"}, QDate(2024, 11, 15));
        row("Backspace in the middle",
            {"15.11.2025", "<Left>", "<Left>", "<Left>", "<Left>", "<Left>", "<Backspace>", "2"}, QDate(2025, 12, 15));
        row("Delete in the middle",
            {"15.11.2025", "<Home>", "<Right>", "<Right>", "<Right>", "<Delete>", "<Delete>", "03"},
            QDate(2025, 3, 15));
        row("a typed separator steps over the next one", {"15.11.2025", "<Home>", "<Right>", "<Right>", ".", "03"},
            QDate(2025, 3, 15));
        // The editing shortcuts work on the typed text and take nothing yet.
        row("Ctrl+A while typing, a new date over it", {"1", "<Ctrl+A>", "15.11.2025"}, QDate(2025, 11, 15));
        row("Ctrl+C while typing", {"1", "<Ctrl+C>", "5.11.2025"}, QDate(2025, 11, 15));
        row("cut and pasted back while typing", {"15.11.2025", "<Ctrl+A>", "<Ctrl+X>", "<Ctrl+V>"},
            QDate(2025, 11, 15));
        row("Ctrl+Z while typing", {"1", "<Ctrl+Z>", "5.11.2025"}, QDate(2025, 11, 15));
        row("Ctrl+Left while typing", {"15.11.25", "<Ctrl+Left>", "<Ctrl+Left>", "20"}, QDate(2025, 11, 15));
        row("Ctrl+Home while typing", {"5.11.2025", "<Ctrl+Home>", "1"}, QDate(2025, 11, 15));
    }
    void typedDate()
    {
        QFETCH(QStringList, keys);
        QFETCH(QDate, expected);
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        QVERIFY(form.enter());
        QSignalSpy changed(form.date, &QDateEdit::dateChanged);
        press(form.date, keys);
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), expected);
        QCOMPARE(form.date->text(), expected.toString(QStringLiteral("dd.MM.yyyy")));
        QVERIFY(form.after->hasFocus());
        QVERIFY(prompter.asked.isEmpty());
        // One change, at the end: no day in between is ever taken.
        QCOMPARE(changed.count(), expected == QDate(2026, 12, 12) ? 0 : 1);
    }

    // Text that is no date, or a day outside 1900-2100: a message, the focus
    // stays in the field with the text selected for correcting, the date stays.
    void refusedDate_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("message");
        QTest::newRow("before 1900") << "10.12.1752"
                                     << "Дата 10.12.1752 вне допустимого диапазона: с 01.01.1900 по 31.12.2100.";
        QTest::newRow("after 2100") << "01.01.5112"
                                    << "Дата 01.01.5112 вне допустимого диапазона: с 01.01.1900 по 31.12.2100.";
        QTest::newRow("no such day") << "31.02.2025"
                                     << "Даты «31.02.2025» не существует.";
        QTest::newRow("month 13") << "1.13.2025"
                                  << "Даты «1.13.2025» не существует.";
        QTest::newRow("a part left out")
            << "15..2025"
            << "«15..2025» не является датой. Введите дату в виде ДД.ММ.ГГГГ, например 15.11.2025.";
        QTest::newRow("three-digit year")
            << "1.1.202"
            << "«1.1.202» не является датой. Введите дату в виде ДД.ММ.ГГГГ, например 15.11.2025.";
        QTest::newRow("too many digits")
            << "1511202"
            << "«1511202» не является датой. Введите дату в виде ДД.ММ.ГГГГ, например 15.11.2025.";
    }
    void refusedDate()
    {
        QFETCH(QString, keys);
        QFETCH(QString, message);
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        QVERIFY(form.enter());
        QSignalSpy changed(form.date, &QDateEdit::dateChanged);
        QTest::keyClicks(form.date, keys);
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(prompter.asked.size(), 1);
        QCOMPARE(prompter.asked.first().text, message);
        QCOMPARE(prompter.asked.first().caption, QStringLiteral("Внимание!"));
        QVERIFY(form.date->hasFocus());
        QCOMPARE(form.date->date(), QDate(2026, 12, 12));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(form.date->text(), keys);
        QCOMPARE(form.date->findChild<QLineEdit *>()->selectedText(), keys);

        // Enter is refused the same way and does not reach the default button.
        QSignalSpy pressed(form.ok, &QPushButton::clicked);
        QTest::keyClick(form.date, Qt::Key_Return);
        QCOMPARE(prompter.asked.size(), 2);
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(form.date->date(), QDate(2026, 12, 12));

        // Corrected, it is taken.
        QTest::keyClicks(form.date, QStringLiteral("1.2.2026"));
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), QDate(2026, 2, 1));
        QCOMPARE(prompter.asked.size(), 2);
    }

    // Leaving with the mouse cannot stop on a message: the date stays, the
    // text stays in red with the reason as its tooltip, and the owner's OK
    // asks the field, which then tells.
    void refusedOnLeavingStaysVisible()
    {
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        form.date->setToolTip(QStringLiteral("с"));
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("10.12.1752"));
        form.after->setFocus(Qt::MouseFocusReason);
        QVERIFY(prompter.asked.isEmpty());
        QCOMPARE(form.date->date(), QDate(2026, 12, 12));
        QCOMPARE(form.date->text(), QStringLiteral("10.12.1752"));
        QCOMPARE(form.date->findChild<QLineEdit *>()->palette().color(QPalette::Text), QColor(Qt::red));
        QVERIFY(form.date->toolTip().contains(QStringLiteral("вне допустимого диапазона")));
        QVERIFY(!form.date->commitTyping());
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(form.date->hasFocus());
        QCOMPARE(form.date->text(), QStringLiteral("10.12.1752"));

        // Put right, the field looks as before.
        QTest::keyClicks(form.date, QStringLiteral("10.12.2025"));
        form.after->setFocus(Qt::MouseFocusReason);
        QCOMPARE(form.date->date(), QDate(2025, 12, 10));
        QVERIFY(form.date->findChild<QLineEdit *>()->palette().color(QPalette::Text) != QColor(Qt::red));
        QCOMPARE(form.date->toolTip(), QStringLiteral("с"));
    }

    // Enter takes the typed date before the dialog's default button acts;
    // Esc puts the field's date back; an arrow steps from the typed date.
    void enterEscapeAndArrows()
    {
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        QDate atOk;
        connect(form.ok, &QPushButton::clicked, form.date, [&] { atOk = form.date->date(); });
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("15.11.2025"));
        QTest::keyClick(form.date, Qt::Key_Return);
        QCOMPARE(atOk, QDate(2025, 11, 15));

        QTest::keyClick(form.date, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.date, QStringLiteral("01.01.2020"));
        QTest::keyClick(form.date, Qt::Key_Escape);
        QCOMPARE(form.date->text(), QStringLiteral("15.11.2025"));
        QCOMPARE(form.date->date(), QDate(2025, 11, 15));

        QTest::keyClick(form.date, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.date, QStringLiteral("01.01.2020"));
        QTest::keyClick(form.date, Qt::Key_Up);
        QVERIFY(form.date->date() > QDate(2020, 1, 1));
        QVERIFY(form.date->date() <= QDate(2021, 1, 1));
        QVERIFY(prompter.asked.isEmpty());
    }

    void calendarFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier);
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier);
    }
    void calendarFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        DateForm form(QDate(2026, 12, 12));
        QVERIFY(form.enter());
        QTest::keyClick(form.date, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(form.date->date(), QDate(2026, 12, 12));
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QVERIFY(popup->isAncestorOf(form.date->calendarWidget()));
        // The calendar takes the keys: a day to the right and Enter picks it.
        QWidget *calendar = QApplication::focusWidget();
        QVERIFY(calendar && popup->isAncestorOf(calendar));
        QTest::keyClick(calendar, Qt::Key_Right);
        QTest::keyClick(calendar, Qt::Key_Return);
        QCOMPARE(form.date->date(), QDate(2026, 12, 13));
        QVERIFY(!QApplication::activePopupWidget());

        // Alt+Up neither steps the date nor opens anything.
        QTest::keyClick(form.date, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(form.date->date(), QDate(2026, 12, 13));
    }

    // The calendar opens on a typed date it takes first.
    void calendarOpensOnTheTypedDate()
    {
        DateForm form(QDate(2026, 12, 12));
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("3.3.2024"));
        QTest::keyClick(form.date, Qt::Key_F4);
        QCOMPARE(form.date->date(), QDate(2024, 3, 3));
        QCOMPARE(form.date->calendarWidget()->selectedDate(), QDate(2024, 3, 3));
        QApplication::activePopupWidget()->close();
    }

    // A field whose first day stands for "no date" (shown empty): typing into
    // it takes the typed day; emptying it takes "no date".
    void fieldWithoutDate()
    {
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        form.date->setMinimumDate(QDate(1899, 12, 31));
        form.date->setSpecialValueText(QStringLiteral(" "));
        form.date->setDate(QDate(1899, 12, 31));
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("01112026"));
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), QDate(2026, 11, 1));

        form.before->setFocus();
        QTest::keyClick(form.before, Qt::Key_Tab);
        QTest::keyClick(form.date, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.date, Qt::Key_Backspace);
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), QDate(1899, 12, 31));
        QCOMPARE(form.date->text(), QStringLiteral(" "));
        QVERIFY(prompter.asked.isEmpty());
    }

    // Typed text never outlives its window (Esc, "Отмена"): a date set
    // meanwhile shows, and typing starts anew on it.
    void typingEndsWithTheWindow()
    {
        ScriptedPrompter prompter;
        DateForm form(QDate(2026, 12, 12));
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("15.11"));
        QVERIFY(form.date->isTyping());
        form.dialog.hide();
        QVERIFY(!form.date->isTyping());
        QCOMPARE(form.date->text(), form.date->date().toString(QStringLiteral("dd.MM.yyyy")));
        form.date->setDate(QDate(2026, 1, 1));
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("3.3.2024"));
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), QDate(2024, 3, 3));

        // Set by the program while typed text waits: the set date wins, and
        // a separator steps through its sections again.
        QVERIFY(form.enter());
        QTest::keyClicks(form.date, QStringLiteral("7"));
        form.date->setDate(QDate(2025, 5, 5));
        QTest::keyClicks(form.date, QStringLiteral(".06"));
        QTest::keyClick(form.date, Qt::Key_Tab);
        QCOMPARE(form.date->date(), QDate(2025, 6, 5));
        QVERIFY(prompter.asked.isEmpty());
    }

    // The order of the parts follows the locale's short date.
    void localeOrder_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale iso(QLocale::Swedish, QLocale::Sweden);
        QTest::newRow("month first") << us << "11/15/2025" << QDate(2025, 11, 15);
        QTest::newRow("month first, digits only") << us << "11152025" << QDate(2025, 11, 15);
        QTest::newRow("month first, no year") << us << "3/4" << QDate(2026, 3, 4);
        QTest::newRow("year first") << iso << "2025-11-15" << QDate(2025, 11, 15);
        QTest::newRow("year first, digits only") << iso << "20251115" << QDate(2025, 11, 15);
        QTest::newRow("year first needs all three") << iso << "11-15" << QDate();
    }
    void localeOrder()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QString error;
        QCOMPARE(DateEdit::parseTyped(text, QDate(2026, 12, 12), &error, locale), expected);
        QCOMPARE(error.isEmpty(), expected.isValid());
    }
};

QTEST_MAIN(TestDateEdit)
#include "tst_dateedit.moc"
