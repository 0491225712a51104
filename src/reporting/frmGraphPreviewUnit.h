#pragma once

#include <QDialog>

class QChart;
class QChartView;
class QPushButton;

// "Диаграммы и графики": a chart area and a button that closes the window.
class TfrmGraphPreview : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGraphPreview(QWidget *parent = nullptr);

    QChartView *DBChart = nullptr;
    QPushButton *btnClose = nullptr;

    void btnCloseClick();
};

inline TfrmGraphPreview *frmGraphPreview = nullptr;
