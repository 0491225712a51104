#pragma once

#include <QDialog>

class TfrmAskValue : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAskValue(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmAskValue"));
        setWindowTitle(QStringLiteral("Значение"));
    }
};

inline TfrmAskValue *frmAskValue = nullptr;
