#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QIcon;
class QToolBar;
class QToolButton;
class QWidget;
class MoneyEdit;

// Pieces every entry dialog builds the same way, so they look and behave alike.
namespace DialogParts {

// Bold field caption; the colour tells a required field from an optional one.
QLabel *fieldLabel(QWidget *parent, const QString &name, const QString &text, const QColor &color);

// "OK" (the default button) and "Отмена", with their icons and objectNames.
QPushButton *okButton(QWidget *parent);
QPushButton *cancelButton(QWidget *parent);
// The two at the right end of a row.
QHBoxLayout *buttonRow(QPushButton *ok, QPushButton *cancel);

// A command button with its text beside its icon, added to a window's bar.
QToolButton *toolButton(QToolBar *bar, const QString &name, const QString &text, const QIcon &icon);

// The calculator button of an amount field: part of the field, so no tab stop.
QToolButton *calculatorButton(QWidget *parent);
// F4 and Alt+Down in the field press its button, as they open a date's
// calendar; the button's tooltip names the key.
void openFromField(QAbstractButton *button, QWidget *field);

// Checks the typed amount; an empty field first becomes 0 when emptyIsZero.
// A bad amount gets the "Внимание!" warning and the focus, and false.
bool checkAmount(MoneyEdit *edit, bool emptyIsZero);
// Opens the calculator on the field's amount; a confirmed result replaces it.
void calculate(MoneyEdit *edit, QWidget *parent);

// Esc, also when it arrives only as its character.
bool isEscape(const QKeyEvent *event);

// Shows an entry dialog modally (prepare before each showing, tidy after it)
// and saves what it holds when the user confirms. A save the database refuses
// is told under "Ошибка" and the dialog comes back with what was typed, until
// a save succeeds (the dialog's result is returned) or the user gives up.
int showUntilSaved(QWidget *dialog, const std::function<void()> &prepare, const std::function<void()> &tidy,
                   const std::function<bool(QString *error)> &save);

} // namespace DialogParts
