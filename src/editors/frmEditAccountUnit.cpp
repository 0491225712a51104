/*
 * Adds an account or edits the current row of AccountsTable. AddAccount and EditAccount fill the
 * fields, then showAndSave passes DialogParts::showUntilSaved three steps: FormShow, FormHide and
 * a save step that writes in a transaction and, only on success, refreshes the views. FCurrencyKey
 * carries the currency choice from FormHide to the next FormShow, and FSavedId carries the written
 * id from save to refreshAfterSave. Escape is caught by an event filter on every field and button
 * as well as by keyPressEvent.
 */
#include "editors/frmEditAccountUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "widgets/MoneyEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmEditAccount::TfrmEditAccount(QWidget *parent) : QDialog(parent)
{
    FormCreate();
}

void TfrmEditAccount::FormCreate()
{
    setObjectName(QStringLiteral("frmEditAccount"));
    setWindowTitle(QStringLiteral("Счет"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Required labels take the palette's highlight colour and the optional comment label is grey.
    const QColor required = palette().color(QPalette::Highlight);
    lbTitle = DialogParts::fieldLabel(this, QStringLiteral("lbTitle"), QStringLiteral("Наименование:"), required);
    lbCurrency = DialogParts::fieldLabel(this, QStringLiteral("lbCurrency"), QStringLiteral("Валюта:"), required);
    lbBalance = DialogParts::fieldLabel(this, QStringLiteral("lbBalance"), QStringLiteral("Начальный баланс:"), required);
    lbComments = DialogParts::fieldLabel(this, QStringLiteral("lbComments"), QStringLiteral("Примечание:"), QColor(Qt::darkGray));

    editTitle = new QLineEdit(this);
    editTitle->setObjectName(QStringLiteral("editTitle"));
    editTitle->setMaxLength(TitleLength);

    editCurrency = new QComboBox(this);
    editCurrency->setObjectName(QStringLiteral("editCurrency"));

    editBalance = new MoneyEdit(this);
    editBalance->setObjectName(QStringLiteral("editBalance"));

    btnCalc = DialogParts::calculatorButton(this);
    DialogParts::openFromField(btnCalc, editBalance);
    connect(btnCalc, &QToolButton::clicked, this, guarded(this, &TfrmEditAccount::btnCalcClick));

    editComments = new QPlainTextEdit(this);
    editComments->setObjectName(QStringLiteral("editComments"));
    editComments->setTabChangesFocus(true);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, &TfrmEditAccount::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(8);
    fields->addWidget(lbTitle, 0, 0);
    fields->addWidget(editTitle, 0, 1, 1, 2);
    fields->addWidget(lbCurrency, 1, 0);
    fields->addWidget(editCurrency, 1, 1, 1, 2);
    fields->addWidget(lbBalance, 2, 0);
    fields->addWidget(editBalance, 2, 1);
    fields->addWidget(btnCalc, 2, 2);
    fields->setColumnStretch(1, 1);

    auto *main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addSpacing(4);
    main->addWidget(lbComments);
    main->addWidget(editComments, 1);
    main->addSpacing(4);
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));

    setTabOrder(editTitle, editCurrency);
    setTabOrder(editCurrency, editBalance);
    setTabOrder(editBalance, editComments);
    setTabOrder(editComments, btnOk);
    setTabOrder(btnOk, btnCancel);

    // The filter sees key presses on these widgets before they handle them, so Escape closes the
    // dialog from any of them.
    for (QWidget *w : {static_cast<QWidget *>(editTitle), static_cast<QWidget *>(editCurrency),
                       static_cast<QWidget *>(editBalance), static_cast<QWidget *>(editComments),
                       static_cast<QWidget *>(btnOk), static_cast<QWidget *>(btnCancel)})
        w->installEventFilter(this);

    resize(358, 325);
    FormPlacement::attach(this, QStringLiteral("frmEditAccount"));
}

// --- entry points -----------------------------------------------------------

int TfrmEditAccount::AddAccount()
{
    setWindowTitle(QStringLiteral("Добавление счета"));
    editTitle->clear();
    editBalance->setValue(Money());
    editComments->clear();
    // The currency stays as chosen when the dialog last closed.
    return showAndSave(false);
}

int TfrmEditAccount::EditAccount()
{
    DataSet *accounts = dmDataManager->AccountsTable;
    // With no accounts there is nothing to edit, and the dialog is never shown.
    if (accounts->recordCount() == 0)
        return Prompter::Cancel;
    setWindowTitle(QStringLiteral("Редактирование счета"));
    // The stored row, not the view's copy: the view cuts titles to its field
    // length and may be older than what another program wrote since.
    BookWrites::AccountValues shown;
    // The view's bookmark is used as the account id, as save does. If the row cannot be read, the
    // view's own values are used, and a null currency becomes -1, which means no currency is
    // chosen.
    if (const auto stored = BookWrites::readAccount(*dmDataManager->Connection, accounts->bookmark()))
        shown = *stored;
    else
        shown = {accounts->asString(QStringLiteral("title")),
                 accounts->isNull(QStringLiteral("currencyid")) ? -1
                                                                : accounts->asInteger(QStringLiteral("currencyid")),
                 accounts->asMoney(QStringLiteral("start_balance")), accounts->asString(QStringLiteral("comments"))};
    // The currency takes effect in FormShow through selectCurrency, once the currency list is
    // open.
    FCurrencyKey = shown.currency;
    editBalance->setValue(shown.startBalance);
    editTitle->setText(shown.title);
    editComments->setPlainText(shown.comments);
    return showAndSave(true);
}

int TfrmEditAccount::showAndSave(bool editing)
{
    return DialogParts::showUntilSaved(this, [this] { FormShow(); }, [this] { FormHide(); },
                                       [this, editing](QString *error) {
                                           // A refused save leaves the error text for the caller;
                                           // the views are refreshed only after a successful
                                           // write.
                                           if (!save(editing, error))
                                               return false;
                                           refreshAfterSave(editing);
                                           return true;
                                       });
}

bool TfrmEditAccount::save(bool editing, QString *error)
{
    TdmDataManager *dm = dmDataManager;
    DataSet *accounts = dm->AccountsTable;
    BookWrites::AccountValues values;
    // The title is stored as cleanName makes it; btnOkClick has already rejected a title that
    // cleanName reduces to nothing.
    values.title = BookWrites::cleanName(editTitle->text());
    values.currency = FCurrencyKey;
    values.startBalance = editBalance->value();
    values.comments = editComments->toPlainText();
    try {
        DbTransaction transaction(*dm->Connection);
        if (editing) {
            const qint64 id = accounts->bookmark();
            // A negative bookmark means there is no current row; throwing inside the try sends
            // this case down the same path as a database refusal.
            if (id < 0)
                throw EDatabaseError(QStringLiteral("Нет выбранного счета."));
            BookWrites::updateAccount(*dm->Connection, id, values);
            FSavedId = id;
        } else {
            FSavedId = BookWrites::insertAccount(*dm->Connection, values);
        }
        transaction.commit();
        return true;
    } catch (const EAppError &e) {
        // Rolled back by the guard; the view was not touched.
        if (error)
            *error = e.message();
        return false;
    }
}

void TfrmEditAccount::refreshAfterSave(bool editing)
{
    TdmDataManager *dm = dmDataManager;
    // New or changed balances reach the statistics columns and the footers.
    dm->refreshFigures();
    // The accounts view moves to the written account before the other lists are re-read.
    dm->AccountsTable->locate(FSavedId);
    dm->qAccountsFull->refresh();
    dm->qAccounts->refresh();
    // Records show their account's title and currency.
    if (editing) {
        dm->tbIncomings->refresh();
        dm->tbOutcomings->refresh();
    }
}

// --- showing ----------------------------------------------------------------

void TfrmEditAccount::FormShow()
{
    setResult(0);
    TdmDataManager *dm = dmDataManager;
    // Both lists stay open only while the dialog is up, and FormHide closes them.
    for (DataSet *list : {dm->qCurrencies, dm->qAccounts}) {
        // Each showing lists what is stored at that moment.
        if (list->isOpen())
            list->refresh();
        else
            list->open();
    }
    if (editCurrency->model() != dm->dsCurrencies)
        editCurrency->setModel(dm->dsCurrencies);
    // If the title field cannot be found, column 0 is shown instead of the invalid index -1.
    editCurrency->setModelColumn(qMax(0, dm->dsCurrencies->fieldIndex(QStringLiteral("title"))));
    // An id of -1 clears the selection.
    selectCurrency(FCurrencyKey);
    editTitle->setFocus();
}

void TfrmEditAccount::FormHide()
{
    TdmDataManager *dm = dmDataManager;
    // The choice is read only while the combo still shows the open currency list. This must come
    // before the list is closed below, because selectedCurrency returns -1 for a closed list.
    if (editCurrency->model() == dm->dsCurrencies && dm->qCurrencies->isOpen())
        FCurrencyKey = selectedCurrency();
    dm->qAccounts->close();
    dm->qCurrencies->close();
}

void TfrmEditAccount::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    editTitle->setFocus();
}

qint64 TfrmEditAccount::selectedCurrency() const
{
    const DataSet *currencies = dmDataManager ? dmDataManager->qCurrencies : nullptr;
    const int row = editCurrency->currentIndex();
    // Returns -1 when there is no data manager, the combo shows another model, the list is closed
    // or no row is chosen.
    if (!currencies || editCurrency->model() != currencies || !currencies->isOpen() || row < 0)
        return -1;
    return currencies->value(row, QStringLiteral("id")).toLongLong();
}

void TfrmEditAccount::selectCurrency(qint64 id)
{
    editCurrency->setCurrentIndex(id >= 0 ? dmDataManager->qCurrencies->rowOfId(id) : -1);
}

// --- handlers ---------------------------------------------------------------

void TfrmEditAccount::btnCalcClick()
{
    DialogParts::calculate(editBalance, this);
}

void TfrmEditAccount::btnOkClick()
{
    // The amount is checked first, and a bad amount stops here before the title is looked at.
    if (!DialogParts::checkAmount(editBalance, true))
        return;
    // A title of nothing but blanks is no title; the dialog keeps what was typed.
    if (!editTitle->text().isEmpty() && BookWrites::cleanName(editTitle->text()).isEmpty()) {
        Prompter::message(QStringLiteral("Наименование счета не может состоять из одних пробелов."),
                          QStringLiteral("Внимание!"), Prompter::Warning, Prompter::OkOnly);
        return;
    }
    // Accepting only ends the modal run; the write itself happens in save, called through
    // showAndSave.
    if (!editTitle->text().isEmpty() && editCurrency->currentIndex() >= 0) {
        accept();
        return;
    }
    Prompter::message(QStringLiteral("Не все обязательные поля заполнены!"), QStringLiteral("Внимание!"),
                      Prompter::Warning, Prompter::OkOnly);
}

bool TfrmEditAccount::FormKeyPress(QKeyEvent *event)
{
    if (DialogParts::isEscape(event)) {
        reject();
        return true;
    }
    return false;
}

bool TfrmEditAccount::editKeyDown(QKeyEvent *event)
{
    if (DialogParts::isEscape(event)) {
        reject();
        return true;
    }
    return false;
}

bool TfrmEditAccount::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Fields try editKeyDown first, while the buttons reach only FormKeyPress; both reject on
        // Escape.
        const bool field = watched == editTitle || watched == editCurrency || watched == editBalance
                           || watched == editComments;
        if ((field && editKeyDown(key)) || FormKeyPress(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmEditAccount::keyPressEvent(QKeyEvent *event)
{
    // Escape pressed on the dialog itself, outside the filtered widgets, also cancels.
    if (!FormKeyPress(event))
        QDialog::keyPressEvent(event);
}
