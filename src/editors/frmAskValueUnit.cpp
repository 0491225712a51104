/*
 * A fixed-size modal prompt for one line of text. The constructor builds the label, the edit and
 * the OK and Cancel buttons once. AskValue fills in the caption, the prompt and the starting text,
 * then grows the height to fit a wrapped prompt and shows the dialog through Prompter, copying the
 * text back only when the result is Ok. On each non-spontaneous show, the edit gets focus with all
 * its text selected, so typing replaces it.
 */
#include "editors/frmAskValueUnit.h"

#include "core/Prompter.h"
#include "core/Settings.h"
#include "widgets/AppIcons.h"
#include "widgets/FormPlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
// Used both as the fixed size and as the width at which a wrapped prompt is measured.
constexpr int ClientWidth = 487;
constexpr int ClientHeight = 131;
} // namespace

TfrmAskValue::TfrmAskValue(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAskValue"));
    // The hint keeps the window from being resized, and the help button is removed from the title
    // bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    editValue = new QLineEdit(this);
    editValue->setObjectName(QStringLiteral("editValue"));
    lbMessage->setBuddy(editValue);

    btnOk = new QPushButton(AppIcons::icon(QStringLiteral("dialog-ok"), QStyle::SP_DialogOkButton, QStringLiteral("✓")),
                            QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(
        AppIcons::icon(QStringLiteral("dialog-cancel"), QStyle::SP_DialogCancelButton, QStringLiteral("×")),
        QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbMessage, 1);
    layout->addWidget(editValue);
    layout->addLayout(buttons);

    // Sets the usual size; fitHeight may enlarge it for each prompt.
    setFixedSize(ClientWidth, ClientHeight);
    // The placement does not follow the application title.
    FormPlacement::attach(this, QStringLiteral("frmAskValue"), Settings::fixedApplication());
}

int TfrmAskValue::AskValue(const QString &caption, const QString &prompt, QString &value)
{
    editValue->setText(value);
    setWindowTitle(caption);
    lbMessage->setText(prompt);
    fitHeight();
    const int result = Prompter::instance()->showModal(this);
    // On cancel, value is left exactly as the caller passed it.
    if (result == Prompter::Ok)
        value = editValue->text();
    return result;
}

// A long prompt wraps onto more lines than the usual height holds; the window
// grows rather than clipping it.
void TfrmAskValue::fitHeight()
{
    // The height is measured at the fixed width and only ever grows. A prompt needing 180 pixels
    // gives 487×180, while one needing 100 keeps 131. Without a layout the usual height stays.
    const int needed = layout() ? layout()->totalHeightForWidth(ClientWidth) : ClientHeight;
    setFixedSize(ClientWidth, qMax(ClientHeight, needed));
}

void TfrmAskValue::FormShow()
{
    editValue->setFocus(Qt::OtherFocusReason);
    editValue->selectAll();
}

void TfrmAskValue::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show events from outside the application, such as restoring a minimized window, skip this,
    // so the user's cursor position in the edit survives.
    if (!event->spontaneous())
        FormShow();
}
