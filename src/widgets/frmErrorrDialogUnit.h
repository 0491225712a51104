#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The error dialog of the application-wide error handler: shows the failure
// text and lets the user copy it, mail it to the developers, go on working
// after a warning, or end the program at once.
class TfrmErrorrDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmErrorrDialog(QWidget *parent = nullptr);
    ~TfrmErrorrDialog() override;

    QLabel *imgError = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *btnSendToDevelopers = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnClose = nullptr;
    QPushButton *btnExit = nullptr;

    // "mailto:<support>?subject=<title>:<version>:Critical Error&body=<text>"
    // plus a line break, every line break (CR LF or a lone LF) written as
    // "%0A%0D". Nothing else is encoded.
    static QString MailToAddress(const QString &text);
    // The address as handed to the desktop: as above, but characters of the
    // text that would end or re-read the body ("%", "#", "&") are escaped so
    // the mail program receives the text unchanged.
    static QUrl MailToUrl(const QString &text);

    // Makes the error handler show its failures in this dialog.
    static void InstallErrorDialogHook();
    // Creates a dialog, shows the text and caption modally through the
    // prompter, destroys it and returns its result.
    static int ShowModalError(const QString &text, const QString &caption);

public slots:
    void btnSendToDevelopersClick();
    void btnCopyClick();
    void btnCloseClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent *event) override;
};
