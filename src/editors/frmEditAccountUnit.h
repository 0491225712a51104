#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class MoneyEdit;

// The account editor: creates an account or changes the selected one, and
// writes the row in one transaction. It keeps the account's current balance
// equal to its start balance plus its incomes minus its expenses: a changed
// start balance moves the stored current balance by the same difference.
class TfrmEditAccount : public QDialog
{
    Q_OBJECT

public:
    // Longest title the ACCOUNTS column holds.
    static constexpr int TitleLength = 150;

    explicit TfrmEditAccount(QWidget *parent = nullptr);

    // Entry points: the modal result, 1 (OK) or 2 (cancel). A save the
    // database refuses is rolled back, reported and gives 2; the fields keep
    // what the user entered.
    int AddAccount();
    // Edits the current row of AccountsTable; 2 at once when it has no rows.
    int EditAccount();

    QLabel *lbTitle = nullptr;
    QLabel *lbCurrency = nullptr;
    QLabel *lbBalance = nullptr;
    QLabel *lbComments = nullptr;
    QLineEdit *editTitle = nullptr;
    QComboBox *editCurrency = nullptr;
    MoneyEdit *editBalance = nullptr;
    QToolButton *btnCalc = nullptr;
    QPlainTextEdit *editComments = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // The id of the currency chosen in the list, or -1 for none.
    qint64 selectedCurrency() const;

    // Run by the entry points around the modal showing, so the lists are
    // open for exactly as long as the dialog is up (also when a test answers
    // the showing without a screen).
    void FormShow();
    void FormHide();

public slots:
    void btnCalcClick();
    void btnOkClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    // Esc closes with cancel: the form's key press and the fields' key-down.
    bool FormKeyPress(QKeyEvent *event);
    bool editKeyDown(QKeyEvent *event);

    int showAndSave(bool editing);
    bool save(bool editing, QString *error);
    void refreshAfterSave(bool editing);
    void selectCurrency(qint64 id);

    // The currency choice as it was when the dialog last closed.
    qint64 FCurrencyKey = -1;
    // The account the last save wrote, to be selected again after the re-read.
    qint64 FSavedId = -1;
};

inline TfrmEditAccount *frmEditAccount = nullptr;
