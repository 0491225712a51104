/*
 * Picks an icon in three steps: the theme icon of the given name, then the current style's
 * standard pixmap unless the fallback is SP_CustomBase, then a rounded square painted with one
 * letter. A candidate is taken only if it gives a full 16×16 pixmap, so a theme name that resolves
 * to nothing drawable falls through to the next step.
 */
#include "widgets/AppIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

namespace {
bool renders(const QIcon &icon)
{
    if (icon.isNull())
        return false;
    // QIcon::pixmap does not scale up, so an icon whose images are all smaller comes back smaller
    // and is refused here.
    const QPixmap pixmap = icon.pixmap(16, 16);
    return !pixmap.isNull() && pixmap.deviceIndependentSize().toSize() == QSize(16, 16);
}

QIcon drawnGlyph(const QString &glyph)
{
    QIcon icon;
    // The pen width and corner radius scale with the size: 24 px gives a 2 px pen and 4.8 px
    // corners.
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x30, 0x60, 0x90), size / 12.0));
        p.setBrush(QColor(0xE8, 0xF0, 0xF8));
        p.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
        QFont f = QApplication::font();
        f.setPixelSize(int(size * 0.7));
        f.setBold(true);
        p.setFont(f);
        // Only the first character is drawn, and an empty glyph shows a bullet.
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph.isEmpty() ? QStringLiteral("•") : glyph.left(1));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
} // namespace

namespace AppIcons {

QIcon icon(const QString &themeName, QStyle::StandardPixmap fallback, const QString &glyph)
{
    const QIcon themed = QIcon::fromTheme(themeName);
    if (renders(themed))
        return themed;
    if (fallback != QStyle::SP_CustomBase && QApplication::style()) {
        const QIcon standard = QApplication::style()->standardIcon(fallback);
        if (renders(standard))
            return standard;
    }
    return drawnGlyph(glyph);
}

} // namespace AppIcons
