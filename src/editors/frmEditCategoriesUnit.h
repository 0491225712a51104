#pragma once

#include <QDialog>

class TfrmEditCategories : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditCategories(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName(QStringLiteral("frmEditCategories"));
        setWindowTitle(QStringLiteral("Категории"));
    }
};

inline TfrmEditCategories *frmEditCategories = nullptr;
