#pragma once

#include "core/Money.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

class DbConnection;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class DataSet;
class DateEdit;
class TdmDataManager;
class TfrmEditCategories;
class MoneyEdit;
namespace BookWrites {
struct RecordBook;
}

// What the income and the expense editor differ in; nothing else does.
struct TRecordEditorKind {
    QString formName;    // objectName and placement key
    QString restCaption; // "Доход"
    QString addCaption;  // "Новый доход"
    QString editCaption; // "Редактирование дохода"
    // The record table and the way its records move their account's balance.
    const BookWrites::RecordBook &(*book)();
    DataSet *TdmDataManager::*records;
    DataSet *TdmDataManager::*categories;
    DataSet *TdmDataManager::*subcategories;
    bool (TfrmEditCategories::*picker)();
};

// The record editor shared by incomes and expenses: one modal dialog that
// enters a new record or changes the selected one, writes the row and the
// balance changes of the accounts concerned in one transaction, then has the
// data store refresh the statistics and the accounts.
class RecordEditor : public QDialog
{
    Q_OBJECT

public:
    // What the dialog holds when it is confirmed. Keys are ids, -1 for none.
    struct Input {
        QDateTime date;
        qint64 account = -1;
        qint64 category = -1;
        qint64 subcategory = -1;
        Money value;
        QString comments;
    };

    const TRecordEditorKind &kind() const { return FKind; }

    // The controls' contents as the OK path writes them.
    Input CurrentInput() const;
    // The OK path's write: a new row, or a change of the current row of the
    // record view, with the balance statements, in one transaction; then the
    // statistics refresh and the re-read of the accounts. A write the database
    // refuses is rolled back, the views are read again and false comes back
    // with the engine's message in error.
    bool Save(bool editing, const Input &input, QString *error);

    // The amount's display format from the chosen account's currency.
    void UpdateValueFormat();

    // The choices: an id, or -1 for none.
    qint64 selectedAccount() const { return FAccountKey; }
    qint64 selectedCategory() const { return FCategoryKey; }
    qint64 selectedSubcategory() const { return FSubcategoryKey; }

    // Remembered by the edit entry point before showing.
    Money oldValue() const { return FOldValue; }
    QString oldAccountKey() const { return FOldAccountKey; }

    // Run by the entry points around the modal showing, so the pick lists
    // are open for exactly as long as the dialog is up (also when a test
    // answers the showing without a screen).
    void FormShow();
    void FormHide();

    QLabel *lbDate = nullptr;
    QLabel *lbAccount = nullptr;
    QLabel *lbValue = nullptr;
    QLabel *lbCategory = nullptr;
    QLabel *lbSubcategory = nullptr;
    QLabel *lbComments = nullptr;
    DateEdit *editDate = nullptr;
    QComboBox *editAccount = nullptr;
    MoneyEdit *editValue = nullptr;
    QToolButton *btnCalc = nullptr;
    QComboBox *editCategory = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QComboBox *editSubcategory = nullptr;
    QPlainTextEdit *editComments = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnOkClick();
    void btnCalcClick();
    void IPCButton1Click();
    void editAccountChange();
    void editCategoryChange();
    void editSubcategoryChange();

protected:
    RecordEditor(const TRecordEditorKind &kind, QWidget *parent);

    // Entry points: the modal result, 1 (OK) or 2 (cancel). A save the
    // database refuses is rolled back and reported, and the dialog comes back
    // with what the user entered.
    int AddRecord();
    // Edits the current row of the record view; 2 at once when it has no rows.
    int EditRecord();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    // Esc closes with cancel: the form's key press and the fields' key-down.
    bool FormKeyPress(QKeyEvent *event);
    bool editKeyDown(QKeyEvent *event);

    int showAndSave(bool editing);
    void refreshAfterSave(const Input &input);
    // Puts the three choices into the lists (and the category view at the
    // chosen category); a key the lists do not hold becomes none.
    void syncChoices();
    void bindLists();

    DataSet *records() const;
    DataSet *categories() const;
    DataSet *subcategories() const;

    const TRecordEditorKind &FKind;
    qint64 FAccountKey = -1;
    qint64 FCategoryKey = -1;
    qint64 FSubcategoryKey = -1;
    Money FOldValue;
    QString FOldAccountKey = QStringLiteral("-1");
    // The edited record's stored date and time: written back unchanged when
    // the user keeps the day, so a time of day is not lost.
    QDateTime FStoredDate;
    // Between FormShow and FormHide the lists follow the user's choices.
    bool FActive = false;
    // Set while the program itself moves the lists.
    int FUpdating = 0;
};
