/*
 * Dialog that splits a connection string into a fixed provider, a book file and the remaining
 * Name=Value pairs, and joins them back. setConnectionString keeps the text as FOriginal and fills
 * the two editable fields. connectionString compares the fields with that original and returns it
 * unchanged when they match, or else builds a fresh string. Execute wraps the two around the modal
 * showing. btnOkClick lets the dialog accept only once the file is set, has no ';', and no
 * Provider or Data Source pair sits among the other parameters.
 */
#include "dialogs/ConnectionStringDialog.h"

#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/DbConnection.h"
#include "widgets/AppIcons.h"
#include "widgets/DialogParts.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kProvider = QStringLiteral("Provider");
const QString kDataSource = QStringLiteral("Data Source");

// The key of a Name=Value pair is the text before the first '=', or the whole pair when it has
// none, trimmed either way: " Data Source = a.db" gives "Data Source".
QString keyOf(const QString &pair)
{
    const int eq = pair.indexOf(QLatin1Char('='));
    return (eq < 0 ? pair : pair.left(eq)).trimmed();
}
} // namespace

ConnectionStringDialog::ConnectionStringDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgConnectionString"));
    setWindowTitle(QStringLiteral("Строка подключения"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The provider is shown for reading only and never takes focus, because connectionString
    // always writes providerName() whatever the original said.
    editProvider = new QLineEdit(DbConnection::providerName(), this);
    editProvider->setObjectName(QStringLiteral("editProvider"));
    editProvider->setReadOnly(true);
    editProvider->setFocusPolicy(Qt::NoFocus);
    // Fixed: shown on the window's colour, not as a field to type in.
    QPalette fixed = editProvider->palette();
    fixed.setColor(QPalette::Base, fixed.color(QPalette::Window));
    editProvider->setPalette(fixed);

    editDataSource = new QLineEdit(this);
    editDataSource->setObjectName(QStringLiteral("editDataSource"));
    editDataSource->setMinimumWidth(320);

    btnDataSource = new QToolButton(this);
    btnDataSource->setObjectName(QStringLiteral("btnDataSource"));
    btnDataSource->setIcon(AppIcons::icon(QStringLiteral("document-open"), QStyle::SP_DirOpenIcon));
    btnDataSource->setToolTip(QStringLiteral("Выбрать файл книги"));
    connect(btnDataSource, &QToolButton::clicked, this, guarded(this, &ConnectionStringDialog::btnDataSourceClick));

    editOtherPairs = new QLineEdit(this);
    editOtherPairs->setObjectName(QStringLiteral("editOtherPairs"));

    auto *hint = new QLabel(QStringLiteral("Другие параметры записываются как Имя=Значение через «;»."), this);
    hint->setObjectName(QStringLiteral("lbOtherPairsHint"));
    QPalette grey = hint->palette();
    grey.setColor(QPalette::WindowText, QColor(Qt::darkGray));
    hint->setPalette(grey);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, &ConnectionStringDialog::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(8);
    fields->addWidget(new QLabel(QStringLiteral("Поставщик:"), this), 0, 0);
    fields->addWidget(editProvider, 0, 1, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Файл книги:"), this), 1, 0);
    fields->addWidget(editDataSource, 1, 1);
    fields->addWidget(btnDataSource, 1, 2);
    fields->addWidget(new QLabel(QStringLiteral("Другие параметры:"), this), 2, 0);
    fields->addWidget(editOtherPairs, 2, 1, 1, 2);
    fields->addWidget(hint, 3, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addStretch();
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));
    resize(560, 170);
}

// Text is written only after an Ok from the modal showing; any other answer leaves it as given.
// Focus starts on the book file field.
bool ConnectionStringDialog::Execute(QString &text)
{
    setConnectionString(text);
    editDataSource->setFocus();
    if (Prompter::instance()->showModal(this) != Prompter::Ok)
        return false;
    text = connectionString();
    return true;
}

bool ConnectionStringDialog::isOwnKey(const QString &pair)
{
    const QString key = keyOf(pair);
    // Case is ignored, so "provider=x" or "DATA SOURCE=y" count as own keys too. A pair without
    // '=' is judged by its whole trimmed text.
    return key.compare(kProvider, Qt::CaseInsensitive) == 0 || key.compare(kDataSource, Qt::CaseInsensitive) == 0;
}

// Pairs are trimmed and blank ones dropped, so "Provider=p;Data Source=a.db; Mode=ro ;" gives
// "Mode=ro". Running it on both the original and the edited field puts the two in the same form
// for the comparison in connectionString.
QString ConnectionStringDialog::otherPairs(const QString &text)
{
    QStringList kept;
    for (const QString &pair : text.split(QLatin1Char(';')))
        if (!pair.trimmed().isEmpty() && !isOwnKey(pair))
            kept << pair.trimmed();
    return kept.join(QLatin1Char(';'));
}

void ConnectionStringDialog::setConnectionString(const QString &text)
{
    FOriginal = text;
    editDataSource->setText(DbConnection::readKey(text, kDataSource));
    editOtherPairs->setText(otherPairs(text));
    // Shows the start of a long path rather than its end.
    editDataSource->setCursorPosition(0);
}

QString ConnectionStringDialog::connectionString() const
{
    const QString file = editDataSource->text().trimmed();
    const QString others = otherPairs(editOtherPairs->text());
    // The original is returned as is only when its Provider already names this provider (case
    // ignored), its Data Source equals the trimmed field exactly, and its normalised other pairs
    // equal the field's. Its spacing, the positions of its own keys and any empty trailing pair
    // then survive untouched.
    if (DbConnection::readKey(FOriginal, kProvider).compare(DbConnection::providerName(), Qt::CaseInsensitive) == 0 &&
        DbConnection::readKey(FOriginal, kDataSource) == file && otherPairs(FOriginal) == others)
        return FOriginal;
    // Otherwise the string is rebuilt with Provider first, then Data Source, then the other pairs.
    // Those pairs have passed through otherPairs again, so empty pairs and any own keys typed in
    // the other field are dropped here.
    QString text = kProvider + QLatin1Char('=') + DbConnection::providerName() + QLatin1Char(';') + kDataSource +
                   QLatin1Char('=') + file;
    if (!others.isEmpty())
        text += QLatin1Char(';') + others;
    return text;
}

void ConnectionStringDialog::btnDataSourceClick()
{
    const QString current = editDataSource->text().trimmed();
    // The file dialog opens at the folder of the typed path, or at the home folder when the field
    // is empty. A relative path resolves against the current folder.
    const QString dir = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    const QString file = Prompter::instance()->getOpenFileName(QStringLiteral("Файл базы данных"), dir,
                                                               QStringLiteral("Файл SQLite (*.db);;Все файлы (*)"));
    // An empty answer means the user cancelled, so the field is left as it was.
    if (!file.isEmpty())
        editDataSource->setText(QDir::toNativeSeparators(file));
}

void ConnectionStringDialog::btnOkClick()
{
    const QString file = editDataSource->text().trimmed();
    QString problem;
    // Checks run in order and only the first problem is reported: an empty file, then ';' in the
    // path, then the first own key found in the other parameters.
    if (file.isEmpty())
        problem = QStringLiteral("Укажите файл книги.");
    else if (file.contains(QLatin1Char(';')))
        // The string splits its pairs at ";": the rest of such a path would
        // be read as a pair of its own and another file opened.
        problem = QStringLiteral("Путь к файлу книги не может содержать знак «;»: он разделяет части строки "
                                 "подключения. Переименуйте папку или файл.");
    else
        for (const QString &pair : editOtherPairs->text().split(QLatin1Char(';')))
            if (isOwnKey(pair)) {
                problem = QStringLiteral("Поставщик и файл книги задаются в своих полях: уберите «%1» из других "
                                         "параметров.")
                              .arg(keyOf(pair));
                break;
            }
    if (!problem.isEmpty()) {
        // The warning is shown and focus moves to the field at fault, chosen by the same tests
        // that picked the message. The dialog stays open.
        Prompter::message(problem, QStringLiteral("Внимание!"), Prompter::Warning);
        (file.isEmpty() || file.contains(QLatin1Char(';')) ? editDataSource : editOtherPairs)->setFocus();
        return;
    }
    // Reached only when no check failed; Execute then reads connectionString.
    accept();
}
