/*
 * Shows a prepared report that the window shares through a shared_ptr, whose layout is lent to a
 * ReportView; from the toolbar it is saved as PDF, printed, or its template is edited, and editing
 * rebuilds the layout and re-shows it on the same page. MakeReport first checks that a book is
 * open. It then has the data manager run the definition with hooks that load the template before
 * anything else and ask for the period through frmReportFilter, builds a PreparedReport from the
 * rows and the named data sets, and shows it in frmReportPreview. A template failure involving the
 * user's reports folder goes to usersOwnFailure, which may put the shipped template in place of
 * the user's and retry, or tell the user, offer to switch the report off, and end with EAbort.
 */
#include "dialogs/frmReportPreviewUnit.h"

#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/dmDataManagerUnit.h"
#include "store/ReportQuery.h"
#include "widgets/AppIcons.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"
#include "reporting/PreparedReport.h"
#include "reporting/ReportPainter.h"
#include "reporting/ReportTemplateEditor.h"
#include "reporting/ReportView.h"
#include "dialogs/frmReportFilterUnit.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TfrmReportPreview::TfrmReportPreview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) & ~Qt::WindowContextHelpButtonHint);
    resize(696, 480);

    tbReport = new QToolBar(this);
    tbReport->setObjectName(QStringLiteral("tbReport"));
    btnSaveReport = DialogParts::toolButton(tbReport, QStringLiteral("btnSaveReport"), QStringLiteral("Сохранить..."),
                               AppIcons::icon(QStringLiteral("document-save-as"), QStyle::SP_DialogSaveButton));
    btnEditReport = DialogParts::toolButton(tbReport, QStringLiteral("btnEditReport"), QStringLiteral("Редактировать..."),
                               AppIcons::icon(QStringLiteral("document-edit"), QStyle::SP_FileDialogDetailedView));
    btnPrintReport = DialogParts::toolButton(tbReport, QStringLiteral("btnPrintReport"), QStringLiteral("Печать..."),
                                AppIcons::icon(QStringLiteral("document-print"), QStyle::SP_DialogApplyButton));
    btnSaveReport->setToolTip(QStringLiteral("Сохранить отчет в файл PDF"));
    btnEditReport->setToolTip(QStringLiteral("Изменить шаблон отчета"));
    btnPrintReport->setToolTip(QStringLiteral("Напечатать отчет"));

    frPreview = new ReportView(this);
    frPreview->setObjectName(QStringLiteral("frPreview"));

    btnCancel = new QPushButton(AppIcons::icon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                                QStringLiteral("Закрыть"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Not auto-default, so Enter pressed in the preview does not close it through this button.
    btnCancel->setAutoDefault(false);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 6);
    layout->addWidget(tbReport);
    layout->addWidget(frPreview, 1);
    layout->addLayout(bottom);

    // One editor, owned by the window, serves every edit of every report shown here.
    TemplateEditor = new ReportTemplateEditor(this);

    connect(btnSaveReport, &QToolButton::clicked, this, guarded(this, &TfrmReportPreview::btnSaveReportClick));
    connect(btnEditReport, &QToolButton::clicked, this, guarded(this, &TfrmReportPreview::btnEditReportClick));
    connect(btnPrintReport, &QToolButton::clicked, this, guarded(this, &TfrmReportPreview::btnPrintReportClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormPlacement::attach(this, QStringLiteral("frmReportPreview"));
}

TfrmReportPreview::~TfrmReportPreview()
{
    // The view must not paint a report that is gone.
    frPreview->setReport(nullptr);
}

int TfrmReportPreview::ShowReport(std::shared_ptr<PreparedReport> report)
{
    // The window's hold on the previous report ends here; a null report leaves the view empty and
    // every button returns at once.
    FReport = std::move(report);
    frPreview->setReport(FReport ? &FReport->layout() : nullptr);
    return Prompter::instance()->showModal(this);
}

void TfrmReportPreview::btnSaveReportClick()
{
    if (!FReport)
        return;
    QString file = Prompter::instance()->getSaveFileName(QStringLiteral("Сохранить отчет"), QDir::homePath(),
                                                         QStringLiteral("Документ PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    // Only a name that had ".pdf" added is checked here, since the added suffix can name a
    // different existing file; confirmReplace decides, and a refusal ends the save.
    if (QFileInfo(file).suffix().isEmpty()) {
        file += QStringLiteral(".pdf");
        if (!Prompter::confirmReplace(file))
            return;
    }
    // The wait cursor lasts until writePdf returns.
    const WaitCursor wait;
    ReportPainter::writePdf(FReport->layout(), file);
}

void TfrmReportPreview::btnEditReportClick()
{
    if (!FReport)
        return;
    // Kept so that the report rebuilt from an edited template reopens at the page being viewed.
    const int page = frPreview->currentPage();
    // The pages of a tried template wait until its text is kept.
    auto tried = std::make_shared<std::unique_ptr<ReportLayout>>();
    ReportTemplateEditor::Hooks hooks;
    hooks.check = [this, tried](const QByteArray &text, const QString &file) {
        *tried = FReport->layoutFrom(text, file);
    };
    hooks.apply = [this, tried, page](const QString &file) {
        // After adopt the view is given the report's layout again and returned to the remembered
        // page.
        FReport->adopt(std::move(*tried), file);
        frPreview->setReport(&FReport->layout());
        frPreview->setPage(page);
    };
    TemplateEditor->Edit(FReport->templateFile(), hooks);
}

void TfrmReportPreview::btnPrintReportClick()
{
    if (!FReport)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(FReport->layout().context().title);
    QPrintDialog dialog(&printer, this);
    // The page range in the print dialog runs from 1 to the report's page count.
    dialog.setMinMax(1, FReport->layout().pageCount());
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    // Cancelling the print dialog prints nothing.
    if (Prompter::instance()->showModal(&dialog) != Prompter::Ok)
        return;
    const WaitCursor wait;
    ReportPainter::print(FReport->layout(), printer);
}

// --- the report run -----------------------------------------------------------

namespace {
const QString kTemplateCaption = QStringLiteral("Шаблон отчета");

// A report the user added whose template fails: told why, he may switch it
// off. Its definition gets another ending, so the menus no longer list it,
// and a shipped report of that name runs again in its place.
void switchOffOwnReport(const QString &told, const QString &title, const QString &definitionPath)
{
    // The report counts as shipped when the shipped reports folder holds a definition with the
    // same file name.
    const bool shipped = QFileInfo(ReportQuery::reportsDir() + QFileInfo(definitionPath).fileName()).isFile();
    QString target = definitionPath + QStringLiteral(".off");
    // The first free name is taken: if "x.off" exists the target becomes "x.off2", then "x.off3",
    // and so on.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = definitionPath + QStringLiteral(".off%1").arg(n);
    const QString question =
        told + QStringLiteral("\n\nИсправьте шаблон или отключите отчет «%1». Отключить его сейчас? Описание отчета "
                              "«%2» будет переименовано в «%3», %4")
                   .arg(title, QDir::toNativeSeparators(definitionPath), QFileInfo(target).fileName(),
                        shipped ? QStringLiteral("и вместо него будет строиться отчет, поставленный с программой.")
                                : QStringLiteral("и отчет пропадет из меню при следующем запуске программы."));
    // The question defaults to No, and any answer but Yes leaves the definition in place.
    if (Prompter::message(question, kTemplateCaption, Prompter::Warning, Prompter::YesNo, Prompter::No) !=
        Prompter::Yes)
        return;
    QFile definition(definitionPath);
    // A failed rename throws EInOutError carrying the file's own error text.
    if (!definition.rename(target))
        throw EInOutError(QStringLiteral("Не удалось переименовать описание отчета «%1»: %2")
                              .arg(QDir::toNativeSeparators(definitionPath), definition.errorString()));
}

// Copies a data set into a ReportTable: its field names as columns, then each record's values read
// by column index.
ReportTable tableOf(DataSet &set)
{
    ReportTable table;
    table.columns = set.fieldNames();
    const int columns = int(table.columns.size());
    table.rows.reserve(size_t(set.recordCount()));
    for (int row = 0; row < set.recordCount(); ++row) {
        QVector<QVariant> values(columns);
        for (int c = 0; c < columns; ++c)
            values[c] = set.value(row, c);
        table.rows.push_back(std::move(values));
    }
    return table;
}
} // namespace

void MakeReport(const QString &definitionFile)
{
    // With no data manager or no open book the user is warned and no report is run.
    if (!dmDataManager || !dmDataManager->IsBookOpen()) {
        Prompter::message(QStringLiteral("Отчет не может быть сформирован: книга не открыта. "
                                         "Откройте книгу или создайте новую (меню «Сервис»)."),
                          AppInfo::title(), Prompter::Warning);
        return;
    }
    const QString ownDir = ReportQuery::userReportsDir();
    const QString definitionPath = ReportQuery::reportFile(definitionFile);
    // Until prepare reads the definition, its file name serves as the title in the messages of
    // switchOffOwnReport.
    QString title = definitionFile;
    QString templateFile;
    // templateFile and shippedFile are filled in by prepare and read by reference in
    // usersOwnFailure and in the retry further down; usersOwnFailure can also change templateFile.
    QString shippedFile;
    // A template that breaks the report is a fault of the program only when
    // it and the definition both came with it. The user's own files are his
    // to mend: he is told in a plain message naming the template and offered
    // a way back, the shipped template in place of his, or his report
    // switched off, so that no edit leaves a report that fails for good.
    // True when the shipped template now takes his one's place; false when
    // the failure is the program's.
    const auto usersOwnFailure = [&](const EReportError &e) {
        // Whether a file is the user's is judged only by its path starting with the user's reports
        // folder.
        const bool ownTemplate = templateFile.startsWith(ownDir);
        const bool ownDefinition = definitionPath.startsWith(ownDir);
        // Neither file is the user's: false, and the caller rethrows the error.
        if (!ownTemplate && !ownDefinition)
            return false;
        // The user's template with a shipped one beside it: No aborts the run; Yes deletes his
        // template, points templateFile at the shipped one and returns true so the caller tries
        // again.
        if (ownTemplate && QFileInfo(shippedFile).isFile()) {
            if (Prompter::message(e.message() + QStringLiteral("\n\nЭто ваш измененный шаблон. Восстановить исходный "
                                                               "шаблон отчета? Ваши изменения шаблона будут потеряны."),
                                  kTemplateCaption, Prompter::Warning, Prompter::YesNo, Prompter::No) != Prompter::Yes)
                throw EAbort();
            // A template that cannot be deleted throws, and the run stops with the user's template
            // still in use.
            if (!QFile::remove(templateFile))
                throw EInOutError(QStringLiteral("Не удалось удалить измененный шаблон «%1».")
                                      .arg(QDir::toNativeSeparators(templateFile)));
            templateFile = shippedFile;
            return true;
        }
        // Left here: the user's template with no shipped one, or the user's definition with a
        // shipped template. The message names which of his files is involved.
        const QString told =
            e.message() + QStringLiteral("\n\n") +
            (ownTemplate
                 ? QStringLiteral("Шаблон «%1» взят из вашей папки отчетов, исходного шаблона у этого отчета нет.")
                       .arg(QDir::toNativeSeparators(templateFile))
                 : QStringLiteral("Описание отчета «%1» взято из вашей папки отчетов.")
                       .arg(QDir::toNativeSeparators(definitionPath)));
        // The definition is shipped, so the only mend is the user's own template: he is told, and
        // the run aborts without changing anything.
        if (!ownDefinition) {
            Prompter::message(told + QStringLiteral(" Исправьте шаблон, и отчет снова будет строиться."),
                              kTemplateCaption, Prompter::Warning);
            throw EAbort();
        }
        // His own definition: he may switch the report off; either way the run aborts.
        switchOffOwnReport(told, title, definitionPath);
        throw EAbort();
    };
    TdmDataManager::ReportHooks hooks;
    hooks.prepare = [&](const ReportDefinition &definition) {
        // A template that cannot be used stops the run before any question.
        title = definition.title;
        templateFile = ReportQuery::reportFile(definition.frf);
        // The shipped path is always inside the shipped reports folder, whether or not a file
        // exists there.
        shippedFile = ReportQuery::reportsDir() + definition.frf;
        try {
            // Loaded here only as a check. After usersOwnFailure returns true, the second load
            // reads the shipped template, and a failure there propagates.
            ReportTemplate::load(templateFile);
        } catch (const EReportError &e) {
            if (!usersOwnFailure(e))
                throw;
            ReportTemplate::load(templateFile);
        }
    };
    hooks.askPeriod = [](const QString &title, QDate &from, QDate &to) {
        // With no filter window the period is refused, as cancelling it would be.
        return frmReportFilter && frmReportFilter->Execute(title, from, to);
    };
    TdmDataManager::ReportRun run;
    run = dmDataManager->MakeReport(definitionFile, hooks);
    // A cancelled run ends without any message.
    if (run.cancelled)
        return;
    if (run.data.rows.empty()) {
        Prompter::message(QStringLiteral("Данные для формирования отчета отсутствуют!"), AppInfo::title(),
                          Prompter::Warning);
        return;
    }
    // Resolves each data set the template names. A missing name throws EReportError, which the
    // template build below treats like any other template failure.
    const auto dataSets = [](const QString &name) {
        DataSet *set = dmDataManager ? dmDataManager->ReportDataSet(name) : nullptr;
        if (!set)
            throw EReportError(QStringLiteral("набора данных \"%1\" нет").arg(name));
        return tableOf(*set);
    };
    const ReportContext context{run.definition.title, run.from, run.to, QDate::currentDate()};
    ReportTable rows{run.data.columns, std::move(run.data.rows)};
    // A template of the user's own may still fail on the data: the rows are
    // kept for a second try with the shipped one.
    std::optional<ReportTable> spare;
    // The rows are moved into the first build, so a copy is kept only when a retry can happen: the
    // template in use is not the shipped one, and a shipped one exists.
    if (templateFile != shippedFile && QFileInfo(shippedFile).isFile())
        spare = rows;
    std::shared_ptr<PreparedReport> report;
    try {
        const WaitCursor wait;
        report = std::make_shared<PreparedReport>(templateFile, std::move(rows), context, dataSets);
    } catch (const EReportError &e) {
        // A retry needs both: usersOwnFailure returned true, which means templateFile now names
        // the shipped template, and a spare copy of the rows. Otherwise the error propagates.
        if (!usersOwnFailure(e) || !spare)
            throw;
        const WaitCursor wait;
        report = std::make_shared<PreparedReport>(templateFile, std::move(*spare), context, dataSets);
    }
    // The report is shown only when the preview window exists.
    if (frmReportPreview)
        frmReportPreview->ShowReport(report);
}
