#include "dialogs/frmSettingsUnit.h"

#include "core/AppErrors.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "dialogs/ConnectionStringDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {
// Shows any whole number typed, so that one out of range stays as typed and is
// refused on OK instead of being cut to its first digits.
class LengthBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;
    QValidator::State validate(QString &text, int &pos) const override
    {
        const QValidator::State state = QSpinBox::validate(text, pos);
        bool number = false;
        text.trimmed().toInt(&number);
        return state == QValidator::Invalid && number ? QValidator::Intermediate : state;
    }
};

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}
} // namespace

TfrmSettings::TfrmSettings(QWidget *parent) : QDialog(parent)
{
    FormCreate();
}

void TfrmSettings::FormCreate()
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->addTab(createDatabasePage(), QStringLiteral("База данных"));
    PageControl1->addTab(createInternetPage(), QStringLiteral("Интернет"));
    PageControl1->addTab(createGridsPage(), QStringLiteral("Внешний вид таблиц"));

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, &TfrmSettings::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *main = new QVBoxLayout(this);
    main->addWidget(PageControl1, 1);
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));

    dlgConnectionString = new ConnectionStringDialog(this);

    resize(470, 250);
    FormPlacement::attach(this, QStringLiteral("frmSettings"));
}

QWidget *TfrmSettings::createDatabasePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDatabase"));

    editConnectionString = new QLineEdit(page);
    editConnectionString->setObjectName(QStringLiteral("editConnectionString"));
    btnConnectionString = new QToolButton(page);
    btnConnectionString->setObjectName(QStringLiteral("btnConnectionString"));
    btnConnectionString->setText(QStringLiteral("..."));
    btnConnectionString->setToolTip(QStringLiteral("Изменить строку подключения"));
    connect(btnConnectionString, &QToolButton::clicked, this,
            guarded(this, &TfrmSettings::editConnectionStringButtonClick));

    editMaxRecentDBFiles = new LengthBox(page);
    editMaxRecentDBFiles->setObjectName(QStringLiteral("editMaxRecentDBFiles"));
    editMaxRecentDBFiles->setRange(MinRecentDBFiles, MaxRecentDBFiles);
    editMaxRecentDBFiles->setValue(MinRecentDBFiles);
    editMaxRecentDBFiles->setToolTip(
        QStringLiteral("От %1 до %2 баз данных").arg(MinRecentDBFiles).arg(MaxRecentDBFiles));
    if (auto *typed = editMaxRecentDBFiles->findChild<QLineEdit *>()) {
        connect(typed, &QLineEdit::textEdited, this, [this](const QString &text) {
            bool number = false;
            const int n = text.trimmed().toInt(&number);
            FRefusedLength = !number || (n >= MinRecentDBFiles && n <= MaxRecentDBFiles) ? QString() : text.trimmed();
        });
    }
    // The arrows choose a number in range.
    connect(editMaxRecentDBFiles, &QSpinBox::valueChanged, this, [this] { FRefusedLength.clear(); });

    auto *connection = new QHBoxLayout;
    connection->setSpacing(2);
    connection->addWidget(editConnectionString, 1);
    connection->addWidget(btnConnectionString);

    auto *recent = new QHBoxLayout;
    recent->addWidget(new QLabel(QStringLiteral("Помнить список из"), page));
    recent->addWidget(editMaxRecentDBFiles);
    recent->addWidget(new QLabel(QStringLiteral("баз данных"), page));
    recent->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Строка подключения:"), page));
    layout->addLayout(connection);
    layout->addSpacing(4);
    layout->addWidget(separator(page));
    layout->addSpacing(4);
    layout->addLayout(recent);
    layout->addStretch();
    return page;
}

QWidget *TfrmSettings::createInternetPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsInternet"));

    editCurrenciesQuery = new QLineEdit(page);
    editCurrenciesQuery->setObjectName(QStringLiteral("editCurrenciesQuery"));

    auto *heading = new QLabel(QStringLiteral("Подстановочные знаки:"), page);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Запрос курсов валют:"), page));
    layout->addWidget(editCurrenciesQuery);
    layout->addSpacing(4);
    layout->addWidget(separator(page));
    layout->addSpacing(4);
    layout->addWidget(heading);
    for (const QString &line : {QStringLiteral("%dd% - день месяца (01-31)"),
                                QStringLiteral("%mm% - месяц в году (01-12)"), QStringLiteral("%yyyy% - год")}) {
        auto *label = new QLabel(line, page);
        label->setIndent(12);
        layout->addWidget(label);
    }
    layout->addStretch();
    return page;
}

QWidget *TfrmSettings::createGridsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGrids"));

    cbShadeInactiveGrid = new QCheckBox(QStringLiteral("Затенять неактивную таблицу"), page);
    cbShadeInactiveGrid->setObjectName(QStringLiteral("cbShadeInactiveGrid"));

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(cbShadeInactiveGrid);
    layout->addStretch();
    return page;
}

// --- showing ------------------------------------------------------------------

int TfrmSettings::Execute()
{
    FormShow();
    return Prompter::instance()->showModal(this);
}

void TfrmSettings::FormShow()
{
    // What was typed and cancelled at an earlier showing is discarded.
    setResult(0);
    FRefusedLength.clear();
    editConnectionString->setText(dmDataManager ? dmDataManager->GetConnectionString() : QString());
    editCurrenciesQuery->setText(dmDataManager ? dmDataManager->CurrenciesQuery : QString());
    // Long texts show from their start.
    editConnectionString->setCursorPosition(0);
    editCurrenciesQuery->setCursorPosition(0);
    editMaxRecentDBFiles->setValue(MainWindow.maxRecentDBFiles ? MainWindow.maxRecentDBFiles() : MinRecentDBFiles);
    cbShadeInactiveGrid->setChecked(MainWindow.shadeInactiveGrid && MainWindow.shadeInactiveGrid());
    // A value the main window does not lend cannot be changed here.
    editMaxRecentDBFiles->setEnabled(MainWindow.maxRecentDBFiles && MainWindow.setMaxRecentDBFiles);
    cbShadeInactiveGrid->setEnabled(MainWindow.shadeInactiveGrid && MainWindow.setShadeInactiveGrid);
    // The pages, not a field: a focused field would show its text selected
    // from the end, and the connection string's start is what tells the book.
    PageControl1->setFocus();
}

// --- handlers -----------------------------------------------------------------

void TfrmSettings::editConnectionStringButtonClick()
{
    QString text = editConnectionString->text();
    if (dlgConnectionString->Execute(text)) {
        editConnectionString->setText(text);
        editConnectionString->setCursorPosition(0);
    }
    editConnectionString->setFocus();
}

bool TfrmSettings::applyConnectionString(const QString &text)
{
    // Blanks around the string are no change of book.
    if (!dmDataManager || text.trimmed() == dmDataManager->GetConnectionString().trimmed())
        return true;
    // The new book is checked before the open one is given up, and the
    // open one comes back when the new one fails after all.
    return toldIfRefused([&] { dmDataManager->SwitchBook(text.trimmed()); });
}

bool TfrmSettings::acceptRecentLength()
{
    // A number still being typed counts, or the last whole one in range.
    editMaxRecentDBFiles->interpretText();
    if (FRefusedLength.isEmpty())
        return true;
    const QString typed = FRefusedLength;
    PageControl1->setCurrentIndex(0);
    Prompter::message(QStringLiteral("Список может помнить от %1 до %2 баз данных, а введено «%3».\n\n"
                                     "Введите число от %1 до %2.")
                          .arg(MinRecentDBFiles)
                          .arg(MaxRecentDBFiles)
                          .arg(typed),
                      QStringLiteral("Настройки"), Prompter::Warning);
    // The number typed stays in sight, selected for the correction.
    if (auto *edit = editMaxRecentDBFiles->findChild<QLineEdit *>())
        edit->setText(typed);
    editMaxRecentDBFiles->setFocus();
    editMaxRecentDBFiles->selectAll();
    return false;
}

void TfrmSettings::btnOkClick()
{
    // Nothing changes while the list length typed cannot be taken.
    if (!acceptRecentLength())
        return;
    // The book first: a string that cannot be opened leaves every value as it
    // was and the dialog up, to correct the string or cancel.
    if (!applyConnectionString(editConnectionString->text())) {
        PageControl1->setCurrentIndex(0);
        editConnectionString->setFocus();
        return;
    }
    if (dmDataManager)
        dmDataManager->CurrenciesQuery = editCurrenciesQuery->text();
    if (MainWindow.setMaxRecentDBFiles)
        MainWindow.setMaxRecentDBFiles(editMaxRecentDBFiles->value());
    if (MainWindow.setShadeInactiveGrid)
        MainWindow.setShadeInactiveGrid(cbShadeInactiveGrid->isChecked());
    accept();
}
