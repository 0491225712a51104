#pragma once

#include <QDialog>
#include <QString>

class DBGrid;
class DataSet;
class QAction;
class QKeyEvent;
class QMenu;
class QPushButton;
class TdmDataManager;
namespace BookWrites {
struct ReferenceBook;
struct TemplatesApplied;
} // namespace BookWrites

// What the income and the expense reference book differ in; nothing else does.
struct TReferenceKind
{
    QString formName;      // objectName and placement key
    QString caption;       // "Справочник доходов"
    QString gridName;      // objectName and layout key of the grid
    QString columnPrefix;  // "colIncomingsReference_"
    QString createCaption; // "В доходы"
    const BookWrites::ReferenceBook &(*book)();
    DataSet *TdmDataManager::*templates;
    DataSet *TdmDataManager::*records;
    QString createdCount; // "Создано доходов: %1."
    QString notCreated;   // "Доходы не созданы."
};

// The reference book window shared by incomes and expenses: a grid of
// templates (account, category, subcategory and amount) from which the
// selected ones become records dated at the work date, all of them in one
// transaction with the balance recalculation, or none.
class ReferenceWindow : public QDialog
{
    Q_OBJECT

public:
    const TReferenceKind &kind() const { return FKind; }

    // Shows the window modally, the template view open for exactly as long
    // (also when a test answers the showing without a screen). The result
    // is 1 when templates became records, else 2.
    int Execute();
    void FormShow();
    void FormHide();

    // The message naming the skipped templates; empty when none was skipped.
    QString SkippedText(const BookWrites::TemplatesApplied &applied) const;

    DBGrid *Grid = nullptr;
    QPushButton *IPCButton2 = nullptr;
    QPushButton *btnDelete = nullptr;
    QPushButton *btnClose = nullptr;
    QMenu *pmReference = nullptr;
    QAction *miFiltering = nullptr;
    QAction *miColumns = nullptr;

public slots:
    // The selected templates become records; the window then closes with OK.
    void IPCButton2Click();
    // The selected templates are removed, without a question.
    void btnDeleteClick();

protected:
    ReferenceWindow(const TReferenceKind &kind, QWidget *parent);

    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    bool FormKeyDown(QKeyEvent *event);
    void UpdateButtons();
    DataSet *templates() const;
    DataSet *records() const;
    // The ids of the selected templates, in the grid's order.
    QList<qint64> selectedIds() const;

    const TReferenceKind &FKind;
};
