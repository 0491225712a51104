#pragma once

#include <memory>
#include <QDialog>

class QPushButton;
class QToolBar;
class QToolButton;
class PreparedReport;
class ReportTemplateEditor;
class ReportView;

// The preview of a prepared report, from which it is saved as PDF, its
// template edited and re-shown, or printed.
class TfrmReportPreview : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmReportPreview(QWidget *parent = nullptr);
    ~TfrmReportPreview() override;

    // Shows the report modally; the window keeps it until the next one.
    int ShowReport(std::shared_ptr<PreparedReport> report);
    PreparedReport *Report() const { return FReport.get(); }

    void btnSaveReportClick();
    void btnEditReportClick();
    void btnPrintReportClick();

    QToolBar *tbReport = nullptr;
    QToolButton *btnSaveReport = nullptr;
    QToolButton *btnEditReport = nullptr;
    QToolButton *btnPrintReport = nullptr;
    ReportView *frPreview = nullptr;
    QPushButton *btnCancel = nullptr;
    ReportTemplateEditor *TemplateEditor = nullptr;

private:
    std::shared_ptr<PreparedReport> FReport;
};

inline TfrmReportPreview *frmReportPreview = nullptr;

// A report run from its definition file (no folder): the data store reads the
// definition and runs its query (asking for the period through
// frmReportFilter when the definition says so), and the result is shown in
// frmReportPreview. No rows: the user is told so. A template of the user's
// own reports folder that fails is told to him here (the run then ends with
// EAbort); other failures throw.
void MakeReport(const QString &definitionFile);
