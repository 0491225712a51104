#pragma once

#include "core/Money.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The pop-up calculator of the money entries: starts from an amount, lets the
// user type or click arithmetic and gives back the result or a cancel.
class CalculatorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CalculatorDialog(QWidget *parent = nullptr);

    QLineEdit *editExpression = nullptr;
    QLabel *lbResult = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // Puts the amount into the expression line as the user would type it.
    void setValue(Money value);
    // The result accepted by OK (the start value until then).
    Money value() const { return FValue; }

    // Evaluates arithmetic on amounts: + - * /, parentheses, unary minus and
    // plus, the locale's decimal separator or '.', blanks between terms and
    // as thousands separators. Sums and differences are exact; every product
    // and quotient is rounded to four decimals, halves to even. On failure
    // returns false with a Russian message in error and leaves result alone.
    static bool Calculate(const QString &expression, Money *result, QString *error);

    // Shows the calculator modally through the prompter, starting from value;
    // on OK stores the result in value and returns true.
    static bool Execute(Money &value, QWidget *parent = nullptr);

    void setVisible(bool visible) override;
    // Rates keep finer fractions than amounts: 34,5/10000 is 0,00345, and
    // the smallest rate a currency may have still keeps twelve digits.
    static constexpr int RateDecimals = 18;
    // Calculate for a rate: every number and step is kept to RateDecimals
    // decimals, halves to even; a number typed with more decimals is rounded
    // to them. text receives the result as the rate field shows it (15
    // significant digits, no grouping, no trailing zeros).
    static bool CalculateRate(const QString &expression, double *result, QString *error, QString *text = nullptr);
    // Execute for a rate, starting from the rate field's text with the caret
    // after it, as Execute does; false also when that text is confirmed
    // unchanged.
    static bool ExecuteRate(double &rate, const QString &shown, QWidget *parent = nullptr);

public slots:
    void btnOkClick();
    void btnEqualsClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *addKey(const QString &objectName, const QString &caption, const QString &insert);
    void updateResult();

    Money FValue;
    bool FRateMode = false;
};
