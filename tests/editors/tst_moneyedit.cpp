// The money entry and the pop-up calculator.
#include "widgets/CalculatorDialog.h"
#include "widgets/DialogParts.h"
#include "widgets/MoneyEdit.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Non-breaking space, which the field puts between groups of thousands when it shows an amount;
// expected texts are built with it, so a plain blank would not match.
const QString nbsp = QStringLiteral("\u00A0");
// Builds a Money from ten-thousandths of the currency unit: units(12'3456) is 12.3456, which the
// rows below show as "12,35".
Money units(qint64 u) { return Money::fromUnits(u); }
} // namespace

// Tests the money field and the calculator dialog; each xxx_data slot fills rows that QtTest runs
// one by one through the slot of the same name.
class TestMoneyEdit : public QObject
{
    Q_OBJECT
private slots:
    void display_data();
    void display();
    void typing_data();
    void typing();
    void emptyCountsAsZeroAndUnfinishedTextIsReported();
    void zeroClearsOnFocus();
    void calculate_data();
    void calculate();
    void calculatorDialog();
    void calculatorStartsAfterTheAmount();
};

void TestMoneyEdit::display_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("format"); // empty: the default, or a literal suffix after "|"
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typing"); // the text while focused

    // Zero shows as "0,00", yet its focused text is empty, because by default a zero is cleared on
    // focus (see zeroClearsOnFocus).
    QTest::newRow("zero") << qint64(0) << QString() << "0,00" << "";
    QTest::newRow("grouped thousands") << qint64(1234567'8900) << QString() << "1" + nbsp + "234" + nbsp + "567,89"
                                       << "1234567,89";
    // 12.3456 shows rounded to two decimals, "12,35", while focus shows all four stored decimals,
    // so editing loses nothing.
    QTest::newRow("four decimals kept while typing") << qint64(12'3456) << QString() << "12,35" << "12,3456";
    QTest::newRow("negative") << qint64(-1500'0000) << QString() << "-1" + nbsp + "500,00" << "-1500";
    // -40 units is -0.004: shown, it rounds to "0,00" with no minus, but the focused text keeps
    // "-0,004".
    QTest::newRow("negative that rounds to zero") << qint64(-40) << QString() << "0,00" << "-0,004";
    // Money::max() is 9223372036854775807 units, so the focused text ends in ",5807" and the shown
    // text rounds that to ",58".
    QTest::newRow("largest amount") << Money::max().units() << QString()
                                    << "922" + nbsp + "337" + nbsp + "203" + nbsp + "685" + nbsp + "477,58"
                                    << "922337203685477,5807";
    QTest::newRow("smallest amount") << Money::min().units() << QString()
                                     << "-922" + nbsp + "337" + nbsp + "203" + nbsp + "685" + nbsp + "477,58"
                                     << "-922337203685477,5808";
    QTest::newRow("literal suffix") << qint64(1500'0000) << "| руб." << "1" + nbsp + "500,00 руб." << "1500";
    // A display format with a positive and a negative section split by ";", where the quoted
    // period is a literal and not a decimal point.
    QTest::newRow("quoted period in a format") << qint64(1500'0000) << ",0.00 р'.';-,0.00 р'.'"
                                               << "1" + nbsp + "500,00 р." << "1500";
    // -2.5 takes the negative section, so the minus and the plain suffix both come from the
    // format.
    QTest::newRow("format with a plain suffix") << qint64(-2'5000) << ",0.00 USD;-,0.00 USD" << "-2,50 USD" << "-2,5";
    QTest::newRow("format without grouping") << qint64(1500'0000) << "0.00" << "1500,00" << "1500";
}

void TestMoneyEdit::display()
{
    QFETCH(qint64, value);
    QFETCH(QString, format);
    QFETCH(QString, shown);
    QFETCH(QString, typing);

    // A real window with a second field, because focus only moves in a shown, active window, and
    // the focused and unfocused texts differ.
    QWidget window;
    auto *edit = new MoneyEdit(&window);
    auto *other = new QLineEdit(&window);
    // A format starting with "|" is a suffix, the rest of it being the literal; any other
    // non-empty text is a display format, and an empty one keeps the default.
    if (format.startsWith(QLatin1Char('|')))
        edit->setSuffix(format.mid(1));
    else if (!format.isEmpty())
        edit->setDisplayFormat(format);
    edit->setValue(units(value));
    // Before focus, the text is the formatted amount.
    QCOMPARE(edit->text(), shown);
    QCOMPARE(edit->value(), units(value));

    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QCOMPARE(edit->text(), typing);
    // Moving focus away formats the text again, and the value survives the round trip unchanged.
    other->setFocus();
    QCOMPARE(edit->text(), shown);
    QCOMPARE(edit->value(), units(value));
}

void TestMoneyEdit::typing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");  // what the field holds after the keys
    QTest::addColumn<qint64>("value"); // ten-thousandths; ignored for unfinished text
    QTest::addColumn<bool>("valid");    // false: unfinished, the value stays as it was

    QTest::newRow("plain") << "1500" << "1500" << qint64(1500'0000) << true;
    QTest::newRow("locale separator") << "12,34" << "12,34" << qint64(12'3400) << true;
    QTest::newRow("point also a separator") << "12.34" << "12.34" << qint64(12'3400) << true;
    QTest::newRow("negative") << "-0,5" << "-0,5" << qint64(-5000) << true;
    QTest::newRow("blanks as groups") << "1 500" << "1 500" << qint64(1500'0000) << true;
    // The "a" is dropped, so "12a3" leaves "123" and 123.0000.
    QTest::newRow("letters refused") << "12a3" << "123" << qint64(123'0000) << true;
    // The second comma is refused, so "1,2,3" leaves "1,23", worth 1.23.
    QTest::newRow("second separator refused") << "1,2,3" << "1,23" << qint64(1'2300) << true;
    QTest::newRow("fifth decimal refused") << "1,23456" << "1,2345" << qint64(1'2345) << true;
    // Sixteen nines are typed, but fifteen would be 9999999999999990000 units, above Money::max(),
    // so only fourteen are kept: 999999999999990000 units.
    QTest::newRow("beyond the money range refused") << "9999999999999999" << "99999999999999"
                                                     << qint64(99999999999999'0000) << true;
    QTest::newRow("lone minus unfinished") << "-" << "-" << qint64(0) << false;
    QTest::newRow("lone separator unfinished") << "," << "," << qint64(0) << false;
    // Arithmetic typed into the field is evaluated, never run together into one number.
    QTest::newRow("sum evaluated by =") << "100+50="
                                        << "150" << qint64(150'0000) << true;
    // Without "=", the expression stays in the field, but its result is already the value.
    QTest::newRow("sum left as typed counts its result") << "100+50"
                                                         << "100+50" << qint64(150'0000) << true;
    // The product comes first, 250*2 = 500, then 1500+500 = 2000.
    QTest::newRow("product before sum") << "1500+250*2="
                                        << "2000" << qint64(2000'0000) << true;
    // (10+5,5)*2 is 31, and the field shows it without trailing zeros.
    QTest::newRow("parentheses and decimals") << "(10+5,5)*2="
                                              << "31" << qint64(31'0000) << true;
    QTest::newRow("difference after a sign") << "-10-5="
                                             << "-15" << qint64(-15'0000) << true;
    QTest::newRow("letters refused in arithmetic") << "12a+3"
                                                   << "12+3" << qint64(15'0000) << true;
    QTest::newRow("= on a plain amount changes nothing") << "15="
                                                         << "15" << qint64(15'0000) << true;
    QTest::newRow("unfinished arithmetic") << "(100+50"
                                           << "(100+50" << qint64(0) << false;
    // On unfinished arithmetic the "=" key is refused: it does not enter the text, and the value
    // stays.
    QTest::newRow("unfinished arithmetic kept by =") << "(100*="
                                                     << "(100*" << qint64(0) << false;
}

void TestMoneyEdit::typing()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(bool, valid);

    QWidget window;
    auto *edit = new MoneyEdit(&window);
    auto *other = new QLineEdit(&window);
    // A known prior value of 7 shows whether unfinished text left the value alone.
    edit->setValue(units(7'0000));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    // Selecting all makes the typed keys replace the text instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, keys);
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->value(), valid ? units(value) : units(7'0000));
    QString error;
    // validate() agrees with the valid column and fills the error text only when it fails.
    QCOMPARE(edit->validate(&error), valid);
    QCOMPARE(error.isEmpty(), valid);

    // Leaving keeps unfinished text for correcting; an amount is shown formatted.
    other->setFocus();
    // After leaving, a finished entry, arithmetic included, is replaced by the amount formatted as
    // MoneyEdit::formatAmount gives it.
    if (valid)
        QCOMPARE(edit->text(), MoneyEdit::formatAmount(units(value), 2, true));
    else
        QCOMPARE(edit->text(), text);
}

void TestMoneyEdit::emptyCountsAsZeroAndUnfinishedTextIsReported()
{
    // There is no window: setText changes the text without any focus change, so validation and the
    // signal are seen on their own.
    MoneyEdit edit;
    QSignalSpy changed(&edit, &MoneyEdit::valueChanged);
    edit.setValue(units(15'0000));
    // setValue of a new amount emits once, carrying the Money.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().value<Money>(), units(15'0000));

    // Empty text validates, counts as zero, and valueChanged reports that zero.
    edit.setText(QString());
    QVERIFY(edit.validate());
    QCOMPARE(edit.value(), Money());
    QCOMPARE(changed.last().first().value<Money>(), Money());

    // "-" fails validation with a message saying the text is not an amount, and the value keeps
    // the zero from before.
    edit.setText(QStringLiteral("-"));
    QString error;
    QVERIFY(!edit.validate(&error));
    QVERIFY(error.contains(QStringLiteral("не является денежной суммой")));
    QCOMPARE(edit.value(), Money());
}

void TestMoneyEdit::zeroClearsOnFocus()
{
    QWidget window;
    auto *edit = new MoneyEdit(&window);
    auto *other = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus starts on the other field so that focusing the edit later is a real focus change.
    other->setFocus();

    edit->setValue(Money());
    QCOMPARE(edit->text(), QStringLiteral("0,00"));
    // Focusing a zero empties the field, so typing need not erase "0,00" first.
    edit->setFocus();
    QCOMPARE(edit->text(), QString());
    QTest::keyClicks(edit, QStringLiteral("250"));
    other->setFocus();
    QCOMPARE(edit->value(), units(250'0000));

    // Leaving it empty counts as 0 and shows as 0.
    edit->setFocus();
    // A non-zero amount is not cleared on focus; it shows unformatted.
    QCOMPARE(edit->text(), QStringLiteral("250"));
    edit->clear();
    other->setFocus();
    QCOMPARE(edit->value(), Money());
    QCOMPARE(edit->text(), QStringLiteral("0,00"));

    // With clearing turned off, a zero shows unformatted as "0" on focus.
    edit->setClearZeroOnFocus(false);
    edit->setFocus();
    QCOMPARE(edit->text(), QStringLiteral("0"));
}

void TestMoneyEdit::calculate_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint64>("result"); // ten-thousandths
    QTest::addColumn<QString>("error");  // part of the message; empty when it succeeds

    QTest::newRow("precedence") << "1500+250*2" << qint64(2000'0000) << "";
    QTest::newRow("parentheses") << "(1500+250)*2" << qint64(3500'0000) << "";
    QTest::newRow("left to right") << "100-20-30" << qint64(50'0000) << "";
    // The second minus is unary on the bracket: -5*-(3) = 15.
    QTest::newRow("unary minus") << "-5*-(2+1)" << qint64(15'0000) << "";
    QTest::newRow("unary plus") << "+3" << qint64(3'0000) << "";
    // 0.1+0.2 gives exactly 0.3, 3000 units; decimals are added without binary rounding.
    QTest::newRow("locale separator and point") << "0,1+0.2" << qint64(3000) << "";
    // Blanks and non-breaking spaces inside numbers are group separators: 1500.50+2000 = 3500.5.
    QTest::newRow("blanks and grouped thousands") << " 1 500,50 + 2\u00A0000 " << qint64(3500'5000) << "";
    // 12.34*3 = 37.02 exactly, 370200 units.
    QTest::newRow("exact decimals") << "12.34*3" << qint64(37'0200) << "";
    QTest::newRow("exact division") << "10/4" << qint64(2'5000) << "";
    // 2/3 = 0.66666…, rounded to four decimals as 0.6667.
    QTest::newRow("division rounds") << "2/3" << qint64(6667) << "";
    // 1/32 = 0.03125: the dropped 5 is an exact half, and the kept digit 2 is even, so the result
    // stays 0.0312.
    QTest::newRow("halves to even down") << "1/32" << qint64(312) << "";
    // 3/32 = 0.09375: the kept digit 7 is odd, so the half rounds up to 0.0938.
    QTest::newRow("halves to even up") << "3/32" << qint64(938) << "";
    // 0.0001*0.5 = 0.00005 is a half, and rounding to even gives 0.0000.
    QTest::newRow("product rounds") << "0.0001*0.5" << qint64(0) << "";
    QTest::newRow("negative quotient rounds") << "-2/3" << qint64(-6667) << "";
    // The signs ×, − and ÷ count as *, - and /: 6×2−3÷3 = 12−1 = 11.
    QTest::newRow("operator signs") << "6\u00D72\u22123\u00F73" << qint64(11'0000) << "";
    QTest::newRow("largest amount") << "922337203685477.5807" << Money::max().units() << "";
    // The smallest amount is one unit below minus the largest; it is written as a difference
    // because the literal 922337203685477.5808 alone exceeds Money::max().
    QTest::newRow("smallest amount") << "-922337203685477.5807-0.0001" << Money::min().units() << "";
    // 922337203685477*10 is beyond the Money range, yet dividing by 10 brings it back, so only the
    // final result is checked against the range.
    QTest::newRow("big intermediate that comes back") << "922337203685477*10/10" << qint64(922337203685477'0000) << "";

    // Failing rows expect false and a message containing the text; positions count from 1, so in
    // "12+a" the "a" is at position 4.
    QTest::newRow("division by zero") << "5/(2-2)" << qint64(0) << "Деление на ноль";
    QTest::newRow("empty") << "  " << qint64(0) << "Введите выражение";
    QTest::newRow("letter") << "12+a" << qint64(0) << "Недопустимый символ «a» в позиции 4";
    QTest::newRow("unfinished") << "12+" << qint64(0) << "Выражение не закончено";
    QTest::newRow("missing bracket") << "(1+2" << qint64(0) << "Не хватает закрывающей скобки";
    QTest::newRow("extra bracket") << "1+2)" << qint64(0) << "Лишняя закрывающая скобка в позиции 4";
    QTest::newRow("two numbers") << "12 3" << qint64(0) << "Ожидался знак действия в позиции 4";
    QTest::newRow("two operators") << "2*/3" << qint64(0) << "Ожидалось число в позиции 3";
    QTest::newRow("two separators") << "1,2,3" << qint64(0) << "Ожидался знак действия";
    QTest::newRow("five decimals") << "1.23456" << qint64(0) << "больше четырёх знаков";
    // 922337203685477*2 is about 1.84e15, past the largest amount.
    QTest::newRow("result too big") << "922337203685477*2" << qint64(0) << "не помещается";
    QTest::newRow("number too big") << QString(40, QLatin1Char('9')) << qint64(0) << "Слишком большое число";
    // A thousand open brackets are refused as too complex rather than followed.
    QTest::newRow("deep nesting") << QString(1000, QLatin1Char('(')) + "1" << qint64(0) << "Слишком сложное";
}

void TestMoneyEdit::calculate()
{
    QFETCH(QString, expression);
    QFETCH(qint64, result);
    QFETCH(QString, error);

    // -1 is a sentinel: on failure, Calculate must leave the value as it was.
    Money value = units(-1);
    QString message;
    const bool ok = CalculatorDialog::Calculate(expression, &value, &message);
    QCOMPARE(ok, error.isEmpty());
    if (ok) {
        QCOMPARE(value, units(result));
        QVERIFY(message.isEmpty());
    } else {
        QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(value, units(-1)); // untouched
    }
}

void TestMoneyEdit::calculatorDialog()
{
    // The prompter stands in for modal dialogs, answering them by object name and recording
    // message boxes in asked, so nothing waits for a user.
    ScriptedPrompter prompter;
    QString startText;
    QString typed = QStringLiteral("1500+250*2");
    // Runs in place of the dialog's modal loop: it records the starting text, types the expression
    // and presses OK; a bad expression keeps the dialog open, so it then cancels.
    prompter.modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *dlg) {
        auto *d = qobject_cast<CalculatorDialog *>(dlg);
        startText = d->editExpression->text();
        d->editExpression->setText(typed);
        d->btnOk->click();
        if (d->result() != QDialog::Accepted) {
            d->btnCancel->click();
            return int(Prompter::Cancel);
        }
        return int(Prompter::Ok);
    };

    Money value = units(12'5000);
    QVERIFY(CalculatorDialog::Execute(value));
    // The dialog starts from the value 12.5 in the locale's form, with the trailing zero dropped.
    QCOMPARE(startText, QStringLiteral("12,5"));
    QCOMPARE(value, units(2000'0000));
    // Success shows no message.
    QVERIFY(prompter.asked.isEmpty());

    // A bad expression is reported, keeps the dialog open and changes nothing.
    typed = QStringLiteral("10/0");
    // The bad expression makes Execute return false, leaves the value alone and reports one error
    // box.
    QVERIFY(!CalculatorDialog::Execute(value));
    QCOMPARE(value, units(2000'0000));
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked.first().caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter.asked.first().text, QStringLiteral("Деление на ноль."));

    // The keys build the expression; "=" replaces it with the result.
    CalculatorDialog calc;
    // A dialog used directly, without Execute, to drive its key buttons.
    calc.setValue(Money());
    calc.editExpression->clear();
    for (const char *key : {"btnKey7", "btnMultiply", "btnOpen", "btnKey1", "btnDecimal", "btnKey5", "btnClose"})
        calc.findChild<QAbstractButton *>(QLatin1String(key))->click();
    QCOMPARE(calc.editExpression->text(), QStringLiteral("7*(1,5)"));
    // The result label follows the expression as it is built: 7*1.5 = 10.5.
    QCOMPARE(calc.lbResult->text(), QStringLiteral("= 10,50"));
    calc.findChild<QAbstractButton *>(QStringLiteral("btnEquals"))->click();
    // "=" puts the result, unformatted, in place of the expression.
    QCOMPARE(calc.editExpression->text(), QStringLiteral("10,5"));
}

// The calculator opens with the caret after the field's amount: "+50" typed
// at once on 100 gives 150.
void TestMoneyEdit::calculatorStartsAfterTheAmount()
{
    ScriptedPrompter prompter;
    prompter.modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *dlg) {
        auto *d = qobject_cast<CalculatorDialog *>(dlg);
        // Shown and made active so the key clicks reach the focused widget.
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            return int(Prompter::Cancel);
        QApplication::setActiveWindow(d);
        // "+50" lands after "100", because the caret starts at the end; Return then accepts.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("+50"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QWidget window;
    auto *edit = new MoneyEdit(&window);
    edit->setValue(units(100'0000));
    // Opens the calculator on the field's amount and writes the accepted result back into the
    // field.
    DialogParts::calculate(edit, &window);
    QCOMPARE(edit->value(), units(150'0000));
    QVERIFY(prompter.asked.isEmpty());
}

QTEST_MAIN(TestMoneyEdit)
#include "tst_moneyedit.moc"
