#pragma once

#include "core/Prompter.h"

class QWidget;

// The prompter of the running program: system message boxes, file dialogs,
// the desktop's URL handler and QDialog::exec for our own windows.
class WidgetPrompter : public Prompter
{
public:
    int messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons = OkOnly,
                   Button defaultButton = NoButton) override;
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString getNewFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString getExistingDirectory(const QString &caption, const QString &dir) override;
    // QDialog::exec; a rejected dialog gives Cancel, an accepted one Ok, and a
    // result set with done() comes back unchanged.
    int showModal(QObject *dialog) override;
    void openUrl(const QUrl &url) override;

private:
    static QWidget *parentWindow();
};
