#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class DBGrid;
class QFileDialog;
class QWidget;

// Saves what a grid shows (its shown columns in display order, every row it
// holds, the texts its cells display) as a spreadsheet workbook, a web page,
// delimited text or an XML document. One save dialog serves every grid and
// keeps the file type last chosen.
class GridSaveAs : public QObject
{
    Q_OBJECT
public:
    enum Kind { None, Spreadsheet, WebPage, DelimitedText, XmlDocument };

    explicit GridSaveAs(QWidget *window);
    ~GridSaveAs() override;

    // The dialog, a child of window named "SaveDialog", made when first
    // needed: a file dialog costs the start of the program ten milliseconds.
    QFileDialog *SaveDialog();

    // The dialog's file types, by filter index 1..4.
    static QStringList fileTypes();
    // The extension a type gives a name typed without one ("xlsx", "htm",
    // "csv", "xml"); empty outside 1..4.
    static QString defaultExtension(int typeIndex);
    // The dialog's type change: its default extension follows the type; an
    // index outside 1..4 changes nothing.
    void SaveDialogTypeChange(int typeIndex);
    // The dialog's type now, 1..4.
    int typeIndex() const;

    // Shows the dialog under this title and writes the grid to the chosen
    // file. Returns the file written (its name told when it is not the name
    // typed), or empty text when the dialog was cancelled. A file that cannot
    // be written throws EInOutError, which the program tells as an ordinary
    // message naming the file and the reason.
    QString Save(DBGrid *grid, const QString &title);

    // The name the file is written under: its extension always says what it
    // holds. One of the program's own extensions decides the content and
    // stays, except ".xls", which becomes ".xlsx" (the only spreadsheet
    // written here); an extension of another program's files is replaced by
    // the type's own; a name without one, or with a dot that starts no known
    // extension ("Доходы 05.2026"), gets the type's own added.
    static QString completedFileName(const QString &chosen, int typeIndex);
    // What a name's extension (letter case ignored) writes; None for any other.
    static Kind kindOf(const QString &fileName);
    // Writes the grid; an existing file is replaced only once the new one is
    // whole. A file that cannot be written throws EInOutError. Returns the
    // characters the 8-bit code page of delimited text could not hold,
    // written as "?" (0 for the other kinds, which keep every character).
    static qsizetype write(const DBGrid &grid, const QString &fileName, Kind kind);

private:
    QWidget *FWindow;
    QFileDialog *FSaveDialog = nullptr;
};
