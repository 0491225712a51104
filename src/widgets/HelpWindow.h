#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;
class QToolButton;
class QUrl;
class TdmCommon;

// The help window: HTML pages from the help folder beside the program.
// The contents page is "index.html"; a context number finds its page through
// "context.map" (lines "number=page.html"), and an unknown number shows the
// contents page.
class HelpWindow : public QDialog
{
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent = nullptr);

    void ShowContents();
    void ShowContext(int id);

    // Full path of the contents page.
    static QString ContentsPage();
    // Full path of the page of a context number: its mapped page when that
    // file exists, else the contents page.
    static QString PageForContext(int id);

    // Makes the common module's help requests open this window. The window is
    // created on the first request and destroyed with the module.
    static void InstallHelpRouter(TdmCommon *common);

    QTextBrowser *HelpBrowser = nullptr;
    QToolButton *btnBack = nullptr;
    QToolButton *btnForward = nullptr;
    QToolButton *btnContents = nullptr;

private:
    void ShowPage(const QString &file);
    void BrowserAnchorClicked(const QUrl &url);
    void BringToFront();
};

inline HelpWindow *frmHelp = nullptr;
