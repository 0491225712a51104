/*
 * Implements the Prompter interface with Qt widgets. Prompter's icon, button-set and button enums
 * are mapped to QMessageBox values, and the answer is mapped back. Each box and file dialog is
 * parented to the active modal widget, or else to the active window. showModal runs a QDialog and
 * folds its rejection into Prompter's Cancel.
 */
#include "widgets/WidgetPrompter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon toIcon(Prompter::Icon icon)
{
    // Any icon not listed shows no icon.
    switch (icon) {
    case Prompter::Information: return QMessageBox::Information;
    case Prompter::Warning: return QMessageBox::Warning;
    case Prompter::Critical: return QMessageBox::Critical;
    case Prompter::Question: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons toButtons(Prompter::Buttons buttons)
{
    // OkOnly, like any value not listed, gives a single Ok button.
    switch (buttons) {
    case Prompter::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompter::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Prompter::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::StandardButton toStandardButton(Prompter::Button button)
{
    // NoButton, like any value not listed, maps to QMessageBox::NoButton; messageBox never sets
    // that as the default.
    switch (button) {
    case Prompter::Ok: return QMessageBox::Ok;
    case Prompter::Cancel: return QMessageBox::Cancel;
    case Prompter::Abort: return QMessageBox::Abort;
    case Prompter::Retry: return QMessageBox::Retry;
    case Prompter::Ignore: return QMessageBox::Ignore;
    case Prompter::Yes: return QMessageBox::Yes;
    case Prompter::No: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

int fromStandardButton(int button)
{
    // Any answer outside the seven known buttons is reported as Cancel.
    switch (button) {
    case QMessageBox::Ok: return Prompter::Ok;
    case QMessageBox::Cancel: return Prompter::Cancel;
    case QMessageBox::Abort: return Prompter::Abort;
    case QMessageBox::Retry: return Prompter::Retry;
    case QMessageBox::Ignore: return Prompter::Ignore;
    case QMessageBox::Yes: return Prompter::Yes;
    case QMessageBox::No: return Prompter::No;
    default: return Prompter::Cancel;
    }
}

} // namespace

QWidget *WidgetPrompter::parentWindow()
{
    // The modal widget comes first, so a box raised over a modal dialog stacks on that dialog
    // rather than on the window behind it. The result is null when the application has no active
    // window.
    if (QWidget *active = QApplication::activeModalWidget())
        return active;
    return QApplication::activeWindow();
}

int WidgetPrompter::messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                               Button defaultButton)
{
    QMessageBox box(toIcon(icon), caption, text, toButtons(buttons), parentWindow());
    if (defaultButton != NoButton)
        box.setDefaultButton(toStandardButton(defaultButton));
    // Closing an Ok-only or Yes/No box with Escape or the close box counts as
    // its negative answer.
    if (buttons == YesNo)
        box.setEscapeButton(QMessageBox::No);
    const int answer = box.exec();
    // An Ok-only box gives Ok however it was closed.
    if (buttons == OkOnly)
        return Ok;
    return fromStandardButton(answer);
}

QString WidgetPrompter::getOpenFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parentWindow(), caption, dir, filter);
}

QString WidgetPrompter::getSaveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(parentWindow(), caption, dir, filter);
}

QString WidgetPrompter::getNewFileName(const QString &caption, const QString &dir, const QString &filter)
{
    // Overwrite confirmation is switched off, so the caller must deal with a file that already
    // exists.
    return QFileDialog::getSaveFileName(parentWindow(), caption, dir, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

QString WidgetPrompter::getExistingDirectory(const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parentWindow(), caption, dir);
}

int WidgetPrompter::showModal(QObject *dialog)
{
    auto *window = qobject_cast<QDialog *>(dialog);
    // An object that is not a QDialog is never shown and gives Cancel.
    if (!window)
        return Cancel;
    const int result = window->exec();
    // QDialog::Rejected becomes Cancel; any other result, including a value passed to done(), is
    // returned as it is.
    if (result == QDialog::Rejected)
        return Cancel;
    return result;
}

void WidgetPrompter::openUrl(const QUrl &url) { QDesktopServices::openUrl(url); }
