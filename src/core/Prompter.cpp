/*
 * Holds the one process-wide prompter pointer. When none is installed, it hands out a
 * function-local ConsolePrompter, which logs each message to stderr and answers at once.
 */
#include "core/Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
Prompter *g_prompter = nullptr;
}

Prompter *Prompter::instance()
{
    static ConsolePrompter fallback;
    return g_prompter ? g_prompter : &fallback;
}

void Prompter::setInstance(Prompter *prompter) { g_prompter = prompter; }

Prompter *Prompter::installed()
{
    return g_prompter;
}

int ConsolePrompter::messageBox(const QString &text, const QString &caption, Icon, Buttons buttons,
                                Button defaultButton)
{
    std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(text));
    // An explicit default wins; otherwise the cautious answer is given: No for yes/no questions,
    // Cancel for OK/Cancel.
    if (defaultButton != NoButton)
        return defaultButton;
    switch (buttons) {
    case YesNo:
    case YesNoCancel:
        return No;
    case OkCancel:
        return Cancel;
    default:
        return Ok;
    }
}

bool Prompter::confirmReplace(const QString &path)
{
    // Nothing is asked when no file exists at path; otherwise the Yes of confirm decides.
    return !QFileInfo::exists(path) ||
           confirm(QStringLiteral("Файл «%1» уже существует.\n\nЗаменить его?").arg(QDir::toNativeSeparators(path)));
}
