#pragma once

#include <QDate>
#include <QDateEdit>
#include <QLocale>
#include <QString>

// A date field as a person types it. QDateEdit's own typing works section by
// section and jumps on by itself, so a separator typed after a full day, a
// two-digit year or a whole date typed over the text lands on another day.
// Here a typed date is plain text until the user leaves the field, presses
// Enter or the owner asks for it; it is then read as a whole ("15.11.2025",
// "5.1.2025", "05.01.25", "15112025", or only the day, or the day and the
// month of the shown date). A text that is no date in the plausible range is
// never taken: the field keeps its date and says why (a message on Tab, Enter
// and the owner's OK; red text with the reason as its tooltip when the focus
// simply moves away).
//
// Tab leaves the field (QDateEdit's own Tab walks the sections, so a user
// tabbing on would type the amount into the year); a separator typed on the
// shown date moves to the next section, the arrow keys step it. F4 and
// Alt+Down open the calendar.
class DateEdit : public QDateEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget *parent = nullptr);

    // The range a typed date must fall in, whatever the field allows otherwise.
    static QDate earliest() { return QDate(1900, 1, 1); }
    static QDate latest() { return QDate(2100, 12, 31); }

    // Reads typed text in the order of the locale's short date: the parts
    // left out (year, or month and year) come from base; a two-digit year is
    // 2000-2049 or 1950-1999. Text before the first digit (a weekday) is
    // skipped. Returns a null date with a Russian reason in error when the
    // text is no date or lies outside earliest()..latest().
    static QDate parseTyped(const QString &text, const QDate &base, QString *error, const QLocale &locale = QLocale());

    // Takes what the user typed, if anything. True when the field holds a
    // date (now the typed one); false after telling the user why the text is
    // no date, with the text kept for correcting and the focus on the field.
    bool commitTyping();
    // True while the text is the user's, not yet taken.
    bool isTyping() const { return FTyping; }

    // Opens the calendar of a field that has one.
    void showCalendar();

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Reads the typed text; on success ends the typing and shows the date.
    bool takeTyped(QString *error);
    void beginTyping();
    void endTyping();
    void setTypedText(const QString &text, int cursor, int selectionLength = 0);
    void type(const QString &chars);
    void erase(bool backwards);
    bool moveInText(const QKeyEvent *event);
    void selectNextSection();
    void showRefused(const QString &reason);
    QDate baseDate() const;
    QString shownText() const;
    void dropStaleTyping();
    // Select all, copy, cut, paste, undo, redo, Ctrl with the keys that move
    // or erase, and a modifier key alone: they do not take the typed text.
    static bool isEditingKey(const QKeyEvent *event);

    bool FTyping = false;
    bool FTelling = false;
    bool FRefusedShown = false;
    QString FToolTip;
};
