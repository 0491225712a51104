#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
namespace CurrencyRates {
class FeedDownload;
}

// The progress window of a rate download: the windows keep answering while
// the feed comes, and "Отмена" stops it at once.
class RatesDownloadDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RatesDownloadDialog(CurrencyRates::FeedDownload *download, QWidget *parent = nullptr);

    // Starts the download and shows the window modally through the prompter
    // until it ends. False when the user stopped it; else the download's
    // reply() tells how it ended.
    bool Execute();

    QLabel *lbMessage = nullptr;
    QProgressBar *pbProgress = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    // Esc, the close button of the frame and "Отмена" all stop the download.
    void reject() override;

private:
    void downloadProgress(qint64 received, qint64 total);
    void downloadFinished();

    CurrencyRates::FeedDownload *FDownload;
};
