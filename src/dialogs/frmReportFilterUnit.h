#pragma once

#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;
class DateEdit;

// The period of a report, asked before a report whose definition says so.
class TfrmReportFilter : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmReportFilter(QWidget *parent = nullptr);

    // Shows the title and the two dates; on OK writes the dates back and
    // returns true, on cancel leaves them.
    bool Execute(const QString &title, QDate &from, QDate &to);

    // The period never ends before it starts: the other date follows.
    void editFromChange();
    void editToChange();

    QLabel *lbReport = nullptr;
    DateEdit *editFrom = nullptr;
    DateEdit *editTo = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};

inline TfrmReportFilter *frmReportFilter = nullptr;
