#include "reporting/frmGraphPreviewUnit.h"

#include "core/Guarded.h"
#include "widgets/FormPlacement.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

TfrmGraphPreview::TfrmGraphPreview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGraphPreview"));
    setWindowTitle(QStringLiteral("Диаграммы и графики"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(640, 480);

    auto *chart = new QChart;
    chart->legend()->hide();
    DBChart = new QChartView(chart, this);
    DBChart->setObjectName(QStringLiteral("DBChart"));
    DBChart->setRenderHint(QPainter::Antialiasing);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, guarded(this, &TfrmGraphPreview::btnCloseClick));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DBChart, 1);
    layout->addLayout(buttons);

    FormPlacement::attach(this, QStringLiteral("frmGraphPreview"));
}

void TfrmGraphPreview::btnCloseClick() { reject(); }
