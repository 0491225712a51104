#pragma once

#include <QChar>
#include <QSet>
#include <QString>

class QMenu;

// Alt-letter marks ("&") of menu entries, as Russian desktop programs have
// them: one letter a menu, never the same twice in it.
namespace Mnemonics {
// The marked letter in upper case; null when the text has none ("&&" is a
// plain "&").
QChar of(const QString &text);
// The text with its first letter not in taken marked; unchanged when it
// already has a mark or every letter is taken.
QString marked(const QString &text, const QSet<QChar> &taken);
// Marks every entry of the menu that has no mark yet with a letter no other
// entry of it uses; entries that have one keep it.
void assign(QMenu *menu);
} // namespace Mnemonics
