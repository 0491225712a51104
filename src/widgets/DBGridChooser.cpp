#include "widgets/DBGridChooser.h"

#include "widgets/DBGrid.h"

#include <QListWidget>
#include <QScopedValueRollback>
#include <QVBoxLayout>

DBGridChooser::DBGridChooser(DBGrid *grid) : QWidget(grid, Qt::Tool | Qt::WindowDoesNotAcceptFocus), FGrid(grid)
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

void DBGridChooser::sync()
{
    const QScopedValueRollback guard(FFilling, true);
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
