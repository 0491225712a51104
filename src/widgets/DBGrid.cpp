#include "widgets/DBGrid.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QFrame>
#include <QHeaderView>
#include <QIODevice>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <qdrawutil.h>

namespace {
constexpr quint32 LayoutMagic = 0x54444247; // "TDBG"
constexpr quint16 LayoutVersion = 1;
constexpr int PreviewIndent = 16;

// Clears a flag when a scope is left, also by an exception.
struct FlagGuard {
    bool &flag;
    explicit FlagGuard(bool &f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
};
} // namespace

// ---------------------------------------------------------------------------
// DBGridColumn

DBGridColumn::DBGridColumn(DBGrid *grid, int index, const QString &caption, const QString &fieldName)
    : QObject(grid), FGrid(grid), FIndex(index), FCaption(caption), FFieldName(fieldName)
{
}

void DBGridColumn::changed(Change what) { FGrid->columnChanged(this, what); }

void DBGridColumn::setCaption(const QString &caption)
{
    FCaption = caption;
    changed(chLook);
}

void DBGridColumn::setFieldName(const QString &fieldName)
{
    FFieldName = fieldName;
    changed(chRows);
}

void DBGridColumn::setHint(const QString &hint)
{
    FHint = hint;
    changed(chLook);
}

bool DBGridColumn::isVisible() const { return FGrid->isColumnVisible(FIndex); }
void DBGridColumn::setVisible(bool visible) { FGrid->setColumnVisible(FIndex, visible); }
int DBGridColumn::width() const { return FGrid->columnWidth(FIndex); }
void DBGridColumn::setWidth(int width) { FGrid->setColumnWidth(FIndex, width); }

void DBGridColumn::setAlignment(Qt::Alignment alignment)
{
    FAlignment = alignment;
    changed(chLook);
}

DBGridColumn::SortOrder DBGridColumn::sortOrder() const { return FGrid->columnSortOrder(FIndex); }
void DBGridColumn::setSortOrder(SortOrder order) { FGrid->setColumnSortOrder(FIndex, order); }

void DBGridColumn::setSummaryKind(SummaryKind kind)
{
    FSummaryKind = kind;
    changed(chLook);
}

void DBGridColumn::setFooterText(FooterTextFn fn)
{
    FFooterText = std::move(fn);
    changed(chLook);
}

void DBGridColumn::setRowValue(RowValueFn fn)
{
    FRowValue = std::move(fn);
    changed(chSums);
}

void DBGridColumn::setSumText(SumTextFn fn)
{
    FSumText = std::move(fn);
    changed(chLook);
}

void DBGridColumn::setFooterColor(const QColor &color)
{
    FFooterColor = color;
    changed(chLook);
}

void DBGridColumn::setTextColor(CellColorFn fn)
{
    FTextColor = std::move(fn);
    changed(chLook);
}

void DBGridColumn::setBackgroundColor(CellColorFn fn)
{
    FBackgroundColor = std::move(fn);
    changed(chLook);
}

// ---------------------------------------------------------------------------
// Parts of the grid

// The column header, with the filter boxes in a strip under the captions.
class DBGridHeader : public QHeaderView
{
public:
    explicit DBGridHeader(DBGrid *grid) : QHeaderView(Qt::Horizontal), FGrid(grid)
    {
        setSectionsMovable(true);
        setSectionsClickable(true);
        setHighlightSections(false);
        setStretchLastSection(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setMinimumSectionSize(16);
        setDefaultSectionSize(100);
        viewport()->setMouseTracking(true);
        QLineEdit probe;
        FEditHeight = probe.sizeHint().height();
        auto relayout = [this] { layoutEdits(); };
        connect(this, &QHeaderView::sectionResized, this, relayout);
        connect(this, &QHeaderView::sectionMoved, this, relayout);
        connect(this, &QHeaderView::sectionCountChanged, this, relayout);
        connect(this, &QHeaderView::geometriesChanged, this, relayout);
    }

    int sectionsHeight() const { return QHeaderView::sizeHint().height(); }
    int filterHeight() const { return FFilterShown ? FEditHeight : 0; }

    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        s.rheight() += filterHeight();
        return s;
    }

    void setFilterShown(bool on)
    {
        FFilterShown = on;
        layoutEdits();
        updateGeometry();
        viewport()->update();
    }

    void addEdit(int column)
    {
        auto *edit = new QLineEdit(viewport());
        DBGridColumn *col = FGrid->column(column);
        edit->setObjectName(QStringLiteral("edFilter_") + col->objectName());
        edit->setClearButtonEnabled(true);
        edit->setToolTip(QStringLiteral("Фильтр по столбцу \"%1\"").arg(col->caption()));
        edit->hide();
        connect(edit, &QLineEdit::textChanged, FGrid, [this, column](const QString &text) { FGrid->setColumnFilter(column, text); });
        FEdits.push_back(edit);
    }

    void setEditText(int column, const QString &text)
    {
        if (column < 0 || column >= int(FEdits.size()) || FEdits[size_t(column)]->text() == text)
            return;
        const QSignalBlocker block(FEdits[size_t(column)]);
        FEdits[size_t(column)]->setText(text);
    }

    void layoutEdits()
    {
        const int top = sectionsHeight();
        for (int c = 0; c < int(FEdits.size()); ++c) {
            QLineEdit *edit = FEdits[size_t(c)];
            if (!FFilterShown || c >= count() || isSectionHidden(c)) {
                edit->hide();
                continue;
            }
            edit->setGeometry(sectionViewportPosition(c), top, sectionSize(c), FEditHeight);
            edit->show();
        }
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        initStyleOptionForIndex(&opt, logicalIndex);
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

    void paintEvent(QPaintEvent *e) override
    {
        QHeaderView::paintEvent(e);
        if (!FFilterShown)
            return;
        QPainter p(viewport());
        const QRect strip(0, sectionsHeight(), viewport()->width(), filterHeight());
        p.fillRect(strip, palette().color(QPalette::Window));
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (inFilterStrip(e))
            return;
        QHeaderView::mousePressEvent(e);
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (inFilterStrip(e))
            return;
        QHeaderView::mouseDoubleClickEvent(e);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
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

private:
    bool inFilterStrip(const QMouseEvent *e) const { return FFilterShown && e->position().y() >= sectionsHeight(); }

    DBGrid *FGrid;
    std::vector<QLineEdit *> FEdits;
    bool FFilterShown = false;
    int FEditHeight = 20;
};

// The rows: keys for the window, group rows and the preview line drawn here.
class DBGridView : public QTreeView
{
public:
    DBGridView(DBGrid *grid, QWidget *parent) : QTreeView(parent), FGrid(grid) {}

    void relayout() { updateGeometries(); }

    int sizeHintForColumn(int column) const override
    {
        const FlagGuard guard(FGrid->FMeasuringWidths);
        return QTreeView::sizeHintForColumn(column);
    }

    int firstVisibleColumn() const
    {
        for (int v = 0; v < header()->count(); ++v) {
            const int logical = header()->logicalIndex(v);
            if (!header()->isSectionHidden(logical))
                return logical;
        }
        return -1;
    }

    int rightEdge() const
    {
        int right = 0;
        for (int c = 0; c < header()->count(); ++c)
            if (!header()->isSectionHidden(c))
                right = std::max(right, columnViewportPosition(c) + columnWidth(c));
        return std::min(right, viewport()->width());
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        const QModelIndex current = currentIndex();
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (FGrid->FModel->isGroup(current))
                setExpanded(current.siblingAtColumn(0), !isExpanded(current.siblingAtColumn(0)));
            else
                emit FGrid->enterPressed();
            return;
        case Qt::Key_Insert:
            emit FGrid->insertPressed();
            return;
        case Qt::Key_Delete:
            emit FGrid->deletePressed();
            return;
        default:
            break;
        }
        // By the typed character, so the keypad and the main keys both work.
        if (e->text() == QLatin1String("+")) {
            emit FGrid->plusPressed();
            return;
        }
        if (e->text() == QLatin1String("-")) {
            emit FGrid->minusPressed();
            return;
        }
        QTreeView::keyPressEvent(e);
    }

    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (FGrid->FModel->isGroup(index)) {
            drawGroupRow(painter, option, index.siblingAtColumn(0));
            return;
        }
        QTreeView::drawRow(painter, option, index);
        const int lines = FGrid->previewLines(index);
        if (lines == 0)
            return;
        const QStringList text =
            index.data(DBGridModel::PreviewRole).toString().remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        const int lh = FGrid->lineHeight();
        const int depth = FGrid->FModel->isGrouped() ? int(FGrid->FModel->groupKeys().size()) + 1 : 0;
        const int left = columnViewportPosition(firstVisibleColumn()) + indentation() * depth + PreviewIndent;
        QRect line(left, option.rect.top() + lh, rightEdge() - left - 4, lh);
        if (line.width() <= 0)
            return;
        painter->save();
        painter->setPen(FGrid->FShaded ? palette().color(QPalette::Text) : QColor(0x80, 0x80, 0x80));
        const QFontMetrics fm(font());
        for (int i = 0; i < lines; ++i) {
            QString s = text.value(i);
            if (i == lines - 1 && text.size() > lines)
                s += QStringLiteral(" …");
            painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(s, Qt::ElideRight, line.width()));
            line.translate(0, lh);
        }
        painter->restore();
    }

private:
    void drawGroupRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        DBGridModel *model = FGrid->FModel;
        const int level = model->groupLevel(index);
        const int x0 = columnViewportPosition(firstVisibleColumn());
        const QRect row(x0, option.rect.top(), rightEdge() - x0, option.rect.height());
        const bool selected = selectionModel()->isSelected(index);
        painter->save();
        painter->fillRect(row, selected ? palette().brush(QPalette::Highlight) : palette().brush(QPalette::Window));
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(row.bottomLeft(), row.bottomRight());
        const int branch = indentation() * (level + 1);
        drawBranches(painter, QRect(x0, row.top(), branch, row.height()), index);

        painter->setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        const QRect textRect(x0 + branch + 4, row.top(), row.width() - branch - 8, row.height());
        const QString caption = FGrid->groupCaption(index);
        const QFontMetrics fmBold(bold);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fmBold.elidedText(caption, Qt::ElideRight, textRect.width()));
        const int captionEnd = textRect.left() + fmBold.horizontalAdvance(caption);

        painter->setFont(font());
        const QFontMetrics fm(font());
        for (int c = 0; c < FGrid->columnCount(); ++c) {
            DBGridColumn *col = FGrid->column(c);
            if (header()->isSectionHidden(c) || col->summaryKind() != DBGridColumn::skSum)
                continue;
            QRect cell(columnViewportPosition(c) + 4, row.top(), columnWidth(c) - 8, row.height());
            Money sum;
            const QString text = model->groupSum(index, c, &sum) ? col->sumText(sum) : QStringLiteral("###");
            const Qt::Alignment align = col->alignment() ? (col->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignRight;
            // Shown where it does not run into the caption.
            const int textWidth = std::min(fm.horizontalAdvance(text), cell.width());
            if (align & Qt::AlignRight)
                cell.setLeft(cell.right() - textWidth);
            else if (align & Qt::AlignHCenter)
                cell.setLeft(cell.center().x() - textWidth / 2);
            if (cell.left() < captionEnd + 8)
                cell.setLeft(captionEnd + 8);
            if (cell.width() < std::min(textWidth, fm.horizontalAdvance(QStringLiteral("0,00"))))
                continue;
            painter->drawText(cell, int(align | Qt::AlignVCenter), fm.elidedText(text, Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

    DBGrid *FGrid;
};

// Cells: the text in the first line of a row, the rest is the preview line.
class DBGridDelegate : public QStyledItemDelegate
{
public:
    explicit DBGridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), FGrid(grid) {}

    // The view asks for every cell of a row to learn the row's height, and
    // for whole stretches of rows at a time: the height comes from the
    // preview line count, read once per row, and the text width is measured
    // only when a column is sized to its contents.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int width =
            FGrid->FMeasuringWidths ? option.fontMetrics.horizontalAdvance(index.data().toString()) + 12 : 0;
        // Both only grow: their sum changes whenever either does.
        const quint64 stamp = FGrid->FLinesStamp + FGrid->FModel->generation();
        if (index.row() != FLastRow || index.internalId() != FLastId || stamp != FLastStamp) {
            FLastRow = index.row();
            FLastId = index.internalId();
            FLastStamp = stamp;
            FLastHeight = FGrid->lineHeight() * (1 + FGrid->previewLines(index));
        }
        return QSize(width, FLastHeight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QString text = opt.text;
        opt.text.clear();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        QColor color = opt.palette.color(QPalette::Text);
        if (opt.state & QStyle::State_Selected)
            color = opt.palette.color(QPalette::HighlightedText);
        const QVariant fg = index.data(Qt::ForegroundRole);
        if (!FGrid->FShaded && fg.canConvert<QBrush>())
            color = fg.value<QBrush>().color();
        QRect textRect = option.rect;
        textRect.setHeight(FGrid->lineHeight());
        textRect.adjust(4, 0, -4, 0);
        painter->save();
        painter->setPen(color);
        painter->setFont(opt.font);
        const int align = int(opt.displayAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
        painter->drawText(textRect, align, opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
        painter->restore();
    }

private:
    mutable int FLastRow = -1;
    mutable quintptr FLastId = 0;
    mutable quint64 FLastStamp = 0;
    mutable int FLastHeight = 0;
    DBGrid *FGrid;
};

// The totals under the columns; follows their widths, order and scrolling.
class DBGridFooter : public QWidget
{
public:
    DBGridFooter(DBGrid *grid, QWidget *parent) : QWidget(parent), FGrid(grid)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(100, FGrid->lineHeight() + 6); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        FGrid->ensureSummary();
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, 0, width(), 0);
        const QWidget *viewport = FGrid->FView->viewport();
        const int dx = viewport->mapTo(parentWidget(), QPoint(0, 0)).x() - x();
        p.setClipRect(QRect(dx, 0, viewport->width(), height()));
        const QHeaderView *h = FGrid->FHeader;
        for (int c = 0; c < FGrid->columnCount(); ++c) {
            DBGridColumn *col = FGrid->column(c);
            const QString text = FGrid->FFooterTexts.value(c);
            if (h->isSectionHidden(c) || (col->summaryKind() == DBGridColumn::skNone && text.isEmpty()))
                continue;
            const QRect cell(dx + h->sectionViewportPosition(c) + 1, 2, h->sectionSize(c) - 2, height() - 4);
            if (col->footerColor().isValid())
                p.fillRect(cell, col->footerColor());
            qDrawShadeRect(&p, cell, palette(), true, 1);
            const Qt::Alignment align = col->alignment() ? (col->alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignRight;
            const QRect textRect = cell.adjusted(4, 0, -4, 0);
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(textRect, int(align | Qt::AlignVCenter), fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
        }
    }

private:
    DBGrid *FGrid;
};

// Above the grid: the grouped columns as buttons, or the hint where to drop one.
class DBGridGroupPanel : public QWidget
{
public:
    explicit DBGridGroupPanel(DBGrid *grid) : QWidget(grid), FGrid(grid)
    {
        setObjectName(QStringLiteral("GroupPanel"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override { return QSize(100, buttonHeight() + 16); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Mid));
        const QList<int> cols = FGrid->groupedColumns();
        if (cols.isEmpty()) {
            p.setPen(palette().color(QPalette::Light));
            p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Перетащите сюда заголовок столбца для группировки"));
            return;
        }
        const QList<TDBGridSortKey> keys = FGrid->FModel->groupKeys();
        for (int i = 0; i < keys.size(); ++i) {
            const QRect r = buttonRect(i);
            if (i > 0) {
                // A short link from the outer level down to this one.
                const QRect prev = buttonRect(i - 1);
                p.setPen(palette().color(QPalette::Dark));
                p.drawLine(prev.left() + 10, prev.bottom(), prev.left() + 10, r.center().y());
                p.drawLine(prev.left() + 10, r.center().y(), r.left(), r.center().y());
            }
            QStyleOptionHeader opt;
            opt.initFrom(this);
            opt.rect = r;
            opt.text = FGrid->column(keys[i].column)->caption();
            opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
            opt.position = QStyleOptionHeader::OnlyOneSection;
            opt.orientation = Qt::Horizontal;
            opt.state |= QStyle::State_Raised | QStyle::State_Horizontal | QStyle::State_Enabled;
            opt.sortIndicator = keys[i].order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
            style()->drawControl(QStyle::CE_Header, &opt, &p, this);
        }
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        FPressed = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : -1;
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int pressed = FPressed;
        FPressed = -1;
        const QList<TDBGridSortKey> keys = FGrid->FModel->groupKeys();
        if (e->button() != Qt::LeftButton || pressed < 0 || pressed >= keys.size())
            return;
        const TDBGridSortKey key = keys[pressed];
        if (!rect().contains(e->position().toPoint()))
            FGrid->ungroupColumn(key.column); // dragged off the panel
        else if (buttonAt(e->position().toPoint()) == pressed)
            FGrid->setGroupOrder(key.column, key.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    }

    void contextMenuEvent(QContextMenuEvent *e) override
    {
        const int i = buttonAt(e->pos());
        const QList<int> cols = FGrid->groupedColumns();
        if (cols.isEmpty())
            return;
        QMenu menu(this);
        if (i >= 0) {
            const int column = cols[i];
            menu.addAction(QStringLiteral("Разгруппировать"), FGrid, [this, column] { FGrid->ungroupColumn(column); });
        }
        if (cols.size() > 1 || i < 0)
            menu.addAction(QStringLiteral("Разгруппировать все"), FGrid, [this] { FGrid->ungroupAll(); });
        menu.exec(e->globalPos());
    }

private:
    int buttonHeight() const { return fontMetrics().height() + 8; }

    // A staircase: each level a little lower and to the right of the outer one.
    QRect buttonRect(int i) const
    {
        const QList<TDBGridSortKey> keys = FGrid->FModel->groupKeys();
        int x = 8;
        for (int k = 0; k < keys.size(); ++k) {
            const int w = fontMetrics().horizontalAdvance(FGrid->column(keys[k].column)->caption()) + 40;
            if (k == i)
                return QRect(x, 8, w, buttonHeight());
            x += w + 12;
        }
        return {};
    }

    int buttonAt(const QPoint &pos) const
    {
        for (int i = 0; i < FGrid->FModel->groupKeys().size(); ++i)
            if (buttonRect(i).contains(pos))
                return i;
        return -1;
    }

    DBGrid *FGrid;
    int FPressed = -1;
};

// "Выбор столбцов": a small tool window that never takes the focus, so the
// grid keeps it (and does not count as left) while columns are switched.
class DBGridChooser : public QWidget
{
public:
    explicit DBGridChooser(DBGrid *grid) : QWidget(grid, Qt::Tool | Qt::WindowDoesNotAcceptFocus), FGrid(grid)
    {
        setObjectName(QStringLiteral("ColumnChooser"));
        setWindowTitle(QStringLiteral("Выбор столбцов"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        FList = new QListWidget(this);
        FList->setObjectName(QStringLiteral("lbColumns"));
        FList->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(FList);
        connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
            if (FFilling)
                return;
            const int column = item->data(Qt::UserRole).toInt();
            // Refused for the last shown column: show the box as it is.
            if (!FGrid->setColumnVisible(column, item->checkState() == Qt::Checked))
                sync();
        });
        resize(220, 260);
    }

    void sync()
    {
        FlagGuard guard(FFilling);
        if (FList->count() != FGrid->columnCount()) {
            FList->clear();
            for (int c = 0; c < FGrid->columnCount(); ++c) {
                auto *item = new QListWidgetItem(FGrid->column(c)->caption(), FList);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setData(Qt::UserRole, c);
            }
        }
        for (int c = 0; c < FList->count(); ++c) {
            QListWidgetItem *item = FList->item(c);
            item->setText(FGrid->column(c)->caption());
            item->setCheckState(FGrid->isColumnVisible(c) ? Qt::Checked : Qt::Unchecked);
        }
        // Wide enough for the longest caption, so none is cut.
        const int wanted = FList->sizeHintForColumn(0) + 2 * FList->frameWidth() + 16;
        if (width() < wanted)
            resize(wanted, height());
    }

private:
    DBGrid *FGrid;
    QListWidget *FList;
    bool FFilling = false;
};

// ---------------------------------------------------------------------------
// DBGrid

DBGrid::DBGrid(QWidget *parent) : QWidget(parent), FModel(new DBGridModel(this))
{
    FGroupPanel = new DBGridGroupPanel(this);
    FGroupPanel->hide();
    FFrame = new QFrame(this);
    FFrame->setFrameShape(QFrame::StyledPanel);
    FFrame->setFrameShadow(QFrame::Sunken);

    FView = new DBGridView(this, FFrame);
    FHeader = new DBGridHeader(this);
    FView->setHeader(FHeader);
    FHeader->setFirstSectionMovable(true);
    FView->setModel(FModel);
    // The tree turns header clicks off unless it sorts itself; we sort.
    FHeader->setSectionsClickable(true);
    FDelegate = new DBGridDelegate(this);
    FView->setItemDelegate(FDelegate);
    FView->setFrameShape(QFrame::NoFrame);
    FView->setRootIsDecorated(false);
    FView->setUniformRowHeights(true);
    FView->setAllColumnsShowFocus(true);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FView->setContextMenuPolicy(Qt::CustomContextMenu);
    FView->setExpandsOnDoubleClick(true);
    FView->setAnimated(false);
    FView->setIndentation(16);

    FFooter = new DBGridFooter(this, FFrame);
    FHScroll = new QScrollBar(Qt::Horizontal, FFrame);
    FHScroll->hide();

    auto *frameLayout = new QVBoxLayout(FFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(FView, 1);
    frameLayout->addWidget(FFooter);
    frameLayout->addWidget(FHScroll);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FGroupPanel);
    layout->addWidget(FFrame, 1);

    connect(FHeader, &QHeaderView::sectionClicked, this, &DBGrid::headerClicked);
    connect(FHeader, &QHeaderView::customContextMenuRequested, this, &DBGrid::headerMenu);
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (size > 0 && logical >= 0 && logical < int(FWidths.size()))
            FWidths[size_t(logical)] = size;
        FFooter->update();
    });
    connect(FHeader, &QHeaderView::sectionMoved, FFooter, qOverload<>(&QWidget::update));
    connect(FHeader, &QHeaderView::geometriesChanged, FFooter, qOverload<>(&QWidget::update));
    QScrollBar *hbar = FView->horizontalScrollBar();
    connect(hbar, &QScrollBar::rangeChanged, this, &DBGrid::syncScrollBar);
    connect(hbar, &QScrollBar::valueChanged, this, &DBGrid::syncScrollBar);
    connect(FHScroll, &QScrollBar::valueChanged, hbar, &QScrollBar::setValue);

    connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { viewCurrentChanged(current); });
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionCountChanged(int(selectedRows().size())); });
    connect(FView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (FModel->sourceRow(index) >= 0)
            emit doubleClicked();
    });
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { emit contextMenuRequested(FView->viewport()->mapToGlobal(pos)); });
    connect(FView, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!FRestoringGroups)
            FCollapsed.remove(FModel->groupPath(index));
    });
    connect(FView, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!FRestoringGroups)
            FCollapsed.insert(FModel->groupPath(index));
    });
    // After the view's own handling of the reset.
    connect(FModel, &QAbstractItemModel::modelReset, this, &DBGrid::modelWasReset);
    connect(FModel, &QAbstractItemModel::dataChanged, this, &DBGrid::invalidateSummary);
    connect(FModel, &DBGridModel::contentChanged, this, [this] {
        invalidateSummary();
        FView->viewport()->update();
    });
    FFocusLink = connect(qApp, &QApplication::focusChanged, this, &DBGrid::focusChanged);
    FHeader->viewport()->installEventFilter(this);

    FModel->setPreviewField(QStringLiteral("comments"));
    applyPalette();
}

DBGrid::~DBGrid()
{
    disconnect(FFocusLink);
    disconnect(FDataSetLink);
    FView->selectionModel()->disconnect(this);
    FView->disconnect(this);
    FModel->disconnect(this);
    // The view goes before the model it shows.
    delete FFrame;
}

void DBGrid::setDataSet(DataSet *dataSet)
{
    disconnect(FDataSetLink);
    FModel->setSource(dataSet);
    if (dataSet)
        FDataSetLink = connect(dataSet, &DataSet::currentChanged, this, [this] {
            if (!FSyncing && FUpdateDepth == 0)
                syncFromDataSet();
        });
    syncFromDataSet();
}

DataSet *DBGrid::dataSet() const { return FModel->source(); }

DBGridColumn *DBGrid::addColumn(const QString &objectName, const QString &caption, const QString &fieldName)
{
    auto *col = new DBGridColumn(this, int(FColumns.size()), caption, fieldName);
    col->setObjectName(objectName);
    FColumns << col;
    FWidths.push_back(FHeader->defaultSectionSize());
    FFilterTexts << QString();
    FModel->addColumn(col);
    FHeader->addEdit(col->index());
    FHeader->layoutEdits();
    if (FChooser)
        FChooser->sync();
    return col;
}

DBGridColumn *DBGrid::columnByName(const QString &objectName) const
{
    for (DBGridColumn *col : FColumns)
        if (col->objectName() == objectName)
            return col;
    return nullptr;
}

QList<int> DBGrid::visibleColumns() const
{
    QList<int> result;
    for (int v = 0; v < FHeader->count(); ++v) {
        const int logical = FHeader->logicalIndex(v);
        if (!FHeader->isSectionHidden(logical))
            result << logical;
    }
    return result;
}

bool DBGrid::isColumnVisible(int column) const
{
    return column >= 0 && column < columnCount() && !FHeader->isSectionHidden(column);
}

bool DBGrid::setColumnVisible(int column, bool visible)
{
    if (column < 0 || column >= columnCount())
        return false;
    if (visible == isColumnVisible(column))
        return true;
    if (!visible && visibleColumns().size() <= 1)
        return false;
    if (!visible)
        FHeader->hideSection(column);
    else {
        FHeader->showSection(column);
        if (FHeader->sectionSize(column) <= 0)
            FHeader->resizeSection(column, FWidths[size_t(column)]);
    }
    FHeader->layoutEdits();
    if (FChooser)
        FChooser->sync();
    FFooter->update();
    FView->viewport()->update();
    return true;
}

int DBGrid::columnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    return isColumnVisible(column) ? FHeader->sectionSize(column) : FWidths[size_t(column)];
}

void DBGrid::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= columnCount() || width <= 0)
        return;
    FWidths[size_t(column)] = width;
    FHeader->resizeSection(column, width);
}

void DBGrid::columnChanged(DBGridColumn *, int what)
{
    if (what == DBGridColumn::chRows)
        FModel->rebuild();
    else if (what == DBGridColumn::chSums)
        FModel->invalidateSums();
    FHeader->viewport()->update();
    FGroupPanel->update();
    if (FChooser)
        FChooser->sync();
    invalidateSummary();
}

// --- look -------------------------------------------------------------------

void DBGrid::setSelectionColor(const QColor &color)
{
    FSelectionColor = color;
    applyPalette();
}

void DBGrid::setShaded(bool on)
{
    if (on == FShaded)
        return;
    FShaded = on;
    applyPalette();
}

void DBGrid::applyPalette()
{
    const QPalette base = QApplication::palette(FView);
    const QColor grey = base.color(QPalette::Disabled, QPalette::WindowText);
    const QColor text = FShaded ? grey : base.color(QPalette::Active, QPalette::Text);
    QPalette pv = base;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pv.setColor(group, QPalette::Text, text);
        if (FSelectionColor.isValid()) {
            // A light selection colour: the text keeps its own colour on it.
            pv.setColor(group, QPalette::Highlight, FSelectionColor);
            pv.setColor(group, QPalette::HighlightedText, text);
        } else if (FShaded) {
            pv.setColor(group, QPalette::HighlightedText, grey);
        }
    }
    FView->setPalette(pv);

    QPalette ph = QApplication::palette(FHeader);
    const QColor headerText = FShaded ? grey : ph.color(QPalette::Active, QPalette::ButtonText);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        ph.setColor(group, QPalette::ButtonText, headerText);
        ph.setColor(group, QPalette::WindowText, headerText);
    }
    FHeader->setPalette(ph);

    QPalette pf = QApplication::palette(FFooter);
    const QColor footerText = FShaded ? grey : pf.color(QPalette::Active, QPalette::WindowText);
    for (auto group : {QPalette::Active, QPalette::Inactive})
        pf.setColor(group, QPalette::WindowText, footerText);
    FFooter->setPalette(pf);

    FView->viewport()->update();
    FHeader->viewport()->update();
    FFooter->update();
}

void DBGrid::setMultiSelect(bool on)
{
    FView->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool DBGrid::isMultiSelect() const { return FView->selectionMode() == QAbstractItemView::ExtendedSelection; }

void DBGrid::setPreviewField(const QString &field) { FModel->setPreviewField(field); }

void DBGrid::setPreviewVisible(bool on)
{
    if (on == FPreviewVisible)
        return;
    FPreviewVisible = on;
    updateLook();
}

void DBGrid::setPreviewMaxLines(int lines)
{
    FPreviewMaxLines = std::max(1, lines);
    updateLook();
}

void DBGrid::setFooterVisible(bool on) { FFooter->setVisible(on); }

bool DBGrid::isFooterVisible() const { return !FFooter->isHidden(); }

void DBGrid::updateLook()
{
    ++FLinesStamp;
    FView->setRootIsDecorated(FModel->isGrouped());
    // Rows of one height are laid out without asking every row.
    FView->setUniformRowHeights(!FPreviewVisible);
    FView->doItemsLayout();
    FView->viewport()->update();
    FGroupPanel->update();
}

int DBGrid::lineHeight() const { return QFontMetrics(FView->font()).height() + 4; }

int DBGrid::previewLines(const QModelIndex &index) const
{
    if (!FPreviewVisible)
        return 0;
    const QString text = index.data(DBGridModel::PreviewRole).toString();
    if (text.isEmpty())
        return 0;
    return std::min<int>(FPreviewMaxLines, int(text.count(QLatin1Char('\n'))) + 1);
}

QString DBGrid::groupCaption(const QModelIndex &index) const
{
    return QStringLiteral("%1 (%2)").arg(index.siblingAtColumn(0).data().toString()).arg(FModel->groupRowCount(index));
}

// --- footer -------------------------------------------------------------------

void DBGrid::invalidateSummary()
{
    if (FInSummary)
        return;
    FSummaryValid = false;
    FFooter->update();
    FView->viewport()->update();
}

void DBGrid::ensureSummary()
{
    if (FSummaryValid || FInSummary)
        return;
    // Valid first: a failing handler is reported once, not at every repaint.
    FSummaryValid = true;
    FlagGuard guard(FInSummary);
    FFooterTexts = QStringList();
    for (int c = 0; c < columnCount(); ++c)
        FFooterTexts << QString();
    emit beforeCalcSummary();
    for (int c = 0; c < columnCount(); ++c) {
        DBGridColumn *col = FColumns[c];
        switch (col->summaryKind()) {
        case DBGridColumn::skNone:
            break;
        case DBGridColumn::skSum: {
            Money sum;
            FFooterTexts[c] = FModel->columnSum(c, &sum) ? col->sumText(sum) : QStringLiteral("###");
            break;
        }
        case DBGridColumn::skCount:
            FFooterTexts[c] = QString::number(FModel->dataRowCount());
            break;
        case DBGridColumn::skCustom:
            if (col->footerTextFn())
                FFooterTexts[c] = col->footerTextFn()(*this, *col);
            break;
        }
    }
}

QString DBGrid::footerText(int column)
{
    ensureSummary();
    return FFooterTexts.value(column);
}

Money DBGrid::footerSum(int column) const
{
    Money sum;
    return FModel->columnSum(column, &sum) ? sum : Money();
}

// --- sorting ------------------------------------------------------------------

void DBGrid::setSortKeys(const QList<TDBGridSortKey> &keys)
{
    const QList<int> grouped = groupedColumns();
    QList<TDBGridSortKey> clean;
    for (const TDBGridSortKey &k : keys) {
        if (k.column < 0 || k.column >= columnCount() || grouped.contains(k.column) ||
            std::any_of(clean.begin(), clean.end(), [&](const TDBGridSortKey &c) { return c.column == k.column; }))
            continue;
        clean << k;
    }
    FModel->setSortKeys(clean);
    FHeader->viewport()->update();
}

QList<TDBGridSortKey> DBGrid::sortKeys() const { return FModel->sortKeys(); }

void DBGrid::sortByColumn(int column, Qt::SortOrder order, bool add)
{
    QList<TDBGridSortKey> keys;
    if (add) {
        keys = sortKeys();
        auto it = std::find_if(keys.begin(), keys.end(), [&](const TDBGridSortKey &k) { return k.column == column; });
        if (it != keys.end()) {
            it->order = order;
            setSortKeys(keys);
            return;
        }
    }
    keys << TDBGridSortKey{column, order};
    setSortKeys(keys);
}

void DBGrid::clearSort() { setSortKeys({}); }

DBGridColumn::SortOrder DBGrid::columnSortOrder(int column) const
{
    for (const TDBGridSortKey &k : FModel->sortKeys())
        if (k.column == column)
            return k.order == Qt::AscendingOrder ? DBGridColumn::soAscending : DBGridColumn::soDescending;
    return DBGridColumn::soNone;
}

void DBGrid::setColumnSortOrder(int column, DBGridColumn::SortOrder order)
{
    QList<TDBGridSortKey> keys = sortKeys();
    auto it = std::find_if(keys.begin(), keys.end(), [&](const TDBGridSortKey &k) { return k.column == column; });
    if (order == DBGridColumn::soNone) {
        if (it != keys.end()) {
            keys.erase(it);
            setSortKeys(keys);
        }
        return;
    }
    const Qt::SortOrder o = order == DBGridColumn::soAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (it != keys.end()) {
        it->order = o;
        setSortKeys(keys);
    } else {
        sortByColumn(column, o);
    }
}

void DBGrid::headerClicked(int column)
{
    if (FIgnoreClick)
        return;
    // Shift adds a further key (or turns an existing one round), Ctrl takes
    // the column out of the sort, a plain click makes it the only key.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    const DBGridColumn::SortOrder now = columnSortOrder(column);
    const Qt::SortOrder next = now == DBGridColumn::soAscending ? Qt::DescendingOrder : Qt::AscendingOrder;
    if (mods & Qt::ControlModifier)
        setColumnSortOrder(column, DBGridColumn::soNone);
    else
        sortByColumn(column, next, mods & Qt::ShiftModifier);
}

void DBGrid::headerMenu(const QPoint &pos)
{
    const int column = FHeader->logicalIndexAt(pos);
    QMenu menu(this);
    if (column >= 0) {
        menu.addAction(QStringLiteral("Сортировать по возрастанию"), this,
                       [this, column] { sortByColumn(column, Qt::AscendingOrder); });
        menu.addAction(QStringLiteral("Сортировать по убыванию"), this,
                       [this, column] { sortByColumn(column, Qt::DescendingOrder); });
        menu.addAction(QStringLiteral("Убрать сортировку"), this,
                       [this, column] { setColumnSortOrder(column, DBGridColumn::soNone); })
            ->setEnabled(columnSortOrder(column) != DBGridColumn::soNone);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Группировать по этому столбцу"), this, [this, column] {
            setGroupPanelVisible(true);
            groupByColumn(column);
        })->setEnabled(visibleColumns().size() > 1);
    }
    menu.addAction(QStringLiteral("Разгруппировать"), this, &DBGrid::ungroupAll)->setEnabled(FModel->isGrouped());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Выбор столбцов"), this, &DBGrid::showColumnChooser);
    menu.exec(FHeader->viewport()->mapToGlobal(pos));
}

// --- grouping -----------------------------------------------------------------

void DBGrid::setGroupPanelVisible(bool on)
{
    if (on == FGroupPanelVisible)
        return;
    FGroupPanelVisible = on;
    FGroupPanel->setVisible(on);
    if (!on)
        ungroupAll();
    emit groupPanelVisibleChanged(on);
}

QList<int> DBGrid::groupedColumns() const
{
    QList<int> result;
    for (const TDBGridSortKey &k : FModel->groupKeys())
        result << k.column;
    return result;
}

bool DBGrid::groupByColumn(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount())
        return false;
    if (groupedColumns().contains(column))
        return true;
    if (isColumnVisible(column) && visibleColumns().size() <= 1)
        return false;
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    groups << TDBGridSortKey{column, order};
    QList<TDBGridSortKey> keys = sortKeys();
    keys.removeIf([&](const TDBGridSortKey &k) { return k.column == column; });
    FHeader->hideSection(column);
    applyGrouping(groups);
    FModel->setKeys(keys, groups);
    return true;
}

void DBGrid::ungroupColumn(int column)
{
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    if (groups.removeIf([&](const TDBGridSortKey &k) { return k.column == column; }) == 0)
        return;
    FHeader->showSection(column);
    if (FHeader->sectionSize(column) <= 0)
        FHeader->resizeSection(column, FWidths[size_t(column)]);
    applyGrouping(groups);
    FModel->setGroupKeys(groups);
}

void DBGrid::applyGrouping(const QList<TDBGridSortKey> &keys)
{
    FView->setRootIsDecorated(!keys.isEmpty());
    FHeader->layoutEdits();
    FGroupPanel->update();
    if (FChooser)
        FChooser->sync();
}

void DBGrid::ungroupAll()
{
    for (int column : groupedColumns())
        ungroupColumn(column);
}

void DBGrid::setGroupOrder(int column, Qt::SortOrder order)
{
    QList<TDBGridSortKey> groups = FModel->groupKeys();
    for (TDBGridSortKey &k : groups)
        if (k.column == column)
            k.order = order;
    FModel->setGroupKeys(groups);
    FGroupPanel->update();
}

void DBGrid::expandAll()
{
    FCollapsed.clear();
    FView->expandAll();
}

void DBGrid::collapseAll()
{
    const FlagGuard guard(FRestoringGroups);
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < FModel->rowCount(parent); ++r) {
            const QModelIndex child = FModel->index(r, 0, parent);
            if (!FModel->isGroup(child))
                return;
            FCollapsed.insert(FModel->groupPath(child));
            walk(child);
        }
    };
    walk(QModelIndex());
    FView->collapseAll();
}

// --- filter -------------------------------------------------------------------

void DBGrid::setFilterVisible(bool on)
{
    if (on == FFilterVisible)
        return;
    FFilterVisible = on;
    FHeader->setFilterShown(on);
    FView->relayout();
    applyFilter();
    emit filterVisibleChanged(on);
}

void DBGrid::applyFilter() { FModel->setFilterTexts(FFilterVisible ? FFilterTexts : QStringList()); }

void DBGrid::setColumnFilter(int column, const QString &text)
{
    if (column < 0 || column >= columnCount())
        return;
    FFilterTexts[column] = text;
    FHeader->setEditText(column, text);
    applyFilter();
}

void DBGrid::clearFilter()
{
    for (int c = 0; c < columnCount(); ++c) {
        FFilterTexts[c].clear();
        FHeader->setEditText(c, QString());
    }
    applyFilter();
}

// --- column chooser -------------------------------------------------------------

void DBGrid::showColumnChooser()
{
    if (!FChooser) {
        FChooser = new DBGridChooser(this);
        FChooser->move(mapToGlobal(QPoint(std::max(0, width() - FChooser->width()), 0)));
    }
    FChooser->sync();
    FChooser->show();
    FChooser->raise();
}

void DBGrid::hideColumnChooser()
{
    if (FChooser)
        FChooser->hide();
}

QWidget *DBGrid::columnChooser() const { return FChooser; }

// --- rows -----------------------------------------------------------------------

int DBGrid::rowCount() const { return FModel->dataRowCount(); }

int DBGrid::sourceRow(int displayRow) const { return FModel->sourceRowAt(displayRow); }

int DBGrid::displayRow(int sourceRow) const { return FModel->positionOfSourceRow(sourceRow); }

QString DBGrid::cellText(int displayRow, int column) const
{
    return FModel->displayText(FModel->sourceRowAt(displayRow), column);
}

QList<int> DBGrid::selectedRows() const
{
    std::vector<std::pair<int, int>> rows; // display position, dataset row
    for (const QModelIndex &index : FView->selectionModel()->selectedRows(0)) {
        const int src = FModel->sourceRow(index);
        if (src >= 0)
            rows.emplace_back(FModel->positionOfSourceRow(src), src);
    }
    std::sort(rows.begin(), rows.end());
    QList<int> result;
    result.reserve(qsizetype(rows.size()));
    for (const auto &r : rows)
        result << r.second;
    return result;
}

void DBGrid::selectAll() { FView->selectAll(); }

void DBGrid::clearSelection() { FView->selectionModel()->clearSelection(); }

void DBGrid::gotoLastRow()
{
    const int n = rowCount();
    if (n == 0 || !dataSet())
        return;
    dataSet()->setCurrentRow(sourceRow(n - 1));
    syncFromDataSet();
}

void DBGrid::beginUpdate()
{
    if (FUpdateDepth++ > 0)
        return;
    FModel->setSuspended(true);
    FView->setUpdatesEnabled(false);
    FFooter->setUpdatesEnabled(false);
}

void DBGrid::endUpdate()
{
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    FModel->setSuspended(false);
    FView->setUpdatesEnabled(true);
    FFooter->setUpdatesEnabled(true);
    syncFromDataSet();
    invalidateSummary();
}

void DBGrid::syncFromDataSet()
{
    DataSet *ds = dataSet();
    const QModelIndex index = ds ? FModel->indexOfSourceRow(ds->currentRow()) : QModelIndex();
    const FlagGuard guard(FSyncing);
    QItemSelectionModel *sm = FView->selectionModel();
    if (index.isValid()) {
        // Scrolled there first: the view finds a row's place by walking the
        // rows from the top one shown, all of them when it is far away.
        FView->scrollTo(index);
        sm->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        FView->scrollTo(index);
    } else {
        sm->clearCurrentIndex();
    }
}

void DBGrid::viewCurrentChanged(const QModelIndex &current)
{
    if (FSyncing || FUpdateDepth > 0)
        return;
    const int src = FModel->sourceRow(current);
    DataSet *ds = dataSet();
    if (src < 0 || !ds || ds->currentRow() == src)
        return;
    const FlagGuard guard(FSyncing);
    ds->setCurrentRow(src);
}

void DBGrid::modelWasReset()
{
    if (FModel->isGrouped()) {
        const FlagGuard guard(FRestoringGroups);
        FView->expandAll();
        if (!FCollapsed.isEmpty()) {
            std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                for (int r = 0; r < FModel->rowCount(parent); ++r) {
                    const QModelIndex child = FModel->index(r, 0, parent);
                    if (!FModel->isGroup(child))
                        return;
                    if (FCollapsed.contains(FModel->groupPath(child)))
                        FView->collapse(child);
                    walk(child);
                }
            };
            walk(QModelIndex());
        }
    }
    if (FUpdateDepth == 0)
        syncFromDataSet();
    FHeader->viewport()->update();
    invalidateSummary();
    emit selectionCountChanged(int(selectedRows().size()));
}

void DBGrid::syncScrollBar()
{
    const QScrollBar *h = FView->horizontalScrollBar();
    {
        const QSignalBlocker block(FHScroll);
        FHScroll->setRange(h->minimum(), h->maximum());
        FHScroll->setPageStep(h->pageStep());
        FHScroll->setSingleStep(h->singleStep());
        FHScroll->setValue(h->value());
    }
    FHScroll->setVisible(h->maximum() > h->minimum());
    FFooter->update();
}

void DBGrid::focusChanged(QWidget *, QWidget *now)
{
    // Only moves within the grid's own window count: another window or
    // application taking the focus does not leave the grid.
    if (!now || now->window() != window())
        return;
    const bool inside = now == this || isAncestorOf(now);
    if (inside && !FHasFocus) {
        FHasFocus = true;
        emit focusEntered();
    } else if (!inside && FHasFocus) {
        FHasFocus = false;
        emit focusLeft();
    }
}

bool DBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging a column header onto the group panel groups by that column.
    if (watched == FHeader->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *me = static_cast<QMouseEvent *>(event);
            FPressedSection = -1;
            if (me->button() == Qt::LeftButton && me->position().y() < FHeader->sectionsHeight()) {
                FPressedSection = FHeader->logicalIndexAt(me->position().toPoint());
                FPressedVisual = FHeader->visualIndex(FPressedSection);
            }
        } else if (event->type() == QEvent::MouseButtonRelease && FPressedSection >= 0) {
            const auto *me = static_cast<QMouseEvent *>(event);
            const int section = FPressedSection;
            const int visual = FPressedVisual;
            FPressedSection = -1;
            const QPoint onPanel = FGroupPanel->mapFromGlobal(me->globalPosition().toPoint());
            if (FGroupPanelVisible && FGroupPanel->rect().contains(onPanel)) {
                // The header finishes its own move first (and must not sort);
                // then the column goes back to its place and into the grouping.
                FIgnoreClick = true;
                QMetaObject::invokeMethod(
                    this,
                    [this, section, visual] {
                        FIgnoreClick = false;
                        if (FHeader->visualIndex(section) != visual)
                            FHeader->moveSection(FHeader->visualIndex(section), visual);
                        groupByColumn(section);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- layout ---------------------------------------------------------------------

QByteArray DBGrid::saveLayout() const
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    s << LayoutMagic << LayoutVersion << qint32(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        s << FColumns[c]->objectName() << isColumnVisible(c) << qint32(columnWidth(c)) << qint32(FHeader->visualIndex(c));
    auto writeKeys = [&](const QList<TDBGridSortKey> &keys) {
        s << qint32(keys.size());
        for (const TDBGridSortKey &k : keys)
            s << FColumns[k.column]->objectName() << qint32(k.order);
    };
    writeKeys(sortKeys());
    writeKeys(FModel->groupKeys());
    s << FFilterVisible;
    for (int c = 0; c < columnCount(); ++c)
        s << FFilterTexts.value(c);
    s << FGroupPanelVisible;
    return out;
}

bool DBGrid::restoreLayout(const QByteArray &layout)
{
    // Everything is read and checked before anything is applied.
    QDataStream s(layout);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    qint32 n = 0;
    s >> magic >> version >> n;
    if (s.status() != QDataStream::Ok || magic != LayoutMagic || version != LayoutVersion || n <= 0 || n > columnCount())
        return false;
    struct Stored {
        int column;
        bool visible;
        int width;
        int visual;
    };
    std::vector<Stored> stored;
    QSet<int> seenColumns, seenVisuals;
    for (int i = 0; i < n; ++i) {
        QString name;
        bool visible = false;
        qint32 width = 0, visual = 0;
        s >> name >> visible >> width >> visual;
        const DBGridColumn *col = columnByName(name);
        if (s.status() != QDataStream::Ok || !col || seenColumns.contains(col->index()) || width < 0 || width > 100000 ||
            visual < 0 || visual >= n || seenVisuals.contains(visual))
            return false;
        seenColumns << col->index();
        seenVisuals << visual;
        stored.push_back({col->index(), visible, width, visual});
    }
    auto readKeys = [&](QList<TDBGridSortKey> *keys) {
        qint32 count = 0;
        s >> count;
        if (s.status() != QDataStream::Ok || count < 0 || count > n)
            return false;
        for (int i = 0; i < count; ++i) {
            QString name;
            qint32 order = 0;
            s >> name >> order;
            const DBGridColumn *col = columnByName(name);
            if (s.status() != QDataStream::Ok || !col || (order != Qt::AscendingOrder && order != Qt::DescendingOrder) ||
                std::any_of(keys->begin(), keys->end(), [&](const TDBGridSortKey &k) { return k.column == col->index(); }))
                return false;
            keys->append(TDBGridSortKey{col->index(), Qt::SortOrder(order)});
        }
        return true;
    };
    QList<TDBGridSortKey> sort, groups;
    if (!readKeys(&sort) || !readKeys(&groups))
        return false;
    bool filterVisible = false, panelVisible = false;
    s >> filterVisible;
    QStringList filters = FFilterTexts;
    for (int i = 0; i < n; ++i) {
        QString text;
        s >> text;
        filters[stored[size_t(i)].column] = text;
    }
    s >> panelVisible;
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return false;
    // Columns the blob does not know keep their state; at least one must show.
    int shown = 0;
    for (int c = 0; c < columnCount(); ++c)
        shown += seenColumns.contains(c) ? 0 : int(isColumnVisible(c));
    for (const Stored &st : stored)
        shown += int(st.visible);
    if (shown == 0)
        return false;

    std::vector<Stored> byVisual = stored;
    std::sort(byVisual.begin(), byVisual.end(), [](const Stored &a, const Stored &b) { return a.visual < b.visual; });
    for (int k = 0; k < int(byVisual.size()); ++k)
        FHeader->moveSection(FHeader->visualIndex(byVisual[size_t(k)].column), k);
    for (const Stored &st : stored) {
        if (st.width > 0) {
            FWidths[size_t(st.column)] = st.width;
            FHeader->resizeSection(st.column, st.width);
        }
        FHeader->setSectionHidden(st.column, !st.visible);
        if (st.visible && FHeader->sectionSize(st.column) <= 0)
            FHeader->resizeSection(st.column, FWidths[size_t(st.column)]);
    }
    for (const TDBGridSortKey &g : std::as_const(groups)) {
        sort.removeIf([&](const TDBGridSortKey &k) { return k.column == g.column; });
        FHeader->hideSection(g.column);
    }
    FFilterTexts = filters;
    for (int c = 0; c < columnCount(); ++c)
        FHeader->setEditText(c, FFilterTexts[c]);
    FModel->setKeys(sort, groups);
    if (filterVisible != FFilterVisible)
        setFilterVisible(filterVisible);
    else
        applyFilter();
    if (panelVisible != FGroupPanelVisible) {
        FGroupPanelVisible = panelVisible;
        FGroupPanel->setVisible(panelVisible);
        emit groupPanelVisibleChanged(panelVisible);
    }
    applyGrouping(groups);
    FHeader->viewport()->update();
    invalidateSummary();
    return true;
}

// --- parts --------------------------------------------------------------------

QTreeView *DBGrid::view() const { return FView; }

QHeaderView *DBGrid::header() const { return FHeader; }
