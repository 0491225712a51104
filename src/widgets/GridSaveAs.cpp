#include "widgets/GridSaveAs.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/Money.h"
#include "core/Prompter.h"
#include "store/DataSet.h"
#include "store/ExportWriters.h"
#include "widgets/DBGrid.h"
#include "widgets/WaitCursor.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QXmlStreamWriter>
#include <xlsxwriter.h>

namespace {

// Excel keeps at most this many characters in a cell.
constexpr qsizetype kMaxCellText = 32767;
constexpr qsizetype kFlushBytes = 1 << 20;

// The grid as it shows: its columns (grouped ones first, as their group rows
// show them, then the header's in display order) and its rows in display order.
struct GridShape
{
    QList<int> columns;
    QStringList captions;
    QList<int> fields; // dataset field of each column, -1 when missing
    QList<DataSet::FieldType> types;
    int rows = 0;
};

GridShape shapeOf(const DBGrid &grid)
{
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
    throw EInOutError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(shownName(fileName), why));
}

// Writes bytes produced piecewise into place: the earlier file stays until
// the new one is whole.
class SafeOutput
{
public:
    explicit SafeOutput(const QString &fileName) : FFile(fileName), FName(fileName)
    {
        if (!FFile.open(QIODevice::WriteOnly))
            throw EInOutError(
                QStringLiteral("Не удалось создать файл «%1»: %2").arg(shownName(fileName), FFile.errorString()));
    }
    void write(QByteArray &bytes)
    {
        if (FFile.write(bytes) != bytes.size())
            writeFailed(FName, FFile.errorString());
        bytes.clear();
    }
    void commit()
    {
        if (!FFile.commit())
            writeFailed(FName, FFile.errorString());
    }
    QSaveFile &file() { return FFile; }

private:
    QSaveFile FFile;
    QString FName;
};

void writeText(const DBGrid &grid, const GridShape &s, const QString &fileName, qsizetype *replaced)
{
    Cp1251Encoder enc(Cp1251Encoder::QuestionMark);
    SafeOutput out(fileName);
    QByteArray buf;
    enc.append(buf, s.captions.join(QLatin1Char(',')));
    buf.append("\r\n\r\n");
    for (int r = 0; r < s.rows; ++r) {
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            if (i > 0)
                buf.append(',');
            buf.append('"');
            enc.append(buf, grid.cellText(r, s.columns.at(i)));
            buf.append('"');
        }
        buf.append("\r\n");
        if (buf.size() >= kFlushBytes)
            out.write(buf);
    }
    out.write(buf);
    out.commit();
    *replaced = enc.replacedCount();
}

void writeHtml(const DBGrid &grid, const GridShape &s, const QString &fileName)
{
    SafeOutput out(fileName);
    QString page;
    QByteArray buf;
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
            page += isNumeric(s.types.at(i)) ? QStringLiteral("<td class=\"n\">") : QStringLiteral("<td>");
            page += grid.cellText(r, s.columns.at(i)).toHtmlEscaped();
            page += QStringLiteral("</td>");
        }
        page += QStringLiteral("</tr>\n");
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
    QXmlStreamWriter xml(&out.file());
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("grid"));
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
        for (int c : std::as_const(s.columns))
            xml.writeTextElement(QStringLiteral("cell"), grid.cellText(r, c));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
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
    if (!temp.open())
        writeFailed(fileName, temp.errorString());
    temp.close();
    const QByteArray tempName = QFile::encodeName(temp.fileName());

    lxw_workbook_options options = {};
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
    const QByteArray dateFormat = DateUtils::shortDateFormat().toLower().toUtf8();
    format_set_num_format(date, dateFormat.constData());

    lxw_error failure = LXW_NO_ERROR;
    auto check = [&failure](lxw_error e) {
        if (e != LXW_NO_ERROR && failure == LXW_NO_ERROR)
            failure = e;
    };
    for (qsizetype i = 0; i < s.columns.size(); ++i) {
        const double width =
            s.types.at(i) == DataSet::ftMoney ? 16 : qBound(10.0, s.captions.at(i).size() * 1.2 + 2, 40.0);
        check(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr));
        check(worksheet_write_string(sheet, 0, lxw_col_t(i), s.captions.at(i).toUtf8().constData(), bold));
    }
    const DataSet *ds = grid.dataSet();
    for (int r = 0; r < s.rows && failure == LXW_NO_ERROR; ++r) {
        const int src = grid.sourceRow(r);
        const lxw_row_t row = lxw_row_t(r + 1);
        for (qsizetype i = 0; i < s.columns.size(); ++i) {
            const lxw_col_t col = lxw_col_t(i);
            const int f = s.fields.at(i);
            const QVariant v = ds && f >= 0 ? ds->value(src, f) : QVariant();
            const bool empty = !v.isValid() || v.isNull();
            switch (s.types.at(i)) {
            case DataSet::ftMoney:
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
            const QString text = grid.cellText(r, s.columns.at(i));
            if (!text.isEmpty())
                check(worksheet_write_string(sheet, row, col, text.left(kMaxCellText).toUtf8().constData(), nullptr));
        }
    }
    if (s.rows > 0)
        worksheet_freeze_panes(sheet, 1, 0);
    const lxw_error closed = workbook_close(book);
    if (failure == LXW_NO_ERROR)
        failure = closed;
    if (failure != LXW_NO_ERROR)
        writeFailed(fileName, QString::fromUtf8(lxw_strerror(failure)));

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
    if (!ext.isEmpty())
        SaveDialog()->setDefaultSuffix(ext);
}

int GridSaveAs::typeIndex() const
{
    const int i = int(fileTypes().indexOf(FSaveDialog ? FSaveDialog->selectedNameFilter() : QString()));
    return i < 0 ? 1 : i + 1;
}

QString GridSaveAs::completedFileName(const QString &chosen, int typeIndex)
{
    // "Доходы 05.2026" has a dot but no extension the program writes: it
    // gets the chosen type's, rather than nothing being written at all.
    if (chosen.isEmpty() || kindOf(chosen) != None)
        return chosen;
    const QString ext = defaultExtension(typeIndex);
    return ext.isEmpty() ? chosen : chosen + QLatin1Char('.') + ext;
}

GridSaveAs::Kind GridSaveAs::kindOf(const QString &fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("xlsx") || ext == QLatin1String("xls"))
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
    case None:
        break;
    }
    return replaced;
}

QString GridSaveAs::Save(DBGrid *grid, const QString &title)
{
    if (!grid)
        return QString();
    QFileDialog *dialog = SaveDialog();
    dialog->setWindowTitle(title);
    if (Prompter::instance()->showModal(dialog) != Prompter::Ok)
        return QString();
    const QString chosen = dialog->selectedFiles().value(0);
    const QString fileName = completedFileName(chosen, typeIndex());
    const Kind kind = kindOf(fileName);
    if (fileName.isEmpty() || kind == None || (fileName != chosen && !Prompter::confirmReplace(fileName)))
        return QString();
    qsizetype replaced = 0;
    {
        WaitCursor wait;
        replaced = write(*grid, fileName, kind);
    }
    if (replaced > 0)
        Prompter::message(QStringLiteral("Файл «%1» сохранён.\n\nЗнаков, которых нет в кодировке Windows-1251 "
                                         "(например, эмодзи): %2. В файле вместо них стоит «?».")
                              .arg(shownName(fileName))
                              .arg(replaced),
                          QStringLiteral("Внимание!"), Prompter::Warning);
    return fileName;
}
