/*
 * Builds and runs the modal currency list: a toolbar, a grid bound to the data manager's currency
 * source, and a close button. Add and edit are passed to the currency editor form. Removal first
 * checks the accounts table, then deletes inside a transaction. Downloading rates runs a progress
 * dialog before the data manager applies the reply. updateButtons recomputes which commands are
 * enabled after each action and on each change of the current record, and every handler checks its
 * own button's enabled state, so the grid's keys and signals obey the same rules as the buttons.
 * Keys reach FormKeyDown both through an event filter on the grid and through the dialog's own
 * keyPressEvent.
 */
#include "dialogs/frmCurrenciesUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/CurrencyRates.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DBGrid.h"
#include "widgets/DBGridModel.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"
#include "editors/frmEditCurrencyUnit.h"
#include "dialogs/RatesDownloadDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The main mark as a check box in the middle of its cell.
class CheckBoxDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the ordinary item background with the text removed, then a style-sized check indicator
    // centred in the cell, turned on or off by the cell's EditRole value.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem panel(option);
        initStyleOption(&panel, index);
        // Without clearing the text, the raw field value would be printed under the box.
        panel.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);
        // Group rows get only the background, since a group has no single main mark to show.
        if (index.data(DBGridModel::IsGroupRole).toBool())
            return;
        QStyleOptionViewItem check(option);
        // The focus state is dropped so the indicator itself is drawn without it; the panel above
        // already carries the row's focus look.
        check.state &= ~QStyle::State_HasFocus;
        check.state |= index.data(Qt::EditRole).toBool() ? QStyle::State_On : QStyle::State_Off;
        const QSize box(style->pixelMetric(QStyle::PM_IndicatorWidth, &check, widget),
                        style->pixelMetric(QStyle::PM_IndicatorHeight, &check, widget));
        // Example: a 13×13 indicator in a cell centred at (140, 10) gets its rect from (134, 4),
        // since 13 / 2 is 6 in integer division.
        check.rect = QRect(option.rect.center() - QPoint(box.width() / 2, box.height() / 2), box);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }
};

} // namespace

TfrmCurrencies::TfrmCurrencies(QWidget *parent) : QDialog(parent)
{
    FormCreate();
}

void TfrmCurrencies::FormCreate()
{
    setObjectName(QStringLiteral("frmCurrencies"));
    setWindowTitle(QStringLiteral("Валюты"));
    // Adds the fixed-size hint and removes the context-help button from the title bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    tbCurrencies = new QToolBar(this);
    tbCurrencies->setObjectName(QStringLiteral("tbCurrencies"));
    tbCurrencies->setIconSize(QSize(16, 16));
    tbCurrencies->setFloatable(false);
    tbCurrencies->setMovable(false);
    btnAdd =
        DialogParts::toolButton(tbCurrencies, QStringLiteral("btnAdd"), QStringLiteral("Добавить..."),
                   AppIcons::icon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder, QStringLiteral("+")));
    btnEdit = DialogParts::toolButton(
        tbCurrencies, QStringLiteral("btnEdit"), QStringLiteral("Редактировать..."),
        AppIcons::icon(QStringLiteral("document-edit"), QStyle::SP_FileDialogDetailedView, QStringLiteral("…")));
    btnRemove = DialogParts::toolButton(tbCurrencies, QStringLiteral("btnRemove"), QStringLiteral("Удалить"),
                           AppIcons::icon(QStringLiteral("list-remove"), QStyle::SP_TrashIcon, QStringLiteral("−")));
    tbCurrencies->addSeparator();
    btnDownload =
        DialogParts::toolButton(tbCurrencies, QStringLiteral("btnDownload"), QStringLiteral("Загрузить курсы из Интернета..."),
                   AppIcons::icon(QStringLiteral("download"), QStyle::SP_ArrowDown, QStringLiteral("↓")));

    dbgCurrencies = new DBGrid(this);
    dbgCurrencies->setObjectName(QStringLiteral("dbgCurrencies"));
    dbgCurrencies->setFooterVisible(false);
    // The grid has one header alignment for all its columns; most of these
    // headers are centred.
    dbgCurrencies->header()->setDefaultAlignment(Qt::AlignCenter);
    // Each entry gives the column's object name, header caption, data field and width in pixels;
    // the array's order is the grid's column order.
    const struct
    {
        const char *name;
        const char *caption;
        const char *field;
        int width;
    } columns[] = {
        // clang-format off
        {"colCurrencies_Title", "Название", "title", 220},
        {"colCurrencies_ShortTitle", "Сокращенно", "shorttitle", 90},
        {"colCurrencies_Code", "Код", "code", 70},
        {"colCurrencies_Scale", "Курс", "scale", 100},
        {"colCurrencies_Main", "Основная", "main", 80},
        // clang-format on
    };
    for (const auto &c : columns)
        dbgCurrencies->addColumn(QLatin1String(c.name), QString::fromUtf8(c.caption), QLatin1String(c.field))
            ->setWidth(c.width);
    // The list opens sorted by title, ascending.
    dbgCurrencies->columnByName(QStringLiteral("colCurrencies_Title"))->setSortOrder(DBGridColumn::soAscending);
    DBGridColumn *main = dbgCurrencies->columnByName(QStringLiteral("colCurrencies_Main"));
    main->setAlignment(Qt::AlignHCenter);
    // The delegate is parented to the grid, which therefore owns it; it is set only on the
    // main-mark column.
    dbgCurrencies->view()->setItemDelegateForColumn(main->index(), new CheckBoxDelegate(dbgCurrencies));

    // The grid's signals go through guarded exactly like the toolbar clicks below, so every path
    // runs the same handler.
    connect(dbgCurrencies, &DBGrid::enterPressed, this, guarded(this, &TfrmCurrencies::btnEditClick));
    connect(dbgCurrencies, &DBGrid::doubleClicked, this, guarded(this, &TfrmCurrencies::btnEditClick));
    connect(dbgCurrencies, &DBGrid::insertPressed, this, guarded(this, &TfrmCurrencies::btnAddClick));
    connect(dbgCurrencies, &DBGrid::deletePressed, this, guarded(this, &TfrmCurrencies::btnRemoveClick));
    // A change of current record re-runs updateButtons, so Edit and Remove follow whether a row
    // exists.
    connect(dbgCurrencies, &DBGrid::currentRecordChanged, this, guarded(this, &TfrmCurrencies::updateButtons));

    btnCancel = new QPushButton(
        AppIcons::icon(QStringLiteral("dialog-close"), QStyle::SP_DialogCloseButton, QStringLiteral("×")),
        QStringLiteral("Закрыть"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the list edits the currency; it must not close the window.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(btnAdd, &QToolButton::clicked, this, guarded(this, &TfrmCurrencies::btnAddClick));
    connect(btnEdit, &QToolButton::clicked, this, guarded(this, &TfrmCurrencies::btnEditClick));
    connect(btnRemove, &QToolButton::clicked, this, guarded(this, &TfrmCurrencies::btnRemoveClick));
    connect(btnDownload, &QToolButton::clicked, this, guarded(this, &TfrmCurrencies::btnDownloadClick));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(tbCurrencies);
    layout->addWidget(dbgCurrencies, 1);
    layout->addLayout(buttons);

    // The rows report the list's keys through the grid's signals; what the
    // grid's other parts leave reaches FormKeyDown here, and what the
    // buttons leave through keyPressEvent.
    dbgCurrencies->installEventFilter(this);

    // The size is fixed after the layout is built; FormPlacement is attached under the form's
    // object name.
    setFixedSize(624, 283);
    FormPlacement::attach(this, QStringLiteral("frmCurrencies"));
}

void TfrmCurrencies::Execute()
{
    // Without a data manager nothing is shown at all.
    if (!dmDataManager)
        return;
    // The grid is rebound only when its data set differs, so repeated showings skip a needless
    // rebind.
    if (dbgCurrencies->dataSet() != dmDataManager->CurrenciesSource)
        dbgCurrencies->setDataSet(dmDataManager->CurrenciesSource);
    updateButtons();
    // The keys of the list (Insert, Enter, Delete) work at once: the rows have the focus.
    dbgCurrencies->setFocus();
    Prompter::instance()->showModal(this);
}

void TfrmCurrencies::updateButtons()
{
    // Example: a writable book with no currencies enables Add and Download but not Edit and
    // Remove; a book that cannot be written disables all four.
    const bool writable = dmDataManager && dmDataManager->IsBookWritable();
    const bool row = writable && dbgCurrencies->dataSet() && dbgCurrencies->dataSet()->recordCount() > 0;
    btnAdd->setEnabled(writable);
    btnEdit->setEnabled(row);
    btnRemove->setEnabled(row);
    btnDownload->setEnabled(writable);
}

// --- handlers -------------------------------------------------------------------

void TfrmCurrencies::btnAddClick()
{
    // Checking the button's state makes Insert, Enter and double-click obey the same rules as a
    // click on a disabled button.
    if (!btnAdd->isEnabled() || !frmEditCurrency)
        return;
    frmEditCurrency->AddCurrency();
    // Adding or editing can change the record count, so the buttons are recomputed afterwards.
    updateButtons();
}

void TfrmCurrencies::btnEditClick()
{
    if (!btnEdit->isEnabled() || !frmEditCurrency)
        return;
    frmEditCurrency->EditCurrency();
    updateButtons();
}

void TfrmCurrencies::btnRemoveClick()
{
    // The current record is read from CurrenciesTable, and its bookmark is used as the currency
    // id; an empty table or a negative bookmark ends the call.
    DataSet *currencies = dmDataManager ? dmDataManager->CurrenciesTable : nullptr;
    if (!btnRemove->isEnabled() || !currencies || currencies->recordCount() == 0 || currencies->bookmark() < 0)
        return;
    const qint64 id = currencies->bookmark();
    const QString title = currencies->asString(QStringLiteral("title"));
    // A currency referenced by any account is refused with a critical message, before any
    // confirmation is asked.
    if (dmDataManager->ValueExists(QStringLiteral("currencyid"), id, QStringLiteral("ACCOUNTS"))) {
        Prompter::message(
            QStringLiteral("Валюта [%1] не может быть удален, так как используется другой таблицей").arg(title),
            QStringLiteral("Блокировка"), Prompter::Critical, Prompter::OkOnly);
        return;
    }
    if (!Prompter::confirm(QStringLiteral("Вы уверены, что хотите удалить валюту [%1]?").arg(title)))
        return;
    try {
        // commit is reached only when removeCurrency returns without throwing.
        DbTransaction transaction(*dmDataManager->Connection);
        BookWrites::removeCurrency(*dmDataManager->Connection, id);
        transaction.commit();
    } catch (const EAppError &e) {
        // An account may have taken the currency since the question.
        Prompter::error(e.message());
    }
    // The refresh and the button update run on both the success and the error path, so the list
    // shows the table's actual state.
    currencies->refresh();
    updateButtons();
}

void TfrmCurrencies::btnDownloadClick()
{
    if (!btnDownload->isEnabled() || !dmDataManager)
        return;
    // The feed address and timeout both come from the data manager; the progress dialog drives the
    // download.
    CurrencyRates::FeedDownload download(dmDataManager->CurrencyRatesAddress(), dmDataManager->CurrencyRatesTimeout);
    RatesDownloadDialog progress(&download, this);
    // Stopped by the user: nothing was written, and nothing needs saying.
    if (!progress.Execute())
        return;
    // update is filled only when ApplyCurrencyRates succeeds; each error path returns before it is
    // used.
    CurrencyRates::Update update;
    try {
        // The wait cursor lasts only while the reply is being applied.
        WaitCursor wait;
        update = dmDataManager->ApplyCurrencyRates(download.reply());
    } catch (const ENoConnection &e) {
        Prompter::message(e.message(), QStringLiteral("Ошибка!"), Prompter::Critical, Prompter::OkOnly);
        return;
    } catch (const EAppError &e) {
        Prompter::error(e.message());
        return;
    }
    // On success, the summary built by the update is shown.
    Prompter::message(update.summary(), QStringLiteral("Курсы валют"), Prompter::Information, Prompter::OkOnly);
}

// --- keys ---------------------------------------------------------------------------

bool TfrmCurrencies::FormKeyDown(QKeyEvent *event)
{
    // Esc closes, also when it comes only as its character.
    if (event->key() == Qt::Key_Escape || event->text() == QChar(27)) {
        // Escape is handled before the modifier check, so it closes the window with or without
        // modifiers.
        reject();
        return true;
    }
    // Enter edits, Insert adds and Delete removes, as in the rows.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // A focused button keeps its keys: Enter presses it, as Space does, and
    // the list's keys there would act on a row the user is not looking at.
    if (auto *button = qobject_cast<QAbstractButton *>(focusWidget())) {
        // With a button focused, only Return and Enter are taken, and they click that button; any
        // other key returns false and goes on to the button.
        if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
            return false;
        button->click();
        return true;
    }
    // Only keys without modifiers get here, with the keypad modifier ignored, so keypad Enter,
    // Insert and Delete count; Shift+Delete, for example, returns false.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The handlers are called through guarded, the same way as the connected signals.
        guarded(this, &TfrmCurrencies::btnEditClick)();
        return true;
    case Qt::Key_Insert:
        guarded(this, &TfrmCurrencies::btnAddClick)();
        return true;
    case Qt::Key_Delete:
        guarded(this, &TfrmCurrencies::btnRemoveClick)();
        return true;
    default:
        return false;
    }
}

bool TfrmCurrencies::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are examined; a key that FormKeyDown handles is consumed, and everything
    // else goes to the base filter.
    if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TfrmCurrencies::keyPressEvent(QKeyEvent *event)
{
    // Keys that FormKeyDown leaves fall through to QDialog's default handling.
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}
