/*
 * Runs a three-page export wizard: choose tables and an optional date period, choose CSV or XML
 * with the CSV delimiter and quote, and choose a target folder. Next and Back step through a
 * stacked widget, and only the last page shows «Готово». On export, checkChoices validates the
 * book, tables, period and folder. Then each checked table, in DataExport's table order, is
 * written to its own file through DataExport::exportTable, while one progress dialog spans all the
 * files. An empty date field holds the placeholder day kNoDate, which dateOf and setDateOf
 * translate to and from an invalid QDate. A failed file stops the run and leaves the window open,
 * a cancel reports which files were written, and success closes the dialog with accept.
 */
#include "dialogs/frmExportUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DateEdit.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// An empty date field holds this day and shows nothing; no typed date can be it.
const QDate kNoDate(1899, 12, 31);

// Per file, how many units the progress bar gives it.
constexpr int kFileSteps = 1000;

// Returns a label in the parent's font made bold, used as each page's heading.
QLabel *pageHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// An empty date field's calendar opens on the present month, not on the
// placeholder day.
class CalendarToToday : public QObject
{
public:
    using QObject::QObject;
    // Acts on every Show of the calendar and returns false, so the event still reaches the
    // calendar.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *calendar = qobject_cast<QCalendarWidget *>(watched))
                if (calendar->selectedDate() == kNoDate) {
                    const QDate today = QDate::currentDate();
                    calendar->setCurrentPage(today.year(), today.month());
                }
        return false;
    }
};

// Builds a date field with a calendar popup that starts empty; it is sized to fit a sample date
// text plus 40 pixels.
DateEdit *periodDate(const char *name, QWidget *parent)
{
    auto *edit = new DateEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    // With the placeholder as the minimum, the edit shows the special-value text, a single space,
    // whenever it holds that day, so the field looks empty.
    edit->setMinimumDate(kNoDate);
    edit->setSpecialValueText(QStringLiteral(" "));
    edit->setDate(kNoDate);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00000")) + 40);
    // The filter is parented to the edit, so it lives exactly as long as the field.
    edit->calendarWidget()->installEventFilter(new CalendarToToday(edit));
    return edit;
}

} // namespace

TfrmExport::TfrmExport(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmExport"));
    setWindowTitle(QStringLiteral("Экспорт данных"));
    // A dialog border without title-bar buttons: "Закрыть" closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    FormCreate();
}

void TfrmExport::FormCreate()
{
    FormPlacement::attach(this, QStringLiteral("frmExport"));

    // Pages without tabs: only the buttons change them.
    pcPages = new QStackedWidget(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));

    // --- "Данные" ---
    auto *tsData = new QWidget(pcPages);
    tsData->setObjectName(QStringLiteral("tsData"));
    tsData->setWindowTitle(QStringLiteral("Данные"));
    // Each box is created on the data page with its object name set from the given name.
    auto box = [tsData](const char *name, const QString &caption) {
        auto *b = new QCheckBox(caption, tsData);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    cbCurrencies = box("cbCurrencies", QStringLiteral("Валюты"));
    cbOutcomingCategories = box("cbOutcomingCategories", QStringLiteral("Категории расходов"));
    cbOutcomingSubcategories = box("cbOutcomingSubcategories", QStringLiteral("Подкатегории расходов"));
    cbIncomingCategories = box("cbIncomingCategories", QStringLiteral("Категории доходов"));
    cbIncomingSubcategories = box("cbIncomingSubcategories", QStringLiteral("Подкатегории доходов"));
    cbAccounts = box("cbAccounts", QStringLiteral("Счета"));
    cbOutcomings = box("cbOutcomings", QStringLiteral("Расходы"));
    cbIncomings = box("cbIncomings", QStringLiteral("Доходы"));
    cbOutcomingsReference = box("cbOutcomingsReference", QStringLiteral("Справочник расходов"));
    cbIncomingsReference = box("cbIncomingsReference", QStringLiteral("Справочник доходов"));
    cbPeriod = box("cbPeriod", QStringLiteral("Только за период"));
    editPeriodFrom = periodDate("editPeriodFrom", tsData);
    editPeriodTo = periodDate("editPeriodTo", tsData);

    auto *boxes = new QGridLayout;
    boxes->setHorizontalSpacing(16);
    int row = 0;
    // The eight boxes fill rows 0–7 of column 0.
    for (QCheckBox *b : {cbCurrencies, cbOutcomingCategories, cbOutcomingSubcategories, cbIncomingCategories,
                         cbIncomingSubcategories, cbAccounts, cbOutcomings, cbIncomings})
        boxes->addWidget(b, row++, 0);
    // The two reference boxes sit in rows 6 and 7 of column 1, below the period column, which
    // spans rows 0–5 of that column.
    boxes->addWidget(cbOutcomingsReference, 6, 1);
    boxes->addWidget(cbIncomingsReference, 7, 1);

    auto *periodFrame = new QFrame(tsData);
    periodFrame->setObjectName(QStringLiteral("framePeriod"));
    periodFrame->setFrameShape(QFrame::StyledPanel);
    auto *periodGrid = new QGridLayout(periodFrame);
    periodGrid->addWidget(new QLabel(QStringLiteral("с"), periodFrame), 0, 0);
    periodGrid->addWidget(editPeriodFrom, 0, 1);
    periodGrid->addWidget(new QLabel(QStringLiteral("по"), periodFrame), 1, 0);
    periodGrid->addWidget(editPeriodTo, 1, 1);
    auto *periodColumn = new QVBoxLayout;
    periodColumn->addWidget(cbPeriod);
    periodColumn->addWidget(periodFrame);
    periodColumn->addStretch();
    boxes->addLayout(periodColumn, 0, 1, 6, 1);

    auto *dataLayout = new QVBoxLayout(tsData);
    dataLayout->addWidget(pageHeading(QStringLiteral("Выберите данные для экспорта:"), tsData));
    dataLayout->addLayout(boxes);
    dataLayout->addStretch();
    pcPages->addWidget(tsData);

    // --- "Формат экспорта" ---
    auto *tsFormat = new QWidget(pcPages);
    tsFormat->setObjectName(QStringLiteral("tsFormat"));
    tsFormat->setWindowTitle(QStringLiteral("Формат экспорта"));
    rbCSV = new QRadioButton(QStringLiteral("CSV"), tsFormat);
    rbCSV->setObjectName(QStringLiteral("rbCSV"));
    // CSV is checked by default, matching index 0 of pcParams, the CSV page.
    rbCSV->setChecked(true);
    rbXML = new QRadioButton(QStringLiteral("XML"), tsFormat);
    rbXML->setObjectName(QStringLiteral("rbXML"));
    pcParams = new QStackedWidget(tsFormat);
    pcParams->setObjectName(QStringLiteral("pcParams"));
    auto *tsCSV = new QWidget(pcParams);
    tsCSV->setObjectName(QStringLiteral("tsCSV"));
    tsCSV->setWindowTitle(QStringLiteral("CSV"));
    editDelimeter = new QLineEdit(QStringLiteral(","), tsCSV);
    editDelimeter->setObjectName(QStringLiteral("editDelimeter"));
    editBracket = new QLineEdit(QStringLiteral("\""), tsCSV);
    editBracket->setObjectName(QStringLiteral("editBracket"));
    for (QLineEdit *e : {editDelimeter, editBracket})
        e->setMaximumWidth(80);
    auto *csvGrid = new QGridLayout(tsCSV);
    csvGrid->addWidget(new QLabel(QStringLiteral("Разделитель полей:"), tsCSV), 0, 0);
    csvGrid->addWidget(editDelimeter, 0, 1);
    csvGrid->addWidget(new QLabel(QStringLiteral("Ограничитель:"), tsCSV), 1, 0);
    csvGrid->addWidget(editBracket, 1, 1);
    csvGrid->setColumnStretch(2, 1);
    csvGrid->setRowStretch(2, 1);
    auto *tsXML = new QWidget(pcParams);
    tsXML->setObjectName(QStringLiteral("tsXML"));
    tsXML->setWindowTitle(QStringLiteral("XML"));
    // The order here fixes the indices that rbCSVClick (0) and rbXMLClick (1) rely on.
    pcParams->addWidget(tsCSV);
    pcParams->addWidget(tsXML);
    auto *radios = new QVBoxLayout;
    radios->addWidget(rbCSV);
    radios->addWidget(rbXML);
    radios->addStretch();
    auto *formatRow = new QHBoxLayout;
    formatRow->addLayout(radios);
    formatRow->addSpacing(16);
    formatRow->addWidget(pcParams, 1);
    auto *formatLayout = new QVBoxLayout(tsFormat);
    formatLayout->addWidget(pageHeading(QStringLiteral("Выберите формат для экспорта:"), tsFormat));
    formatLayout->addLayout(formatRow);
    formatLayout->addStretch();
    pcPages->addWidget(tsFormat);

    // --- "Расположение" ---
    auto *tsLocation = new QWidget(pcPages);
    tsLocation->setObjectName(QStringLiteral("tsLocation"));
    tsLocation->setWindowTitle(QStringLiteral("Расположение"));
    editDirectory = new QLineEdit(tsLocation);
    editDirectory->setObjectName(QStringLiteral("editDirectory"));
    // The folder picker is a trailing action inside the line edit, not a separate button.
    editDirectoryButton = editDirectory->addAction(
        AppIcons::icon(QStringLiteral("folder-open"), QStyle::SP_DirOpenIcon, QStringLiteral("…")),
        QLineEdit::TrailingPosition);
    editDirectoryButton->setObjectName(QStringLiteral("editDirectoryButton"));
    editDirectoryButton->setToolTip(QStringLiteral("Выбрать папку"));
    auto *locationLayout = new QVBoxLayout(tsLocation);
    locationLayout->addWidget(pageHeading(QStringLiteral("Укажите папку для экспорта:"), tsLocation));
    locationLayout->addWidget(editDirectory);
    locationLayout->addStretch();
    pcPages->addWidget(tsLocation);

    // --- buttons ---
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // No button becomes the default by focus alone; showPage sets the default explicitly.
        b->setAutoDefault(false);
        return b;
    };
    btnPrev = button("btnPrev", QStringLiteral("Назад"));
    btnNext = button("btnNext", QStringLiteral("Дальше"));
    btnExport = button("btnExport", QStringLiteral("Готово"));
    btnCancel = button("btnCancel", QStringLiteral("Закрыть"));
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPrev);
    // "Готово" stands where "Дальше" stands: only one of them shows.
    buttons->addWidget(btnNext);
    buttons->addWidget(btnExport);
    buttons->addSpacing(12);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcPages, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
    setFixedSize(480, 330);

    connect(btnNext, &QPushButton::clicked, this, guarded(this, &TfrmExport::btnNextClick));
    connect(btnPrev, &QPushButton::clicked, this, guarded(this, &TfrmExport::btnPrevClick));
    connect(btnExport, &QPushButton::clicked, this, guarded(this, &TfrmExport::btnExportClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(editDirectoryButton, &QAction::triggered, this, guarded(this, &TfrmExport::editDirectoryButtonClick));
    connect(rbCSV, &QRadioButton::clicked, this, guarded(this, &TfrmExport::rbCSVClick));
    connect(rbXML, &QRadioButton::clicked, this, guarded(this, &TfrmExport::rbXMLClick));
    // Called at the end of construction so the buttons already match the first page; showEvent
    // repeats it on every showing.
    FormShow();
}

int TfrmExport::Execute()
{
    return Prompter::instance()->showModal(this);
}

void TfrmExport::showEvent(QShowEvent *event)
{
    // Every showing restarts at the first page, while the boxes, dates and folder keep their
    // values.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmExport::FormShow()
{
    showPage(0);
}

// Example: with three pages, page 2 is the last, so Back is enabled, Next is hidden, and «Готово»
// is shown and made default; on page 0 Back is disabled and Next is the default.
void TfrmExport::showPage(int page)
{
    pcPages->setCurrentIndex(page);
    const bool last = page == pcPages->count() - 1;
    btnPrev->setEnabled(page > 0);
    btnNext->setVisible(!last);
    btnExport->setVisible(last);
    (last ? btnExport : btnNext)->setDefault(true);
}

void TfrmExport::btnNextClick()
{
    // The bounds checks make extra clicks at either end do nothing.
    if (pcPages->currentIndex() < pcPages->count() - 1)
        showPage(pcPages->currentIndex() + 1);
}

void TfrmExport::btnPrevClick()
{
    if (pcPages->currentIndex() > 0)
        showPage(pcPages->currentIndex() - 1);
}

void TfrmExport::rbCSVClick()
{
    pcParams->setCurrentIndex(0);
}

void TfrmExport::rbXMLClick()
{
    pcParams->setCurrentIndex(1);
}

void TfrmExport::editDirectoryButtonClick()
{
    const QString folder = Prompter::instance()->getExistingDirectory(
        QStringLiteral("Выберите папку для экспорта данных"), editDirectory->text());
    // An empty result, as when the chooser is cancelled, leaves the folder text unchanged.
    if (!folder.isEmpty())
        editDirectory->setText(QDir::toNativeSeparators(folder));
}

QDate TfrmExport::dateOf(const DateEdit *edit)
{
    const QDate d = edit->date();
    // The placeholder day becomes an invalid date, so callers test isValid rather than compare
    // against kNoDate.
    return d == kNoDate ? QDate() : d;
}

void TfrmExport::setDateOf(DateEdit *edit, const QDate &date)
{
    edit->setDate(date.isValid() ? date : kNoDate);
}

QCheckBox *TfrmExport::boxOf(const QString &table) const
{
    // One static map from table name to a pointer-to-member is shared by all instances; each
    // lookup reads the member from this object. An unknown name gives a null member and so
    // nullptr.
    static const QHash<QString, QCheckBox *TfrmExport::*> boxes = {
        {QStringLiteral("CURRENCIES"), &TfrmExport::cbCurrencies},
        {QStringLiteral("OUTCOMING_CATEGORIES"), &TfrmExport::cbOutcomingCategories},
        {QStringLiteral("OUTCOMING_SUBCATEGORIES"), &TfrmExport::cbOutcomingSubcategories},
        {QStringLiteral("INCOMING_CATEGORIES"), &TfrmExport::cbIncomingCategories},
        {QStringLiteral("INCOMING_SUBCATEGORIES"), &TfrmExport::cbIncomingSubcategories},
        {QStringLiteral("ACCOUNTS"), &TfrmExport::cbAccounts},
        {QStringLiteral("OUTCOMINGS"), &TfrmExport::cbOutcomings},
        {QStringLiteral("INCOMINGS"), &TfrmExport::cbIncomings},
        {QStringLiteral("OUTCOMINGS_REFERENCE"), &TfrmExport::cbOutcomingsReference},
        {QStringLiteral("INCOMINGS_REFERENCE"), &TfrmExport::cbIncomingsReference},
    };
    const auto member = boxes.value(table);
    return member ? this->*member : nullptr;
}

QStringList TfrmExport::checkedTables() const
{
    QStringList tables;
    // Tables follow DataExport::tableOrder, not the layout order, and names with no box are
    // skipped.
    for (const QString &t : DataExport::tableOrder())
        if (QCheckBox *b = boxOf(t); b && b->isChecked())
            tables << t;
    return tables;
}

QString TfrmExport::BuildSelect(const QString &table) const
{
    bool withPeriod = false;
    // The period applies only when it is checked, a book is open, and the table has a period
    // column; other tables are exported whole.
    if (cbPeriod->isChecked() && dmDataManager && dmDataManager->IsBookOpen())
        withPeriod = DataExport::hasPeriodColumn(*dmDataManager->Connection, table);
    return DataExport::buildSelect(table, withPeriod);
}

DataExport::Options TfrmExport::options() const
{
    DataExport::Options o;
    o.format = rbXML->isChecked() ? DataExport::Xml : DataExport::Csv;
    o.delimiter = editDelimeter->text();
    o.bracket = editBracket->text();
    return o;
}

QString TfrmExport::destinationOf(const QString &table) const
{
    // The folder is trimmed and converted from native separators; the file name depends on the
    // table and the chosen format.
    return QDir(QDir::fromNativeSeparators(editDirectory->text().trimmed()))
        .filePath(DataExport::fileName(table, options().format));
}

// Checks run in a fixed order (book, tables, period, folder); the first failure shows its warning,
// or moves focus and page, and returns false.
bool TfrmExport::checkChoices()
{
    const auto warn = [](const QString &text) {
        Prompter::message(text, QStringLiteral("Внимание!"), Prompter::Warning);
        return false;
    };
    if (!dmDataManager || !dmDataManager->IsBookOpen())
        return warn(QStringLiteral("Нет открытой книги: экспортировать нечего."));
    if (checkedTables().isEmpty()) {
        showPage(0);
        return warn(QStringLiteral("Отметьте данные для экспорта."));
    }
    if (cbPeriod->isChecked()) {
        // A date still being typed is taken first, or refused with the reason.
        for (DateEdit *edit : {editPeriodFrom, editPeriodTo}) {
            // A field still being typed in brings back the data page, so a refusal from
            // commitTyping shows next to its field; the refusal returns with no further warning.
            if (edit->isTyping())
                showPage(0);
            if (!edit->commitTyping())
                return false;
        }
        const QDate from = dateOf(editPeriodFrom);
        const QDate to = dateOf(editPeriodTo);
        // Example: with «с» set and «по» empty, focus goes to «по»; with both empty, it goes to
        // «с».
        if (!from.isValid() || !to.isValid()) {
            showPage(0);
            (from.isValid() ? editPeriodTo : editPeriodFrom)->setFocus();
            return warn(QStringLiteral("Укажите обе даты периода: «с» и «по»."));
        }
        if (from > to) {
            showPage(0);
            editPeriodFrom->setFocus();
            return warn(QStringLiteral("Начало периода позже его конца."));
        }
    }
    const QString folder = editDirectory->text().trimmed();
    if (folder.isEmpty()) {
        editDirectory->setFocus();
        return warn(QStringLiteral("Укажите папку для экспорта."));
    }
    // The folder must exist as a directory and be writable before any file is started.
    if (!QFileInfo(QDir::fromNativeSeparators(folder)).isDir()) {
        editDirectory->setFocus();
        return warn(QStringLiteral("Папка «%1» не найдена.").arg(folder));
    }
    if (!QFileInfo(QDir::fromNativeSeparators(folder)).isWritable()) {
        editDirectory->setFocus();
        return warn(QStringLiteral("Нет прав на запись в папку «%1». Выберите другую папку.").arg(folder));
    }
    return true;
}

void TfrmExport::btnExportClick()
{
    if (!checkChoices())
        return;
    const QStringList tables = checkedTables();
    const DataExport::Options opts = options();
    // Without the period box checked, the period stays default-constructed and is passed on that
    // way.
    DataExport::Period period;
    if (cbPeriod->isChecked())
        period = {dateOf(editPeriodFrom), dateOf(editPeriodTo)};

    WaitCursor wait;
    // Each file gets kFileSteps units: with 3 tables the range is 0–3000, and the second file
    // spans 1000–2000.
    QProgressDialog progress(QString(), QStringLiteral("Прервать"), 0, int(tables.size()) * kFileSteps, this);
    progress.setObjectName(QStringLiteral("ExportProgress"));
    progress.setWindowTitle(QStringLiteral("Экспорт данных"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only if the work lasts longer than 400 ms.
    progress.setMinimumDuration(400);
    // Reaching the maximum neither resets nor hides the dialog; it is closed explicitly after the
    // loop or on an error.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Wide enough for its title and the longest file name.
    progress.setMinimumWidth(420);

    QStringList written;
    QStringList replacedFiles;
    bool cancelled = false;
    for (qsizetype i = 0; i < tables.size(); ++i) {
        const QString path = destinationOf(tables.at(i));
        progress.setLabelText(QStringLiteral("Запись файла «%1»").arg(QFileInfo(path).fileName()));
        const int base = int(i) * kFileSteps;
        progress.setValue(base);
        // Maps a file's progress onto its slice: base 1000 with 250 of 1000 done gives 1250, and a
        // total of 0 fills the slice. Returning false after Cancel tells exportTable to stop.
        const auto step = [&progress, base](qint64 done, qint64 total) {
            progress.setValue(base + int(total > 0 ? done * kFileSteps / total : kFileSteps));
            return !progress.wasCanceled();
        };
        DataExport::Result r;
        try {
            // Only ERecoverableError is caught here; other exceptions leave this method.
            r = DataExport::exportTable(*dmDataManager->Connection, tables.at(i), period, opts, path, step);
        } catch (const ERecoverableError &e) {
            // A folder that refuses the file or a full disk: the user hears
            // which file failed and why, and which files are there; the window
            // stays open for another folder.
            progress.close();
            Prompter::error(written.isEmpty() ? e.message()
                                              : e.message() + QStringLiteral("\n\nЗаписаны только файлы:\n") +
                                                    written.join(QLatin1Char('\n')));
            editDirectory->setFocus();
            return;
        }
        // A cancelled file is not added to written, and no later table is started.
        cancelled = r.cancelled;
        if (cancelled)
            break;
        written << QDir::toNativeSeparators(path);
        // Replacement counts are collected only for CSV files.
        if (r.replaced > 0 && opts.format == DataExport::Csv)
            replacedFiles << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName()).arg(r.replaced);
    }
    progress.close();

    // The replacement notice is shown even when the run was later cancelled.
    if (!replacedFiles.isEmpty())
        Prompter::message(QStringLiteral("Некоторых знаков (например, эмодзи) нет в кодировке Windows-1251. "
                                         "В файлах CSV вместо них стоит «?».\n\nЗаменено знаков:\n") +
                              replacedFiles.join(QLatin1Char('\n')),
                          QStringLiteral("Внимание!"), Prompter::Warning);
    if (cancelled) {
        Prompter::message(written.isEmpty() ? QStringLiteral("Экспорт прерван. Ни один файл не записан.")
                                            : QStringLiteral("Экспорт прерван. Записаны только файлы:\n") +
                                                  written.join(QLatin1Char('\n')),
                          QStringLiteral("Экспорт данных"), Prompter::Information);
        return;
    }
    // The dialog closes only after every checked table has been written.
    accept();
}
