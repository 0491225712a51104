#pragma once

#include <QCursor>
#include <QDialog>

class QLabel;
class QProgressBar;

// The small progress window shown while records are copied. It is shown
// without blocking the caller, which keeps working on the same thread and
// steps the bar; every change repaints at once.
class TfrmProcessIndicator : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmProcessIndicator(QWidget *parent = nullptr);

    void SetMessage(const QString &text);
    // The bar's maximum becomes n - 1.
    void SetCount(int n);
    void Step();

    QLabel *lbMessage = nullptr;
    QProgressBar *pbProgress = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool FCursorSet = false;
};

inline TfrmProcessIndicator *frmProcessIndicator = nullptr;
