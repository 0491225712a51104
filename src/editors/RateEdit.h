#pragma once

#include <optional>
#include <QAbstractSpinBox>
#include <QString>

// The entry of a currency rate: a number with up/down buttons that takes
// what a Russian user types ("28,5") as well as "28.5", and keeps the number
// as typed, up to 15 significant digits.
class RateEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    static constexpr int SignificantDigits = 15;

    explicit RateEdit(QWidget *parent = nullptr);

    // The typed rate; nothing when the text is empty or not a number.
    std::optional<double> value() const { return parseRate(text()); }
    void setValue(double value);
    void setText(const QString &text);

    // The general number format: the user's decimal separator, no grouping,
    // no trailing zeros, up to 15 significant digits (28.5 gives "28,5").
    static QString formatRate(double value);
    // Digits with at most one "," or "." and at most 15 significant digits.
    static std::optional<double> parseRate(const QString &text);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;
};
