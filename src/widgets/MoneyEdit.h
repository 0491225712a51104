#pragma once

#include "core/Money.h"

#include <QLineEdit>
#include <QLocale>
#include <QString>
#include <QValidator>

// Money entry. At rest it shows the amount in the display format (grouped
// thousands, two decimals, the user's separators, an optional prefix and
// suffix such as " руб."); while focused it shows the exact amount without
// grouping so the user can type over it. Keystrokes that could never become
// an amount (letters, a second decimal mark, a fifth decimal, more than the
// money range holds) are refused; text that is only unfinished ("-", ",")
// stays until the user leaves the field, where it is kept as typed and
// validate() reports it. The owner checks validate() before it takes value().
// An empty entry counts as 0. Arithmetic typed into the field ("100+50") is
// an amount too: its result is the value, "=" puts the result in its place.
class MoneyEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString suffix READ suffix WRITE setSuffix)
    Q_PROPERTY(QString displayFormat READ displayFormat WRITE setDisplayFormat)
    Q_PROPERTY(bool clearZeroOnFocus READ clearZeroOnFocus WRITE setClearZeroOnFocus)

public:
    explicit MoneyEdit(QWidget *parent = nullptr);

    // The last amount the text held (0 for an empty entry). Unfinished text
    // leaves the previous amount in place.
    Money value() const { return FValue; }
    void setValue(Money value);

    // Literal text shown after the amount at rest, exactly as given.
    QString suffix() const { return FSuffix; }
    void setSuffix(const QString &suffix);
    QString prefix() const { return FPrefix; }
    void setPrefix(const QString &prefix);

    // A display pattern in the form ",0.00 р'.';-,0.00 р'.'": the number part
    // (",", "0", "#", ".") sets grouping and decimals (0 to 4), everything
    // around it is literal text, and text in single or double quotes is taken
    // as it stands, so a quoted "'.'" shows as a period. Only the positive
    // section is read: negative amounts always show with a leading minus.
    QString displayFormat() const { return FDisplayFormat; }
    void setDisplayFormat(const QString &format);

    // When on (the default), entering the field while the amount is 0 empties
    // it so that typing starts from nothing.
    bool clearZeroOnFocus() const { return FClearZeroOnFocus; }
    void setClearZeroOnFocus(bool on) { FClearZeroOnFocus = on; }

    // True when the text is an amount or empty; otherwise false with the
    // reason in error.
    bool validate(QString *error = nullptr) const;

    // The amount as the user types it: no grouping, the locale's decimal
    // separator, up to four decimals without trailing zeros ("-1234,5").
    static QString editText(Money value, const QLocale &locale = QLocale());
    // The amount with grouped thousands and the given number of decimals
    // (0 to 4), halves away from zero; a negative amount that rounds to zero
    // shows without a minus.
    static QString formatAmount(Money value, int decimals, bool grouping, const QLocale &locale = QLocale());
    // How far typed text is from an amount, for the validator.
    static QValidator::State checkTyping(const QString &text, const QLocale &locale = QLocale());
    // Text with an operator or a parenthesis after its sign: arithmetic for
    // the calculator to evaluate.
    static bool isExpression(const QString &text);

signals:
    void valueChanged(Money value);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setTextQuietly(const QString &text);
    void takeText(const QString &text);
    void showAtRest();
    QString restText() const;

    Money FValue;
    QString FPrefix;
    QString FSuffix;
    QString FDisplayFormat;
    int FDecimals = 2;
    bool FGrouping = true;
    bool FClearZeroOnFocus = true;
    bool FQuiet = false;
    // The text is the display form of FValue, not something the user typed.
    bool FShowingRest = false;
};
