/*
 * Edits a report template as plain text in a modal dialog, keeping the user's copy apart from the
 * shipped one. Edit builds both paths from the report's name and loads the user's copy if there is
 * one, else the file passed in, else the shipped template. It also keeps the caller's hooks. save
 * and restoreOriginal run the check hook through tried before anything is written or removed, and
 * call apply only when the check found nothing. The status label, the Restore button and
 * confirmClose all follow the document's modified flag, which each load and each successful write
 * resets.
 */
#include "reporting/ReportTemplateEditor.h"

#include "core/AppErrors.h"
#include "core/FileFailure.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/ReportQuery.h"
#include "widgets/AppIcons.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// Caption of every message box this dialog raises.
const QString kCaption = QStringLiteral("Шаблон отчета");

// Reads a whole template as bytes. A file that cannot be opened throws EInOutError, which names
// the native path and the system's reason. Callers let it propagate: Edit before the dialog is
// shown, restoreOriginal before anything is removed.
QByteArray readTemplate(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать шаблон отчета «%1»: %2")
                              .arg(QDir::toNativeSeparators(file), f.errorString()));
    return f.readAll();
}

} // namespace

ReportTemplateEditor::ReportTemplateEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportTemplateEditor"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(760, 560);
    editTemplate = new QPlainTextEdit(this);
    editTemplate->setObjectName(QStringLiteral("editTemplate"));
    // Fixed-pitch font and no wrapping, so each XML line stays one line. Tab stops are four spaces
    // wide, measured in that font.
    editTemplate->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    editTemplate->setTabStopDistance(4 * editTemplate->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    btnSaveTemplate = new QPushButton(AppIcons::icon(QStringLiteral("document-save"), QStyle::SP_DialogSaveButton),
                                      QStringLiteral("Сохранить"), this);
    btnSaveTemplate->setObjectName(QStringLiteral("btnSaveTemplate"));
    btnRestoreTemplate =
        new QPushButton(AppIcons::icon(QStringLiteral("document-revert"), QStyle::SP_DialogResetButton),
                        QStringLiteral("Восстановить исходный"), this);
    btnRestoreTemplate->setObjectName(QStringLiteral("btnRestoreTemplate"));
    btnRestoreTemplate->setToolTip(QStringLiteral("Вернуть шаблон, поставленный с программой"));
    btnClose = new QPushButton(AppIcons::icon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // None of the buttons becomes the dialog's default, so Enter does not press one.
    for (QPushButton *b : {btnSaveTemplate, btnRestoreTemplate, btnClose})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbStatus, 1);
    buttons->addWidget(btnSaveTemplate);
    buttons->addWidget(btnRestoreTemplate);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(editTemplate, 1);
    layout->addLayout(buttons);

    connect(btnSaveTemplate, &QPushButton::clicked, this, guarded([this] { save(); }));
    connect(btnRestoreTemplate, &QPushButton::clicked, this, guarded([this] { restoreOriginal(); }));
    // Closing goes through confirmClose, so unsaved changes are offered for saving first. Cancel,
    // or a refused or failed save, keeps the dialog open.
    connect(btnClose, &QPushButton::clicked, this, guarded([this] {
                if (confirmClose())
                    accept();
            }));
    // modificationChanged fires only when the flag flips. The status text is therefore set once
    // when editing starts and cleared by the setModified(false) calls after a load or a save.
    connect(editTemplate, &QPlainTextEdit::modificationChanged, this, [this](bool changed) {
        lbStatus->setText(changed ? QStringLiteral("Изменен, не сохранен") : QString());
        updateButtons();
    });
    FormPlacement::attach(this, QStringLiteral("frmReportTemplateEditor"));
}

int ReportTemplateEditor::Edit(const QString &file, const Hooks &hooks)
{
    // Both paths come from the report's name alone, so a file from either folder maps to the same
    // pair of user and shipped paths.
    const QString name = ReportQuery::reportName(file);
    FUserFile = ReportQuery::userReportsDir() + name;
    FShippedFile = ReportQuery::reportsDir() + name;
    // The user's copy wins because it overrides the shipped template. Next comes the file passed
    // in, and the shipped one last. If none of them can be read, readTemplate throws before the
    // editor text or the hooks change.
    const QString source = QFileInfo(FUserFile).isFile() ? FUserFile : QFileInfo(file).isFile() ? file : FShippedFile;
    const QByteArray text = readTemplate(source);
    FHooks = hooks;
    editTemplate->setPlainText(QString::fromUtf8(text));
    // The loaded text is the baseline. Without this reset the window would open marked as changed.
    editTemplate->document()->setModified(false);
    lbStatus->clear();
    updateButtons();
    setWindowTitle(QStringLiteral("Шаблон отчета - %1").arg(QFileInfo(file).fileName()));
    return Prompter::instance()->showModal(this);
}

// Runs work under a wait cursor. It returns an empty string on success or when work is empty, and
// an EAppError's message otherwise. EAbort is caught first and rethrown, so a cancel keeps
// unwinding instead of becoming a message. Exceptions outside these types pass through.
QString ReportTemplateEditor::tried(const std::function<void()> &work)
{
    try {
        if (work) {
            const WaitCursor wait;
            work();
        }
        return QString();
    } catch (const EAbort &) {
        throw;
    } catch (const EAppError &e) {
        return e.message();
    }
}

bool ReportTemplateEditor::save()
{
    // The text is taken once, so the bytes checked are exactly the bytes written.
    const QByteArray text = editTemplate->toPlainText().toUtf8();
    // Tried before it is kept: a template that cannot be laid out would
    // break every later run of the report.
    const QString failure = tried([&] {
        if (FHooks.check)
            FHooks.check(text, FUserFile);
    });
    // With no shipped template, Restore has nothing to fall back on, so a text that fails the
    // check is refused outright.
    if (!failure.isEmpty() && !QFileInfo(FShippedFile).isFile()) {
        // Nothing to go back to: kept with its error, the report could not
        // be opened again, nor this window with it.
        Prompter::message(QStringLiteral("Шаблон содержит ошибку:\n%1\n\nШаблон не сохранен: этот отчет добавлен вами, "
                                         "исходного шаблона у него нет. Исправьте ошибку и сохраните снова.")
                              .arg(failure),
                          kCaption, Prompter::Warning);
        lbStatus->setText(QStringLiteral("Не сохранен: содержит ошибку"));
        return false;
    }
    // A shipped template exists, so the user may keep a broken text; restoreOriginal can still
    // recover from it.
    if (!failure.isEmpty()) {
        const int answer = Prompter::message(
            QStringLiteral("Шаблон содержит ошибку:\n%1\n\nСохранить его всё равно? Пока ошибка не исправлена, "
                           "отчет по нему не строится.")
                .arg(failure),
            kCaption, Prompter::Warning, Prompter::YesNo, Prompter::No);
        if (answer != Prompter::Yes) {
            lbStatus->setText(QStringLiteral("Не сохранен: содержит ошибку"));
            return false;
        }
    }
    // Creates the user's reports folder on the first save.
    QDir().mkpath(QFileInfo(FUserFile).absolutePath());
    // QSaveFile writes to a temporary file and renames it only on commit. A failed or short write
    // therefore leaves the earlier copy untouched, and the temporary file is dropped when out goes
    // out of scope.
    QSaveFile out(FUserFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        Prompter::error(FileFailure::writeMessage(FUserFile, out.errorString()));
        return false;
    }
    // The flag is cleared only after commit, so a failed write still counts as unsaved.
    editTemplate->document()->setModified(false);
    // apply is skipped here because it shows the layout of the last check, and this text produced
    // none.
    if (!failure.isEmpty()) {
        // The pages shown stay those of the last good template.
        lbStatus->setText(QStringLiteral("Сохранен, но содержит ошибку"));
        updateButtons();
        return true;
    }
    // apply runs only after a clean check. If it fails, the error is shown, but save still returns
    // true because the file was written.
    const QString applied = tried([&] {
        if (FHooks.apply)
            FHooks.apply(FUserFile);
    });
    if (!applied.isEmpty())
        Prompter::error(applied);
    lbStatus->setText(applied.isEmpty() ? QStringLiteral("Сохранен, отчет перестроен")
                                        : QStringLiteral("Сохранен, но отчет не перестроен"));
    updateButtons();
    return true;
}

bool ReportTemplateEditor::restoreOriginal()
{
    if (!QFileInfo(FShippedFile).isFile()) {
        Prompter::message(QStringLiteral("Исходного шаблона нет: этот отчет добавлен вами."), kCaption,
                          Prompter::Information);
        return false;
    }
    if (!Prompter::confirm(QStringLiteral("Вернуть исходный шаблон отчета?\n\nВаши изменения шаблона будут потеряны.")))
        return false;
    // The shipped file is read before the user's copy is removed. An unreadable shipped template
    // throws and leaves the copy in place.
    const QByteArray text = readTemplate(FShippedFile);
    // A failing check does not stop the restore. Its message takes the place of the apply step's.
    const QString failure = tried([&] {
        if (FHooks.check)
            FHooks.check(text, FShippedFile);
    });
    // The exists test means a report with no user copy goes straight on instead of failing on the
    // removal.
    if (QFileInfo::exists(FUserFile) && !QFile::remove(FUserFile)) {
        Prompter::error(QStringLiteral("Не удалось удалить измененный шаблон «%1»: %2")
                            .arg(QDir::toNativeSeparators(FUserFile), QFile(FUserFile).errorString()));
        return false;
    }
    editTemplate->setPlainText(QString::fromUtf8(text));
    editTemplate->document()->setModified(false);
    // A shipped text that fails the check is not applied; its failure is reported instead.
    QString applied = failure;
    if (applied.isEmpty())
        applied = tried([&] {
            if (FHooks.apply)
                FHooks.apply(FShippedFile);
        });
    if (!applied.isEmpty())
        Prompter::error(applied);
    lbStatus->setText(QStringLiteral("Восстановлен исходный шаблон"));
    updateButtons();
    return true;
}

// Yes returns save's result, which is false when the save is refused or fails, keeping the window
// open. No discards the edits. Cancel returns false.
bool ReportTemplateEditor::confirmClose()
{
    if (!editTemplate->document()->isModified())
        return true;
    const int answer = Prompter::message(QStringLiteral("Шаблон изменен. Сохранить изменения?"), kCaption,
                                         Prompter::Question, Prompter::YesNoCancel, Prompter::Yes);
    if (answer == Prompter::Yes)
        return save();
    return answer == Prompter::No;
}

void ReportTemplateEditor::reject()
{
    // Esc and the close box come here as well as the Close button.
    try {
        if (!confirmClose())
            return;
    } catch (...) {
        // Reached from Qt's own key and close handling: nothing may pass through it.
        TErrorHandler::handleCurrentException(this);
        return;
    }
    QDialog::reject();
}

// Restore is enabled only when a shipped template exists and there is something to undo: a user
// copy on disk, or unsaved edits.
void ReportTemplateEditor::updateButtons()
{
    btnRestoreTemplate->setEnabled(QFileInfo(FShippedFile).isFile() &&
                                   (QFileInfo::exists(FUserFile) || editTemplate->document()->isModified()));
}
