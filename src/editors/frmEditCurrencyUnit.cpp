/*
 * Builds the currency dialog and runs its two entry points. AddCurrency or EditCurrency fills the
 * fields, then showAndSave shows the dialog modally; a save the database refuses is reported and
 * the dialog comes back, so it ends with a successful save or a cancel. On OK, btnOkClick checks
 * that the texts are filled and not all spaces and that a non-main rate is sane. save then writes
 * the row in one transaction and keeps its id in FSavedId, which the success path uses to refresh
 * CurrenciesTable and move to that row. The main check box forces the rate to 1 and disables the
 * rate field and the calculator.
 */
#include "editors/frmEditCurrencyUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/CalculatorDialog.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "editors/RateEdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

TfrmEditCurrency::TfrmEditCurrency(QWidget *parent) : QDialog(parent)
{
    FormCreate();
}

void TfrmEditCurrency::FormCreate()
{
    setObjectName(QStringLiteral("frmEditCurrency"));
    setWindowTitle(QStringLiteral("Валюта"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // Every field is required.
    const QColor required = palette().color(QPalette::Highlight);
    lbTitle = DialogParts::fieldLabel(this, QStringLiteral("lbTitle"), QStringLiteral("Наименование:"), required);
    lbShortTitle =
        DialogParts::fieldLabel(this, QStringLiteral("lbShortTitle"), QStringLiteral("Сокращенно:"), required);
    lbCode = DialogParts::fieldLabel(this, QStringLiteral("lbCode"), QStringLiteral("Код валюты:"), required);
    lbMain = DialogParts::fieldLabel(this, QStringLiteral("lbMain"), QStringLiteral("Основная:"), required);
    lbScale = DialogParts::fieldLabel(this, QStringLiteral("lbScale"), QStringLiteral("Курс:"), required);

    // Each text field is capped at TextLength (50) characters, the size of the CURRENCIES columns,
    // so typed text fits them.
    auto line = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(TextLength);
        return edit;
    };
    editTitle = line("editTitle");
    editShortTitle = line("editShortTitle");
    editCode = line("editCode");

    cbMain = new QCheckBox(this);
    cbMain->setObjectName(QStringLiteral("cbMain"));
    connect(cbMain, &QCheckBox::toggled, this, guarded(this, &TfrmEditCurrency::cbMainChange));

    editScale = new RateEdit(this);
    editScale->setObjectName(QStringLiteral("editScale"));
    // Starts at 1, the rate a main currency must have.
    editScale->setValue(1);

    btnCalc = DialogParts::calculatorButton(this);
    connect(btnCalc, &QToolButton::clicked, this, guarded(this, &TfrmEditCurrency::btnCalcClick));
    // The button takes no focus: the rate field opens it from the keyboard.
    DialogParts::openFromField(btnCalc, editScale);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, &TfrmEditCurrency::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    lbMain->setBuddy(cbMain);
    // Column 1 stretches; the rate row splits it between the field and the calculator in column 2,
    // which the other rows span.
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(8);
    fields->addWidget(lbTitle, 0, 0);
    fields->addWidget(editTitle, 0, 1, 1, 2);
    fields->addWidget(lbShortTitle, 1, 0);
    fields->addWidget(editShortTitle, 1, 1, 1, 2);
    fields->addWidget(lbCode, 2, 0);
    fields->addWidget(editCode, 2, 1, 1, 2);
    fields->addWidget(lbMain, 3, 0);
    fields->addWidget(cbMain, 3, 1, 1, 2);
    fields->addWidget(lbScale, 4, 0);
    fields->addWidget(editScale, 4, 1);
    fields->addWidget(btnCalc, 4, 2);
    fields->setColumnStretch(1, 1);

    auto *main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addStretch(1);
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));

    setTabOrder(editTitle, editShortTitle);
    setTabOrder(editShortTitle, editCode);
    setTabOrder(editCode, cbMain);
    setTabOrder(cbMain, editScale);
    setTabOrder(editScale, btnOk);
    setTabOrder(btnOk, btnCancel);

    // Each focusable child sends its key presses through eventFilter, so Escape closes the dialog
    // whichever field has focus.
    for (QWidget *w :
         {static_cast<QWidget *>(editTitle), static_cast<QWidget *>(editShortTitle), static_cast<QWidget *>(editCode),
          static_cast<QWidget *>(cbMain), static_cast<QWidget *>(editScale), static_cast<QWidget *>(btnOk),
          static_cast<QWidget *>(btnCancel)})
        w->installEventFilter(this);

    setFixedSize(353, 218);
    FormPlacement::attach(this, QStringLiteral("frmEditCurrency"));
}

// --- entry points -----------------------------------------------------------

int TfrmEditCurrency::AddCurrency()
{
    setWindowTitle(QStringLiteral("Добавление валюты"));
    // The first currency becomes the main one by default. The title and the
    // short title keep what the dialog showed last.
    {
        // The blocker keeps cbMainChange from running; the lines below reset the rate to 1 and set
        // the enabled state by hand. With no currencies yet the box is checked and the rate is
        // locked at 1; with three, it is unchecked and the rate field is enabled.
        const QSignalBlocker block(cbMain);
        cbMain->setChecked(dmDataManager->CurrenciesTable->recordCount() == 0);
    }
    editCode->clear();
    editScale->setValue(1);
    editScale->setEnabled(!cbMain->isChecked());
    btnCalc->setEnabled(!cbMain->isChecked());
    // -1 marks adding; save with editing false does not read it.
    FEditId = -1;
    return showAndSave(false);
}

int TfrmEditCurrency::EditCurrency()
{
    DataSet *currencies = dmDataManager->CurrenciesTable;
    // Nothing to edit: the dialog is not shown.
    if (currencies->recordCount() == 0)
        return Prompter::Cancel;
    setWindowTitle(QStringLiteral("Редактирование валюты"));
    // The current row's bookmark is used as the currency id, both for reading the stored row and
    // as the key save updates.
    FEditId = currencies->bookmark();
    // The stored row, not the view's copy, which cuts texts to its field size.
    BookWrites::CurrencyValues shown;
    if (const auto stored = BookWrites::readCurrency(*dmDataManager->Connection, FEditId))
        shown = *stored;
    else
        shown = {currencies->asString(QStringLiteral("title")), currencies->asString(QStringLiteral("shorttitle")),
                 currencies->asString(QStringLiteral("code")), currencies->asBool(QStringLiteral("main")),
                 currencies->isNull(QStringLiteral("scale")) ? 1.0 : currencies->asDouble(QStringLiteral("scale"))};
    {
        // Signals are blocked; the rate and the enabled states are set explicitly below, so the
        // stored scale is not overwritten with 1.
        const QSignalBlocker block(cbMain);
        cbMain->setChecked(shown.main);
    }
    editScale->setValue(shown.scale);
    editTitle->setText(shown.title);
    editCode->setText(shown.code);
    editShortTitle->setText(shown.shortTitle);
    editScale->setEnabled(!cbMain->isChecked());
    btnCalc->setEnabled(!cbMain->isChecked());
    return showAndSave(true);
}

int TfrmEditCurrency::showAndSave(bool editing)
{
    // The callbacks run at showing, at hiding, and on each accepted OK; returning false with the
    // message in error makes the dialog reappear with the typed values.
    return DialogParts::showUntilSaved(
        this, [this] { FormShow(); }, [this] { FormHide(); },
        [this, editing](QString *error) {
            if (!save(editing, error))
                return false;
            DataSet *currencies = dmDataManager->CurrenciesTable;
            // Accounts and records follow through their lookups.
            currencies->refresh();
            // Moves the current row to the one just written, so CurrenciesTable points at the
            // saved currency.
            currencies->locate(FSavedId);
            return true;
        });
}

bool TfrmEditCurrency::save(bool editing, QString *error)
{
    TdmDataManager *dm = dmDataManager;
    BookWrites::CurrencyValues values;
    values.title = editTitle->text();
    values.shortTitle = editShortTitle->text();
    values.code = editCode->text();
    values.main = cbMain->isChecked();
    // A main currency is saved with the rate 1 whatever the field shows.
    values.scale = values.main ? 1.0 : editScale->value().value_or(0.0);
    try {
        // If an EAppError leaves this block before commit, the writes are rolled back.
        DbTransaction transaction(*dm->Connection);
        if (editing) {
            // Editing without a selected id is raised as a database error, so it is reported like
            // any other failed write.
            if (FEditId < 0)
                throw EDatabaseError(QStringLiteral("Нет выбранной валюты."));
            BookWrites::updateCurrency(*dm->Connection, FEditId, values);
            FSavedId = FEditId;
        } else {
            // The new row's id is returned by the insert and kept for locate.
            FSavedId = BookWrites::insertCurrency(*dm->Connection, values);
        }
        transaction.commit();
        return true;
    } catch (const EAppError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

// --- showing ----------------------------------------------------------------

void TfrmEditCurrency::FormShow()
{
    // Clears the modal result left by an earlier showing.
    setResult(0);
    // The currencies query is refreshed when already open and opened otherwise; FormHide closes it
    // again.
    if (dmDataManager->qCurrencies->isOpen())
        dmDataManager->qCurrencies->refresh();
    else
        dmDataManager->qCurrencies->open();
    editTitle->setFocus();
}

void TfrmEditCurrency::FormHide()
{
    dmDataManager->qCurrencies->close();
}

// --- handlers ---------------------------------------------------------------

void TfrmEditCurrency::cbMainChange()
{
    // Checking main resets the rate to 1; unchecking leaves 1 in the field but makes it editable.
    if (cbMain->isChecked())
        editScale->setValue(1);
    editScale->setEnabled(!cbMain->isChecked());
    btnCalc->setEnabled(!cbMain->isChecked());
}

void TfrmEditCurrency::btnCalcClick()
{
    // The calculator starts from the rate as the field shows it and keeps
    // the fractions a rate needs, not an amount's four decimals.
    double rate = 0;
    // The field is changed only when the calculator is confirmed; focus returns to the rate field
    // either way.
    if (CalculatorDialog::ExecuteRate(rate, editScale->text(), this))
        editScale->setValue(rate);
    editScale->setFocus();
}

void TfrmEditCurrency::btnOkClick()
{
    const auto warn = [](const QString &text) {
        Prompter::message(text, QStringLiteral("Внимание!"), Prompter::Warning, Prompter::OkOnly);
    };
    // The texts are checked untrimmed here, so a field of spaces passes and is caught by the
    // cleanName loop; only the rate text is trimmed.
    if (editTitle->text().isEmpty() || editShortTitle->text().isEmpty() || editCode->text().isEmpty() ||
        editScale->text().trimmed().isEmpty()) {
        warn(QStringLiteral("Не все обязательные поля заполнены!"));
        return;
    }
    // Checked in tab order, so focus lands on the first field that cleans down to nothing.
    for (QLineEdit *edit : {editTitle, editShortTitle, editCode}) {
        if (BookWrites::cleanName(edit->text()).isEmpty()) {
            warn(QStringLiteral("Наименование, сокращение и код валюты не могут состоять из одних пробелов."));
            edit->setFocus();
            return;
        }
    }
    const std::optional<double> rate = editScale->value();
    // A main currency skips the rate check because save writes 1 for it. An unparsable rate gives
    // an empty value, which is refused with the range message.
    if (!cbMain->isChecked() && (!rate || !BookWrites::isSaneRate(*rate))) {
        warn(BookWrites::rateRangeMessage());
        editScale->setFocus();
        return;
    }
    accept();
}

bool TfrmEditCurrency::FormKeyDown(QKeyEvent *event)
{
    // Escape cancels the dialog; true tells the caller the key is consumed.
    if (DialogParts::isEscape(event)) {
        reject();
        return true;
    }
    return false;
}

bool TfrmEditCurrency::eventFilter(QObject *watched, QEvent *event)
{
    // Only a consumed Escape is swallowed; every other event goes on to the base class.
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmEditCurrency::keyPressEvent(QKeyEvent *event)
{
    // Keys other than Escape keep the dialog's default handling.
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}
