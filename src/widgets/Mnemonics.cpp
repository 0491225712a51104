/*
 * Reads and places Alt-letter marks: a text's mark is found, a free letter is marked when it has
 * none, and menus are handled in two passes so existing marks are reserved before any new one is
 * chosen.
 */
#include "widgets/Mnemonics.h"

#include <QAction>
#include <QMenu>

namespace Mnemonics {

QChar of(const QString &text)
{
    // The loop stops one short of the end, so a trailing "&" marks nothing; "Fi&le" gives 'L', "A
    // && B" gives null.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i; // an escaped "&" marks nothing
            continue;
        }
        return text.at(i + 1).toUpper();
    }
    return QChar();
}

QString marked(const QString &text, const QSet<QChar> &taken)
{
    if (!of(text).isNull())
        return text;
    // Since the text has no mark, any "&" met here belongs to an escaped pair or ends the text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            ++i; // the second half of an escaped "&"
            continue;
        }
        // The signs read as no letter of their own.
        const bool sign = c == QChar(u'ь') || c == QChar(u'ъ') || c == QChar(u'Ь') || c == QChar(u'Ъ');
        // Letters are compared in upper case, like the result of of; with taken {Ф}, "Файл"
        // becomes "Ф&айл".
        if (c.isLetterOrNumber() && !sign && !taken.contains(c.toUpper()))
            return text.left(i) + QLatin1Char('&') + text.mid(i);
    }
    return text;
}

void assign(QMenu *menu)
{
    if (!menu)
        return;
    // Existing marks are collected first so no new mark can take a letter that an entry further
    // down already holds.
    QSet<QChar> taken;
    const QList<QAction *> entries = menu->actions();
    for (const QAction *a : entries) {
        const QChar c = of(a->text());
        if (!a->isSeparator() && !c.isNull())
            taken.insert(c);
    }
    for (QAction *a : entries) {
        if (a->isSeparator() || !of(a->text()).isNull())
            continue;
        const QString text = marked(a->text(), taken);
        if (text == a->text())
            continue;
        a->setText(text);
        // The new letter is reserved at once so later entries choose another; an entry whose
        // letters are all taken stays unmarked.
        taken.insert(of(text));
    }
}

} // namespace Mnemonics
