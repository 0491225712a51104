#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class RateEdit;

// The currency editor: adds a currency or changes the selected one, and keeps
// the main-currency rule: the main currency has the rate 1, and marking a
// currency as main takes the mark from every other one.
class TfrmEditCurrency : public QDialog
{
    Q_OBJECT

public:
    // Longest text the CURRENCIES columns hold.
    static constexpr int TextLength = 50;

    explicit TfrmEditCurrency(QWidget *parent = nullptr);

    // Entry points: the modal result, 1 (OK) or 2 (cancel). A save the
    // database refuses is rolled back and reported, and the dialog comes back
    // with what the user typed.
    int AddCurrency();
    // Edits the current row of CurrenciesTable; 2 at once when it has no rows.
    int EditCurrency();

    QLabel *lbTitle = nullptr;
    QLabel *lbShortTitle = nullptr;
    QLabel *lbCode = nullptr;
    QLabel *lbMain = nullptr;
    QLabel *lbScale = nullptr;
    QLineEdit *editTitle = nullptr;
    QLineEdit *editShortTitle = nullptr;
    QLineEdit *editCode = nullptr;
    QCheckBox *cbMain = nullptr;
    RateEdit *editScale = nullptr;
    QToolButton *btnCalc = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // Run by the entry points around the modal showing.
    void FormShow();
    void FormHide();

public slots:
    void btnOkClick();
    void btnCalcClick();
    void cbMainChange();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    bool FormKeyDown(QKeyEvent *event);
    int showAndSave(bool editing);
    bool save(bool editing, QString *error);

    // The currency being edited; the one the last save wrote.
    qint64 FEditId = -1;
    qint64 FSavedId = -1;
};

inline TfrmEditCurrency *frmEditCurrency = nullptr;
