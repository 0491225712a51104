#pragma once

#include <QIcon>
#include <QStyle>

// Pictures by freedesktop name from the icon theme, with a fallback so that
// no button or menu entry is ever blank: the style's standard picture, or a
// small drawn glyph showing the given letter.
namespace AppIcons {
QIcon icon(const QString &themeName, QStyle::StandardPixmap fallback = QStyle::SP_CustomBase,
           const QString &glyph = QString());
} // namespace AppIcons
