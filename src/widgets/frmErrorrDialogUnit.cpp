/*
 * A modal dialog for critical failures, registered with TErrorHandler as its dialog shower. It
 * shows the failure text in a read-only memo beside four buttons: mail the text through a mailto
 * URL, copy it, continue after a confirming Yes/No question, or end the process at once. Button
 * and error pictures come from the icon theme when they can be drawn at full size, and are painted
 * otherwise. The hook is installed at static initialization and again by each call to
 * InstallErrorDialogHook.
 */
#include "widgets/frmErrorrDialogUnit.h"

#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Prompter.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>

namespace {

// A read-only memo still keeps Enter for itself: an Enter pressed while reading
// the text must not press the default button, which ends the program.
class ErrorMemo : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter is accepted here so it never reaches the default button, btnExit.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

using Painter = std::function<void(QPainter &, qreal size)>;

// Drawable here at the full size (an icon engine that cannot read its files,
// or one that only has smaller pictures, does not count).
bool renders(const QIcon &icon, int size)
{
    if (icon.isNull())
        return false;
    const QPixmap pixmap = icon.pixmap(size, size);
    // The pixmap size is compared in device-independent pixels, so a 32-pixel pixmap at ratio 2
    // counts as 16. A smaller substitute from the engine fails the check.
    return !pixmap.isNull() && pixmap.deviceIndependentSize().toSize() == QSize(size, size);
}

// The theme's picture when it can be drawn here, else one of our own, so that
// no button is ever blank.
QIcon pictureOf(const QString &themeName, const Painter &paint, std::initializer_list<int> sizes = {16, 32})
{
    const QIcon themed = QIcon::fromTheme(themeName);
    // Only the first size is tested; a theme icon that renders at 16 is used for every size.
    if (renders(themed, *sizes.begin()))
        return themed;
    QIcon drawn;
    // One pixmap is added per size, so QIcon can choose the closest one.
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, size);
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}

void paintEnvelope(QPainter &p, qreal s)
{
    // All coordinates are fractions of s, so the same drawing scales to 16, 32 or 48 pixels, and
    // the pen width scales with it.
    const QRectF body(s * 0.06, s * 0.2, s * 0.88, s * 0.6);
    p.setPen(QPen(QColor(0x1d, 0x5f, 0xa8), s / 16.0));
    p.setBrush(QColor(0xf4, 0xf8, 0xfc));
    p.drawRect(body);
    QPainterPath flap;
    flap.moveTo(body.topLeft());
    // The flap is a V from the top corners down to 60% of the envelope's height.
    flap.lineTo(body.center().x(), body.top() + body.height() * 0.6);
    flap.lineTo(body.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void paintCopy(QPainter &p, qreal s)
{
    p.setPen(QPen(QColor(0x45, 0x4f, 0x59), s / 16.0));
    p.setBrush(QColor(0xe6, 0xea, 0xee));
    p.drawRect(QRectF(s * 0.08, s * 0.08, s * 0.55, s * 0.65));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.37, s * 0.27, s * 0.55, s * 0.65));
    // Three lines on the front sheet, 0.14 of the size apart, stand for text.
    for (int i = 0; i < 3; ++i) {
        const qreal y = s * (0.45 + i * 0.14);
        p.drawLine(QPointF(s * 0.47, y), QPointF(s * 0.82, y));
    }
}

void paintContinue(QPainter &p, qreal s)
{
    QPainterPath arrow;
    // The shaft runs between heights 0.38 and 0.62; the head starts at x 0.52 and comes to a point
    // at 0.92.
    arrow.moveTo(s * 0.1, s * 0.38);
    arrow.lineTo(s * 0.52, s * 0.38);
    arrow.lineTo(s * 0.52, s * 0.15);
    arrow.lineTo(s * 0.92, s * 0.5);
    arrow.lineTo(s * 0.52, s * 0.85);
    arrow.lineTo(s * 0.52, s * 0.62);
    arrow.lineTo(s * 0.1, s * 0.62);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x1e, 0x7b, 0x34), s / 16.0));
    p.setBrush(QColor(0x3d, 0xae, 0x4f));
    p.drawPath(arrow);
}

void paintExit(QPainter &p, qreal s)
{
    // A door with an arrow leaving it.
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x1e), s / 16.0));
    p.setBrush(QColor(0xc8, 0x8a, 0x4a));
    p.drawRect(QRectF(s * 0.1, s * 0.08, s * 0.45, s * 0.84));
    // A wider pen with round caps draws the arrow leaving the door.
    p.setPen(QPen(QColor(0xc6, 0x28, 0x28), s / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(s * 0.45, s * 0.5), QPointF(s * 0.9, s * 0.5));
    p.drawLine(QPointF(s * 0.72, s * 0.32), QPointF(s * 0.9, s * 0.5));
    p.drawLine(QPointF(s * 0.72, s * 0.68), QPointF(s * 0.9, s * 0.5));
}

void paintError(QPainter &p, qreal s)
{
    p.setPen(QPen(QColor(0x9b, 0x1c, 0x1c), s / 24.0));
    p.setBrush(QColor(0xda, 0x44, 0x53));
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    // A white cross over the red disc.
    p.setPen(QPen(Qt::white, s / 8.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
    p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
}

QPixmap errorPicture(const QStyle *style)
{
    // The size matches the 48 x 48 fixed size of imgError. The theme's error icon is tried first,
    // then the style's critical icon, then the painted one.
    constexpr int size = 48;
    const QIcon themed = QIcon::fromTheme(QStringLiteral("dialog-error"));
    if (renders(themed, size))
        return themed.pixmap(size, size);
    const QIcon standard = style->standardIcon(QStyle::SP_MessageBoxCritical);
    if (renders(standard, size))
        return standard.pixmap(size, size);
    return pictureOf(QString(), paintError, {size}).pixmap(size, size);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, const QIcon &icon)
{
    auto *button = new QPushButton(icon, caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Each line break of the text, CR LF or a lone LF, becomes "%0A%0D".
QString encodeLineBreaks(QString address)
{
    const QString pair = QStringLiteral("%0A%0D");
    // CR LF is replaced first; otherwise the LF of a pair would be replaced alone and the CR left
    // behind. "a\r\nb" becomes "a%0A%0Db".
    address.replace(QStringLiteral("\r\n"), pair);
    address.replace(QLatin1Char('\n'), pair);
    return address;
}

// Evaluated during static initialization, so the shower is registered as soon as this unit is
// loaded; the comma expression only gives the variable a value.
[[maybe_unused]] const bool g_hookInstalled = (TfrmErrorrDialog::InstallErrorDialogHook(), true);

} // namespace

TfrmErrorrDialog::TfrmErrorrDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmErrorrDialog"));
    setWindowTitle(AppInfo::title());

    imgError = new QLabel(this);
    imgError->setObjectName(QStringLiteral("imgError"));
    imgError->setFixedSize(48, 48);
    imgError->setPixmap(errorPicture(style()));

    Memo1 = new ErrorMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    QPalette memoPalette = Memo1->palette();
    // The memo's base is painted in the window colour, so the text reads like a label but can
    // still be selected.
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo1->setPalette(memoPalette);

    btnSendToDevelopers = makeButton(this, "btnSendToDevelopers", QStringLiteral("Отправить разработчикам"),
                                     pictureOf(QStringLiteral("mail-send"), paintEnvelope));
    btnCopy = makeButton(this, "btnCopy", QStringLiteral("Копировать в буфер"),
                         pictureOf(QStringLiteral("edit-copy"), paintCopy));
    btnClose = makeButton(this, "btnClose", QStringLiteral("Продолжить работу"),
                          pictureOf(QStringLiteral("go-next"), paintContinue));
    btnExit = makeButton(this, "btnExit", QStringLiteral("Закрыть программу"),
                         pictureOf(QStringLiteral("application-exit"), paintExit));
    btnExit->setDefault(true);

    // One column of equal buttons, wide enough for the longest caption; the
    // memo takes what is left.
    const QList<QPushButton *> column{btnSendToDevelopers, btnCopy, btnClose, btnExit};
    int buttonWidth = 0;
    // All four buttons get the widest size hint plus 12: hints of 180 and 150 give every button a
    // width of 192.
    for (QPushButton *button : column)
        buttonWidth = qMax(buttonWidth, button->sizeHint().width() + 12);
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    for (QPushButton *button : column) {
        button->setMinimumSize(buttonWidth, 30);
        buttons->addWidget(button);
    }
    buttons->addStretch();

    auto *picture = new QVBoxLayout;
    picture->addWidget(imgError);
    picture->addStretch();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addLayout(picture);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    // The dialog has a fixed size, so the memo scrolls instead of the dialog growing with the
    // text.
    setFixedSize(496, 212);

    setTabOrder(Memo1, btnSendToDevelopers);
    setTabOrder(btnSendToDevelopers, btnCopy);
    setTabOrder(btnCopy, btnClose);
    setTabOrder(btnClose, btnExit);

    connect(btnSendToDevelopers, &QPushButton::clicked, this, &TfrmErrorrDialog::btnSendToDevelopersClick);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmErrorrDialog::btnCopyClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmErrorrDialog::btnCloseClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmErrorrDialog::btnExitClick);
}

TfrmErrorrDialog::~TfrmErrorrDialog() = default;

void TfrmErrorrDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus goes to the memo after the base handler has shown the dialog, so a stray Enter is
    // swallowed by ErrorMemo.
    Memo1->setFocus(Qt::OtherFocusReason);
}

QString TfrmErrorrDialog::MailToAddress(const QString &text)
{
    // Line breaks are encoded over the whole address, including the CR LF added after the body.
    return encodeLineBreaks(QStringLiteral("mailto:") + AppInfo::supportEMail() + QStringLiteral("?subject=")
                            + AppInfo::title() + QLatin1Char(':') + GetVersionString()
                            + QStringLiteral(":Critical Error") + QStringLiteral("&body=") + text
                            + QStringLiteral("\r\n"));
}

QUrl TfrmErrorrDialog::MailToUrl(const QString &text)
{
    // A "%" of the text would be read as an escape, "#" would end the address
    // and "&" would start another field: escape them so the body arrives whole.
    QString body;
    // The escaping runs before MailToAddress, so the "%0A%0D" sequences it adds afterwards are not
    // escaped a second time.
    body.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('%'))
            body += QStringLiteral("%25");
        else if (c == QLatin1Char('#'))
            body += QStringLiteral("%23");
        else if (c == QLatin1Char('&'))
            body += QStringLiteral("%26");
        else
            body += c;
    }
    // TolerantMode lets QUrl accept the raw characters left in the text.
    return QUrl(MailToAddress(body), QUrl::TolerantMode);
}

void TfrmErrorrDialog::btnSendToDevelopersClick()
{
    // The desktop's answer is not looked at: the dialog stays open either way.
    Prompter::instance()->openUrl(MailToUrl(Memo1->toPlainText()));
}

void TfrmErrorrDialog::btnCopyClick()
{
    // Copies the whole text whatever was selected before; the memo stays fully selected
    // afterwards.
    Memo1->selectAll();
    Memo1->copy();
}

void TfrmErrorrDialog::btnCloseClick()
{
    const QStringList lines{
        QStringLiteral("Ошибка считается критической, рекомендуется закрыть программу!"),
        QStringLiteral("Отменив закрытие Вы действуете на свой страх и риск!"),
        QStringLiteral("Закрыть программу?"),
    };
    const int answer = Prompter::message(lines.join(QLatin1Char('\n')), QStringLiteral("Внимание"),
                                         Prompter::Warning, Prompter::YesNo);
    // Yes ends the process with code 1. No, or Escape, which QMessageBox answers with No for a
    // Yes/No box, closes only the dialog.
    if (answer == Prompter::Yes) {
        TErrorHandler::terminateProcess(1);
        return;
    }
    // Ok comes back unchanged through showModal to the caller of ShowModalError.
    done(Prompter::Ok);
}

// Ends the process with code 1 without asking.
void TfrmErrorrDialog::btnExitClick() { TErrorHandler::terminateProcess(1); }

int TfrmErrorrDialog::ShowModalError(const QString &text, const QString &caption)
{
    // Owned by nobody but this call: each failure gets a dialog of its own.
    TfrmErrorrDialog dialog;
    dialog.Memo1->setPlainText(text);
    // The caller's caption replaces the application title set in the constructor.
    dialog.setWindowTitle(caption);
    // Returns Cancel when the dialog is closed with Escape or its close box, and Ok after the
    // continue button.
    return Prompter::instance()->showModal(&dialog);
}

// Each call sets the same function again, so repeated installation by the common module and at
// static initialization leaves one shower.
void TfrmErrorrDialog::InstallErrorDialogHook() { TErrorHandler::setDialogShower(&TfrmErrorrDialog::ShowModalError); }
