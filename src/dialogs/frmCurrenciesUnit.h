#pragma once

#include <QDialog>

class QKeyEvent;
class QPushButton;
class QToolBar;
class QToolButton;
class DBGrid;

// The currency list: every currency with its rate and main mark, commands to
// add, edit and remove one and to download the day's rates.
class TfrmCurrencies : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmCurrencies(QWidget *parent = nullptr);

    // Shows the list modally.
    void Execute();

    QToolBar *tbCurrencies = nullptr;
    QToolButton *btnAdd = nullptr;
    QToolButton *btnEdit = nullptr;
    QToolButton *btnRemove = nullptr;
    QToolButton *btnDownload = nullptr;
    DBGrid *dbgCurrencies = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnDownloadClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    bool FormKeyDown(QKeyEvent *event);
    // Writing needs a book that may be written; edit and remove need a row.
    void updateButtons();
};

inline TfrmCurrencies *frmCurrencies = nullptr;
