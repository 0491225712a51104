#pragma once

#include <QDialog>
#include <memory>

class QKeyEvent;
class QLabel;
class QPushButton;
class QSplitter;
class QTabBar;
class QTableView;
class QToolButton;
class DataSet;

// The two-level category trees of incomes ("Доходы") and expenses ("Расходы"):
// management, and picking for the record editors. The current rows of the
// category and subcategory views are what a picker leaves behind.
class TfrmEditCategories : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmEditCategories(QWidget *parent = nullptr);
    ~TfrmEditCategories() override;

    // Management: page "Доходы", result not used.
    void Execute();
    // Picking on page "Доходы" / "Расходы": true exactly when closed with OK.
    // The picker mode lasts this one showing.
    bool SelectIncomingCategory();
    bool SelectOutcomingCategory();
    // Binds the grids to the income views for 0, to the expense views otherwise.
    void SetPage(int index);

    // The views the grids are bound to now (null before the first binding).
    DataSet *CategoryView() const;
    DataSet *SubcategoryView() const;

    QTabBar *tcPages = nullptr;
    QLabel *lbCategories = nullptr;
    QLabel *lbSubcategories = nullptr;
    QToolButton *btnAddCategory = nullptr;
    QToolButton *btnEditCategory = nullptr;
    QToolButton *btnRemoveCategory = nullptr;
    QToolButton *btnAddSubcategory = nullptr;
    QToolButton *btnEditSubcategory = nullptr;
    QToolButton *btnRemoveSubcategory = nullptr;
    QTableView *dbgCategory = nullptr;
    QTableView *dbgSubcategory = nullptr;
    QSplitter *Splitter = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormKeyPress(QKeyEvent *event);
    void tcPagesChange();
    void btnAddCategoryClick();
    void btnEditCategoryClick();
    void btnRemoveCategoryClick();
    void btnAddSubcategoryClick();
    void btnEditSubcategoryClick();
    void btnRemoveSubcategoryClick();
    void dbgCategoryDblClick();
    void dbgSubcategoryDblClick();
    // Enter renames, Insert adds, Delete removes; the event is accepted when handled.
    void dbgCategoryKeyDown(QKeyEvent *event);
    void dbgSubcategoryKeyDown(QKeyEvent *event);
    void dbgGridEnter(QTableView *grid);
    void dbgGridExit(QTableView *grid);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class GridLink;

    bool pick(int page);
    int askValue(const QString &caption, const QString &prompt, QString &value);
    // Asks for a name: trimmed, and asked again after a warning while it is
    // blank. The modal result; on OK name holds the trimmed text.
    int askName(const QString &caption, const QString &prompt, QString &name);
    // Table names of the current page.
    QString categoryTable() const;
    QString subcategoryTable() const;
    QString recordTable() const;
    bool used(const QString &field, qint64 id) const;
    void rereadSubcategoryLookups();
    void failed(const QString &what, const QString &engineMessage);
    // After a rolled-back write: the views show again what the file holds.
    void resync(qint64 categoryId, qint64 subcategoryId);

    std::unique_ptr<GridLink> FCategoryLink;
    std::unique_ptr<GridLink> FSubcategoryLink;
    int FPage = -1;
};

inline TfrmEditCategories *frmEditCategories = nullptr;
