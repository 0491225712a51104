/*
 * Asks for the period of one report in a fixed-width window: a bold, wrapping report title above
 * two calendar date fields. Execute loads the caller's dates with the fields' signals blocked,
 * runs the window modally and writes the dates back only on OK. After that, editFromChange and
 * editToChange keep the period ordered while the user edits it by moving the other bound along.
 */
#include "dialogs/frmReportFilterUnit.h"

#include "core/DateUtils.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "widgets/DateEdit.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Width the window is fixed to; its height comes from the layout, at construction and again for
// each title in Execute.
constexpr int ClientWidth = 360;
}

TfrmReportFilter::TfrmReportFilter(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmReportFilter"));
    setWindowTitle(QStringLiteral("Настройки отчета"));
    // The fixed-size hint and the removed context-help button leave a plain dialog frame that
    // cannot be resized.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    auto *caption = new QLabel(QStringLiteral("Отчет:"), this);
    lbReport = new QLabel(this);
    lbReport->setObjectName(QStringLiteral("lbReport"));
    QFont bold = lbReport->font();
    bold.setBold(true);
    lbReport->setFont(bold);
    lbReport->setWordWrap(true);

    auto *period = new QGroupBox(QStringLiteral(" Период: "), this);
    editFrom = new DateEdit(period);
    editFrom->setObjectName(QStringLiteral("editFrom"));
    editTo = new DateEdit(period);
    editTo->setObjectName(QStringLiteral("editTo"));
    for (DateEdit *edit : {editFrom, editTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(DateUtils::shortDateFormat());
    }
    auto *fromLabel = new QLabel(QStringLiteral("С:"), period);
    fromLabel->setBuddy(editFrom);
    auto *toLabel = new QLabel(QStringLiteral("по:"), period);
    toLabel->setBuddy(editTo);
    auto *dates = new QHBoxLayout(period);
    dates->addWidget(fromLabel);
    dates->addWidget(editFrom, 1);
    dates->addSpacing(12);
    dates->addWidget(toLabel);
    dates->addWidget(editTo, 1);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    // A date still being typed is taken first, or refused with the reason.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (editFrom->commitTyping() && editTo->commitTyping())
            accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(editFrom, &QDateEdit::dateChanged, this, guarded(this, &TfrmReportFilter::editFromChange));
    connect(editTo, &QDateEdit::dateChanged, this, guarded(this, &TfrmReportFilter::editToChange));

    auto *title = new QHBoxLayout;
    title->addWidget(caption, 0, Qt::AlignTop);
    title->addWidget(lbReport, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(title);
    layout->addWidget(period);
    layout->addLayout(DialogParts::buttonRow(btnOk, btnCancel));
    // This height fits an empty title; Execute recomputes it once the real title is known.
    setFixedSize(ClientWidth, sizeHint().height());
    FormPlacement::attach(this, QStringLiteral("frmReportFilter"));
}

bool TfrmReportFilter::Execute(const QString &title, QDate &from, QDate &to)
{
    lbReport->setText(title);
    {
        // With both fields silent, the caller's pair is loaded as given: from the 10th and to the
        // 5th stay so, instead of the change handlers pulling one bound to the other while the
        // second date is still unset.
        const QSignalBlocker blockFrom(editFrom);
        const QSignalBlocker blockTo(editTo);
        editFrom->setDate(from);
        editTo->setDate(to);
    }
    // A long title wraps; the window grows rather than clipping it.
    setFixedSize(ClientWidth, qMax(sizeHint().height(), layout()->totalHeightForWidth(ClientWidth)));
    editFrom->setFocus(Qt::OtherFocusReason);
    // Any result but Ok (cancel, closing the window) returns false and leaves from and to
    // untouched.
    if (Prompter::instance()->showModal(this) != Prompter::Ok)
        return false;
    from = editFrom->date();
    to = editTo->date();
    return true;
}

void TfrmReportFilter::editFromChange()
{
    // Moving the start past the end drags the end along: start set to the 15th with the end on the
    // 10th makes the end the 15th; that change reaches editToChange, which finds the dates equal
    // and stops there.
    if (editTo->date() < editFrom->date())
        editTo->setDate(editFrom->date());
}

void TfrmReportFilter::editToChange()
{
    // The mirror case: an end moved before the start pulls the start back to it.
    if (editTo->date() < editFrom->date())
        editFrom->setDate(editTo->date());
}
