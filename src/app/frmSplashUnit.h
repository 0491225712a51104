#pragma once

#include <QProgressBar>
#include <QWidget>

// The splash window shown while the modules are created.
class TfrmSplash : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmSplash(QWidget *parent = nullptr);

    // Advances the bar one step and repaints at once, without processing
    // pending events; also while the window is hidden.
    void StepProgress();

    QProgressBar *pbProgress = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};

inline TfrmSplash *frmSplash = nullptr;
