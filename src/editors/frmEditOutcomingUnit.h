#pragma once

#include <QDialog>

class TfrmEditOutcoming : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditOutcoming(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmEditOutcoming"));
        setWindowTitle(QStringLiteral("Расход"));
    }
    // Modal result: 1 OK, 2 cancel.
    int AddOutcoming() { return 2; }
    int EditOutcoming() { return 2; }
};

inline TfrmEditOutcoming *frmEditOutcoming = nullptr;
