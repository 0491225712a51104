/*
 * Exports what a grid shows to a file in one of four formats chosen in a save dialog. Save shows
 * the dialog, which is built once, completes the chosen name with the extension of the selected
 * type and takes the format from that extension. write then takes a snapshot of the grid's columns
 * and row count and passes it to one writer. Each writer replaces the file only once the new one
 * is whole, through QSaveFile, and reports a failure by throwing through FileFailure. CellTexts
 * supplies each cell's text: it formats dates itself and formats each distinct day only once.
 */
#include "widgets/GridSaveAs.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/FileFailure.h"
#include "core/Money.h"
#include "core/Prompter.h"
#include "store/DataSet.h"
#include "store/ExportWriters.h"
#include "widgets/DBGrid.h"
#include "widgets/WaitCursor.h"

#include <optional>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <xlsxwriter.h>

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype kMaxCellText = 32767;
// The text writers hand their buffer to the file once it reaches 1 << 20 = 1,048,576 bytes
// (characters for the web page), which bounds memory for large grids.
constexpr qsizetype kFlushBytes = 1 << 20;

// The grid as it shows: its columns (grouped ones first, as their group rows
// show them, then the header's in display order) and its rows in display order.
struct GridShape
{
    // Grid column indices in export order, each one once; captions, fields and types run parallel
    // to this list, one entry per column.
    QList<int> columns;
    QStringList captions;
    QList<int> fields; // dataset field of each column, -1 when missing
    QList<DataSet::FieldType> types;
    // The row count is fixed when the shape is taken; the writers loop over display rows
    // 0..rows-1.
    int rows = 0;
};

GridShape shapeOf(const DBGrid &grid)
{
    // A column that is both grouped and visible appears once, at its grouped place, because
    // contains() skips it in the second loop.
    GridShape s;
    for (int c : grid.groupedColumns())
        if (!s.columns.contains(c))
            s.columns << c;
    for (int c : grid.visibleColumns())
        if (!s.columns.contains(c))
            s.columns << c;
    const DataSet *ds = grid.dataSet();
    for (int c : std::as_const(s.columns)) {
        const DBGridColumn *col = grid.column(c);
        s.captions << col->caption();
        const int f = ds ? ds->fieldIndex(col->fieldName()) : -1;
        s.fields << f;
        // A column without a dataset or field counts as text, so it is exported through the grid's
        // own cell text.
        s.types << (f >= 0 ? ds->fieldDef(f).type : DataSet::ftText);
    }
    s.rows = grid.rowCount();
    return s;
}

bool isNumeric(DataSet::FieldType type)
{
    return type == DataSet::ftMoney || type == DataSet::ftInteger || type == DataSet::ftDouble;
}

QString shownName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

[[noreturn]] void writeFailed(const QString &fileName, const QString &why)
{
    FileFailure::throwWriteFailure(fileName, why);
}

// Writes bytes produced piecewise into place: the earlier file stays until
// the new one is whole.
class SafeOutput
{
public:
    explicit SafeOutput(const QString &fileName) : FFile(fileName), FName(fileName)
    {
        // A failure to open throws during construction, so a writer never runs with an unopened
        // file.
        if (!FFile.open(QIODevice::WriteOnly))
            writeFailed(FName, FFile.errorString());
    }
    void write(QByteArray &bytes)
    {
        // A short write throws. After a full write the buffer is emptied, so the caller can refill
        // it with the next chunk.
        if (FFile.write(bytes) != bytes.size())
            writeFailed(FName, FFile.errorString());
        bytes.clear();
    }
    void commit()
    {
        // commit puts the finished file over the target. A failure thrown before it leaves the
        // earlier file as it was, because an uncommitted QSaveFile is discarded.
        if (!FFile.commit())
            writeFailed(FName, FFile.errorString());
    }
    QSaveFile &file() { return FFile; }

private:
    QSaveFile FFile;
    QString FName;
};

// The texts the grid's cells show. A date cell is made from the stored day
// itself, as the grid shows it: a local date-time per cell would look the
// time zone up again for every cell.
class CellTexts
{
public:
    CellTexts(const DBGrid &grid, const GridShape &s)
        : FGrid(grid), FShape(s), FSet(grid.dataSet()), FDateFormat(DateUtils::shortDateFormat(FLocale))
    {
    }

    QString text(int displayRow, qsizetype i)
    {
        // A date cell gives a day. An empty cell gives an empty text; a valid day is looked up by
        // its Julian day number, so each distinct day is formatted once. Any other cell uses the
        // grid's cellText.
        if (std::optional<QDate> day = dayOf(displayRow, i)) {
            if (!day->isValid())
                return QString();
            auto it = FDayTexts.constFind(day->toJulianDay());
            if (it == FDayTexts.cend())
                it = FDayTexts.insert(day->toJulianDay(), FLocale.toString(*day, FDateFormat));
            return *it;
        }
        return FGrid.cellText(displayRow, FShape.columns.at(i));
    }

    // The day of a date cell (null for an empty one); nothing for a cell of
    // another kind or a value that is no stored date.
    std::optional<QDate> dayOf(int displayRow, qsizetype i) const
    {
        const int f = FShape.fields.at(i);
        // Only ftDateTime columns that have both a dataset and a field qualify.
        if (FShape.types.at(i) != DataSet::ftDateTime || !FSet || f < 0)
            return std::nullopt;
        // RawRole reads the stored value, not the shown one. The display row is first mapped to
        // the dataset row, since display order may differ from the dataset's.
        const QVariant raw = FSet->data(FSet->index(FGrid.sourceRow(displayRow), f), DataSet::RawRole);
        if (!raw.isValid() || raw.isNull())
            return QDate();
        // Only a stored string is split as ISO. Any other type gives nullopt and falls back to the
        // grid's text.
        if (raw.metaType().id() != QMetaType::QString)
            return std::nullopt;
        QDate day;
        QTime time;
        // The time part is dropped: the export shows the day only.
        if (!DateUtils::splitIso(raw.toString(), &day, &time))
            return std::nullopt;
        return day;
    }

private:
    const DBGrid &FGrid;
    const GridShape &FShape;
    const DataSet *FSet;
    QLocale FLocale;
    QString FDateFormat;
    // Keyed by Julian day, so the cache grows with the number of distinct days, not with the
    // number of rows.
    QHash<qint64, QString> FDayTexts;
};

// A delimited-text cell between double quotes, a quote inside it doubled:
// a spreadsheet then reads a comma or a line break in it as part of the value.
QString quotedCell(const QString &text)
{
    // With no quote to double, the text is only wrapped: a,b becomes "a,b". Otherwise each quote
    // is doubled, so say "5" becomes "say ""5""".
    if (!text.contains(QLatin1Char('"')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// A caption stays bare unless it holds what only quotes keep in one value.
QString captionCell(const QString &text)
{
    const bool special = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                         text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    return special ? quotedCell(text) : text;
}

void writeText(const DBGrid &grid, const GridShape &s, const QString &fileName, qsizetype *replaced)
{
    // With QuestionMark, characters outside Windows-1251 become '?' and are counted; the count is
    // returned through replaced.
    Cp1251Encoder enc(Cp1251Encoder::QuestionMark);
    SafeOutput out(fileName);
    CellTexts cells(grid, s);
    QByteArray buf;
    QStringList captions;
    for (const QString &caption : s.captions)
        captions << captionCell(caption);
    enc.append(buf, captions.join(QLatin1Char(',')));
    // An empty line separates the caption row from the data rows.
    buf.append("\r\n\r\n");
    for (int r = 0; r < s.rows; ++r) {
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            if (i > 0)
                buf.append(',');
            // Every data cell is quoted, whatever it holds; captions are quoted only when they
            // need it.
            enc.append(buf, quotedCell(cells.text(r, i)));
        }
        buf.append("\r\n");
        // The size is checked once per row, so a chunk can exceed kFlushBytes by up to one row.
        if (buf.size() >= kFlushBytes)
            out.write(buf);
    }
    // The rest of the buffer, possibly empty, is written before commit.
    out.write(buf);
    out.commit();
    *replaced = enc.replacedCount();
}

void writeHtml(const DBGrid &grid, const GridShape &s, const QString &fileName)
{
    SafeOutput out(fileName);
    CellTexts cells(grid, s);
    QString page;
    QByteArray buf;
    // The escaped base name of the file becomes the page title; the style sets cells of class n
    // right-aligned and without line breaks.
    page += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                           "<style>table{border-collapse:collapse}th,td{border:1px solid #a0a0a0;padding:2px 6px}"
                           "th{background:#e8e8e8}td.n{text-align:right;white-space:nowrap}</style>\n"
                           "</head>\n<body>\n<table>\n<tr>")
                .arg(QFileInfo(fileName).completeBaseName().toHtmlEscaped());
    for (const QString &caption : s.captions)
        page += QStringLiteral("<th>") + caption.toHtmlEscaped() + QStringLiteral("</th>");
    page += QStringLiteral("</tr>\n");
    for (int r = 0; r < s.rows; ++r) {
        page += QStringLiteral("<tr>");
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            // Money, integer and fraction columns get class n.
            page += isNumeric(s.types.at(i)) ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>");
            page += cells.text(r, i).toHtmlEscaped();
            page += QStringLiteral("</td>");
        }
        page += QStringLiteral("</tr>\n");
        // page.size() counts UTF-16 units, so this threshold is in characters; the chunk is
        // converted to UTF-8 before it is written.
        if (page.size() >= kFlushBytes) {
            buf = page.toUtf8();
            out.write(buf);
            page.clear();
        }
    }
    page += QStringLiteral("</table>\n</body>\n</html>\n");
    buf = page.toUtf8();
    out.write(buf);
    out.commit();
}

void writeXml(const DBGrid &grid, const GridShape &s, const QString &fileName)
{
    SafeOutput out(fileName);
    CellTexts cells(grid, s);
    // The stream writer writes straight into the QSaveFile, in UTF-8 by default.
    QXmlStreamWriter xml(&out.file());
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("grid"));
    // The objectNames of the grid and its columns go into name attributes; each caption becomes
    // its column element's text.
    xml.writeAttribute(QStringLiteral("name"), grid.objectName());
    xml.writeStartElement(QStringLiteral("columns"));
    for (qsizetype i = 0; i < s.columns.size(); ++i) {
        xml.writeStartElement(QStringLiteral("column"));
        xml.writeAttribute(QStringLiteral("name"), grid.column(s.columns.at(i))->objectName());
        xml.writeCharacters(s.captions.at(i));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    for (int r = 0; r < s.rows; ++r) {
        xml.writeStartElement(QStringLiteral("row"));
        for (qsizetype i = 0; i < s.columns.size(); ++i)
            xml.writeTextElement(QStringLiteral("cell"), cells.text(r, i));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The stream writer's errors are checked only at the end, and the file's errorString gives the
    // reason.
    if (xml.hasError())
        writeFailed(fileName, out.file().errorString());
    out.commit();
}

// Money as numbers in "#,##0.00", dates as dates, whole numbers and
// fractions as numbers, everything else as the text the cell shows: a sheet
// that sums and sorts like the grid.
void writeSpreadsheet(const DBGrid &grid, const GridShape &s, const QString &fileName)
{
    // The library writes to a name of its own choosing; the file takes its
    // place only once it is whole.
    QTemporaryFile temp(QDir::tempPath() + QStringLiteral("/ledgerly-XXXXXX.xlsx"));
    // Opening creates the temporary file and so reserves its name. It is closed for the library to
    // write, and QTemporaryFile removes it when temp goes out of scope.
    if (!temp.open())
        writeFailed(fileName, temp.errorString());
    temp.close();
    // encodeName gives the name in the file system's 8-bit encoding, as the C library expects.
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook_options options = {};
    // In constant_memory mode the library writes each row to disk once it moves on to the next, so
    // rows must come in increasing order, as the loop below writes them.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(tempName.constData(), &options);
    if (!book)
        writeFailed(fileName, QStringLiteral("нет памяти для книги"));
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Лист1");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00");
    lxw_format *date = workbook_add_format(book);
    // The short date format, lower-cased, becomes the sheet's number format, e.g. "dd.MM.yyyy"
    // becomes "dd.mm.yyyy".
    const QByteArray dateFormat = DateUtils::shortDateFormat().toLower().toUtf8();
    format_set_num_format(date, dateFormat.constData());

    lxw_error failure = LXW_NO_ERROR;
    // check keeps only the first error; later calls still run but cannot replace it.
    auto check = [&failure](lxw_error e) {
        if (e != LXW_NO_ERROR && failure == LXW_NO_ERROR)
            failure = e;
    };
    for (qsizetype i = 0; i < s.columns.size(); ++i) {
        // Money columns are 16 wide; other widths follow the caption length, clamped to 10..40,
        // e.g. a 20-character caption gives 20 * 1.2 + 2 = 26.
        const double width =
            s.types.at(i) == DataSet::ftMoney ? 16 : qBound(10.0, s.captions.at(i).size() * 1.2 + 2, 40.0);
        check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr));
        check(worksheet_write_string(sheet, 0, lxw_col_t(i), s.captions.at(i).toUtf8().constData(), bold));
    }
    const DataSet *ds = grid.dataSet();
    CellTexts cells(grid, s);
    // The row loop stops after the first failure; the column loop still finishes the row it is on.
    for (int r = 0; r < s.rows && failure == LXW_NO_ERROR; ++r) {
        const int src = grid.sourceRow(r);
        // Sheet row 0 holds the captions, so display row r goes to sheet row r + 1.
        const lxw_row_t row = lxw_row_t(r + 1);
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            const lxw_col_t col = lxw_col_t(i);
            const int f = s.fields.at(i);
            if (s.types.at(i) == DataSet::ftDateTime) {
                // The grid shows the day: so does the sheet.
                if (const std::optional<QDate> day = cells.dayOf(r, i)) {
                    if (day->isValid()) {
                        lxw_datetime dt = {day->year(), day->month(), day->day(), 0, 0, 0};
                        check(worksheet_write_datetime(sheet, row, col, &dt, date));
                    }
                    // An empty date cell stays blank and does not reach the text path.
                    continue;
                }
            }
            // Numbers and dates are read from the dataset by source row, not taken from the grid's
            // text.
            const QVariant v = ds && f >= 0 ? ds->value(src, f) : QVariant();
            const bool empty = !v.isValid() || v.isNull();
            switch (s.types.at(i)) {
            case DataSet::ftMoney:
                // Empty numeric cells stay blank instead of being written as zero.
                if (!empty)
                    check(worksheet_write_number(sheet, row, col, moneyFromVariant(v).toDouble(), money));
                continue;
            case DataSet::ftInteger:
                if (!empty)
                    check(worksheet_write_number(sheet, row, col, double(v.toLongLong()), nullptr));
                continue;
            case DataSet::ftDouble:
                if (!empty)
                    check(worksheet_write_number(sheet, row, col, v.toDouble(), nullptr));
                continue;
            case DataSet::ftDateTime: {
                // The grid shows the day: so does the sheet.
                const QDate d = v.toDate();
                if (d.isValid()) {
                    lxw_datetime dt = {d.year(), d.month(), d.day(), 0, 0, 0};
                    check(worksheet_write_datetime(sheet, row, col, &dt, date));
                }
                continue;
            }
            default:
                break;
            }
            // Cells of other types take the grid's shown text, cut to kMaxCellText UTF-16 units;
            // an empty text writes nothing.
            const QString text = cells.text(r, i);
            if (!text.isEmpty())
                check(worksheet_write_string(sheet, row, col, text.left(kMaxCellText).toUtf8().constData(), nullptr));
        }
    }
    // The caption row is frozen only when there are rows under it.
    if (s.rows > 0)
        worksheet_freeze_panes(sheet, 1, 0);
    // workbook_close writes out the file and frees the book; its error counts only when no earlier
    // error was recorded.
    const lxw_error closed = workbook_close(book);
    if (failure == LXW_NO_ERROR)
        failure = closed;
    if (failure != LXW_NO_ERROR)
        writeFailed(fileName, QString::fromUtf8(lxw_strerror(failure)));

    // The finished workbook is read whole into memory and copied into place through SafeOutput, so
    // the target changes only after the library has succeeded.
    QFile made(temp.fileName());
    if (!made.open(QIODevice::ReadOnly))
        writeFailed(fileName, made.errorString());
    SafeOutput out(fileName);
    QByteArray bytes = made.readAll();
    out.write(bytes);
    out.commit();
}

} // namespace

GridSaveAs::GridSaveAs(QWidget *window) : QObject(window), FWindow(window)
{
    setObjectName(QStringLiteral("GridSaveAs"));
}

QFileDialog *GridSaveAs::SaveDialog()
{
    // The dialog is built once and reused, so the folder, filter and name of the last save are
    // kept for the next one.
    if (FSaveDialog)
        return FSaveDialog;
    FSaveDialog = new QFileDialog(FWindow);
    FSaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    FSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    FSaveDialog->setFileMode(QFileDialog::AnyFile);
    // Overwriting asks first (the dialog's own default); the folder must exist.
    FSaveDialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    FSaveDialog->setNameFilters(fileTypes());
    FSaveDialog->setDirectory(QDir::homePath());
    FSaveDialog->setSizeGripEnabled(true);
    // The dialog starts with the first type's suffix; the order of fileTypes matches the 1-based
    // indices of defaultExtension.
    SaveDialogTypeChange(1);
    connect(FSaveDialog, &QFileDialog::filterSelected, this,
            [this](const QString &filter) { SaveDialogTypeChange(int(fileTypes().indexOf(filter)) + 1); });
    return FSaveDialog;
}

GridSaveAs::~GridSaveAs() = default;

QStringList GridSaveAs::fileTypes()
{
    // The dialog reads the patterns from the parentheses, separated by blanks.
    return {QStringLiteral("Книга Microsoft Excel (*.xlsx *.xls)"), QStringLiteral("Web-страница (*.html *.htm)"),
            QStringLiteral("Текст (*.txt *.csv)"), QStringLiteral("XML-документ (*.xml)")};
}

QString GridSaveAs::defaultExtension(int typeIndex)
{
    // Indices are 1-based, in fileTypes order; any other index gives no extension.
    switch (typeIndex) {
    case 1:
        return QStringLiteral("xlsx");
    case 2:
        return QStringLiteral("htm");
    case 3:
        return QStringLiteral("csv");
    case 4:
        return QStringLiteral("xml");
    default:
        return QString();
    }
}

void GridSaveAs::SaveDialogTypeChange(int typeIndex)
{
    const QString ext = defaultExtension(typeIndex);
    // When this is called from SaveDialog, FSaveDialog is already set, so SaveDialog() returns the
    // dialog being built and does not build another.
    if (!ext.isEmpty())
        SaveDialog()->setDefaultSuffix(ext);
}

int GridSaveAs::typeIndex() const
{
    // With no dialog, or with a filter not in the list, the first type (the workbook) is assumed.
    const int i = int(fileTypes().indexOf(FSaveDialog ? FSaveDialog->selectedNameFilter() : QString()));
    return i < 0 ? 1 : i + 1;
}

namespace {

// Extensions of files of other programs: a name ending in one of them is
// given the chosen type's extension instead (march.doc -> march.csv), so that
// no program takes the file for what it is not. Anything else after a dot is
// part of the name ("Доходы 05.2026") and the extension is added.
bool isForeignExtension(const QString &ext)
{
    // Entries are lower-case; the caller lowers the extension before the lookup.
    static const QStringList known = {
        QStringLiteral("doc"),   QStringLiteral("docx"), QStringLiteral("docm"), QStringLiteral("dot"),
        QStringLiteral("dotx"),  QStringLiteral("odt"),  QStringLiteral("ods"),  QStringLiteral("odp"),
        QStringLiteral("ott"),   QStringLiteral("ots"),  QStringLiteral("fods"), QStringLiteral("rtf"),
        QStringLiteral("pdf"),   QStringLiteral("xlsm"), QStringLiteral("xlsb"), QStringLiteral("xlt"),
        QStringLiteral("xltx"),  QStringLiteral("xltm"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
        QStringLiteral("tsv"),   QStringLiteral("tab"),  QStringLiteral("json"), QStringLiteral("yaml"),
        QStringLiteral("yml"),   QStringLiteral("md"),   QStringLiteral("log"),  QStringLiteral("ini"),
        QStringLiteral("png"),   QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"),   QStringLiteral("svg"),  QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("webp"),  QStringLiteral("zip"),  QStringLiteral("rar"),  QStringLiteral("7z"),
        QStringLiteral("gz"),    QStringLiteral("tar"),  QStringLiteral("db"),   QStringLiteral("sqlite"),
        QStringLiteral("sql"),   QStringLiteral("rep"),  QStringLiteral("dbf"),  QStringLiteral("mdb"),
        QStringLiteral("accdb"), QStringLiteral("qif"),  QStringLiteral("ofx"),  QStringLiteral("dat"),
    };
    return known.contains(ext);
}

} // namespace

QString GridSaveAs::completedFileName(const QString &chosen, int typeIndex)
{
    // An empty choice stays empty, and Save then writes nothing.
    if (chosen.isEmpty())
        return chosen;
    const QString ext = QFileInfo(chosen).suffix();
    // The extension's case is kept only for exactly "XLS": "Report.XLS" becomes "Report.XLSX", but
    // "report.Xls" becomes "report.xlsx".
    const QString lower = ext.toLower();
    // The only spreadsheet written is a workbook: its name says so, or the
    // spreadsheet program refuses a file whose content is not what ".xls" promises.
    if (lower == QLatin1String("xls"))
        return chosen.chopped(ext.size()) +
               (ext == QLatin1String("XLS") ? QStringLiteral("XLSX") : QStringLiteral("xlsx"));
    // A name whose extension is one of the written formats keeps it, even when another type was
    // selected: the extension decides the format.
    if (kindOf(chosen) != None)
        return chosen;
    const QString own = defaultExtension(typeIndex);
    if (own.isEmpty())
        return chosen;
    // For example, "march.doc" with the text type (3) becomes "march.csv".
    if (!ext.isEmpty() && isForeignExtension(lower))
        return chosen.chopped(ext.size()) + own;
    // A trailing dot is not doubled: "Доходы." becomes "Доходы.csv", while "Доходы 05.2026"
    // (suffix "2026") becomes "Доходы 05.2026.csv".
    return chosen.endsWith(QLatin1Char('.')) ? chosen + own : chosen + QLatin1Char('.') + own;
}

GridSaveAs::Kind GridSaveAs::kindOf(const QString &fileName)
{
    // The check ignores case. "xls" is not a kind, because completedFileName has already turned it
    // into "xlsx".
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("xlsx"))
        return Spreadsheet;
    if (ext == QLatin1String("htm") || ext == QLatin1String("html"))
        return WebPage;
    if (ext == QLatin1String("txt") || ext == QLatin1String("csv"))
        return DelimitedText;
    if (ext == QLatin1String("xml"))
        return XmlDocument;
    return None;
}

qsizetype GridSaveAs::write(const DBGrid &grid, const QString &fileName, Kind kind)
{
    // The shape is taken once, before any writing, and shared by the writer and its CellTexts.
    const GridShape shape = shapeOf(grid);
    qsizetype replaced = 0;
    switch (kind) {
    case Spreadsheet:
        writeSpreadsheet(grid, shape, fileName);
        break;
    case WebPage:
        writeHtml(grid, shape, fileName);
        break;
    case DelimitedText:
        writeText(grid, shape, fileName, &replaced);
        break;
    case XmlDocument:
        writeXml(grid, shape, fileName);
        break;
    // None writes nothing and returns 0; Save returns early for it and never calls write with it.
    case None:
        break;
    }
    // Only the text export counts replaced characters; the other formats return 0.
    return replaced;
}

QString GridSaveAs::Save(DBGrid *grid, const QString &title)
{
    if (!grid)
        return QString();
    QFileDialog *dialog = SaveDialog();
    dialog->setWindowTitle(title);
    // Any result other than Ok ends the save without writing.
    if (Prompter::instance()->showModal(dialog) != Prompter::Ok)
        return QString();
    const QString chosen = dialog->selectedFiles().value(0);
    const QString fileName = completedFileName(chosen, typeIndex());
    const Kind kind = kindOf(fileName);
    // When the name was changed, nothing is written until confirmReplace for the new name returns
    // true.
    if (fileName.isEmpty() || kind == None || (fileName != chosen && !Prompter::confirmReplace(fileName)))
        return QString();
    qsizetype replaced = 0;
    {
        // WaitCursor covers only the writing, so the messages below are shown after it ends.
        WaitCursor wait;
        replaced = write(*grid, fileName, kind);
    }
    // The name the user typed is not the file's name: he is told which file he has.
    QStringList told;
    if (fileName != chosen)
        told << QStringLiteral("Файл сохранён под именем «%1»: расширение имени соответствует содержимому файла.")
                    .arg(shownName(fileName));
    // When characters were replaced and the name was kept, a line naming the saved file comes
    // before the note on the replaced characters.
    if (replaced > 0) {
        if (told.isEmpty())
            told << QStringLiteral("Файл «%1» сохранён.").arg(shownName(fileName));
        told << QStringLiteral("Знаков, которых нет в кодировке Windows-1251 (например, эмодзи): %1. "
                               "В файле вместо них стоит «?».")
                    .arg(replaced);
    }
    // Replaced characters give a warning under "Внимание!"; otherwise a rename note is shown as
    // information under the dialog's title. Nothing is shown when the name was kept and no
    // character was replaced.
    if (!told.isEmpty())
        Prompter::message(told.join(QStringLiteral("\n\n")), replaced > 0 ? QStringLiteral("Внимание!") : title,
                          replaced > 0 ? Prompter::Warning : Prompter::Information);
    // Returns the name that was written; an empty result means nothing was saved, and a write
    // failure leaves through FileFailure's exception instead.
    return fileName;
}
