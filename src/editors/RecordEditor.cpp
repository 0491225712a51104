/*
 * Runs the income/expense dialog shared by both kinds. FormCreate builds the controls once.
 * AddRecord or EditRecord loads the fields, then showAndSave runs FormShow before the modal
 * showing, FormHide after it, and Save as the write. The choices are kept as ids in FAccountKey,
 * FCategoryKey and FSubcategoryKey; syncChoices turns them into list positions and the change
 * handlers turn positions back into ids. FActive and the FUpdating counter keep the program's own
 * list moves from being taken as user choices.
 */
#include "editors/RecordEditor.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DateEdit.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "widgets/MoneyEdit.h"
#include "editors/frmEditCategoriesUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Guards the program's own moves of the lists from the change handlers.
struct Updating {
    // A counter, not a flag, so guards can nest: each guard undoes only its own increment, and the
    // handlers only ask whether the counter is non-zero.
    explicit Updating(int &counter) : FCounter(counter) { ++FCounter; }
    ~Updating() { --FCounter; }
    int &FCounter;
};

// The id of a view's row, or -1 for none.
qint64 rowKey(const DataSet *view, int row)
{
    // A closed view, a row out of range or a null id all give -1, so callers can pass
    // currentIndex() or currentRow() straight in.
    if (!view || !view->isOpen() || row < 0 || row >= view->recordCount())
        return -1;
    const QVariant id = view->value(row, QStringLiteral("id"));
    return id.isValid() ? id.toLongLong() : -1;
}

} // namespace

// FKind is a reference, so the kind passed in must outlive the dialog.
RecordEditor::RecordEditor(const TRecordEditorKind &kind, QWidget *parent) : QDialog(parent), FKind(kind)
{
    FormCreate();
}

// The member pointers are resolved against the data manager on each call, so one class serves both
// kinds through its own views.
DataSet *RecordEditor::records() const { return dmDataManager->*FKind.records; }
DataSet *RecordEditor::categories() const { return dmDataManager->*FKind.categories; }
DataSet *RecordEditor::subcategories() const { return dmDataManager->*FKind.subcategories; }

void RecordEditor::FormCreate()
{
    setObjectName(FKind.formName);
    setWindowTitle(FKind.restCaption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Required fields are labelled in the palette's highlight colour, and the optional comments in
    // dark grey.
    const QColor required = palette().color(QPalette::Highlight);
    lbDate = DialogParts::fieldLabel(this, QStringLiteral("lbDate"), QStringLiteral("Дата:"), required);
    lbAccount = DialogParts::fieldLabel(this, QStringLiteral("lbAccount"), QStringLiteral("Счет:"), required);
    lbValue = DialogParts::fieldLabel(this, QStringLiteral("lbValue"), QStringLiteral("Сумма:"), required);
    lbCategory = DialogParts::fieldLabel(this, QStringLiteral("lbCategory"), QStringLiteral("Категория:"), required);
    lbSubcategory = DialogParts::fieldLabel(this, QStringLiteral("lbSubcategory"), QStringLiteral("Подкатегория:"), required);
    lbComments = DialogParts::fieldLabel(this, QStringLiteral("lbComments"), QStringLiteral("Примечание:"), QColor(Qt::darkGray));

    editDate = new DateEdit(this);
    editDate->setObjectName(QStringLiteral("editDate"));
    editDate->setCalendarPopup(true);
    editDate->setDisplayFormat(DateUtils::shortDateFormat());
    editDate->setDate(WorkDate);

    editAccount = new QComboBox(this);
    editAccount->setObjectName(QStringLiteral("editAccount"));

    editValue = new MoneyEdit(this);
    editValue->setObjectName(QStringLiteral("editValue"));
    editValue->setDisplayFormat(QStringLiteral(",0.00;-,0.00"));

    btnCalc = DialogParts::calculatorButton(this);
    DialogParts::openFromField(btnCalc, editValue);

    editCategory = new QComboBox(this);
    editCategory->setObjectName(QStringLiteral("editCategory"));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(AppIcons::icon(QStringLiteral("view-list-tree"), QStyle::SP_FileDialogDetailedView,
                                         QStringLiteral("…")));
    SpeedButton1->setToolTip(QStringLiteral("Категории (Ctrl+Enter)"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    // The button takes no focus, so the keyboard reaches the picker this way.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, SpeedButton1, &QToolButton::click);

    editSubcategory = new QComboBox(this);
    editSubcategory->setObjectName(QStringLiteral("editSubcategory"));
    // A long title never widens the dialog past the screen: the box elides
    // it and the open list shows it whole.
    for (QComboBox *box : {editAccount, editCategory, editSubcategory}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }

    editComments = new QPlainTextEdit(this);
    editComments->setObjectName(QStringLiteral("editComments"));
    // Tab moves on to OK instead of typing a tab, so the tab order set below holds through the
    // comments.
    editComments->setTabChangesFocus(true);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);

    connect(btnOk, &QPushButton::clicked, this, guarded(this, &RecordEditor::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCalc, &QToolButton::clicked, this, guarded(this, &RecordEditor::btnCalcClick));
    connect(SpeedButton1, &QToolButton::clicked, this, guarded(this, &RecordEditor::IPCButton1Click));
    // currentIndexChanged also fires on the program's own setModel and setCurrentIndex calls,
    // which is why each handler checks FActive and FUpdating.
    connect(editAccount, &QComboBox::currentIndexChanged, this, guarded(this, &RecordEditor::editAccountChange));
    connect(editCategory, &QComboBox::currentIndexChanged, this, guarded(this, &RecordEditor::editCategoryChange));
    connect(editSubcategory, &QComboBox::currentIndexChanged, this,
            guarded(this, &RecordEditor::editSubcategoryChange));

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(8);
    fields->addWidget(lbDate, 0, 0);
    fields->addWidget(editDate, 0, 1, Qt::AlignLeft);
    fields->addWidget(lbAccount, 1, 0);
    fields->addWidget(editAccount, 1, 1, 1, 2);
    fields->addWidget(lbValue, 2, 0);
    fields->addWidget(editValue, 2, 1);
    fields->addWidget(btnCalc, 2, 2);
    fields->addWidget(lbCategory, 3, 0);
    fields->addWidget(editCategory, 3, 1);
    fields->addWidget(SpeedButton1, 3, 2);
    fields->addWidget(lbSubcategory, 4, 0);
    fields->addWidget(editSubcategory, 4, 1, 1, 2);
    fields->setColumnStretch(1, 1);

    auto *main = new QVBoxLayout(this);
    main->addLayout(fields);
    main->addSpacing(4);
    main->addWidget(lbComments);
    main->addWidget(editComments, 1);
    main->addSpacing(4);
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));

    setTabOrder(editDate, editAccount);
    setTabOrder(editAccount, editValue);
    setTabOrder(editValue, editCategory);
    setTabOrder(editCategory, editSubcategory);
    setTabOrder(editSubcategory, editComments);
    setTabOrder(editComments, btnOk);
    setTabOrder(btnOk, btnCancel);

    // Each field and both buttons are filtered, so Esc is seen even when the focused widget would
    // use the key itself.
    for (QWidget *w : std::initializer_list<QWidget *>{editDate, editAccount, editValue, editCategory, editSubcategory,
                                                       editComments, btnOk, btnCancel})
        w->installEventFilter(this);

    resize(430, 373);
    FormPlacement::attach(this, FKind.formName);
}

// --- entry points -----------------------------------------------------------

int RecordEditor::AddRecord()
{
    setWindowTitle(FKind.addCaption);
    editDate->setDate(WorkDate);
    editValue->setValue(Money());
    editComments->clear();
    // Clearing the stored date makes CurrentInput write midnight of the chosen day.
    FStoredDate = QDateTime();
    // The account, category and subcategory stay as chosen when the dialog
    // last closed, so similar records go in one after another.
    return showAndSave(false);
}

int RecordEditor::EditRecord()
{
    DataSet *view = records();
    // With no row to edit, no dialog is shown and the result is cancel.
    if (!view->isOpen() || view->recordCount() == 0 || view->currentRow() < 0)
        return Prompter::Cancel;
    FOldValue = view->asMoney(QStringLiteral("cvalue"));
    setWindowTitle(FKind.editCaption);
    auto key = [view](const char *field) {
        const QVariant v = view->value(QLatin1String(field));
        return v.isValid() ? v.toLongLong() : qint64(-1);
    };
    // The old account is also kept as text, "-1" when the row has none.
    FOldAccountKey = QString::number(key("accountid"));
    FAccountKey = key("accountid");
    FCategoryKey = key("categoryid");
    FSubcategoryKey = key("subcategoryid");
    editValue->setValue(FOldValue);
    FStoredDate = view->asDateTime(QStringLiteral("cdate"));
    // A row without a stored date opens at WorkDate.
    editDate->setDate(FStoredDate.isValid() ? FStoredDate.date() : WorkDate);
    editComments->setPlainText(view->asString(QStringLiteral("comments")));
    return showAndSave(true);
}

int RecordEditor::showAndSave(bool editing)
{
    // The input is read when the save runs, not when the dialog opens, so each attempt writes what
    // the controls hold at that moment.
    return DialogParts::showUntilSaved(
        this, [this] { FormShow(); }, [this] { FormHide(); },
        [this, editing](QString *error) { return Save(editing, CurrentInput(), error); });
}

RecordEditor::Input RecordEditor::CurrentInput() const
{
    Input in;
    const QDate day = editDate->date();
    // The stored time is kept only while the day is unchanged: a record stored at 14:30 keeps
    // 14:30, while moving it to another day writes midnight of that day.
    in.date = FStoredDate.isValid() && FStoredDate.date() == day ? FStoredDate : QDateTime(day, QTime(0, 0));
    in.account = FAccountKey;
    in.category = FCategoryKey;
    in.subcategory = FSubcategoryKey;
    in.value = editValue->value();
    in.comments = editComments->toPlainText();
    return in;
}

bool RecordEditor::Save(bool editing, const Input &in, QString *error)
{
    TdmDataManager *dm = dmDataManager;
    DataSet *view = records();
    DbConnection &c = *dm->Connection;
    const BookWrites::RecordBook &book = FKind.book();
    // The bookmark is taken before append moves the view, so the edit path knows its row and the
    // error path can return to it.
    const qint64 current = view->bookmark();
    auto fill = [&] {
        view->setValue(QStringLiteral("cdate"), in.date);
        view->setValue(QStringLiteral("accountid"), in.account);
        view->setValue(QStringLiteral("categoryid"), in.category);
        view->setValue(QStringLiteral("subcategoryid"), in.subcategory);
        view->setValue(QStringLiteral("cvalue"), QVariant::fromValue(in.value));
        view->setValue(QStringLiteral("comments"), in.comments);
    };
    try {
        DbTransaction transaction(c);
        if (editing) {
            if (current < 0)
                throw EDatabaseError(QStringLiteral("Нет выбранной записи."));
            // The stored row decides what leaves the old account, not the
            // view's copy of it.
            const auto old = BookWrites::readRecord(c, book, current);
            if (!old)
                throw EDatabaseError(QStringLiteral("Запись не найдена в базе данных: возможно, она уже удалена."));
            // The row is posted inside the transaction, before the balance statements, so a
            // failure in either rolls back both.
            view->edit();
            fill();
            view->post();
            // The old amount leaves the old account, then the new amount
            // enters the new one, also when nothing changed.
            BookWrites::recordLeaves(c, book, old->account, old->value);
            BookWrites::recordEnters(c, book, in.account, in.value);
        } else {
            view->append();
            fill();
            view->post();
            // A new record with a zero amount moves no balance, so the statement is skipped.
            if (!in.value.isZero())
                BookWrites::recordEnters(c, book, in.account, in.value);
        }
        transaction.commit();
    } catch (const EAppError &e) {
        // Rolled back by the guard. The view may hold a row the database
        // does not: read it again so it shows what is stored.
        view->cancel();
        // A failure while re-reading is swallowed, so the caller gets the message of the write
        // that failed.
        try {
            view->refresh();
            if (current >= 0)
                view->locate(current);
        } catch (const EAppError &) {
        }
        if (error)
            *error = e.message();
        return false;
    }
    // The refresh runs only after a commit, never after a rollback.
    refreshAfterSave(in);
    return true;
}

void RecordEditor::refreshAfterSave(const Input &in)
{
    TdmDataManager *dm = dmDataManager;
    dm->refreshFigures();
    if (dm->qAccountsFull->isOpen())
        dm->qAccountsFull->refresh();
    // The posted row is already in the view, in its place (the view is in id
    // order) and with live lookups. Only a date outside the period needs the
    // view read again, so that the row leaves the grid.
    const QDate day = in.date.date();
    // Only a period with both bounds set filters. For example, with both set and a day before
    // PeriodFrom, the records view is read again.
    const bool filtered = dm->PeriodFrom.isValid() && dm->PeriodTo.isValid();
    if (filtered && (day < dm->PeriodFrom || day > dm->PeriodTo))
        records()->refresh();
}

// --- showing ----------------------------------------------------------------

void RecordEditor::bindLists()
{
    TdmDataManager *dm = dmDataManager;
    // setModel and setCurrentIndex below fire the change handlers, and the guard mutes them.
    Updating guard(FUpdating);
    const struct {
        QComboBox *box;
        DataSet *view;
    } lists[] = {{editAccount, dm->dsAccounts}, {editCategory, categories()}, {editSubcategory, subcategories()}};
    for (const auto &l : lists) {
        // The model is set only when it differs, since setting it again would reset the box's
        // current index.
        if (l.box->model() != l.view)
            l.box->setModel(l.view);
        // A negative field index falls back to the first column.
        l.box->setModelColumn(qMax(0, l.view->fieldIndex(QStringLiteral("title"))));
    }
}

void RecordEditor::syncChoices()
{
    TdmDataManager *dm = dmDataManager;
    Updating guard(FUpdating);

    DataSet *accounts = dm->qAccounts;
    int row = FAccountKey >= 0 && accounts->isOpen() ? accounts->rowOfId(FAccountKey) : -1;
    if (row < 0)
        FAccountKey = -1;
    // Index -1 leaves the box empty when the account is unknown.
    editAccount->setCurrentIndex(row);

    // The subcategory view follows the category view's current row.
    DataSet *cats = categories();
    // Moving the category view's current row makes the subcategory view follow it.
    row = FCategoryKey >= 0 && cats->isOpen() ? cats->rowOfId(FCategoryKey) : -1;
    if (row < 0)
        FCategoryKey = -1;
    else if (cats->currentRow() != row)
        cats->setCurrentRow(row);
    editCategory->setCurrentIndex(row);

    DataSet *subs = subcategories();
    // A subcategory counts only under a known category; without one it is cleared.
    row = FCategoryKey >= 0 && FSubcategoryKey >= 0 && subs->isOpen() ? subs->rowOfId(FSubcategoryKey) : -1;
    if (row < 0)
        FSubcategoryKey = -1;
    else if (subs->currentRow() != row)
        subs->setCurrentRow(row);
    editSubcategory->setCurrentIndex(row);
}

void RecordEditor::FormShow()
{
    // Resetting the result lets a later showing tell a fresh close apart from the previous one.
    setResult(0);
    TdmDataManager *dm = dmDataManager;
    for (DataSet *list : {dm->qCurrencies, dm->qAccounts}) {
        // Each showing lists what is stored at that moment.
        if (list->isOpen())
            list->refresh();
        else
            list->open();
    }
    bindLists();
    syncChoices();
    // Missing choices: the first account, and the category and subcategory
    // at the views' current positions.
    if (FAccountKey < 0)
        FAccountKey = rowKey(dm->qAccounts, 0);
    if (FCategoryKey < 0)
        FCategoryKey = rowKey(categories(), categories()->currentRow());
    // This sync puts the category view at the chosen category before the subcategory default is
    // read, so the default belongs to that category.
    syncChoices();
    if (FSubcategoryKey < 0)
        FSubcategoryKey = rowKey(subcategories(), subcategories()->currentRow());
    syncChoices();
    // The format needs the account, so it is set after the final sync.
    UpdateValueFormat();
    // Set last, so the handlers ignore every list move made during setup.
    FActive = true;
    editDate->setFocus();
}

void RecordEditor::FormHide()
{
    FActive = false;
    TdmDataManager *dm = dmDataManager;
    dm->qCurrencies->close();
    dm->qAccounts->close();
}

void RecordEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is set again once the window is visible, since FormShow runs before the showing.
    editDate->setFocus();
}

void RecordEditor::UpdateValueFormat()
{
    // With no known account, the amount shows without a currency.
    QString format = QStringLiteral(",0.00;-,0.00");
    const DataSet *accounts = dmDataManager ? dmDataManager->qAccounts : nullptr;
    const int row = FAccountKey >= 0 && accounts && accounts->isOpen() ? accounts->rowOfId(FAccountKey) : -1;
    if (row >= 0) {
        QString suffix = accounts->value(row, QStringLiteral("currtitle")).toString();
        // Quoted, a final period shows as itself instead of being taken for
        // the decimal point.
        if (suffix.endsWith(QLatin1Char('.')))
            suffix = suffix.chopped(1) + QStringLiteral("'.'");
        // The two sections format positive and negative amounts, each followed by the currency
        // title.
        format = QStringLiteral(",0.00 ") + suffix + QStringLiteral(";-,0.00 ") + suffix;
    }
    editValue->setDisplayFormat(format);
}

// --- handlers ---------------------------------------------------------------

void RecordEditor::editAccountChange()
{
    if (!FActive || FUpdating)
        return;
    // The list position is read as a row of the accounts view.
    FAccountKey = rowKey(dmDataManager->qAccounts, editAccount->currentIndex());
    UpdateValueFormat();
}

void RecordEditor::editCategoryChange()
{
    if (!FActive || FUpdating)
        return;
    // The refresh and the setCurrentIndex below would otherwise run the subcategory handler while
    // the keys are half set.
    Updating guard(FUpdating);
    DataSet *cats = categories();
    DataSet *subs = subcategories();
    FCategoryKey = rowKey(cats, editCategory->currentIndex());
    // The category view moves only for a real category, so the refresh then lists that category's
    // subcategories.
    if (FCategoryKey >= 0)
        cats->setCurrentRow(editCategory->currentIndex());
    if (subs->isOpen())
        subs->refresh();
    // The first subcategory by title, or none when the category has none.
    FSubcategoryKey = FCategoryKey >= 0 ? rowKey(subs, 0) : -1;
    if (FSubcategoryKey >= 0)
        subs->setCurrentRow(0);
    // The box gets its first row when a subcategory was found, and is cleared otherwise.
    editSubcategory->setCurrentIndex(FSubcategoryKey >= 0 ? 0 : -1);
}

void RecordEditor::editSubcategoryChange()
{
    if (!FActive || FUpdating)
        return;
    DataSet *subs = subcategories();
    const int row = editSubcategory->currentIndex();
    FSubcategoryKey = rowKey(subs, row);
    if (FSubcategoryKey >= 0) {
        // Guarded so that moving the view is not taken as a new choice.
        Updating guard(FUpdating);
        subs->setCurrentRow(row);
    }
}

void RecordEditor::IPCButton1Click()
{
    if (!frmEditCategories)
        return;
    bool picked;
    {
        // The picker may move and re-read the views the lists show.
        Updating guard(FUpdating);
        // The picker is chosen by the kind, and a true result means the user picked. The choices
        // are then read from the views' current rows.
        picked = (frmEditCategories->*FKind.picker)();
        if (picked) {
            FCategoryKey = rowKey(categories(), categories()->currentRow());
            FSubcategoryKey = rowKey(subcategories(), subcategories()->currentRow());
        }
    }
    // The lists are synced even when nothing was picked, because the picker may have moved or
    // re-read the views.
    syncChoices();
}

void RecordEditor::btnCalcClick()
{
    DialogParts::calculate(editValue, this);
}

void RecordEditor::btnOkClick()
{
    // A date typed and not yet taken (OK clicked straight from the field) is
    // taken now, or refused with the reason.
    if (!editDate->commitTyping())
        return;
    if (!DialogParts::checkAmount(editValue, true))
        return;
    // The date, account, category and subcategory are all required; the comments are not.
    if (editDate->date().isValid() && FAccountKey >= 0 && FCategoryKey >= 0 && FSubcategoryKey >= 0) {
        accept();
        return;
    }
    Prompter::message(QStringLiteral("Не все обязательные поля заполнены!"), QStringLiteral("Внимание!"),
                      Prompter::Warning, Prompter::OkOnly);
}

bool RecordEditor::FormKeyPress(QKeyEvent *event)
{
    if (DialogParts::isEscape(event)) {
        reject();
        return true;
    }
    return false;
}

bool RecordEditor::editKeyDown(QKeyEvent *event)
{
    if (DialogParts::isEscape(event)) {
        reject();
        return true;
    }
    return false;
}

bool RecordEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool field = watched == editDate || watched == editAccount || watched == editValue
                           || watched == editCategory || watched == editSubcategory || watched == editComments;
        // A field's key goes first to editKeyDown, and the buttons' keys go to FormKeyPress; true
        // consumes the key.
        if ((field && editKeyDown(key)) || FormKeyPress(key))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void RecordEditor::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the dialog itself, not one of the filtered widgets, get the same Esc
    // handling.
    if (!FormKeyPress(event))
        QDialog::keyPressEvent(event);
}
