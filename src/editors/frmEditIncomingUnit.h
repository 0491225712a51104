#pragma once

#include <QDialog>

class TfrmEditIncoming : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditIncoming(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmEditIncoming"));
        setWindowTitle(QStringLiteral("Доход"));
    }
    // Modal result: 1 OK, 2 cancel.
    int AddIncoming() { return 2; }
    int EditIncoming() { return 2; }
};

inline TfrmEditIncoming *frmEditIncoming = nullptr;
