#pragma once

#include "store/ExportWriters.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>

class QAction;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class DateEdit;

// The export wizard: which tables (whole or a period of their records), in
// which format, into which folder; one CSV or XML file per table.
class TfrmExport : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmExport(QWidget *parent = nullptr);

    // Shows the wizard modally; it closes itself once an export is done.
    int Execute();

    QStackedWidget *pcPages = nullptr;
    QCheckBox *cbCurrencies = nullptr;
    QCheckBox *cbOutcomingCategories = nullptr;
    QCheckBox *cbOutcomingSubcategories = nullptr;
    QCheckBox *cbIncomingCategories = nullptr;
    QCheckBox *cbIncomingSubcategories = nullptr;
    QCheckBox *cbAccounts = nullptr;
    QCheckBox *cbOutcomings = nullptr;
    QCheckBox *cbIncomings = nullptr;
    QCheckBox *cbOutcomingsReference = nullptr;
    QCheckBox *cbIncomingsReference = nullptr;
    QCheckBox *cbPeriod = nullptr;
    DateEdit *editPeriodFrom = nullptr;
    DateEdit *editPeriodTo = nullptr;
    QRadioButton *rbCSV = nullptr;
    QRadioButton *rbXML = nullptr;
    QStackedWidget *pcParams = nullptr;
    QLineEdit *editDelimeter = nullptr;
    QLineEdit *editBracket = nullptr;
    QLineEdit *editDirectory = nullptr;
    // The folder button inside editDirectory.
    QAction *editDirectoryButton = nullptr;
    QPushButton *btnPrev = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnCancel = nullptr;

    void FormShow();
    void btnNextClick();
    void btnPrevClick();
    void btnExportClick();
    void editDirectoryButtonClick();
    void rbCSVClick();
    void rbXMLClick();

    // The statement of one table; the period's two bounds are bound to it.
    QString BuildSelect(const QString &table) const;
    // A period date field's day; null while it is empty.
    static QDate dateOf(const DateEdit *edit);
    static void setDateOf(DateEdit *edit, const QDate &date);
    // The chosen tables in the order they are written.
    QStringList checkedTables() const;
    // Where a table's file goes: the folder, then the file name.
    QString destinationOf(const QString &table) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void showPage(int page);
    // Checks what the user chose; a wrong choice is told and false returned.
    bool checkChoices();
    QCheckBox *boxOf(const QString &table) const;
    DataExport::Options options() const;
};

inline TfrmExport *frmExport = nullptr;
