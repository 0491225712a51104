#pragma once

#include <functional>
#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The template of a report as text, edited in the program. "Сохранить"
// tries the text first and writes it to the user's reports folder (the
// shipped folder may be read-only, and the shipped template stays as it came);
// "Восстановить исходный" goes back to the shipped template.
class ReportTemplateEditor : public QDialog
{
    Q_OBJECT
public:
    struct Hooks
    {
        // Lays the report out from a template's text (named file in its
        // messages) without showing it; throws EAppError when the text
        // cannot be used.
        std::function<void(const QByteArray &text, const QString &file)> check;
        // Shows the report laid out by the last check, whose text is now
        // the template file.
        std::function<void(const QString &file)> apply;
    };

    explicit ReportTemplateEditor(QWidget *parent = nullptr);

    // Edits the template the report uses (a file of the shipped or of the
    // user's reports folder): the user's copy when there is one, else the
    // shipped one. Returns the modal result.
    int Edit(const QString &file, const Hooks &hooks);
    // Tries the text and writes it to the user's copy. A text with an error
    // is written only when the user says so, and never for a report without
    // a shipped template to go back to; false when nothing was written (the
    // reason told).
    bool save();
    // Puts the shipped template back in place of the user's copy (asked first).
    bool restoreOriginal();

    // The user's copy and the shipped template of the file being edited.
    QString userFile() const { return FUserFile; }
    QString shippedFile() const { return FShippedFile; }

    QPlainTextEdit *editTemplate = nullptr;
    QLabel *lbStatus = nullptr;
    QPushButton *btnSaveTemplate = nullptr;
    QPushButton *btnRestoreTemplate = nullptr;
    QPushButton *btnClose = nullptr;

public slots:
    // Esc, the close box and "Закрыть" ask first when there are unsaved changes.
    void reject() override;

private:
    // True when the window may close: nothing unsaved, or the changes were
    // saved or given up.
    bool confirmClose();
    void updateButtons();
    // Runs a hook; its failure is handed back as the message, empty when it went through.
    static QString tried(const std::function<void()> &work);

    QString FUserFile;
    QString FShippedFile;
    Hooks FHooks;
};
