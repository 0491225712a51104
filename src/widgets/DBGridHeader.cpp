/*
 * Draws the grid's column header with an optional strip of per-column filter boxes under the
 * captions, and routes mouse input between them. Captions keep the plain QHeaderView height, and
 * the strip adds one line-edit height below. layoutEdits re-places every box whenever sections
 * resize, move or change count, or the header geometry changes. Typing in a box calls
 * DBGrid::setColumnFilter, while setEditText writes the text back without that echo. A caption
 * released over the group panel is put back in place and grouped on a queued call, after the
 * header's own release handling.
 */
#include "widgets/DBGridHeader.h"

#include "widgets/DBGrid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

namespace {
// A filter box keeps Enter and Insert to itself: typed there they finish or
// edit the filter text and must not run the grid's commands (edit, add),
// neither through the grid's keys nor through a window shortcut.
class FilterEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    // ShortcutOverride arrives before the key press; accepting it for these keys makes Qt deliver
    // them to this box as plain key presses instead of firing a shortcut.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ShortcutOverride && ownKey(static_cast<QKeyEvent *>(e))) {
            e->accept();
            return true;
        }
        return QLineEdit::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        QLineEdit::keyPressEvent(e);
        // The base class edits the text first; accepting afterwards stops the event from
        // propagating to the parent grid.
        if (ownKey(e))
            e->accept();
    }

private:
    static bool ownKey(const QKeyEvent *e)
    {
        return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Insert;
    }
};
} // namespace

DBGridHeader::DBGridHeader(DBGrid *grid) : QHeaderView(Qt::Horizontal), FGrid(grid)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumSectionSize(16);
    setDefaultSectionSize(100);
    // Needed so mouseMoveEvent gets moves with no button held, which drive the caption tooltips.
    viewport()->setMouseTracking(true);
    // A throwaway line edit measures the height a filter box needs in the current style and font.
    QLineEdit probe;
    FEditHeight = probe.sizeHint().height();
    // Any change of section geometry can shift a box, so each of these signals re-places all of
    // them.
    auto relayout = [this] { layoutEdits(); };
    connect(this, &QHeaderView::sectionResized, this, relayout);
    connect(this, &QHeaderView::sectionMoved, this, relayout);
    connect(this, &QHeaderView::sectionCountChanged, this, relayout);
    connect(this, &QHeaderView::geometriesChanged, this, relayout);
    connect(this, &QHeaderView::customContextMenuRequested, this, &DBGridHeader::showMenu);
}

QSize DBGridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    // sectionsHeight reads the base hint, so the strip's height is added only here: a base of 24
    // with a 22-high box gives 46 while shown, 24 otherwise.
    s.rheight() += filterHeight();
    return s;
}

void DBGridHeader::setFilterShown(bool on)
{
    FFilterShown = on;
    layoutEdits();
    updateGeometry();
    viewport()->update();
}

void DBGridHeader::addEdit(int column)
{
    // Children of the viewport, so their x comes from sectionViewportPosition and follows
    // horizontal scrolling; hidden until layoutEdits places them.
    auto *edit = new FilterEdit(viewport());
    DBGridColumn *col = FGrid->column(column);
    edit->setObjectName(QStringLiteral("edFilter_") + col->objectName());
    edit->setClearButtonEnabled(true);
    edit->setToolTip(QStringLiteral("Фильтр по столбцу \"%1\"").arg(col->caption()));
    edit->hide();
    // Box i always filters column i, and setEditText and layoutEdits take the vector index as the
    // logical column, so boxes must be added in column order.
    connect(edit, &QLineEdit::textChanged, FGrid,
            [this, column](const QString &text) { FGrid->setColumnFilter(column, text); });
    FEdits.push_back(edit);
}

void DBGridHeader::setEditText(int column, const QString &text)
{
    if (column < 0 || column >= int(FEdits.size()) || FEdits[size_t(column)]->text() == text)
        return;
    // The blocker suppresses textChanged, so writing the grid's filter into the box does not call
    // setColumnFilter back.
    const QSignalBlocker block(FEdits[size_t(column)]);
    FEdits[size_t(column)]->setText(text);
}

void DBGridHeader::layoutEdits()
{
    const int top = sectionsHeight();
    for (int c = 0; c < int(FEdits.size()); ++c) {
        QLineEdit *edit = FEdits[size_t(c)];
        // Hidden while the strip is off, when its column has no section, or when the column is
        // hidden.
        if (!FFilterShown || c >= count() || isSectionHidden(c)) {
            edit->hide();
            continue;
        }
        edit->setGeometry(sectionViewportPosition(c), top, sectionSize(c), FEditHeight);
        edit->show();
    }
}

void DBGridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    // Only the caption row is drawn as a header section; the strip below belongs to paintEvent and
    // the boxes.
    opt.rect = QRect(rect.left(), rect.top(), rect.width(), sectionsHeight());
    // Qt draws an ascending sort as SortDown; keep its look.
    switch (FGrid->columnSortOrder(logicalIndex)) {
    case DBGridColumn::soAscending:
        opt.sortIndicator = QStyleOptionHeader::SortDown;
        break;
    case DBGridColumn::soDescending:
        opt.sortIndicator = QStyleOptionHeader::SortUp;
        break;
    default:
        opt.sortIndicator = QStyleOptionHeader::None;
        break;
    }
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
}

void DBGridHeader::paintEvent(QPaintEvent *e)
{
    QHeaderView::paintEvent(e);
    if (!FFilterShown)
        return;
    QPainter p(viewport());
    const QRect strip(0, sectionsHeight(), viewport()->width(), filterHeight());
    p.fillRect(strip, palette().color(QPalette::Window));
}

void DBGridHeader::mousePressEvent(QMouseEvent *e)
{
    FPressedSection = -1;
    // Presses in the strip start no sort, move or resize.
    if (inFilterStrip(e))
        return;
    if (e->button() == Qt::LeftButton) {
        FPressedSection = logicalIndexAt(e->position().toPoint());
        // Kept so the column can be put back where it stood if the drag moved it.
        FPressedVisual = visualIndex(FPressedSection);
    }
    QHeaderView::mousePressEvent(e);
}

void DBGridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    const int section = FPressedSection;
    const int visual = FPressedVisual;
    FPressedSection = -1;
    if (section >= 0 && FGroupPanel && !FGroupPanel->isHidden() &&
        FGroupPanel->rect().contains(FGroupPanel->mapFromGlobal(e->globalPosition().toPoint()))) {
        // The header finishes its own move first (and must not sort); then
        // the column goes back to its place and into the grouping.
        FIgnoreClick = true;
        // Queued: this runs from the event loop after QHeaderView::mouseReleaseEvent below has
        // ended the section move.
        QMetaObject::invokeMethod(
            this,
            [this, section, visual] {
                FIgnoreClick = false;
                // visualIndex is read again because the finished move changed it.
                if (visualIndex(section) != visual)
                    moveSection(visualIndex(section), visual);
                FGrid->groupByColumn(section);
            },
            Qt::QueuedConnection);
    }
    QHeaderView::mouseReleaseEvent(e);
}

void DBGridHeader::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (inFilterStrip(e))
        return;
    QHeaderView::mouseDoubleClickEvent(e);
}

void DBGridHeader::mouseMoveEvent(QMouseEvent *e)
{
    // Tooltips only for moves without buttons; during a drag or resize every move goes to the base
    // class.
    if (e->buttons() == Qt::NoButton) {
        // The whole caption at once, so narrow columns still tell what they hold.
        const int section = logicalIndexAt(e->position().toPoint());
        if (section >= 0 && !inFilterStrip(e))
            QToolTip::showText(e->globalPosition().toPoint(), FGrid->column(section)->hint(), viewport());
        else
            QToolTip::hideText();
        if (inFilterStrip(e))
            return;
    }
    QHeaderView::mouseMoveEvent(e);
}

bool DBGridHeader::inFilterStrip(const QMouseEvent *e) const
{
    return FFilterShown && e->position().y() >= sectionsHeight();
}

void DBGridHeader::showMenu(const QPoint &pos)
{
    const int column = logicalIndexAt(pos);
    QMenu menu(FGrid);
    if (column >= 0) {
        menu.addAction(QStringLiteral("Сортировать по &возрастанию"), FGrid,
                       [this, column] { FGrid->sortByColumn(column, Qt::AscendingOrder); });
        menu.addAction(QStringLiteral("Сортировать по &убыванию"), FGrid,
                       [this, column] { FGrid->sortByColumn(column, Qt::DescendingOrder); });
        // Removing the sort is offered only for a sorted column, and grouping only while at least
        // two columns are visible.
        menu.addAction(QStringLiteral("Убрать &сортировку"), FGrid,
                       [this, column] { FGrid->setColumnSortOrder(column, DBGridColumn::soNone); })
            ->setEnabled(FGrid->columnSortOrder(column) != DBGridColumn::soNone);
        menu.addSeparator();
        menu.addAction(QStringLiteral("&Группировать по этому столбцу"), FGrid,
                       [this, column] {
                           FGrid->setGroupPanelVisible(true);
                           FGrid->groupByColumn(column);
                       })
            ->setEnabled(FGrid->visibleColumns().size() > 1);
    }
    menu.addAction(QStringLiteral("&Разгруппировать"), FGrid, &DBGrid::ungroupAll)
        ->setEnabled(FGrid->model()->isGrouped());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Выбор с&толбцов"), FGrid, &DBGrid::showColumnChooser);
    menu.exec(viewport()->mapToGlobal(pos));
}
