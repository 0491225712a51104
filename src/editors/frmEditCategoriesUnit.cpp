/*
 * A modal dialog for editing categories and their subcategories, on two tab pages: page 0 uses the
 * incoming datasets and tables, page 1 the outcoming ones. SetPage gives each of the two grids a
 * GridLink bound to a dataset from dmDataManager, so the grid's selected row and the dataset's
 * current row follow each other. Toolbar buttons, double-clicks and the Enter, Insert and Delete
 * keys (routed through eventFilter) lead to the add, rename and remove handlers. Each handler asks
 * for a name, writes inside a DbTransaction, and on failure calls resync and reports the error; on
 * success it re-reads the views and the lookups. Execute shows the dialog as a plain editor; pick
 * shows it as a chooser with an OK button.
 */
#include "editors/frmEditCategoriesUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/BookWrites.h"
#include "store/DataSet.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DialogParts.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/FormPlacement.h"
#include "editors/frmAskValueUnit.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Field name of the name column. GridLink shows only this column, and the add and rename handlers
// write to it.
const QString Title = QStringLiteral("title");
// Title of the subcategory added with every new category; btnRemoveSubcategoryClick refuses to
// delete a subcategory with this title.
const QString Dash = QStringLiteral("-");
// Dynamic property on each grid. It holds the number eventFilter passes to ShowHelpContext when F1
// is pressed.
const char *const HelpContextProperty = "HelpContext";

// Gives the shown field its caption; everything else passes through.
class CaptionModel : public QIdentityProxyModel
{
public:
    CaptionModel(QString field, QString caption, QObject *parent)
        : QIdentityProxyModel(parent), FField(std::move(field)), FCaption(std::move(caption))
    {
    }

    // Replaces only the horizontal display caption of the column whose index equals
    // fieldIndex(FField). If the source is not a DataSet, or no section matches, the call falls
    // through to the base class.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
            const auto *ds = qobject_cast<const DataSet *>(sourceModel());
            if (ds && section == ds->fieldIndex(FField))
                return FCaption;
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }

private:
    QString FField;
    QString FCaption;
};

} // namespace

// Keeps one grid on one dataset: the grid shows only the title column, and
// the grid's selected row and the dataset's current row follow each other.
class TfrmEditCategories::GridLink
{
public:
    // FModel is a member with no parent and is set on the view only once. bind later changes only
    // its source, so the view keeps the same model and the same selection model for the link's
    // whole life.
    GridLink(QTableView *view, const QString &caption) : FView(view), FModel(Title, caption, nullptr)
    {
        FView->setModel(&FModel);
        // Moving the view's row re-reads the subcategories: a failure is
        // reported here, never thrown through the view's own frames.
        FOwnLinks << QObject::connect(&FModel, &QAbstractItemModel::modelReset, FView, guarded([this] {
            layoutColumns();
            showCurrent();
        }));
        // Columns that appear after binding, for example when the dataset opens later, are hidden
        // as well, except the title column.
        FOwnLinks << QObject::connect(&FModel, &QAbstractItemModel::columnsInserted, FView,
                                      guarded([this] { layoutColumns(); }));
        // This is the selection model of FModel, set just above. It stays valid because the view's
        // model is never replaced.
        FOwnLinks << QObject::connect(
            FView->selectionModel(), &QItemSelectionModel::currentRowChanged, FView,
            guarded([this](const QModelIndex &current, const QModelIndex &) { viewMoved(current); }));
    }

    // Drops the dataset links first; the links to its own model and view are disconnected only
    // here.
    ~GridLink()
    {
        unbind();
        for (const auto &link : std::as_const(FOwnLinks))
            QObject::disconnect(link);
    }

    // Not copyable: every stored connection captures this.
    GridLink(const GridLink &) = delete;
    GridLink &operator=(const GridLink &) = delete;

    DataSet *dataSet() const { return FDataSet; }

    // Does nothing when ds is already bound and already the source. Otherwise it drops the old
    // dataset's link and swaps the source, which resets the model. Layout and position are then
    // applied again directly. Passing null leaves an empty grid with no dataset link.
    void bind(DataSet *ds)
    {
        if (ds == FDataSet && FModel.sourceModel() == ds)
            return;
        unbind();
        FDataSet = ds;
        FModel.setSourceModel(ds);
        if (ds)
            FLinks << QObject::connect(ds, &DataSet::currentChanged, FView, guarded([this] { showCurrent(); }));
        layoutColumns();
        showCurrent();
    }

private:
    // Clears only the dataset side; FModel keeps its source until the next bind replaces it.
    void unbind()
    {
        for (const auto &link : std::as_const(FLinks))
            QObject::disconnect(link);
        FLinks.clear();
        FDataSet = nullptr;
    }

    // Returns -1 when there is no dataset or it is closed. layoutColumns then hides every column,
    // and showCurrent falls back to column 0.
    int titleColumn() const { return FDataSet && FDataSet->isOpen() ? FDataSet->fieldIndex(Title) : -1; }

    // Example: for fields id, parentid, title, titleColumn is 2. Columns 0 and 1 are hidden, and
    // column 2 stretches to the grid's width.
    void layoutColumns()
    {
        const int shown = titleColumn();
        for (int c = 0; c < FModel.columnCount(); ++c)
            FView->setColumnHidden(c, c != shown);
        if (shown >= 0)
            FView->horizontalHeader()->setSectionResizeMode(shown, QHeaderView::Stretch);
    }

    // FSyncing marks the selection change as coming from the dataset, so viewMoved does not send
    // it back. A current row of -1, or one past the model's rows, clears the selection instead.
    void showCurrent()
    {
        const int row = FDataSet && FDataSet->isOpen() ? FDataSet->currentRow() : -1;
        const int column = qMax(0, titleColumn());
        QItemSelectionModel *selection = FView->selectionModel();
        FSyncing = true;
        if (row >= 0 && row < FModel.rowCount()) {
            const QModelIndex index = FModel.index(row, column);
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            FView->scrollTo(index);
        } else {
            selection->clear();
        }
        FSyncing = false;
    }

    // Passes the grid's row to the dataset only while the dataset is browsing. During an append or
    // edit the grid's move is dropped. setCurrentRow is called only when the row actually differs.
    void viewMoved(const QModelIndex &current)
    {
        if (FSyncing || !FDataSet || !FDataSet->isOpen() || !current.isValid())
            return;
        if (FDataSet->state() != DataSet::dsBrowse)
            return;
        if (current.row() != FDataSet->currentRow())
            FDataSet->setCurrentRow(current.row());
    }

    // The view belongs to the dialog; the link only steers it.
    QTableView *FView;
    CaptionModel FModel;
    // QPointer, so this reads as null once the dataset is destroyed, and dataSet() then returns
    // null.
    QPointer<DataSet> FDataSet;
    // Links to the bound dataset, replaced on every bind.
    QList<QMetaObject::Connection> FLinks;
    // Links to FModel and the view, kept for the link's lifetime.
    QList<QMetaObject::Connection> FOwnLinks;
    // True only inside showCurrent.
    bool FSyncing = false;
};

// --- construction -------------------------------------------------------------

TfrmEditCategories::TfrmEditCategories(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEditCategories"));
    setWindowTitle(QStringLiteral("Категории и подкатегории"));
    // Fixed-size hint on, context-help button off; setFixedSize below sets the actual size.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    tcPages = new QTabBar(this);
    tcPages->setObjectName(QStringLiteral("tcPages"));
    tcPages->addTab(QStringLiteral("Доходы"));
    tcPages->addTab(QStringLiteral("Расходы"));
    tcPages->setExpanding(false);
    tcPages->setDrawBase(false);

    auto *page = new QFrame(this);
    page->setObjectName(QStringLiteral("pnlPage"));
    page->setFrameShape(QFrame::StyledPanel);

    // Read-only single-row grids with hidden headers. The dialog filters their events for keys, F1
    // and focus colouring.
    auto makeGrid = [this](const QString &name, int helpContext) {
        auto *grid = new QTableView(this);
        grid->setObjectName(name);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setTabKeyNavigation(false);
        grid->setShowGrid(false);
        grid->setWordWrap(false);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        // Row height is the font height plus 6, e.g. a 14-pixel font gives 20-pixel rows.
        grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
        grid->setProperty(HelpContextProperty, helpContext);
        grid->installEventFilter(this);
        return grid;
    };
    dbgCategory = makeGrid(QStringLiteral("dbgCategory"), 5000);
    dbgSubcategory = makeGrid(QStringLiteral("dbgSubcategory"), 6000);
    // The links exist from here on but stay unbound until SetPage runs.
    FCategoryLink = std::make_unique<GridLink>(dbgCategory, QStringLiteral("Категория"));
    FSubcategoryLink = std::make_unique<GridLink>(dbgSubcategory, QStringLiteral("Подкатегория"));

    const QIcon addIcon = AppIcons::icon(QStringLiteral("list-add"), QStyle::SP_FileDialogNewFolder, QStringLiteral("+"));
    const QIcon editIcon = AppIcons::icon(QStringLiteral("document-edit"), QStyle::SP_FileDialogDetailedView,
                                          QStringLiteral("…"));
    const QIcon removeIcon = AppIcons::icon(QStringLiteral("list-remove"), QStyle::SP_TrashIcon, QStringLiteral("−"));

    // kinds: "Categories"/"Category", "Subcategories"/"Subcategory".
    auto makePanel = [&](const QString &kinds, const QString &one, QLabel *&heading, const QString &headingText,
                         QToolButton *&add, QToolButton *&edit, QToolButton *&remove, QTableView *grid) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("pnl") + kinds);
        heading = new QLabel(headingText, panel);
        heading->setObjectName(QStringLiteral("lb") + kinds);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        auto *bar = new QToolBar(panel);
        bar->setObjectName(QStringLiteral("tb") + kinds);
        bar->setIconSize(QSize(16, 16));
        bar->setFloatable(false);
        bar->setMovable(false);
        add = DialogParts::toolButton(bar, QStringLiteral("btnAdd") + one, QStringLiteral("Добавить..."), addIcon);
        edit = DialogParts::toolButton(bar, QStringLiteral("btnEdit") + one, QStringLiteral("Редактировать..."), editIcon);
        remove = DialogParts::toolButton(bar, QStringLiteral("btnRemove") + one, QStringLiteral("Удалить"), removeIcon);
        // Filtered so that Esc pressed on a toolbar button also closes the dialog.
        for (QToolButton *b : {add, edit, remove})
            b->installEventFilter(this);
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(heading);
        layout->addWidget(bar);
        layout->addWidget(grid, 1);
        return panel;
    };
    QWidget *top = makePanel(QStringLiteral("Categories"), QStringLiteral("Category"), lbCategories,
                             QStringLiteral("Категории"), btnAddCategory, btnEditCategory, btnRemoveCategory,
                             dbgCategory);
    QWidget *bottom = makePanel(QStringLiteral("Subcategories"), QStringLiteral("Subcategory"), lbSubcategories,
                                QStringLiteral("Подкатегории"), btnAddSubcategory, btnEditSubcategory,
                                btnRemoveSubcategory, dbgSubcategory);

    Splitter = new QSplitter(Qt::Vertical, page);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither panel can be dragged shut, so both grids always stay visible.
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(top);
    Splitter->addWidget(bottom);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->addWidget(Splitter);

    btnOk = new QPushButton(AppIcons::icon(QStringLiteral("dialog-ok"), QStyle::SP_DialogOkButton, QStringLiteral("✓")),
                            QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(
        AppIcons::icon(QStringLiteral("dialog-close"), QStyle::SP_DialogCloseButton, QStringLiteral("×")),
        QStringLiteral("Закрыть"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter belongs to the grids (rename); it must not close the window.
    for (QPushButton *b : {btnOk, btnCancel}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    // Shown only while pick runs.
    btnOk->hide();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(0);
    layout->addWidget(tcPages);
    layout->addWidget(page, 1);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // Every handler is wrapped in guarded, like the GridLink slots.
    connect(tcPages, &QTabBar::currentChanged, this, guarded(this, &TfrmEditCategories::tcPagesChange));
    connect(btnAddCategory, &QToolButton::clicked, this, guarded(this, &TfrmEditCategories::btnAddCategoryClick));
    connect(btnEditCategory, &QToolButton::clicked, this, guarded(this, &TfrmEditCategories::btnEditCategoryClick));
    connect(btnRemoveCategory, &QToolButton::clicked, this, guarded(this, &TfrmEditCategories::btnRemoveCategoryClick));
    connect(btnAddSubcategory, &QToolButton::clicked, this, guarded(this, &TfrmEditCategories::btnAddSubcategoryClick));
    connect(btnEditSubcategory, &QToolButton::clicked, this,
            guarded(this, &TfrmEditCategories::btnEditSubcategoryClick));
    connect(btnRemoveSubcategory, &QToolButton::clicked, this,
            guarded(this, &TfrmEditCategories::btnRemoveSubcategoryClick));
    connect(dbgCategory, &QTableView::doubleClicked, this, guarded(this, &TfrmEditCategories::dbgCategoryDblClick));
    connect(dbgSubcategory, &QTableView::doubleClicked, this,
            guarded(this, &TfrmEditCategories::dbgSubcategoryDblClick));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(430, 478);
    // Runs last, once both grids exist, because it greys them.
    FormCreate();
}

TfrmEditCategories::~TfrmEditCategories() = default;

void TfrmEditCategories::FormCreate()
{
    // Both grids start with grey text until one of them gets focus.
    FormPlacement::attach(this, QStringLiteral("frmEditCategories"));
    // Neither grid has the focus yet.
    dbgGridExit(dbgCategory);
    dbgGridExit(dbgSubcategory);
}

// --- entry points ---------------------------------------------------------------

void TfrmEditCategories::Execute()
{
    // The plain editor always opens on the first page, with the Close caption.
    tcPages->setCurrentIndex(0);
    SetPage(0);
    Prompter::instance()->showModal(this);
}

bool TfrmEditCategories::SelectIncomingCategory() { return pick(0); }

bool TfrmEditCategories::SelectOutcomingCategory() { return pick(1); }

// Chooser mode: OK is shown and the close button reads Cancel. Returns true only when showModal
// returns Prompter::Ok.
bool TfrmEditCategories::pick(int page)
{
    btnOk->show();
    btnCancel->setText(QStringLiteral("Отмена"));
    // The picker mode ends with this showing, however it ends.
    struct Restore {
        TfrmEditCategories *w;
        ~Restore()
        {
            w->btnOk->hide();
            w->btnCancel->setText(QStringLiteral("Закрыть"));
        }
    } restore{this};
    tcPages->setCurrentIndex(page);
    SetPage(page);
    return Prompter::instance()->showModal(this) == Prompter::Ok;
}

void TfrmEditCategories::SetPage(int index)
{
    // Any index other than 0 counts as page 1; e.g. -1 from a tab bar with no current tab selects
    // page 1.
    FPage = index == 0 ? 0 : 1;
    TdmDataManager *dm = dmDataManager;
    // With no dmDataManager both grids are unbound and the handlers do nothing.
    FCategoryLink->bind(!dm ? nullptr : FPage == 0 ? dm->dsIncomingCategories : dm->dsOutcomingCategories);
    FSubcategoryLink->bind(!dm ? nullptr : FPage == 0 ? dm->dsIncomingSubcategories : dm->dsOutcomingSubcategories);
}

// Null when the grid is unbound or its dataset has been destroyed; every handler checks for this
// first.
DataSet *TfrmEditCategories::CategoryView() const { return FCategoryLink->dataSet(); }

DataSet *TfrmEditCategories::SubcategoryView() const { return FSubcategoryLink->dataSet(); }

// Table names follow FPage; removeCategory and used take them from here.
QString TfrmEditCategories::categoryTable() const
{
    return FPage == 0 ? QStringLiteral("INCOMING_CATEGORIES") : QStringLiteral("OUTCOMING_CATEGORIES");
}

QString TfrmEditCategories::subcategoryTable() const
{
    return FPage == 0 ? QStringLiteral("INCOMING_SUBCATEGORIES") : QStringLiteral("OUTCOMING_SUBCATEGORIES");
}

QString TfrmEditCategories::recordTable() const
{
    return FPage == 0 ? QStringLiteral("INCOMINGS") : QStringLiteral("OUTCOMINGS");
}

// --- window events ----------------------------------------------------------------

void TfrmEditCategories::FormShow()
{
    // Rebinds to the current tab on every show the program makes; bind does nothing when the page
    // has not changed. The focus change greys or colours the grids through eventFilter.
    SetPage(tcPages->currentIndex());
    dbgCategory->setFocus(Qt::OtherFocusReason);
}

void TfrmEditCategories::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimised, skip FormShow, so they keep the grid
    // positions.
    if (!event->spontaneous())
        FormShow();
}

void TfrmEditCategories::FormKeyPress(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        reject();
    }
}

void TfrmEditCategories::keyPressEvent(QKeyEvent *event)
{
    // Only a bare Esc closes the dialog; Esc with modifiers goes to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        FormKeyPress(event);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Watches the grids and the buttons. grid is null for the buttons, so they take part only in the
// Esc handling.
bool TfrmEditCategories::eventFilter(QObject *watched, QEvent *event)
{
    auto *grid = qobject_cast<QTableView *>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Esc closes the window wherever the focus is; the grids and buttons
        // would otherwise keep it.
        if (key->key() == Qt::Key_Escape) {
            if (key->modifiers() == Qt::NoModifier)
                FormKeyPress(key);
            // Esc with modifiers is swallowed here without closing the dialog.
            return true;
        }
        if (!grid)
            break;
        if (key->key() == Qt::Key_F1) {
            // F1 is swallowed even when there is no dmCommon to show help.
            if (dmCommon)
                dmCommon->ShowHelpContext(grid->property(HelpContextProperty).toInt());
            return true;
        }
        // A key press arrives accepted. It is marked ignored so the grid's handler can accept what
        // it uses, and a used key stops here. An unused key gets its accepted state back and goes
        // on to the grid, e.g. for the arrow keys.
        key->ignore();
        if (grid == dbgCategory)
            dbgCategoryKeyDown(key);
        else if (grid == dbgSubcategory)
            dbgSubcategoryKeyDown(key);
        if (key->isAccepted())
            return true;
        key->accept();
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Switching to another window (the prompt, a message box) is not leaving the grid.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus moves caused by another window or a popup taking over keep the grid's colouring as
        // it was.
        if (!grid || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            break;
        if (event->type() == QEvent::FocusIn)
            dbgGridEnter(grid);
        else
            dbgGridExit(grid);
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmEditCategories::tcPagesChange() { SetPage(tcPages->currentIndex()); }

void TfrmEditCategories::dbgCategoryDblClick() { btnEditCategoryClick(); }

void TfrmEditCategories::dbgSubcategoryDblClick() { btnEditSubcategoryClick(); }

// Enter renames, Insert adds and Delete removes; any other key stays ignored and goes on to the
// grid.
void TfrmEditCategories::dbgCategoryKeyDown(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        btnEditCategoryClick();
        break;
    case Qt::Key_Insert:
        event->accept();
        btnAddCategoryClick();
        break;
    case Qt::Key_Delete:
        event->accept();
        btnRemoveCategoryClick();
        break;
    default:
        break;
    }
}

void TfrmEditCategories::dbgSubcategoryKeyDown(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        btnEditSubcategoryClick();
        break;
    case Qt::Key_Insert:
        event->accept();
        btnAddSubcategoryClick();
        break;
    case Qt::Key_Delete:
        event->accept();
        btnRemoveSubcategoryClick();
        break;
    default:
        break;
    }
}

namespace {
void paintText(QTableView *grid, const QColor &color)
{
    // Sets the text roles for the Active and Inactive colour groups on both the grid and its
    // header; the Disabled group is left as it was.
    for (QWidget *w : {static_cast<QWidget *>(grid), static_cast<QWidget *>(grid->horizontalHeader())}) {
        QPalette p = w->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(g, QPalette::Text, color);
            p.setColor(g, QPalette::WindowText, color);
            p.setColor(g, QPalette::ButtonText, color);
        }
        w->setPalette(p);
    }
}
} // namespace

void TfrmEditCategories::dbgGridEnter(QTableView *grid)
{
    // The window's full text colour marks the grid that has the focus.
    paintText(grid, palette().color(QPalette::Active, QPalette::WindowText));
}

void TfrmEditCategories::dbgGridExit(QTableView *grid)
{
    // Grey text: halfway between the text and its background, still readable
    // where the style's disabled colour is too faint.
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    const QColor base = palette().color(QPalette::Active, QPalette::Base);
    // Example: black text on a white base gives ((0+255)/2, …) = (127,127,127).
    paintText(grid, QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                           (text.blue() + base.blue()) / 2));
}

// --- writing ------------------------------------------------------------------------

int TfrmEditCategories::askValue(const QString &caption, const QString &prompt, QString &value)
{
    // No frmAskValue counts as a cancel.
    if (!frmAskValue)
        return Prompter::Cancel;
    return frmAskValue->AskValue(caption, prompt, value);
}

// name changes only when a non-empty cleaned name comes back. Any result other than Ok returns at
// once, with name untouched. typed keeps the raw text, so a rejected name is shown again for
// correction.
int TfrmEditCategories::askName(const QString &caption, const QString &prompt, QString &name)
{
    QString typed = name;
    for (;;) {
        const int result = askValue(caption, prompt, typed);
        if (result != Prompter::Ok)
            return result;
        const QString clean = BookWrites::cleanName(typed);
        if (!clean.isEmpty()) {
            name = clean;
            return result;
        }
        // Asked again with what was typed, until a name or a cancel.
        Prompter::message(QStringLiteral("Название не может быть пустым или состоять из одних пробелов."),
                          QStringLiteral("Внимание!"), Prompter::Warning);
    }
}

// Looks in recordTable and its _REFERENCE table. For example, page 1 checks OUTCOMINGS and
// OUTCOMINGS_REFERENCE. ValueExists errors reach the caller, and the remove handlers catch them.
bool TfrmEditCategories::used(const QString &field, qint64 id) const
{
    const QString table = recordTable();
    return dmDataManager->ValueExists(field, id, table)
           || dmDataManager->ValueExists(field, id, table + QStringLiteral("_REFERENCE"));
}

void TfrmEditCategories::rereadSubcategoryLookups()
{
    // Both lookups are re-read, whatever page is shown.
    dmDataManager->qInSubcat->refresh();
    dmDataManager->qOutSubcat->refresh();
}

void TfrmEditCategories::failed(const QString &what, const QString &engineMessage)
{
    Prompter::message(what + QStringLiteral("\n\n") + engineMessage, QStringLiteral("Ошибка"), Prompter::Critical);
}

// Drops any pending append or edit, subcategories before categories, then re-reads categories
// before subcategories. An id below 0 leaves the position wherever refresh put it.
void TfrmEditCategories::resync(qint64 categoryId, qint64 subcategoryId)
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    try {
        subs->cancel();
        cats->cancel();
        cats->refresh();
        if (categoryId >= 0)
            cats->locate(categoryId);
        subs->refresh();
        if (subcategoryId >= 0)
            subs->locate(subcategoryId);
    } catch (const EAppError &) {
        // The failure itself is being reported; a view that cannot re-read
        // keeps what it had.
    }
}

namespace {
// True only for an open dataset with a current row.
bool hasCurrent(const DataSet *ds) { return ds && ds->isOpen() && ds->currentRow() >= 0; }
} // namespace

void TfrmEditCategories::btnAddCategoryClick()
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    if (!cats || !subs || !dmDataManager)
        return;
    QString title;
    if (askName(QStringLiteral("Новая категория"), QStringLiteral("Введите название новой категории"), title)
        != Prompter::Ok)
        return;

    DbConnection &db = *dmDataManager->Connection;
    // Positions saved before writing, so a failed add can return to them.
    const qint64 before = cats->bookmark();
    const qint64 subBefore = subs->bookmark();
    QString dashFailure;
    try {
        DbTransaction transaction(db);
        cats->append();
        cats->setValue(Title, title);
        cats->post();
        // The new row's id becomes the parentid of its "-" subcategory.
        const qint64 id = cats->asInteger(QStringLiteral("id"));
        // The "-" subcategory under a savepoint: failing to store it must not
        // undo the category.
        try {
            DbTransaction nested(db);
            subs->append();
            subs->setValue(QStringLiteral("parentid"), id);
            subs->setValue(Title, Dash);
            subs->post();
            nested.commit();
        } catch (const EAppError &e) {
            subs->cancel();
            // Kept, and reported only after the category is committed and the views are re-read.
            dashFailure = e.message();
        }
        transaction.commit();
    } catch (const EAppError &e) {
        // Only a failure of the category itself comes here; a failed "-" subcategory was already
        // caught inside.
        resync(before, subBefore);
        failed(QStringLiteral("Не удалось добавить категорию [") + title + QStringLiteral("]."), e.message());
        return;
    }
    try {
        // Taken before the refresh, so locate can find the new row again after re-sorting.
        const qint64 id = cats->bookmark();
        cats->refresh(); // keeps the order by title
        cats->locate(id);
        subs->refresh();
        rereadSubcategoryLookups();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать категории."), e.message());
        return;
    }
    if (!dashFailure.isEmpty())
        failed(QStringLiteral("Категория [") + title + QStringLiteral("] добавлена, но подкатегорию \"-\" создать не удалось."),
               dashFailure);
}

// Needs a current category, whose bookmark is stored as the new subcategory's parentid.
void TfrmEditCategories::btnAddSubcategoryClick()
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    // The subcategory view must be open, since append is called on it.
    if (!hasCurrent(cats) || !subs || !subs->isOpen())
        return;
    const QString category = cats->asString(Title);
    const qint64 categoryId = cats->bookmark();
    QString title;
    if (askName(QStringLiteral("Новая подкатегория"),
                QStringLiteral("Введите название новой подкатегории категории [") + category + QStringLiteral("]"),
                title)
        != Prompter::Ok)
        return;

    // Position saved before writing, so a failed add can return to it.
    const qint64 before = subs->bookmark();
    try {
        DbTransaction transaction(*dmDataManager->Connection);
        subs->append();
        subs->setValue(QStringLiteral("parentid"), categoryId);
        subs->setValue(Title, title);
        subs->post();
        transaction.commit();
    } catch (const EAppError &e) {
        // The category position taken before writing is passed on, so resync returns to the same
        // category.
        resync(categoryId, before);
        failed(QStringLiteral("Не удалось добавить подкатегорию [") + title + QStringLiteral("]."), e.message());
        return;
    }
    try {
        subs->refresh();
        // After a successful add only the subcategories and lookups are re-read; the category list
        // is left as it is.
        rereadSubcategoryLookups();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать подкатегории."), e.message());
    }
}

void TfrmEditCategories::btnEditCategoryClick()
{
    DataSet *cats = CategoryView();
    if (!hasCurrent(cats))
        return;
    const QString old = cats->asString(Title);
    const qint64 id = cats->bookmark();
    QString title = old;
    if (askName(QStringLiteral("Переименование категории"),
                QStringLiteral("Введите новое название категории [") + old + QStringLiteral("]"), title)
            != Prompter::Ok
        || title == old)
        return;

    DataSet *subs = SubcategoryView();
    // Saved only so resync can return to the same subcategory after a failure.
    const qint64 subId = subs ? subs->bookmark() : -1;
    try {
        DbTransaction transaction(*dmDataManager->Connection);
        cats->edit();
        cats->setValue(Title, title);
        cats->post();
        transaction.commit();
    } catch (const EAppError &e) {
        resync(id, subId);
        failed(QStringLiteral("Не удалось переименовать категорию [") + old + QStringLiteral("]."), e.message());
        return;
    }
    try {
        cats->refresh();
        // The rename can change the category's place in the list; locate finds it again by its
        // saved bookmark.
        cats->locate(id);
        rereadSubcategoryLookups();
        // The record grids show category names through lookups.
        dmDataManager->tbIncomings->refresh();
        dmDataManager->tbOutcomings->refresh();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать записи."), e.message());
    }
}

// Needs a current row in both grids; the category title is used only in the prompt.
void TfrmEditCategories::btnEditSubcategoryClick()
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    if (!hasCurrent(cats) || !hasCurrent(subs))
        return;
    const QString category = cats->asString(Title);
    const QString old = subs->asString(Title);
    const qint64 id = subs->bookmark();
    QString title = old;
    if (askName(QStringLiteral("Переименование подкатегории"),
                QStringLiteral("Введите новое название подкатегории [") + old + QStringLiteral("] категории [")
                    + category + QStringLiteral("]"),
                title)
            != Prompter::Ok
        || title == old)
        return;

    try {
        DbTransaction transaction(*dmDataManager->Connection);
        subs->edit();
        subs->setValue(Title, title);
        subs->post();
        transaction.commit();
    } catch (const EAppError &e) {
        // The category position is read when the failure happens, not saved before the write.
        resync(cats->bookmark(), id);
        failed(QStringLiteral("Не удалось переименовать подкатегорию [") + old + QStringLiteral("]."), e.message());
        return;
    }
    try {
        subs->refresh();
        // The rename can move the row; locate returns to it by its saved bookmark.
        subs->locate(id);
        rereadSubcategoryLookups();
        // Both record tables are re-read, as for a category rename.
        dmDataManager->tbIncomings->refresh();
        dmDataManager->tbOutcomings->refresh();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать записи."), e.message());
    }
}

// Order: usage check, confirmation, delete in a transaction, then re-read. A category still used
// by records is never offered for deletion.
void TfrmEditCategories::btnRemoveCategoryClick()
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    if (!hasCurrent(cats) || !subs)
        return;
    const qint64 id = cats->bookmark();
    const QString title = cats->asString(Title);
    try {
        if (used(QStringLiteral("categoryid"), id)) {
            Prompter::message(QStringLiteral("Категория [") + title
                                  + QStringLiteral("] не может быть удалена, так как используется другой таблицей"),
                              QStringLiteral("Блокировка"), Prompter::Critical);
            return;
        }
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось проверить, используется ли категория [") + title + QStringLiteral("]."), e.message());
        return;
    }
    if (!Prompter::confirm(QStringLiteral("Вы уверены, что хотите удалить категорию [") + title + QStringLiteral("]?")))
        return;

    // Saved only for resync after a failed delete.
    const qint64 subId = subs->bookmark();
    try {
        DbTransaction transaction(*dmDataManager->Connection);
        // The category goes with all its subcategories, "-" included.
        BookWrites::removeCategory(*dmDataManager->Connection, categoryTable(), subcategoryTable(), id);
        transaction.commit();
    } catch (const EAppError &e) {
        resync(id, subId);
        failed(QStringLiteral("Не удалось удалить категорию [") + title + QStringLiteral("]."), e.message());
        return;
    }
    try {
        // Closed and reopened rather than refreshed. Subcategories close first and open last,
        // matching the order resync uses. No locate follows, so the position is wherever open puts
        // it.
        subs->close();
        cats->close();
        cats->open();
        subs->open();
        // Lookups are re-read after the delete, on both pages.
        rereadSubcategoryLookups();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать категории."), e.message());
    }
}

void TfrmEditCategories::btnRemoveSubcategoryClick()
{
    DataSet *cats = CategoryView();
    DataSet *subs = SubcategoryView();
    // Needs only a current subcategory. When there is no current category, the prompt shows an
    // empty category name.
    if (!hasCurrent(subs))
        return;
    const qint64 id = subs->bookmark();
    const QString title = subs->asString(Title);
    const QString category = hasCurrent(cats) ? cats->asString(Title) : QString();
    try {
        // The usage check comes before the "-" check, so a used "-" gets the usage message.
        if (used(QStringLiteral("subcategoryid"), id)) {
            Prompter::message(QStringLiteral("Подкатегория [") + title
                                  + QStringLiteral("] не может быть удалена, так как используется другой таблицей"),
                              QStringLiteral("Блокировка"), Prompter::Critical);
            return;
        }
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось проверить, используется ли подкатегория [") + title + QStringLiteral("]."),
               e.message());
        return;
    }
    // A "-" subcategory is deleted only together with its category, in btnRemoveCategoryClick.
    if (title == Dash) {
        Prompter::message(QStringLiteral("Подкатегория \"-\" может быть удалена только при удалении категории!"),
                          QStringLiteral("Внимание!"), Prompter::Warning);
        return;
    }
    // Declining the confirmation deletes nothing.
    if (!Prompter::confirm(QStringLiteral("Вы уверены, что хотите удалить подкатегорию [") + title
                           + QStringLiteral("] категории [") + category + QStringLiteral("]?")))
        return;
    // One statement, stored at once.
    try {
        subs->remove();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось удалить подкатегорию [") + title + QStringLiteral("]."), e.message());
        return;
    }
    try {
        // Only the lookups are re-read here; the subcategory view is not refreshed after the
        // remove.
        rereadSubcategoryLookups();
    } catch (const EAppError &e) {
        failed(QStringLiteral("Не удалось перечитать подкатегории."), e.message());
    }
}
