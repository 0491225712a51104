/*
 * Turns a report template's XML into a ReportTemplate. parse walks the elements in document order,
 * keeping a stack of open groups and the index of the band being filled, and attaches each band,
 * item and conversion as it is met. The text of each <text> element is split by parseReportText
 * into literal pieces and bracketed fields. Every error goes through fail as an EReportError
 * naming the file and line. Once the whole document has been read, the page geometry is checked so
 * that each band fits on a page beside the page header and footer.
 */
#include "reporting/ReportTemplate.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {
// The band types a template may hold at most once, and only outside any group; groupheader and
// groupfooter are handled apart because they bind to a group.
const QHash<QString, ReportBand::Type> &bandTypes()
{
    static const QHash<QString, ReportBand::Type> types = {
        {QStringLiteral("title"), ReportBand::Title},           {QStringLiteral("pageheader"), ReportBand::PageHeader},
        {QStringLiteral("detail"), ReportBand::Detail},         {QStringLiteral("summary"), ReportBand::Summary},
        {QStringLiteral("pagefooter"), ReportBand::PageFooter},
    };
    return types;
}

// An empty format means the value is shown unformatted; any other name outside this list makes the
// field fail.
bool isFormat(const QString &f)
{
    static const QStringList formats = {QStringLiteral("money"),  QStringLiteral("date"),    QStringLiteral("month"),
                                        QStringLiteral("number"), QStringLiteral("percent"), QStringLiteral("integer")};
    return f.isEmpty() || formats.contains(f);
}
} // namespace

std::vector<ReportPiece> parseReportText(const QString &text, int line)
{
    std::vector<ReportPiece> pieces;
    // A bracketed text without nested brackets: in "[a[b]" only "[b]" is a field, and "[a" stays
    // literal text.
    static const QRegularExpression field(QStringLiteral("\\[([^\\[\\]]*)\\]"));
    // The whole body must be one call whose argument holds no parentheses; the lazy capture and
    // the \s* around it drop the argument's surrounding spaces.
    static const QRegularExpression call(QStringLiteral("^(SUM|COUNT|SHARE)\\s*\\(\\s*([^()]*?)\\s*\\)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    qsizetype pos = 0;
    // Merges neighbouring literal runs into one piece and skips empty ones, so no piece has empty
    // literal text.
    auto literal = [&](const QString &t) {
        if (t.isEmpty())
            return;
        if (!pieces.empty() && pieces.back().kind == ReportPiece::Literal)
            pieces.back().text += t;
        else
            pieces.push_back({ReportPiece::Literal, t, QString(), -1, line});
    };
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        literal(text.mid(pos, m.capturedStart() - pos));
        pos = m.capturedEnd();
        QString body = m.captured(1).trimmed();
        ReportPiece p;
        p.line = line;
        // The last colon splits off a format only when no ')' follows it: "SUM(amount):money"
        // gives format "money", while "SUM(a:b)" stays whole.
        const qsizetype colon = body.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0 && !body.mid(colon).contains(QLatin1Char(')'))) {
            p.format = body.mid(colon + 1).trimmed().toLower();
            body = body.left(colon).trimmed();
        }
        const QRegularExpressionMatch c = call.match(body);
        // Keywords are matched without regard to case, so "[page#]" and "[PAGE#]" are the same
        // field.
        const QString upper = body.toUpper();
        if (c.hasMatch()) {
            const QString fn = c.captured(1).toUpper();
            p.text = c.captured(2);
            p.kind = fn == QLatin1String("SUM")     ? ReportPiece::Sum
                     : fn == QLatin1String("COUNT") ? ReportPiece::Count
                                                    : ReportPiece::Share;
            // SUM and SHARE need a column, COUNT may be empty; marking the piece Literal makes the
            // check below throw.
            if (p.kind != ReportPiece::Count && p.text.isEmpty())
                p.kind = ReportPiece::Literal; // reported below
        } else if (upper == QLatin1String("PAGE#")) {
            p.kind = ReportPiece::Page;
        } else if (upper == QLatin1String("TOTALPAGES")) {
            p.kind = ReportPiece::Pages;
        } else if (upper == QLatin1String("MINDATE")) {
            p.kind = ReportPiece::MinDate;
        } else if (upper == QLatin1String("MAXDATE")) {
            p.kind = ReportPiece::MaxDate;
        } else if (upper == QLatin1String("DATE")) {
            p.kind = ReportPiece::Today;
        } else if (upper == QLatin1String("LINE#")) {
            p.kind = ReportPiece::Line;
        } else if (upper == QLatin1String("REPORT_TITLE")) {
            p.kind = ReportPiece::Title;
        } else {
            // Any other body names a column, kept as written; the column is looked up when the
            // layout binds the template.
            p.kind = ReportPiece::Column;
            p.text = body;
        }
        // The message quotes the field as written inside its brackets, format included, e.g.
        // "[amount:euro]" fails on its format.
        if (p.kind == ReportPiece::Literal || (p.kind == ReportPiece::Column && p.text.isEmpty()) ||
            !isFormat(p.format))
            throw EReportError(QStringLiteral("Поле \"[%1]\" записано неверно").arg(m.captured(1)));
        pieces.push_back(p);
    }
    // The text after the last field, or the whole text when there is no field.
    literal(text.mid(pos));
    return pieces;
}

// Returns the first band of the type, or -1; parse keeps the single-instance types unique, so for
// those the first is the only one.
int ReportTemplate::band(ReportBand::Type type) const
{
    for (size_t i = 0; i < bands.size(); ++i)
        if (bands[i].type == type)
            return int(i);
    return -1;
}

// The page size is held upright; landscape swaps width and height, so A4 210×297 becomes 297×210.
QSizeF ReportTemplate::pageSizeMm() const
{
    const QSizeF s = pageSize.size(QPageSize::Millimeter);
    return landscape ? s.transposed() : s;
}

// Nothing here keeps the margins within the page; parse rejects a content area of 10 mm or less in
// either direction.
QRectF ReportTemplate::contentRectMm() const
{
    const QSizeF s = pageSizeMm();
    return QRectF(margins.left(), margins.top(), s.width() - margins.left() - margins.right(),
                  s.height() - margins.top() - margins.bottom());
}

// Never returns: every call throws, with the file name and line prefixed to the message.
void ReportTemplate::fail(int line, const QString &what) const
{
    throw EReportError(QStringLiteral("Шаблон отчета \"%1\", строка %2: %3").arg(fileName).arg(line).arg(what));
}

// A missing file and an unreadable one give different messages; the bytes are parsed with the path
// as the file name for later errors.
ReportTemplate ReportTemplate::load(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        throw EReportError(QStringLiteral("Шаблон отчета \"%1\" не найден.").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError(QStringLiteral("Шаблон отчета \"%1\" не удалось прочитать: %2").arg(path, f.errorString()));
    return parse(f.readAll(), path);
}

ReportTemplate ReportTemplate::parse(const QByteArray &xml, const QString &fileName)
{
    ReportTemplate t;
    t.fileName = fileName;
    // The base font for the report element's attributes, which in turn becomes the base of every
    // text item.
    t.font = QFont(QStringLiteral("DejaVu Sans"));
    t.font.setPointSizeF(9);
    QXmlStreamReader r(xml);
    auto line = [&r] { return int(r.lineNumber()); };
    // An empty or missing attribute gives the fallback; a comma is read as the decimal point
    // ("12,5" is 12.5); values outside 0 to 10000 fail.
    auto number = [&](const QXmlStreamAttributes &a, const char *name, double fallback) {
        const QStringView v = a.value(QLatin1String(name));
        if (v.isEmpty())
            return fallback;
        bool ok = false;
        const double d = v.toString().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (!ok || d < 0 || d > 10000)
            t.fail(line(), QStringLiteral("значение %1=\"%2\" не является размером в миллиметрах")
                               .arg(QLatin1String(name), v.toString()));
        return d;
    };
    // Accepts what QColor::fromString accepts, such as names and "#rrggbb"; the fill's fallback is
    // an invalid colour, which the painter takes as no fill.
    auto colour = [&](const QXmlStreamAttributes &a, const char *name, const QColor &fallback) {
        const QString v = a.value(QLatin1String(name)).toString();
        if (v.isEmpty())
            return fallback;
        const QColor c = QColor::fromString(v);
        if (!c.isValid())
            t.fail(line(), QStringLiteral("неизвестный цвет \"%1\"").arg(v));
        return c;
    };
    // Each attribute overrides the base only when present; bold and italic are true only for "1",
    // so any other value switches them off.
    auto fontOf = [&](const QXmlStreamAttributes &a, QFont base) {
        if (a.hasAttribute(QLatin1String("font")))
            base.setFamily(a.value(QLatin1String("font")).toString());
        if (a.hasAttribute(QLatin1String("size"))) {
            const double size = number(a, "size", base.pointSizeF());
            if (size < 1 || size > 200)
                t.fail(line(), QStringLiteral("размер шрифта должен быть от 1 до 200"));
            base.setPointSizeF(size);
        }
        if (a.hasAttribute(QLatin1String("bold")))
            base.setBold(a.value(QLatin1String("bold")) == QLatin1String("1"));
        if (a.hasAttribute(QLatin1String("italic")))
            base.setItalic(a.value(QLatin1String("italic")) == QLatin1String("1"));
        return base;
    };

    // Indices of the groups whose elements are open, innermost last; currentBand is -1 outside any
    // band.
    std::vector<int> openGroups;
    int currentBand = -1;
    bool seenReport = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        // Each closing group tag pops the group its opening tag pushed; closing a band ends the
        // texts it can take.
        if (token == QXmlStreamReader::EndElement) {
            if (r.name() == QLatin1String("group"))
                openGroups.pop_back();
            else if (r.name() == QLatin1String("band"))
                currentBand = -1;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = r.name();
        const QXmlStreamAttributes a = r.attributes();
        // The first element must be <report>; its attributes set the data set, page size,
        // orientation, margins and base font before any band is read.
        if (!seenReport) {
            if (name != QLatin1String("report"))
                t.fail(line(), QStringLiteral("шаблон должен начинаться с элемента <report>"));
            seenReport = true;
            t.dataSet = a.value(QLatin1String("dataset")).toString();
            const QString size = a.value(QLatin1String("page")).toString().toUpper();
            // The size is upper-cased, so "a5" is accepted; an empty size keeps the default, and
            // so does "A4".
            if (size == QLatin1String("A5"))
                t.pageSize = QPageSize(QPageSize::A5);
            else if (size == QLatin1String("A3"))
                t.pageSize = QPageSize(QPageSize::A3);
            else if (size == QLatin1String("LETTER"))
                t.pageSize = QPageSize(QPageSize::Letter);
            else if (!size.isEmpty() && size != QLatin1String("A4"))
                t.fail(line(), QStringLiteral("неизвестный размер страницы \"%1\"").arg(size));
            const QString orientation = a.value(QLatin1String("orientation")).toString();
            // Any orientation other than "landscape" means portrait.
            t.landscape = orientation == QLatin1String("landscape");
            t.margins = QMarginsF(number(a, "left", t.margins.left()), number(a, "top", t.margins.top()),
                                  number(a, "right", t.margins.right()), number(a, "bottom", t.margins.bottom()));
            t.font = fontOf(a, t.font);
            continue;
        }
        if (name == QLatin1String("convert")) {
            ReportConversion c{a.value(QLatin1String("name")).toString(), a.value(QLatin1String("amount")).toString(),
                               a.value(QLatin1String("rate")).toString(), line()};
            // A conversion is kept only when it has all three attributes.
            if (c.name.isEmpty() || c.amount.isEmpty() || c.rate.isEmpty())
                t.fail(line(), QStringLiteral("у <convert> должны быть атрибуты name, amount и rate"));
            t.conversions.push_back(c);
        } else if (name == QLatin1String("group")) {
            // Groups may nest inside groups but never inside a band.
            if (currentBand >= 0)
                t.fail(line(), QStringLiteral("группа не может находиться внутри полосы"));
            ReportGroup g;
            g.column = a.value(QLatin1String("column")).toString();
            g.line = line();
            if (g.column.isEmpty())
                t.fail(line(), QStringLiteral("у <group> должен быть атрибут column"));
            t.groups.push_back(g);
            openGroups.push_back(int(t.groups.size()) - 1);
        } else if (name == QLatin1String("band")) {
            if (currentBand >= 0)
                t.fail(line(), QStringLiteral("полоса не может находиться внутри другой полосы"));
            const QString type = a.value(QLatin1String("type")).toString().toLower();
            ReportBand b;
            b.height = number(a, "height", 0);
            b.line = line();
            // A group band binds to the innermost open group; each group takes at most one header
            // and one footer, and the slot records the index the band will have once pushed.
            if (type == QLatin1String("groupheader") || type == QLatin1String("groupfooter")) {
                if (openGroups.empty())
                    t.fail(line(), QStringLiteral("полоса %1 должна находиться внутри <group>").arg(type));
                b.type = type == QLatin1String("groupheader") ? ReportBand::GroupHeader : ReportBand::GroupFooter;
                b.group = openGroups.back();
                int &slot = b.type == ReportBand::GroupHeader ? t.groups[b.group].header : t.groups[b.group].footer;
                if (slot >= 0)
                    t.fail(line(), QStringLiteral("у группы уже есть полоса %1").arg(type));
                slot = int(t.bands.size());
            } else if (bandTypes().contains(type)) {
                b.type = bandTypes().value(type);
                // The other band types occur once per template and only outside groups.
                if (t.band(b.type) >= 0)
                    t.fail(line(), QStringLiteral("полоса %1 уже есть в шаблоне").arg(type));
                if (!openGroups.empty())
                    t.fail(line(), QStringLiteral("внутри <group> могут быть только groupheader и groupfooter"));
            } else {
                t.fail(line(), QStringLiteral("неизвестный тип полосы \"%1\"").arg(type));
            }
            t.bands.push_back(b);
            currentBand = int(t.bands.size()) - 1;
        } else if (name == QLatin1String("text")) {
            if (currentBand < 0)
                t.fail(line(), QStringLiteral("элемент <text> должен находиться внутри полосы"));
            ReportBand &b = t.bands[currentBand];
            ReportItem item;
            item.line = line();
            // A missing h takes the band's height; a missing or zero w is widened below once the
            // margins are known.
            item.rect = QRectF(number(a, "x", 0), number(a, "y", 0), number(a, "w", 0), number(a, "h", b.height));
            item.font = fontOf(a, t.font);
            item.color = colour(a, "color", Qt::black);
            item.fill = colour(a, "fill", QColor());
            const QString align = a.value(QLatin1String("align")).toString();
            Qt::Alignment h = Qt::AlignLeft;
            if (align == QLatin1String("right"))
                h = Qt::AlignRight;
            else if (align == QLatin1String("center"))
                h = Qt::AlignHCenter;
            else if (!align.isEmpty() && align != QLatin1String("left"))
                t.fail(line(), QStringLiteral("align может быть left, center или right"));
            const QString valign = a.value(QLatin1String("valign")).toString();
            // Without valign, or with an unknown value, the text is centred vertically.
            item.align = h | (valign == QLatin1String("top")      ? Qt::AlignTop
                              : valign == QLatin1String("bottom") ? Qt::AlignBottom
                                                                  : Qt::AlignVCenter);
            const QString frame = a.value(QLatin1String("frame")).toString().toLower();
            // "all" stands for "ltrb"; letters may come in any order and repeat. "none" adds no
            // edge because none of its letters is l, t, r or b and the test below lets it through.
            for (QChar c : frame == QLatin1String("all") ? QStringLiteral("ltrb") : frame) {
                if (c == QLatin1Char('l'))
                    item.frame |= Qt::LeftEdge;
                else if (c == QLatin1Char('t'))
                    item.frame |= Qt::TopEdge;
                else if (c == QLatin1Char('r'))
                    item.frame |= Qt::RightEdge;
                else if (c == QLatin1Char('b'))
                    item.frame |= Qt::BottomEdge;
                else if (frame != QLatin1String("none"))
                    t.fail(line(), QStringLiteral("frame может быть none, all или сочетанием букв l, t, r, b"));
            }
            item.frameWidth = number(a, "framewidth", item.frameWidth);
            item.wrap = a.value(QLatin1String("wrap")) == QLatin1String("1");
            // The line is read before readElementText, which moves the reader to the closing tag,
            // so pieces and errors name the line where the text starts.
            const int textLine = line();
            const QString text = r.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
            // A child element inside <text> is an XML error; leaving the loop lets the check after
            // it report that error.
            if (r.hasError())
                break;
            // Rethrown through fail so the message also names the template file and line.
            try {
                item.pieces = parseReportText(text, textLine);
            } catch (const EReportError &e) {
                t.fail(textLine, e.message());
            }
            // Stretches the item to the content area's right edge: with a content width of 190 and
            // x 40, w becomes 150.
            if (item.rect.width() <= 0)
                item.rect.setWidth(t.contentRectMm().width() - item.rect.x());
            b.items.push_back(std::move(item));
        } else {
            t.fail(line(), QStringLiteral("неизвестный элемент <%1>").arg(name.toString()));
        }
    }
    // Reports the XML error at the line where the reader stopped.
    if (r.hasError())
        t.fail(line(), QStringLiteral("ошибка XML: %1").arg(r.errorString()));
    // A document with no element at all never set seenReport.
    if (!seenReport)
        t.fail(1, QStringLiteral("шаблон пуст"));
    const QRectF content = t.contentRectMm();
    if (content.width() <= 10 || content.height() <= 10)
        t.fail(1, QStringLiteral("поля страницы не оставляют места для отчета"));
    // The page header and footer repeat on every page, so any other band must fit beside both:
    // with 277 mm of content, a 15 mm header and a 10 mm footer, a band may be at most 252 mm
    // high.
    double fixed = 0;
    for (ReportBand::Type type : {ReportBand::PageHeader, ReportBand::PageFooter})
        if (t.band(type) >= 0)
            fixed += t.bands[t.band(type)].height;
    for (const ReportBand &b : t.bands)
        if (b.type != ReportBand::PageHeader && b.type != ReportBand::PageFooter && b.height + fixed > content.height())
            t.fail(b.line, QStringLiteral("полоса не помещается на странице"));
    return t;
}
