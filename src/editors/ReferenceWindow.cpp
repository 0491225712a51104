/*
 * Shows one reference book (which one depends on the TReferenceKind passed in) as a grid of
 * templates, from which the selected rows are turned into records or removed. FormCreate builds
 * the grid, the buttons and the context menu once, and everything it names comes from FKind.
 * Execute wraps the modal showing between FormShow, which binds the grid to the kind's templates
 * data set and opens or refreshes it, and FormHide, which saves the grid layout and closes that
 * data set. Both handlers collect the selected ids, write inside a DbTransaction and turn an
 * EAppError into a message shown after the wait cursor is gone. UpdateButtons enables the buttons
 * only for a writable book with a selection, and the grid's double click and Delete signals check
 * the same enabled state.
 */
#include "editors/ReferenceWindow.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/BookWrites.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DBGrid.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// A long list of skipped templates would not fit a message box.
constexpr int kSkippedLinesShown = 15;
} // namespace

// FKind is kept as a reference, so the kind object must outlive the window.
ReferenceWindow::ReferenceWindow(const TReferenceKind &kind, QWidget *parent) : QDialog(parent), FKind(kind)
{
    FormCreate();
}

// Resolves the kind's member pointer against the global data manager and returns null when there
// is no data manager, so callers check before use.
DataSet *ReferenceWindow::templates() const
{
    return dmDataManager ? dmDataManager->*FKind.templates : nullptr;
}
DataSet *ReferenceWindow::records() const
{
    return dmDataManager ? dmDataManager->*FKind.records : nullptr;
}

void ReferenceWindow::FormCreate()
{
    setObjectName(FKind.formName);
    setWindowTitle(FKind.caption);
    // Resizable, with only a close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    Grid = new DBGrid(this);
    Grid->setObjectName(FKind.gridName);
    Grid->setMultiSelect(true);
    // Templates have nothing to total.
    Grid->setFooterVisible(false);
    // Each column's object name is the kind's prefix plus the suffix, and the column is returned
    // so the caller can set more on it.
    auto add = [this](const char *suffix, const QString &caption, const char *field, int width) {
        DBGridColumn *col = Grid->addColumn(FKind.columnPrefix + QLatin1String(suffix), caption, QLatin1String(field));
        col->setWidth(width);
        return col;
    };
    add("Category", QStringLiteral("Категория"), "category", 170)->setSortOrder(DBGridColumn::soAscending);
    add("Subcategory", QStringLiteral("Подкатегория"), "subcategory", 130);
    add("Account", QStringLiteral("Счет"), "account", 130);
    add("Value", QStringLiteral("Сумма"), "cvalue", 100);
    add("Currency", QStringLiteral("Валюта"), "currtitle", 60);
    // Rows are filtered by typing into the row under the header; the user's
    // layout (filter row shown or not included) wins when there is one.
    Grid->setFilterVisible(true);
    // The layout is read under the grid's name with the key "Layout", which is the same pair
    // FormHide writes, so both must change together.
    Grid->restoreLayout(Settings(Settings::User, FKind.gridName).readBinary(QStringLiteral("Layout")));

    IPCButton2 =
        new QPushButton(AppIcons::icon(QStringLiteral("list-add"), QStyle::SP_ArrowRight), FKind.createCaption, this);
    IPCButton2->setObjectName(QStringLiteral("IPCButton2"));
    IPCButton2->setAutoDefault(false);
    btnDelete = new QPushButton(AppIcons::icon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon),
                                QStringLiteral("Удалить"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setAutoDefault(false);
    btnClose = new QPushButton(AppIcons::icon(QStringLiteral("window-close"), QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Only Close is the default button, and the other two have autoDefault off, so Enter never
    // creates or deletes records.
    btnClose->setDefault(true);

    pmReference = new QMenu(this);
    pmReference->setObjectName(QStringLiteral("pmReference"));
    miFiltering = pmReference->addAction(
        AppIcons::icon(QStringLiteral("view-filter"), QStyle::SP_FileDialogContentsView), QStringLiteral("Фильтрация"));
    miFiltering->setObjectName(QStringLiteral("miFiltering"));
    miFiltering->setCheckable(true);
    // The check mark starts from the grid's state after the layout restore, and the two
    // connections below keep the action and the grid in step in both directions.
    miFiltering->setChecked(Grid->isFilterVisible());
    miColumns = pmReference->addAction(AppIcons::icon(QStringLiteral("view-choose"), QStyle::SP_FileDialogDetailedView),
                                       QStringLiteral("Настроить колонки..."));
    miColumns->setObjectName(QStringLiteral("miColumns"));

    connect(IPCButton2, &QPushButton::clicked, this, guarded(this, &ReferenceWindow::IPCButton2Click));
    connect(btnDelete, &QPushButton::clicked, this, guarded(this, &ReferenceWindow::btnDeleteClick));
    // Closing rejects, so only a successful creation in IPCButton2Click ends the window as
    // Accepted.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // A double click and the Delete key do what the buttons do, and only
    // when the buttons could.
    connect(Grid, &DBGrid::doubleClicked, this, guarded([this] {
                if (IPCButton2->isEnabled())
                    IPCButton2Click();
            }));
    connect(Grid, &DBGrid::deletePressed, this, guarded([this] {
                if (btnDelete->isEnabled())
                    btnDeleteClick();
            }));
    connect(Grid, &DBGrid::selectionCountChanged, this, guarded(this, &ReferenceWindow::UpdateButtons));
    connect(Grid, &DBGrid::contextMenuRequested, this, guarded([this](const QPoint &at) { pmReference->popup(at); }));
    connect(miFiltering, &QAction::toggled, Grid, &DBGrid::setFilterVisible);
    connect(Grid, &DBGrid::filterVisibleChanged, miFiltering, &QAction::setChecked);
    connect(miColumns, &QAction::triggered, Grid, &DBGrid::showColumnChooser);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(IPCButton2);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *main = new QVBoxLayout(this);
    main->addWidget(Grid, 1);
    main->addLayout(buttons);

    setTabOrder(Grid, IPCButton2);
    setTabOrder(IPCButton2, btnDelete);
    setTabOrder(btnDelete, btnClose);

    resize(640, 400);
    FormPlacement::attach(this, FKind.formName);
    // Sets the buttons before the first showing; later changes come from the selection signal and
    // from FormShow.
    UpdateButtons();
}

// --- showing ----------------------------------------------------------------

int ReferenceWindow::Execute()
{
    // The scope guard runs FormHide whenever Execute leaves, whether showModal returns or throws,
    // so this window never leaves the templates data set open.
    FormShow();
    const auto hide = qScopeGuard([this] { FormHide(); });
    return Prompter::instance()->showModal(this);
}

void ReferenceWindow::FormShow()
{
    // Clears the result left by an earlier showing.
    setResult(0);
    DataSet *view = templates();
    if (!view)
        return;
    // The grid is bound on the first showing and rebound only if the data manager's set has
    // changed.
    if (Grid->dataSet() != view)
        Grid->setDataSet(view);
    // Each showing lists what is stored at that moment.
    if (view->isOpen())
        view->refresh();
    else
        view->open();
    UpdateButtons();
    // Focus goes to the grid's inner view so the keyboard works on the rows straight away.
    Grid->view()->setFocus();
}

void ReferenceWindow::FormHide()
{
    // The layout is saved even when there is no data manager.
    Settings(Settings::User, FKind.gridName).writeBinary(QStringLiteral("Layout"), Grid->saveLayout());
    // Open only while a window or a command uses it.
    if (DataSet *view = templates())
        view->close();
}

void ReferenceWindow::UpdateButtons()
{
    const bool writable = dmDataManager && dmDataManager->IsBookWritable();
    const bool selected = !Grid->selectedRows().isEmpty();
    IPCButton2->setEnabled(writable && selected);
    btnDelete->setEnabled(writable && selected);
}

// Turns grid row numbers into template ids through the "id" column; with no open view the list is
// empty and both handlers stop early.
QList<qint64> ReferenceWindow::selectedIds() const
{
    QList<qint64> ids;
    const DataSet *view = templates();
    if (!view || !view->isOpen())
        return ids;
    for (int row : Grid->selectedRows())
        ids << view->value(row, QStringLiteral("id")).toLongLong();
    return ids;
}

// --- handlers ---------------------------------------------------------------

void ReferenceWindow::IPCButton2Click()
{
    TdmDataManager *dm = dmDataManager;
    const QList<qint64> ids = selectedIds();
    if (!dm || ids.isEmpty())
        return;
    dm->RequireWritable();

    DbConnection &c = *dm->Connection;
    BookWrites::TemplatesApplied applied;
    QString failure;
    {
        // The wait cursor covers only the write and the refresh; it is gone before any message box
        // appears.
        WaitCursor wait;
        // The new records, their balance moves and the recalculation stand or
        // fall together: a refused write leaves the book as it was.
        try {
            DbTransaction transaction(c);
            applied = BookWrites::insertRecordsFromTemplates(c, FKind.book(), ids, WorkDate);
            // When every template was skipped nothing was inserted, so the stored balances are not
            // recounted.
            if (!applied.records.isEmpty())
                dm->RecalcStoredBalances(TdmDataManager::Recount::FromRunningTotals);
            transaction.commit();
        } catch (const EAppError &e) {
            failure = e.message();
        }
        // Refreshing runs after the commit, so an error at this point cannot undo the saved
        // records.
        if (failure.isEmpty() && !applied.records.isEmpty()) {
            dm->refreshFigures();
            // Only a work date inside the period brings the new rows into the grid.
            const bool filtered = dm->PeriodFrom.isValid() && dm->PeriodTo.isValid();
            // For example, with a period from the 1st to the 31st and a work date of the 15th, the
            // records view is refreshed and moves to the newest record; with a work date of the
            // next month it is left alone. If either end of the period is invalid, it is always
            // refreshed.
            if (!filtered || (WorkDate >= dm->PeriodFrom && WorkDate <= dm->PeriodTo)) {
                records()->refresh();
                // Moves to the last created record, so the cursor lands on the newest one.
                records()->locate(applied.records.last());
            }
        }
    }
    if (!failure.isEmpty()) {
        Prompter::error(FKind.notCreated + QLatin1Char('\n') + failure);
        return;
    }
    // The skipped-template warning can appear alongside a successful creation; the window closes
    // afterwards.
    const QString skipped = SkippedText(applied);
    if (!skipped.isEmpty())
        Prompter::message(skipped, QStringLiteral("Внимание!"), Prompter::Warning, Prompter::OkOnly);
    // With nothing created the window stays, so stale templates can be removed.
    if (!applied.records.isEmpty())
        done(QDialog::Accepted);
}

// Reads each skipped template's details from the grid's view by id, so it must run while the view
// still holds those rows. A template no longer found there is listed as deleted.
QString ReferenceWindow::SkippedText(const BookWrites::TemplatesApplied &applied) const
{
    if (applied.skipped.isEmpty())
        return QString();
    const DataSet *view = templates();
    QStringList lines;
    for (const BookWrites::SkippedTemplate &s : applied.skipped) {
        // For example, 20 skipped templates give 15 lines and then "… и еще 5"; exactly 15 give no
        // extra line, because the loop ends first.
        if (lines.size() == kSkippedLinesShown) {
            lines << QStringLiteral("… и еще %1").arg(applied.skipped.size() - kSkippedLinesShown);
            break;
        }
        // A row of -1 means there is no open view or the id is not in it.
        const int row = view && view->isOpen() ? view->rowOfId(s.id) : -1;
        if (s.missingTemplate || row < 0) {
            lines << QStringLiteral("• шаблон уже удален");
            continue;
        }
        auto text = [view, row](const char *field) { return view->value(row, QLatin1String(field)).toString(); };
        QString amount = view->asMoney(row, QStringLiteral("cvalue")).toDisplayString();
        // A template with a deleted account shows the amount without a currency title.
        if (!s.missingAccount && !text("currtitle").isEmpty())
            amount += QLatin1Char(' ') + text("currtitle");
        lines << QStringLiteral("• %1 / %2, %3, %4")
                     .arg(s.missingCategory ? QStringLiteral("[категория удалена]") : text("category"),
                          s.missingSubcategory ? QStringLiteral("[подкатегория удалена]") : text("subcategory"),
                          s.missingAccount ? QStringLiteral("[счет удален]")
                                           : QStringLiteral("счет «%1»").arg(text("account")),
                          amount);
    }
    // With nothing created the heading is notCreated, otherwise createdCount filled with the
    // number, such as 3.
    const QString head = applied.records.isEmpty() ? FKind.notCreated : FKind.createdCount.arg(applied.records.size());
    return head + QStringLiteral("\n\nПропущены шаблоны, у которых удален счет, категория или подкатегория:\n") +
           lines.join(QLatin1Char('\n'));
}

void ReferenceWindow::btnDeleteClick()
{
    TdmDataManager *dm = dmDataManager;
    const QList<qint64> ids = selectedIds();
    if (!dm || ids.isEmpty())
        return;
    dm->RequireWritable();

    DbConnection &c = *dm->Connection;
    QString failure;
    {
        WaitCursor wait;
        try {
            DbTransaction transaction(c);
            BookWrites::removeTemplates(c, FKind.book(), ids);
            transaction.commit();
        } catch (const EAppError &e) {
            failure = e.message();
        }
        // The grid shows what is stored, whether or not the removal went through.
        templates()->refresh();
    }
    // Runs after the refresh, because the removed rows may have taken the selection with them.
    UpdateButtons();
    if (!failure.isEmpty())
        Prompter::error(QStringLiteral("Шаблоны не удалены.\n") + failure);
}

// --- keys ---------------------------------------------------------------------

bool ReferenceWindow::FormKeyDown(QKeyEvent *event)
{
    // Only an unmodified Delete is handled. It is consumed even when the button is disabled, so
    // QDialog never sees it, while Shift+Delete and other keys pass on.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (btnDelete->isEnabled())
            guarded(this, &ReferenceWindow::btnDeleteClick)();
        return true;
    }
    return false;
}

void ReferenceWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc closes (the dialog's own handling); Delete reaches here from the
    // buttons and the window itself, the grid tells it by its own signal.
    if (!FormKeyDown(event))
        QDialog::keyPressEvent(event);
}
