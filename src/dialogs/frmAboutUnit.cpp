/*
 * About dialog that draws its two pictures at run time, fills its labels from AppInfo and the data
 * store, and turns two labels into clickable links. makeLink tags each link label and routes its
 * events through this dialog's eventFilter. The filter underlines a link on hover and calls
 * LinkClick on a left-button release. LinkClick asks LinkTarget for a URL built from the label's
 * text and tag, and hands a valid one to the prompter to open.
 */
#include "dialogs/frmAboutUnit.h"

#include "core/AppInfo.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/FormPlacement.h"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Property name that holds a link label's kind: 1 for the support address, 2 for the product page.
// LinkTarget reads it.
const char *const kTag = "tag";
constexpr int kPictureSize = 48;

QPixmap blankPicture(qreal ratio)
{
    // The pixmap is sized in device pixels and then given the ratio, so it paints at 48×48 logical
    // units yet stays sharp: a ratio of 2 gives a 96×96 pixmap.
    QPixmap pixmap(QSize(kPictureSize, kPictureSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The product logo: the splash window's stack of coins.
QPixmap logoPicture(qreal ratio)
{
    QPixmap pixmap = blankPicture(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Four coins are drawn bottom up, each 8 units higher (tops at 28, 20, 12 and 4) and a little
    // darker, so every later coin overlaps the one below.
    for (int i = 0; i < 4; ++i) {
        p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.2));
        p.setBrush(QColor(0xE8 - i * 6, 0xC0 - i * 4, 0x40));
        p.drawEllipse(QRectF(4, 28 - i * 8, 40, 15));
    }
    return pixmap;
}

// A ledger page with a rising line: what the program keeps.
QPixmap ledgerPicture(qreal ratio)
{
    QPixmap pixmap = blankPicture(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    // The half-unit offsets put the 1-unit outline and rules on pixel centres, so they draw crisp
    // instead of blurred across two pixels.
    p.drawRect(QRectF(8.5, 4.5, 31, 39));
    p.setPen(QPen(QColor(0xC0, 0xC8, 0xD8), 1));
    // Draws five rules, at 12, 18, 24, 30 and 36.
    for (int y = 12; y <= 38; y += 6)
        p.drawLine(QPointF(12, y + 0.5), QPointF(36, y + 0.5));
    p.setPen(QPen(QColor(0x40, 0x80, 0x40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF rise[] = {{13, 36}, {20, 29}, {26, 32}, {35, 16}};
    p.drawPolyline(rise, 4);
    // Two short strokes meeting at the line's last point make its arrowhead.
    p.setPen(QPen(QColor(0x80, 0x40, 0x40), 1.5));
    p.drawLine(QPointF(30, 16), QPointF(35, 16));
    p.drawLine(QPointF(35, 16), QPointF(35, 21));
    return pixmap;
}

QLabel *pictureLabel(QWidget *parent, const QString &name, const QPixmap &pixmap)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(pixmap);
    label->setFixedSize(kPictureSize, kPictureSize);
    return label;
}

void setUnderline(QLabel *label, bool on)
{
    QFont f = label->font();
    f.setUnderline(on);
    label->setFont(f);
}
} // namespace

TfrmAbout::TfrmAbout(QWidget *parent) : QDialog(parent)
{
    FormCreate();
}

QString TfrmAbout::GetVersionString()
{
    return AppInfo::versionString();
}

void TfrmAbout::FormCreate()
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The white band with the pictures, the title and the version.
    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("plTop"));
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(white);

    // The pictures are painted once, at the dialog's pixel ratio at this moment.
    const qreal ratio = devicePixelRatioF();
    imgLogo = pictureLabel(band, QStringLiteral("imgLogo"), logoPicture(ratio));
    imgPicture = pictureLabel(band, QStringLiteral("imgPicture"), ledgerPicture(ratio));

    lbProduct = new QLabel(AppInfo::title(), band);
    lbProduct->setObjectName(QStringLiteral("lbProduct"));
    QFont bold = lbProduct->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    lbProduct->setFont(bold);
    lbVersion = new QLabel(QStringLiteral("Версия ") + GetVersionString(), band);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch();
    titles->addWidget(lbProduct);
    titles->addWidget(lbVersion);
    titles->addStretch();

    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(12, 10, 12, 10);
    bandLayout->setSpacing(12);
    bandLayout->addWidget(imgLogo);
    bandLayout->addLayout(titles, 1);
    bandLayout->addWidget(imgPicture);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    // The two addresses, read by the data store at start-up.
    lbSupport = new QLabel(QStringLiteral("Служба поддержки:"), this);
    lbSupport->setObjectName(QStringLiteral("lbSupport"));
    lbProductSite = new QLabel(QStringLiteral("Страница программы:"), this);
    lbProductSite->setObjectName(QStringLiteral("lbProductSite"));
    lbSupportLink = makeLink(QStringLiteral("lbSupportLink"), 1);
    lbProductSiteLink = makeLink(QStringLiteral("lbProductSiteLink"), 2);
    // The data store's values are used when it exists; without it the built-in defaults from
    // AppInfo are shown.
    lbSupportLink->setText(dmDataManager ? dmDataManager->SupportEMail : AppInfo::supportEMail());
    lbProductSiteLink->setText(dmDataManager ? dmDataManager->ProductSiteQuery : AppInfo::productSite());

    auto *links = new QGridLayout;
    links->setContentsMargins(12, 8, 12, 0);
    links->setHorizontalSpacing(8);
    links->setVerticalSpacing(6);
    links->addWidget(lbSupport, 0, 0, Qt::AlignRight);
    links->addWidget(lbSupportLink, 0, 1, Qt::AlignLeft);
    links->addWidget(lbProductSite, 1, 0, Qt::AlignRight);
    links->addWidget(lbProductSiteLink, 1, 1, Qt::AlignLeft);
    links->setColumnStretch(1, 1);

    lbNotice = new QLabel(QStringLiteral("Бесплатная программа для домашней бухгалтерии."), this);
    lbNotice->setObjectName(QStringLiteral("lbNotice"));
    QPalette grey = lbNotice->palette();
    grey.setColor(QPalette::WindowText, QColor(Qt::darkGray));
    lbNotice->setPalette(grey);

    btnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 0, 12, 0);
    bottom->addWidget(lbNotice, 1);
    bottom->addWidget(btnOk);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 10);
    main->setSpacing(6);
    main->addWidget(band);
    main->addWidget(line);
    main->addLayout(links);
    main->addStretch();
    main->addLayout(bottom);

    resize(420, 200);
    FormPlacement::attach(this, QStringLiteral("frmAbout"));
}

QLabel *TfrmAbout::makeLink(const QString &name, int tag)
{
    auto *link = new QLabel(this);
    link->setObjectName(name);
    // The tag travels with the label as a dynamic property, so the static LinkTarget can tell the
    // two kinds apart without the dialog.
    link->setProperty(kTag, tag);
    link->setCursor(Qt::PointingHandCursor);
    QPalette p = link->palette();
    // Uses the dialog's Highlight colour, so links follow the palette in use.
    p.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
    link->setPalette(p);
    // This dialog watches the label's events; eventFilter reacts only to the two link labels.
    link->installEventFilter(this);
    return link;
}

QUrl TfrmAbout::LinkTarget(const QLabel *link)
{
    // A null label or blank text gives an empty URL, which LinkClick ignores.
    const QString address = link ? link->text().trimmed() : QString();
    if (address.isEmpty())
        return {};
    if (link->property(kTag).toInt() == 1) {
        // Encoded, unlike the shell's raw text: a blank in the subject would
        // end the address for a mail program.
        const QString subject = AppInfo::title() + QLatin1Char(' ') + GetVersionString();
        // Only '@' and '+' stay literal in the address; the subject (title plus version) is fully
        // encoded. StrictMode makes a malformed result invalid rather than patched.
        return QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(address, "@+") +
                                     "?subject=" + QUrl::toPercentEncoding(subject),
                                 QUrl::StrictMode);
    }
    // Any other tag takes the text as a URL, with TolerantMode correcting common slips such as
    // stray spaces.
    return QUrl(address, QUrl::TolerantMode);
}

void TfrmAbout::LinkClick(QLabel *link)
{
    const QUrl target = LinkTarget(link);
    // Nothing is told when no program opens it.
    if (target.isValid() && !target.isEmpty())
        Prompter::instance()->openUrl(target);
}

void TfrmAbout::LinkMouseEnter(QLabel *link)
{
    setUnderline(link, true);
}

void TfrmAbout::LinkMouseLeave(QLabel *link)
{
    setUnderline(link, false);
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    auto *link = qobject_cast<QLabel *>(watched);
    if (link && (link == lbSupportLink || link == lbProductSiteLink)) {
        switch (event->type()) {
        case QEvent::Enter:
            LinkMouseEnter(link);
            break;
        case QEvent::Leave:
            LinkMouseLeave(link);
            break;
        case QEvent::MouseButtonRelease:
            // A click counts only when the left button is released inside the label, so pressing
            // and dragging off it does nothing.
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                link->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                guarded(this, &TfrmAbout::LinkClick)(link);
            break;
        default:
            break;
        }
    }
    // The event is always passed on to the base filter, so the labels still receive it.
    return QDialog::eventFilter(watched, event);
}
