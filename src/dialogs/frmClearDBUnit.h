#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QPushButton;

// Empties the chosen tables of the book. Created once, so the boxes keep
// their state from one showing to the next.
class TfrmClearDB : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmClearDB(QWidget *parent = nullptr);

    QCheckBox *cbCurrencies = nullptr;
    QCheckBox *cbAccounts = nullptr;
    QCheckBox *cbIncomings = nullptr;
    QCheckBox *cbOutcomings = nullptr;
    QCheckBox *cbIncomingCategories = nullptr;
    QCheckBox *cbIncomingSubcategories = nullptr;
    QCheckBox *cbOutcomingCategories = nullptr;
    QCheckBox *cbOutcomingSubcategories = nullptr;
    QCheckBox *cbIncomingsReference = nullptr;
    QCheckBox *cbOutcomingsReference = nullptr;
    QPushButton *btnClear = nullptr;
    QPushButton *btnClose = nullptr;

    // The tables whose boxes are checked.
    QStringList CheckedTables() const;

    void btnClearClick();
    void cbCurrenciesChange();
    void cbAccountsChange();
    void cbIncomingCategoriesChange();
    void cbOutcomingCategoriesChange();

private:
    void FormCreate();
    QCheckBox *addBox(const char *name, const QString &caption, const QString &table);
    QList<QCheckBox *> FBoxes;
};

inline TfrmClearDB *frmClearDB = nullptr;
