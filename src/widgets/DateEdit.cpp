#include "widgets/DateEdit.h"

#include "core/DateUtils.h"
#include "core/Prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <array>

namespace {

enum Part { Day, Month, Year };

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char('/') || c == QLatin1Char('-') ||
           c == QLatin1Char(' ') || c == QChar(0x00A0);
}

// The order of day, month and year in the locale's short date.
std::array<Part, 3> partOrder(const QString &format)
{
    std::array<std::pair<qsizetype, Part>, 3> at = {{{format.indexOf(QLatin1Char('d')), Day},
                                                     {format.indexOf(QLatin1Char('M')), Month},
                                                     {format.indexOf(QLatin1Char('y')), Year}}};
    if (std::any_of(at.begin(), at.end(), [](const auto &p) { return p.first < 0; }))
        return {Day, Month, Year};
    std::sort(at.begin(), at.end());
    return {at[0].second, at[1].second, at[2].second};
}

// "ДД.ММ.ГГГГ" for "dd.MM.yyyy".
QString pattern(const QString &format)
{
    QString result;
    for (QChar c : format) {
        if (c == QLatin1Char('d'))
            result += QChar(0x0414);
        else if (c == QLatin1Char('M'))
            result += QChar(0x041C);
        else if (c == QLatin1Char('y'))
            result += QChar(0x0413);
        else
            result += c;
    }
    return result;
}

// Where the run of digits at or after position from begins and ends.
std::pair<qsizetype, qsizetype> digitRun(const QString &text, qsizetype from)
{
    qsizetype start = from;
    while (start < text.size() && !isDigit(text.at(start)))
        ++start;
    qsizetype end = start;
    while (end < text.size() && isDigit(text.at(end)))
        ++end;
    return {start, end};
}

} // namespace

DateEdit::DateEdit(QWidget *parent) : QDateEdit(parent) {}

QDate DateEdit::parseTyped(const QString &text, const QDate &base, QString *error, const QLocale &locale)
{
    const QString format = DateUtils::shortDateFormat(locale);
    const QString typed = text.trimmed();
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return QDate();
    };
    const auto notADate = [&] {
        return fail(QStringLiteral("«%1» не является датой. Введите дату в виде %2, например %3.")
                        .arg(typed, pattern(format), locale.toString(QDate(2025, 11, 15), format)));
    };

    // A weekday in front of the date, as the date boxes show it, is skipped.
    qsizetype pos = 0;
    while (pos < typed.size() && !isDigit(typed.at(pos))) {
        const QChar c = typed.at(pos);
        if (!c.isLetter() && !isSeparator(c))
            return notADate();
        ++pos;
    }
    QStringList numbers;
    QString number;
    bool separated = false;
    for (; pos < typed.size(); ++pos) {
        const QChar c = typed.at(pos);
        if (isDigit(c)) {
            number += c;
            separated = false;
        } else if (isSeparator(c) && !number.isEmpty() && !separated) {
            numbers << number;
            number.clear();
            separated = true;
        } else {
            return notADate();
        }
    }
    if (!number.isEmpty())
        numbers << number;
    if (numbers.isEmpty())
        return notADate();

    const std::array<Part, 3> order = partOrder(format);
    // Digits without separators: two for the day and the month, two or four
    // for the year.
    if (numbers.size() == 1 && numbers.first().size() > 2) {
        const QString digits = numbers.takeFirst();
        const qsizetype yearWidth = digits.size() == 8 ? 4 : 2;
        if (digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
            return notADate();
        if (digits.size() == 4 && order[0] == Year)
            return notADate();
        qsizetype at = 0;
        for (Part part : order) {
            if (at >= digits.size())
                break;
            const qsizetype width = part == Year ? yearWidth : 2;
            numbers << digits.mid(at, width);
            at += width;
        }
    }
    if (numbers.size() > 3 || (numbers.size() < 3 && order[0] == Year))
        return notADate();

    const QDate from = base.isValid() ? base : QDate::currentDate();
    int day = from.day();
    int month = from.month();
    int year = from.year();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QString &n = numbers.at(i);
        const int value = n.toInt();
        switch (order[i]) {
        case Day:
            if (n.size() > 2)
                return notADate();
            day = value;
            break;
        case Month:
            if (n.size() > 2)
                return notADate();
            month = value;
            break;
        case Year:
            if (n.size() == 3 || n.size() > 4)
                return notADate();
            // Two digits name a year near the present, as people write them.
            year = n.size() <= 2 ? (value < 50 ? 2000 + value : 1900 + value) : value;
            break;
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid())
        return fail(QStringLiteral("Даты «%1» не существует.").arg(typed));
    if (date < earliest() || date > latest())
        return fail(QStringLiteral("Дата %1 вне допустимого диапазона: с %2 по %3.")
                        .arg(DateUtils::shortDate(date, locale), DateUtils::shortDate(earliest(), locale),
                             DateUtils::shortDate(latest(), locale)));
    return date;
}

bool DateEdit::commitTyping()
{
    QString error;
    if (takeTyped(&error))
        return true;
    {
        const QScopedValueRollback<bool> telling(FTelling, true);
        Prompter::message(error, QStringLiteral("Внимание!"), Prompter::Warning);
    }
    setFocus();
    lineEdit()->selectAll();
    return false;
}

bool DateEdit::takeTyped(QString *error)
{
    if (!FTyping)
        return true;
    const QString typed = lineEdit()->text();
    const bool hasEmpty = !specialValueText().isEmpty();
    QDate day;
    if (typed == shownText()) {
        day = date();
    } else if (hasEmpty && typed.trimmed().isEmpty()) {
        // The field's own way of saying "no date".
        day = minimumDate();
    } else {
        day = parseTyped(typed, baseDate(), error, locale());
        // The field's own range may be narrower; its first day may stand for "no date".
        const QDate low = std::max(earliest(), hasEmpty ? minimumDate().addDays(1) : minimumDate());
        const QDate high = std::min(latest(), maximumDate());
        if (day.isValid() && (day < low || day > high)) {
            if (error)
                *error = QStringLiteral("Дата %1 вне допустимого диапазона: с %2 по %3.")
                             .arg(DateUtils::shortDate(day, locale()), DateUtils::shortDate(low, locale()),
                                  DateUtils::shortDate(high, locale()));
            day = QDate();
        }
    }
    if (!day.isValid())
        return false;
    endTyping();
    setDate(day);
    // The same day shows in the field's own form again.
    setDateTime(dateTime());
    return true;
}

void DateEdit::beginTyping()
{
    if (FTyping)
        return;
    FTyping = true;
    // QDateEdit follows every change of the text and cursor to keep its
    // sections; typed text is not in sections, so it must not look.
    lineEdit()->blockSignals(true);
}

void DateEdit::endTyping()
{
    if (!FTyping)
        return;
    FTyping = false;
    lineEdit()->blockSignals(false);
    if (FRefusedShown) {
        FRefusedShown = false;
        lineEdit()->setPalette(QPalette());
        setToolTip(FToolTip);
    }
}

void DateEdit::showRefused(const QString &reason)
{
    if (!FRefusedShown) {
        FToolTip = toolTip();
        FRefusedShown = true;
    }
    QPalette p = lineEdit()->palette();
    p.setColor(QPalette::Text, Qt::red);
    lineEdit()->setPalette(p);
    setToolTip(reason);
}

void DateEdit::setTypedText(const QString &text, int cursor, int selectionLength)
{
    QLineEdit *line = lineEdit();
    // The field's validator reads only its own form; typed text waits for takeTyped.
    const QValidator *validator = line->validator();
    line->setValidator(nullptr);
    line->setText(text);
    if (selectionLength > 0)
        line->setSelection(cursor, selectionLength);
    else
        line->setCursorPosition(cursor);
    line->setValidator(validator);
}

QString DateEdit::shownText() const
{
    return !specialValueText().isEmpty() && date() == minimumDate() ? specialValueText() : textFromDateTime(dateTime());
}

void DateEdit::dropStaleTyping()
{
    // The date was set meanwhile (by the program, the calendar or the
    // wheel) and shows in the field's own form: nothing typed is waiting.
    if (FTyping && lineEdit()->text() == shownText())
        endTyping();
}

QDate DateEdit::baseDate() const
{
    return !specialValueText().isEmpty() && date() == minimumDate() ? QDate::currentDate() : date();
}

void DateEdit::type(const QString &chars)
{
    QLineEdit *line = lineEdit();
    for (const QChar c : chars) {
        const QString text = line->text();
        const bool selected = line->hasSelectedText();
        qsizetype start = selected ? line->selectionStart() : line->cursorPosition();
        qsizetype end = start + (selected ? line->selectedText().size() : 0);
        if (isDigit(c)) {
            if (!FTyping) {
                // Typing from the start of the field (over the part it
                // selects on entry, or over all of it) begins a new date;
                // elsewhere it edits the shown one.
                const auto [first, firstEnd] = digitRun(text, 0);
                if (text == specialValueText() || (start <= first && end <= firstEnd) ||
                    (start == 0 && end == text.size())) {
                    start = 0;
                    end = text.size();
                }
                beginTyping();
            }
            setTypedText(text.left(start) + c + text.mid(end), int(start + 1));
        } else if (isSeparator(c)) {
            if (!FTyping) {
                selectNextSection();
                continue;
            }
            if (!selected && end < text.size() && isSeparator(text.at(end))) {
                // Over a separator already there: on to the next part, selected for typing over.
                const auto [next, nextEnd] = digitRun(text, end + 1);
                setTypedText(text, int(next), int(nextEnd - next));
            } else {
                setTypedText(text.left(start) + c + text.mid(end), int(start + 1));
            }
        }
        // Anything else can never be part of a date: refused.
    }
}

void DateEdit::erase(bool backwards)
{
    QLineEdit *line = lineEdit();
    const QString text = line->text();
    beginTyping();
    if (line->hasSelectedText()) {
        const int start = line->selectionStart();
        setTypedText(text.left(start) + text.mid(start + line->selectedText().size()), start);
        return;
    }
    const int at = line->cursorPosition();
    if (backwards && at > 0)
        setTypedText(text.left(at - 1) + text.mid(at), at - 1);
    else if (!backwards && at < text.size())
        setTypedText(text.left(at) + text.mid(at + 1), at);
}

void DateEdit::selectNextSection()
{
    const int next = currentSectionIndex() + 1;
    if (next < sectionCount())
        setSelectedSection(sectionAt(next));
}

bool DateEdit::moveInText(const QKeyEvent *event)
{
    QLineEdit *line = lineEdit();
    const bool mark = event->modifiers() & Qt::ShiftModifier;
    if (event->matches(QKeySequence::SelectAll)) {
        line->selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        line->copy();
    } else if (event->matches(QKeySequence::Cut)) {
        line->copy();
        erase(true);
    } else if (event->key() == Qt::Key_Left) {
        line->cursorBackward(mark);
    } else if (event->key() == Qt::Key_Right) {
        line->cursorForward(mark);
    } else if (event->key() == Qt::Key_Home) {
        line->home(mark);
    } else if (event->key() == Qt::Key_End) {
        line->end(mark);
    } else {
        return false;
    }
    return true;
}

void DateEdit::showCalendar()
{
    if (!calendarPopup() || !isEnabled() || isReadOnly())
        return;
    // QDateEdit opens its calendar only from a press on its arrow.
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QPoint at = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    mousePressEvent(&press);
}

bool DateEdit::event(QEvent *event)
{
    // A command key pressed while a date is typed acts on that date; the
    // keys that edit the text itself go on with the typing.
    if (event->type() == QEvent::ShortcutOverride && FTyping) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
             (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35)) &&
            !isEditingKey(key))
            takeTyped(nullptr);
    }
    return QDateEdit::event(event);
}

bool DateEdit::isEditingKey(const QKeyEvent *event)
{
    // Ctrl or Alt pressed alone is only the start of a shortcut.
    switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
        return true;
    default:
        break;
    }
    for (const QKeySequence::StandardKey k : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                              QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo})
        if (event->matches(k))
            return true;
    // Ctrl with the keys that move, select or erase in the text.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::ControlModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    default:
        return false;
    }
}

bool DateEdit::focusNextPrevChild(bool next)
{
    if (!commitTyping())
        return true;
    // Skip QDateTimeEdit's section stepping: Tab goes to the next field.
    return QWidget::focusNextPrevChild(next);
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    dropStaleTyping();
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool altArrow = mods == Qt::AltModifier && (key == Qt::Key_Down || key == Qt::Key_Up);
    if ((key == Qt::Key_F4 && mods == Qt::NoModifier) || altArrow) {
        // Alt+arrows never step the date.
        if (key != Qt::Key_Up) {
            takeTyped(nullptr);
            showCalendar();
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        type(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!commitTyping()) {
            event->accept();
            return;
        }
        // Not taken here: the dialog's default button gets it.
        QDateEdit::keyPressEvent(event);
        return;
    case Qt::Key_Escape:
        if (FTyping) {
            // Back to the date the field holds.
            endTyping();
            setDateTime(dateTime());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Stepping starts from the typed date; text that is no date stays.
        if (FTyping && !takeTyped(nullptr)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (mods == Qt::NoModifier) {
            erase(key == Qt::Key_Backspace);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    if (FTyping && moveInText(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !text.isEmpty() &&
        text.at(0).isPrint()) {
        type(text);
        event->accept();
        return;
    }
    if (FTyping) {
        // The sections' own keys do not apply to typed text.
        QWidget::keyPressEvent(event);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DateEdit::focusInEvent(QFocusEvent *event)
{
    dropStaleTyping();
    if (!FTyping) {
        QDateEdit::focusInEvent(event);
        return;
    }
    // Back to text that was not taken: it stays, selected for correcting.
    const QString typed = lineEdit()->text();
    QDateEdit::focusInEvent(event);
    setTypedText(typed, 0, int(typed.size()));
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    // A calendar or menu of the field itself does not end the typing.
    if (FTyping && !FTelling && event->reason() != Qt::PopupFocusReason) {
        QString error;
        if (!takeTyped(&error))
            showRefused(error);
    }
    if (!FTyping) {
        QDateEdit::focusOutEvent(event);
        return;
    }
    // QDateEdit shows its date again on leaving; the text not taken stays.
    const QString typed = lineEdit()->text();
    QDateEdit::focusOutEvent(event);
    setTypedText(typed, int(typed.size()));
}

void DateEdit::hideEvent(QHideEvent *event)
{
    // A window closed over typed text (Esc, "Отмена") leaves it behind.
    if (FTyping) {
        endTyping();
        setDateTime(dateTime());
    }
    QDateEdit::hideEvent(event);
}
