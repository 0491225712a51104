#pragma once

#include <QDialog>

class TfrmEditAccount : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditAccount(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmEditAccount"));
        setWindowTitle(QStringLiteral("Счёт"));
    }
};

inline TfrmEditAccount *frmEditAccount = nullptr;
