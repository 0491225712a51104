#include "reporting/ReportTemplateEditor.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "widgets/AppIcons.h"
#include "widgets/FormPlacement.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

ReportTemplateEditor::ReportTemplateEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportTemplateEditor"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(760, 560);
    editTemplate = new QPlainTextEdit(this);
    editTemplate->setObjectName(QStringLiteral("editTemplate"));
    editTemplate->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editTemplate->setLineWrapMode(QPlainTextEdit::NoWrap);
    editTemplate->setTabStopDistance(4 * editTemplate->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    btnSaveTemplate = new QPushButton(AppIcons::icon(QStringLiteral("document-save"), QStyle::SP_DialogSaveButton),
                                      QStringLiteral("Сохранить"), this);
    btnSaveTemplate->setObjectName(QStringLiteral("btnSaveTemplate"));
    btnClose = new QPushButton(AppIcons::icon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    btnSaveTemplate->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbStatus, 1);
    buttons->addWidget(btnSaveTemplate);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(editTemplate, 1);
    layout->addLayout(buttons);

    connect(btnSaveTemplate, &QPushButton::clicked, this, guarded([this] { save(); }));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(editTemplate, &QPlainTextEdit::modificationChanged, this,
            [this](bool changed) { lbStatus->setText(changed ? QStringLiteral("Изменен, не сохранен") : QString()); });
    FormPlacement::attach(this, QStringLiteral("frmReportTemplateEditor"));
}

int ReportTemplateEditor::Edit(const QString &file, const std::function<void()> &afterSave)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать шаблон отчета \"%1\": %2").arg(file, f.errorString()));
    FFile = file;
    FAfterSave = afterSave;
    editTemplate->setPlainText(QString::fromUtf8(f.readAll()));
    editTemplate->document()->setModified(false);
    lbStatus->clear();
    setWindowTitle(QStringLiteral("Шаблон отчета - %1").arg(QFileInfo(file).fileName()));
    return Prompter::instance()->showModal(this);
}

bool ReportTemplateEditor::save()
{
    QSaveFile out(FFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(editTemplate->toPlainText().toUtf8()) < 0 || !out.commit()) {
        Prompter::error(QStringLiteral("Не удалось сохранить шаблон отчета \"%1\": %2").arg(FFile, out.errorString()));
        return false;
    }
    editTemplate->document()->setModified(false);
    try {
        if (FAfterSave)
            FAfterSave();
    } catch (const EAppError &e) {
        lbStatus->setText(QStringLiteral("Сохранен, но содержит ошибку"));
        Prompter::error(e.message());
        return false;
    }
    lbStatus->setText(QStringLiteral("Сохранен, отчет перестроен"));
    return true;
}
