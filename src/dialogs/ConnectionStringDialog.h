#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QToolButton;

// Edits a connection string: the provider is always SQLite, the book file is
// typed or chosen, every other pair is kept as it was unless the user edits it.
class ConnectionStringDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConnectionStringDialog(QWidget *parent = nullptr);

    // Shows the dialog on a string; true with the edited string in text when
    // the user confirms, false (text untouched) on cancel.
    bool Execute(QString &text);

    // Splits the string into the book file and the other pairs.
    void setConnectionString(const QString &text);
    // The string the fields make: the original text itself when nothing in it
    // changed, so an untouched string never reopens the book.
    QString connectionString() const;

    QLineEdit *editProvider = nullptr;
    QLineEdit *editDataSource = nullptr;
    QToolButton *btnDataSource = nullptr;
    QLineEdit *editOtherPairs = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void btnDataSourceClick();
    void btnOkClick();

private:
    // Every pair but the provider and the book file, ";"-joined, in order.
    static QString otherPairs(const QString &text);
    static bool isOwnKey(const QString &pair);

    QString FOriginal;
};
