// Shared parts of the entry dialogs: the calculator button hands the focus
// back to the amount, with or without a result.
#include "core/Money.h"
#include "widgets/CalculatorDialog.h"
#include "widgets/DialogParts.h"
#include "widgets/MoneyEdit.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

class TestDialogParts : public QObject
{
    Q_OBJECT
private slots:
    // Amounts are counted in ten-thousandths: 123'0000 is the result 123, and 7'0000 is the
    // starting 7, which is kept when the calculator is cancelled.
    void calculatorReturnsTheFocusToTheAmount_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("result taken") << QStringLiteral("100+23") << qint64(123'0000);
        QTest::newRow("cancelled") << QString() << qint64(7'0000);
    }
    void calculatorReturnsTheFocusToTheAmount()
    {
        QFETCH(QString, expression);
        QFETCH(qint64, expected);
        ScriptedPrompter prompter;
        // Answers the calculator's modal run: it types the row's expression and returns Ok, or
        // returns Cancel when the expression is empty.
        prompter.modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
            auto *calc = qobject_cast<CalculatorDialog *>(o);
            calc->editExpression->setText(expression);
            return int(expression.isEmpty() ? Prompter::Cancel : Prompter::Ok);
        };
        QDialog dialog;
        auto *amount = new MoneyEdit(&dialog);
        auto *other = new QLineEdit(&dialog);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(amount);
        layout->addWidget(other);
        amount->setValue(Money::fromInt(7));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Without an active window no widget would report focus. Focus starts on the other field,
        // so the last check proves that calculate moved it back to the amount.
        QApplication::setActiveWindow(&dialog);
        other->setFocus();
        QVERIFY(other->hasFocus());

        DialogParts::calculate(amount, &dialog);
        QCOMPARE(amount->value().units(), expected);
        QVERIFY(amount->hasFocus());
    }
};

QTEST_MAIN(TestDialogParts)
#include "tst_dialogparts.moc"
