#pragma once

#include <QDialog>

class TfrmGraphPreview : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmGraphPreview(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmGraphPreview"));
        setWindowTitle(QStringLiteral("Диаграммы и графики"));
    }
};

inline TfrmGraphPreview *frmGraphPreview = nullptr;
