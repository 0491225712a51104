#pragma once

#include "core/RecentFiles.h"

#include <functional>
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class ConnectionStringDialog;

// The settings dialog: the connection string and the rate request template of
// the data store, the length of the recent list and the shading of the
// inactive grid of the main window. It keeps none of them: each showing reads
// them from their owners and OK hands them back; the owners store them.
class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MinRecentDBFiles = RecentFiles::MinimumLength;
    static constexpr int MaxRecentDBFiles = RecentFiles::MaximumLength;

    explicit TfrmSettings(QWidget *parent = nullptr);

    // Reads the values, shows the dialog modally and returns its result
    // (1 OK, 2 cancel). The values are handed back by OK itself.
    int Execute();

    // The main window's two values. It sits above this layer and lends them
    // here; a value without its getter and setter shows disabled at its
    // default and is left alone.
    struct MainWindowValues
    {
        std::function<int()> maxRecentDBFiles;
        std::function<void(int)> setMaxRecentDBFiles;
        std::function<bool()> shadeInactiveGrid;
        std::function<void(bool)> setShadeInactiveGrid;
    };
    MainWindowValues MainWindow;

    QTabWidget *PageControl1 = nullptr;
    QLineEdit *editConnectionString = nullptr;
    QToolButton *btnConnectionString = nullptr;
    QSpinBox *editMaxRecentDBFiles = nullptr;
    QLineEdit *editCurrenciesQuery = nullptr;
    QCheckBox *cbShadeInactiveGrid = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    ConnectionStringDialog *dlgConnectionString = nullptr;

    void FormShow();

public slots:
    void editConnectionStringButtonClick();
    void btnOkClick();

private:
    void FormCreate();
    QWidget *createDatabasePage();
    QWidget *createInternetPage();
    QWidget *createGridsPage();
    // Opens the book the text names in place of the open one. False, with the
    // reason told, when it cannot: the previous book is then open again.
    bool applyConnectionString(const QString &text);
    // False, with the reason told, when the list length typed cannot be taken.
    bool acceptRecentLength();

    // A list length typed that the field could not take: the field puts its
    // last value back when it loses the focus, and OK tells of it.
    QString FRefusedLength;
};

inline TfrmSettings *frmSettings = nullptr;
