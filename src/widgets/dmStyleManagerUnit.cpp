#include "widgets/dmStyleManagerUnit.h"

#include "widgets/AppIcons.h"

#include <QStandardPaths>
#include <QStyle>
#include <array>

namespace {
struct ImageDef {
    const char *themeName;
    QStyle::StandardPixmap fallback;
    const char *glyph;
};

// Index -> picture. The indexes are fixed by the commands and bars that use
// them; every entry has a fallback so nothing is blank without the theme.
constexpr std::array<ImageDef, TdmStyleManager::ImageCount> kImages = {{
    {"document-save", QStyle::SP_DialogSaveButton, "S"},           // 0
    {"document-edit", QStyle::SP_FileDialogDetailedView, "E"},     // 1 edit
    {"list-add", QStyle::SP_CustomBase, "+"},                      // 2 add
    {"edit-copy", QStyle::SP_CustomBase, "C"},                     // 3 copy / repeat
    {"edit-delete", QStyle::SP_TrashIcon, "\u00D7"},               // 4 delete
    {"document-save-as", QStyle::SP_DialogSaveButton, "S"},        // 5 save as
    {"application-exit", QStyle::SP_DialogCloseButton, "X"},       // 6 exit
    {"help-contents", QStyle::SP_DialogHelpButton, "?"},           // 7 help contents
    {"view-refresh", QStyle::SP_BrowserReload, "R"},               // 8 recalculate
    {"view-filter", QStyle::SP_CustomBase, "F"},                   // 9 filter
    {"configure", QStyle::SP_CustomBase, "N"},                     // 10 settings
    {"view-calendar", QStyle::SP_CustomBase, "D"},                 // 11 period, dates
    {"document-print", QStyle::SP_CustomBase, "P"},                // 12 report
    {"document-print-preview", QStyle::SP_FileDialogContentsView, "P"}, // 13 preview
    {"x-office-address-book", QStyle::SP_FileDialogListView, "B"}, // 14 reference books
    {"format-currency", QStyle::SP_CustomBase, "$"},               // 15 currencies
    {"dialog-information", QStyle::SP_MessageBoxInformation, "i"}, // 16 tip
    {"internet-web-browser", QStyle::SP_DriveNetIcon, "W"},        // 17 product page
    {"help-about", QStyle::SP_MessageBoxInformation, "i"},         // 18 about
    {"document-open", QStyle::SP_DialogOpenButton, "O"},           // 19 open database
    {"document-close", QStyle::SP_DialogCloseButton, "X"},         // 20 close
    {"archive-insert", QStyle::SP_CustomBase, "Z"},                // 21 compact database
    {"document-new", QStyle::SP_FileIcon, "N"},                    // 22 new database
    {"document-export", QStyle::SP_CustomBase, "E"},               // 23 export
    {"document-import", QStyle::SP_CustomBase, "I"},               // 24 import
    {"edit-find", QStyle::SP_FileDialogContentsView, "F"},         // 25 find
    {"go-previous", QStyle::SP_ArrowBack, "<"},                    // 26 previous
    {"go-next", QStyle::SP_ArrowForward, ">"},                     // 27 next
    {"edit-undo", QStyle::SP_ArrowBack, "U"},                      // 28 undo
    {"office-chart-line", QStyle::SP_CustomBase, "G"},             // 29 chart
    {"office-chart-bar", QStyle::SP_CustomBase, "G"},              // 30 bar chart
    {"office-chart-pie", QStyle::SP_CustomBase, "G"},              // 31 pie chart
    {"edit-clear-all", QStyle::SP_DialogResetButton, "C"},         // 32 clear
    {"mail-send", QStyle::SP_CustomBase, "@"},                     // 33 mail
    {"help-hint", QStyle::SP_DialogHelpButton, "?"},               // 34 context help
    {"folder-open", QStyle::SP_DirOpenIcon, "O"},                  // 35 folder
    {"window-close", QStyle::SP_TitleBarCloseButton, "X"},         // 36 close window
}};

struct ImageCache {
    QString theme;
    QList<QIcon> icons;
};

// Some platform plugins (offscreen, minimal) search only the resource
// folder for themes: the installed theme would never be found there.
void ensureThemeSearchPaths()
{
    QStringList paths = QIcon::themeSearchPaths();
    bool changed = false;
    const QStringList installed =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    for (const QString &dir : installed) {
        if (!paths.contains(dir)) {
            paths.append(dir);
            changed = true;
        }
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
}

ImageCache &cache()
{
    static ImageCache c;
    return c;
}
} // namespace

TdmStyleManager::TdmStyleManager(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmStyleManager"));
    ImageList16x16.reserve(ImageCount);
    for (int i = 0; i < ImageCount; ++i)
        ImageList16x16.append(Image(i));
}

QIcon TdmStyleManager::Image(int index)
{
    if (index < 0 || index >= ImageCount)
        return QIcon();
    ImageCache &c = cache();
    // Built on first use and again when the icon theme changes.
    if (c.icons.isEmpty() || c.theme != QIcon::themeName()) {
        ensureThemeSearchPaths();
        c.theme = QIcon::themeName();
        c.icons.clear();
        for (const ImageDef &def : kImages)
            c.icons.append(AppIcons::icon(QLatin1String(def.themeName), def.fallback, QString::fromUtf8(def.glyph)));
    }
    return c.icons.at(index);
}

QString TdmStyleManager::ImageName(int index)
{
    if (index < 0 || index >= ImageCount)
        return QString();
    return QLatin1String(kImages[size_t(index)].themeName);
}
