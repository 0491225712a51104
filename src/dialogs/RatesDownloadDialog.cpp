/*
 * Progress window for a CurrencyRates::FeedDownload, which it does not start until Execute. The
 * constructor wires the download's progress and finished signals to the bar and to closing the
 * window. Execute starts the download and runs the modal showing, which ends either when
 * downloadFinished accepts or when reject cancels the download. The outcome is then read from the
 * download's own state, not from the dialog's result.
 */
#include "dialogs/RatesDownloadDialog.h"

#include "core/Prompter.h"
#include "store/CurrencyRates.h"
#include "widgets/DialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

RatesDownloadDialog::RatesDownloadDialog(CurrencyRates::FeedDownload *download, QWidget *parent)
    : QDialog(parent), FDownload(download)
{
    setObjectName(QStringLiteral("frmRatesDownload"));
    setWindowTitle(QStringLiteral("Загрузка курсов валют"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    const QString host = download->url().host();
    lbMessage->setText(host.isEmpty() ? QStringLiteral("Загрузка курсов валют...")
                                      : QStringLiteral("Загрузка курсов валют с сервера %1...").arg(host));

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setTextVisible(false);
    // Busy until the server names the size of its reply.
    pbProgress->setRange(0, 0);

    btnCancel = DialogParts::cancelButton(this);
    btnCancel->setAutoDefault(true);
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, &RatesDownloadDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbMessage);
    layout->addWidget(pbProgress);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    connect(download, &CurrencyRates::FeedDownload::progress, this, &RatesDownloadDialog::downloadProgress);
    connect(download, &CurrencyRates::FeedDownload::finished, this, &RatesDownloadDialog::downloadFinished);
}

bool RatesDownloadDialog::Execute()
{
    // Clears any result left from an earlier showing of the same dialog.
    setResult(0);
    FDownload->start();
    // The download's end comes from the event loop of the modal showing,
    // never from start() itself.
    Prompter::instance()->showModal(this);
    // If the window closed while the feed still runs, the download is stopped here so it never
    // outlives the window.
    if (!FDownload->isFinished())
        FDownload->cancel();
    return !FDownload->wasCancelled();
}

void RatesDownloadDialog::reject()
{
    FDownload->cancel();
    QDialog::reject();
}

void RatesDownloadDialog::downloadProgress(qint64 received, qint64 total)
{
    // A total of zero or less means the size is unknown, so the bar stays busy. With a total of
    // 5000 and 3000 received bytes, the range is 0..5 (5000/1024 is 4, plus 1) and the value is 2.
    // The added 1 keeps a reply under 1 KB from giving 0..0, which is the busy state again.
    if (total > 0) {
        // Kilobytes keep the count inside an int.
        pbProgress->setRange(0, int(qMin<qint64>(total / 1024 + 1, 1 << 30)));
        pbProgress->setValue(int(qMin<qint64>(received / 1024, pbProgress->maximum())));
    }
}

void RatesDownloadDialog::downloadFinished()
{
    // A cancelled download does not accept the window; reject has closed it instead.
    if (!FDownload->wasCancelled())
        done(Accepted);
}
