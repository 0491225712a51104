#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

class QLabel;
class QPushButton;

// The about window: the title, the program's version, the support address
// and the product page, both opened when clicked. It fills itself once, at
// creation: addresses changed in the settings show from the next start on.
class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    // "major.minor.release.build" of the program.
    static QString GetVersionString();
    // Where a click on a link label goes: the support label writes a mail
    // whose subject names the program and its version, the site label opens
    // the page. Empty for an empty address.
    static QUrl LinkTarget(const QLabel *link);

    QLabel *imgLogo = nullptr;
    QLabel *imgPicture = nullptr;
    QLabel *lbProduct = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *lbSupport = nullptr;
    QLabel *lbSupportLink = nullptr;
    QLabel *lbProductSite = nullptr;
    QLabel *lbProductSiteLink = nullptr;
    QLabel *lbNotice = nullptr;
    QPushButton *btnOk = nullptr;

    void LinkClick(QLabel *link);
    void LinkMouseEnter(QLabel *link);
    void LinkMouseLeave(QLabel *link);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    QLabel *makeLink(const QString &name, int tag);
};

inline TfrmAbout *frmAbout = nullptr;
