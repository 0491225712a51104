#pragma once

#include <functional>
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The template of a report as text, edited in the program: "Сохранить"
// writes the file and has the report shown again from it.
class ReportTemplateEditor : public QDialog
{
    Q_OBJECT
public:
    explicit ReportTemplateEditor(QWidget *parent = nullptr);

    // Loads the file; afterSave runs after every successful write and throws
    // when the saved template cannot be used (its message is shown, the
    // editor stays open). Returns the modal result.
    int Edit(const QString &file, const std::function<void()> &afterSave);
    // Writes the text; false (with the message shown) when that failed.
    bool save();

    QPlainTextEdit *editTemplate = nullptr;
    QLabel *lbStatus = nullptr;
    QPushButton *btnSaveTemplate = nullptr;
    QPushButton *btnClose = nullptr;

private:
    QString FFile;
    std::function<void()> FAfterSave;
};
