#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// A small modal prompt for one line of text.
class TfrmAskValue : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAskValue(QWidget *parent = nullptr);

    // Shows the prompt; returns the modal result (1 OK, 2 cancel). Only on OK
    // is value replaced by the entered text, taken as typed (no trimming).
    int AskValue(const QString &caption, const QString &prompt, QString &value);

    QLabel *lbMessage = nullptr;
    QLineEdit *editValue = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitHeight();
};

inline TfrmAskValue *frmAskValue = nullptr;
