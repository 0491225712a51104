/*
 * Shows the program's HTML help pages in a resizable window with back, forward and contents
 * buttons, whose enabled state follows the browser's history signals. A context number is turned
 * into a page by reading the context map anew on each request, and only a file inside the help
 * folder is accepted; every other case falls back to the contents page. Clicked links are resolved
 * against the current page and either loaded here or handed to the prompter. InstallHelpRouter
 * binds the common module's help callbacks to one shared window, created on first use and deleted
 * when that module is destroyed.
 */
#include "widgets/HelpWindow.h"

#include "core/Guarded.h"
#include "core/Paths.h"
#include "core/Prompter.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "widgets/FormPlacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTextBrowser>
#include <QTextStream>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int kImageBack = 26;
constexpr int kImageForward = 27;
constexpr int kImageContents = 7;

QString contextMapFile() { return Paths::helpDir() + QStringLiteral("context.map"); }

// The page named for id in the context map; empty when there is none.
QString mappedPage(int id)
{
    // The map is read anew on each call; a missing or unreadable file gives no page, so the caller
    // shows the contents page.
    QFile map(contextMapFile());
    if (!map.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&map);
    in.setEncoding(QStringConverter::Utf8);
    // Blank lines and lines starting with "#" are skipped; the first line whose number equals id
    // wins, so a later duplicate is never reached. Example: " 12 = tax.html " gives 12 and
    // "tax.html".
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without "=" (index -1) or with nothing before it (index 0) names no number and is
        // skipped.
        if (eq <= 0)
            continue;
        bool ok = false;
        const int number = line.left(eq).trimmed().toInt(&ok);
        if (ok && number == id)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

QToolButton *toolButton(QWidget *parent, const QString &name, const QString &text, int image)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(text);
    b->setIcon(TdmStyleManager::Image(image));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}
} // namespace

HelpWindow::HelpWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Справка"));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(760, 560);

    btnBack = toolButton(this, QStringLiteral("btnBack"), QStringLiteral("Назад"), kImageBack);
    btnForward = toolButton(this, QStringLiteral("btnForward"), QStringLiteral("Вперед"), kImageForward);
    btnContents = toolButton(this, QStringLiteral("btnContents"), QStringLiteral("Содержание"), kImageContents);
    // Both start disabled because the browser has no history yet; the backwardAvailable and
    // forwardAvailable connections below then keep them in step.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);

    HelpBrowser = new QTextBrowser(this);
    HelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links are followed here: pages of the help folder in this window,
    // web and mail addresses through the shell.
    HelpBrowser->setOpenLinks(false);
    HelpBrowser->setOpenExternalLinks(false);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(btnBack);
    bar->addWidget(btnForward);
    bar->addWidget(btnContents);
    bar->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(bar);
    layout->addWidget(HelpBrowser, 1);

    connect(btnBack, &QToolButton::clicked, HelpBrowser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, HelpBrowser, &QTextBrowser::forward);
    connect(btnContents, &QToolButton::clicked, this, guarded(this, &HelpWindow::ShowContents));
    connect(HelpBrowser, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(HelpBrowser, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);
    connect(HelpBrowser, &QTextBrowser::anchorClicked, this, guarded(this, &HelpWindow::BrowserAnchorClicked));
    // The window title carries the loaded page's document title, or plain "Справка" for a page
    // without one.
    connect(HelpBrowser, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = HelpBrowser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Справка") : QStringLiteral("Справка - ") + title);
    });

    FormPlacement::attach(this, QStringLiteral("frmHelp"));
}

QString HelpWindow::ContentsPage() { return Paths::helpDir() + QStringLiteral("index.html"); }

QString HelpWindow::PageForContext(int id)
{
    const QString page = mappedPage(id);
    if (!page.isEmpty()) {
        // Only pages inside the help folder.
        const QString path = QDir::cleanPath(Paths::helpDir() + page);
        // The path is cleaned first, so a mapped "../x.html" resolves outside the folder and fails
        // this test; the added "/" stops a sibling folder whose name merely begins with the help
        // folder's name from passing.
        if (path.startsWith(QDir::cleanPath(Paths::helpDir()) + QLatin1Char('/')) && QFileInfo(path).isFile())
            return path;
    }
    return ContentsPage();
}

void HelpWindow::ShowContents()
{
    ShowPage(ContentsPage());
    BringToFront();
}

void HelpWindow::ShowContext(int id)
{
    ShowPage(PageForContext(id));
    BringToFront();
}

void HelpWindow::ShowPage(const QString &file)
{
    // A missing page shows a notice naming the file, HTML-escaped so characters such as "<" or "&"
    // in the path appear as text.
    if (QFileInfo(file).isFile()) {
        HelpBrowser->setSource(QUrl::fromLocalFile(file));
        return;
    }
    HelpBrowser->clear();
    HelpBrowser->setHtml(QStringLiteral("<h3>Справка не найдена</h3><p>Нет файла %1.</p>")
                             .arg(QDir::toNativeSeparators(file).toHtmlEscaped()));
    // Reset so the window title names no page that is no longer shown.
    setWindowTitle(QStringLiteral("Справка"));
}

void HelpWindow::BrowserAnchorClicked(const QUrl &url)
{
    // Relative links are resolved against the current page, so "tax.html#rates" clicked on a help
    // page becomes a file in the same folder; local or schemeless targets load here, all others go
    // to the prompter.
    const QUrl target = HelpBrowser->source().resolved(url);
    if (target.isLocalFile() || target.scheme().isEmpty())
        HelpBrowser->setSource(target);
    else
        Prompter::instance()->openUrl(target);
}

void HelpWindow::BringToFront()
{
    // A minimized window is restored to normal size, a hidden one is shown, and raise plus
    // activateWindow then bring it above the program's other windows.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void HelpWindow::InstallHelpRouter(TdmCommon *common)
{
    if (!common)
        return;
    // The lambda reads the global frmHelp on each call, so the window is made on the first help
    // request, has no parent and is shared by both callbacks.
    auto window = [] {
        if (!frmHelp)
            frmHelp = new HelpWindow();
        return frmHelp;
    };
    common->OnShowHelpContents = [window] { window()->ShowContents(); };
    common->OnShowHelpContext = [window](int id) { window()->ShowContext(id); };
    // Having no parent, the window is not deleted by Qt's object tree, so it is deleted here
    // together with the module and the pointer cleared so a later request makes a new one.
    QObject::connect(common, &QObject::destroyed, [] {
        delete frmHelp;
        frmHelp = nullptr;
    });
}
