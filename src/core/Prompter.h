#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Every question, message box, file or folder choice and every modal showing
// of our own windows goes through the one prompter, so tests can answer them
// without a screen.
class Prompter
{
public:
    enum Icon { NoIcon, Information, Warning, Critical, Question };
    // Values are the modal results the rest of the program compares with.
    enum Button { NoButton = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
    enum Buttons { OkOnly, OkCancel, YesNo, YesNoCancel };

    virtual ~Prompter() = default;

    virtual int messageBox(const QString &text, const QString &caption, Icon icon,
                           Buttons buttons = OkOnly, Button defaultButton = NoButton) = 0;
    // Returns an empty text when the user cancels.
    virtual QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    // A save choice for a file that must not exist yet: the caller refuses an
    // existing one itself, so the dialog asks nothing about replacing it.
    virtual QString getNewFileName(const QString &caption, const QString &dir, const QString &filter)
    {
        return getSaveFileName(caption, dir, filter);
    }
    virtual QString getExistingDirectory(const QString &caption, const QString &dir) = 0;
    // Shows one of our dialogs modally (the object is a QDialog) and returns its result.
    virtual int showModal(QObject *dialog) = 0;
    // The shell's "open" of a web or mailto: address.
    virtual void openUrl(const QUrl &url) = 0;

    static Prompter *instance();
    // Takes no ownership; pass nullptr to restore the default.
    static void setInstance(Prompter *prompter);
    // The prompter set with setInstance, or nullptr when the default answers.
    static Prompter *installed();

    // Convenience wrappers with the system's captions.
    static int message(const QString &text, const QString &caption, Icon icon,
                       Buttons buttons = OkOnly, Button defaultButton = NoButton)
    {
        return instance()->messageBox(text, caption, icon, buttons, defaultButton);
    }
    static bool confirm(const QString &text)
    {
        return message(text, QStringLiteral("Подтверждение"), Question, YesNo) == Yes;
    }
    static void error(const QString &text)
    {
        message(text, QStringLiteral("Ошибка"), Critical, OkOnly);
    }
    // Asked when an extension added after the file dialog closed names a file
    // that exists: the dialog's own question was about another name.
    static bool confirmReplace(const QString &path);
};

// Used when nothing else is installed (core-only programs such as benchmarks):
// answers every question with its default and writes it to stderr.
class ConsolePrompter : public Prompter
{
public:
    int messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                   Button defaultButton) override;
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString getSaveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString getExistingDirectory(const QString &, const QString &) override { return {}; }
    int showModal(QObject *) override { return Cancel; }
    void openUrl(const QUrl &) override {}
};
