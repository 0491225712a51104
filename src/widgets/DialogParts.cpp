/*
 * Builds the standard widgets of entry dialogs and runs the checks and loops they share. Each
 * builder creates its widget with the given parent, sets its objectName and returns it for the
 * caller to place; the layout from buttonRow has no parent until it is set on or added to another.
 * checkAmount guards the calculator here and can guard a save in the caller. showUntilSaved takes
 * a dialog through prepare, a modal showing, tidy and save, and repeats that until a save succeeds
 * or the user does not confirm.
 */
#include "widgets/DialogParts.h"

#include "core/Prompter.h"
#include "widgets/AppIcons.h"
#include "widgets/CalculatorDialog.h"
#include "widgets/MoneyEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace DialogParts {

QLabel *fieldLabel(QWidget *parent, const QString &name, const QString &text, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    // The colour goes into this label's own palette copy, so only its WindowText changes and its
    // other roles stay as inherited.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QPushButton *okButton(QWidget *parent)
{
    auto *button = new QPushButton(AppIcons::icon(QStringLiteral("dialog-ok-apply"), QStyle::SP_DialogOkButton),
                                   QStringLiteral("OK"), parent);
    button->setObjectName(QStringLiteral("btnOk"));
    // As the default button, OK is the button that Enter in the dialog presses.
    button->setDefault(true);
    return button;
}

QPushButton *cancelButton(QWidget *parent)
{
    auto *button = new QPushButton(AppIcons::icon(QStringLiteral("dialog-cancel"), QStyle::SP_DialogCancelButton),
                                   QStringLiteral("Отмена"), parent);
    button->setObjectName(QStringLiteral("btnCancel"));
    // Without autoDefault, Cancel does not become the Enter target when it takes the focus, so
    // Enter keeps pressing OK.
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout *buttonRow(QPushButton *ok, QPushButton *cancel)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

QToolButton *toolButton(QToolBar *bar, const QString &name, const QString &text, const QIcon &icon)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

QToolButton *calculatorButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("btnCalc"));
    button->setIcon(AppIcons::icon(QStringLiteral("accessories-calculator"), QStyle::SP_CustomBase, QStringLiteral("=")));
    button->setToolTip(QStringLiteral("Калькулятор"));
    // NoFocus keeps Tab from stopping on the button and keeps a click from taking the focus away
    // from the amount field.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void openFromField(QAbstractButton *button, QWidget *field)
{
    // There is one shortcut per key sequence. WidgetShortcut makes each one fire only while this
    // field has the focus, so each field on a dialog can have its own F4.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_Down)}) {
        auto *shortcut = new QShortcut(keys, field);
        shortcut->setContext(Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            // A disabled button is not clicked, so the keys follow the button's state.
            if (button->isEnabled())
                button->click();
        });
    }
    // The suffix is added to the tooltip set before this call, e.g. "Калькулятор" becomes
    // "Калькулятор (F4)".
    button->setToolTip(button->toolTip() + QStringLiteral(" (F4)"));
}

bool checkAmount(MoneyEdit *edit, bool emptyIsZero)
{
    // A field holding only whitespace counts as empty. With emptyIsZero it is set to a default
    // Money before validation, so it is checked as zero instead of as empty text.
    if (emptyIsZero && edit->text().trimmed().isEmpty())
        edit->setValue(Money());
    QString error;
    if (edit->validate(&error))
        return true;
    // The validator's reason is shown as it is, and the focus goes back to the field so the user
    // can correct the amount there.
    Prompter::message(error, QStringLiteral("Внимание!"), Prompter::Warning);
    edit->setFocus();
    return false;
}

void calculate(MoneyEdit *edit, QWidget *parent)
{
    // An amount that does not validate stops here, with its warning already shown, and the
    // calculator does not open.
    if (!checkAmount(edit, false))
        return;
    Money value = edit->value();
    // The field is set from value only when Execute returns true; otherwise its amount stays as it
    // was.
    if (CalculatorDialog::Execute(value, parent))
        edit->setValue(value);
    // Back to the amount, whichever way the calculator was left.
    edit->setFocus();
}

bool isEscape(const QKeyEvent *event)
{
    // Either the key code or an event text equal to the escape character (code 27) counts as Esc.
    return event->key() == Qt::Key_Escape || event->text() == QChar(27);
}

int showUntilSaved(QWidget *dialog, const std::function<void()> &prepare, const std::function<void()> &tidy,
                   const std::function<bool(QString *error)> &save)
{
    // Each pass prepares the dialog and shows it again with its widgets as they were left, so
    // after a failed save the user is back at what they typed.
    for (;;) {
        prepare();
        int result;
        {
            // The scope guard runs tidy when this block ends, also when showModal throws, so tidy
            // follows every showing.
            const auto tidyUp = qScopeGuard(tidy);
            result = Prompter::instance()->showModal(dialog);
        }
        // Any result other than Ok returns at once, and save is not called.
        if (result != Prompter::Ok)
            return result;
        QString error;
        if (save(&error))
            return result;
        // After the error is shown the loop runs again; the number of attempts has no limit.
        Prompter::message(error, QStringLiteral("Ошибка"), Prompter::Critical);
    }
}

} // namespace DialogParts
