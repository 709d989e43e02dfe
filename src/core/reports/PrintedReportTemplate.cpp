/*
 * Turns the report template's text into a PrintedReportTemplate, and fills report variables into
 * its texts at print time. Parser hands the text to TemplateReader, which calls back on each
 * section heading and each "key = value" line. The callbacks track the current section and append
 * settings or sheet lines to the template being built. Once reading ends, the control sheet must
 * hold both an identifier barcode and a digest barcode. barcodeText serves twice: while parsing,
 * with an empty report, it tells known barcode names from unknown ones, and at print time it gives
 * each barcode's text.
 */
#include "reports/PrintedReportTemplate.h"

#include "reports/TemplateReader.h"

#include <QRegularExpression>

namespace kv::reports {

namespace {

// Writes into the template through a reference, so it must not outlive it. m_section stays empty
// until the first heading, and an unknown heading raises at once.
class Parser {
public:
    explicit Parser(PrintedReportTemplate &t) : m_t(t), m_reader(t.fileName) {}

    void run(const QString &text)
    {
        m_reader.read(
            text, false,
            [this](const QString &name) {
                m_section = templateKey(name);
                if (m_section != QStringLiteral("report") && m_section != QStringLiteral("title") &&
                    m_section != QStringLiteral("control sheet"))
                    error(QStringLiteral("неизвестный раздел [%1]").arg(name));
            },
            [this](const QString &k, const QString &v) { entry(k, v); });
        // A name starting with "barcode_id" in any case counts as the identifier, and any other
        // name as a digest barcode, since entry has already refused every other name. When both
        // are missing, the message names BarCode_ID.
        bool digest = false, id = false;
        for (const SheetLine &l : m_t.controlSheet) {
            for (const QString &name : l.barcodes) {
                if (name.startsWith(QStringLiteral("barcode_id"), Qt::CaseInsensitive)) id = true;
                else digest = true;
            }
        }
        if (!digest || !id)
            m_reader.fileError(QStringLiteral("в разделе [control sheet] нет штрихкода %1")
                                   .arg(!id ? QStringLiteral("BarCode_ID") : QStringLiteral("Barcode1")));
    }

private:
    // Marked noreturn so that align can end on an error call without a return.
    [[noreturn]] void error(const QString &what) const { m_reader.error(what); }

    FontSpec font(const QString &v) const
    {
        // "Arial, 9, bold" gives Arial at 9 points in bold. Styles may follow from the third part
        // on, in any order, and a missing or non-positive size raises.
        const QStringList parts = v.split(QLatin1Char(','));
        bool ok = false;
        FontSpec f;
        f.family = parts.value(0).trimmed();
        f.size = parts.value(1).trimmed().toDouble(&ok);
        if (f.family.isEmpty() || !ok || f.size <= 0) error(QStringLiteral("шрифт задается как «семейство, размер[, bold][, italic]»"));
        for (qsizetype i = 2; i < parts.size(); ++i) {
            const QString s = templateKey(parts[i]);
            if (s == QStringLiteral("bold")) f.bold = true;
            else if (s == QStringLiteral("italic")) f.italic = true;
            else error(QStringLiteral("неизвестное начертание «%1»").arg(parts[i].trimmed()));
        }
        return f;
    }

    Align align(const QString &v) const
    {
        const QString s = templateKey(v);
        if (s == QStringLiteral("left")) return Align::Left;
        if (s == QStringLiteral("center")) return Align::Center;
        if (s == QStringLiteral("right")) return Align::Right;
        error(QStringLiteral("выравнивание задается как left, center или right"));
    }

    // Millimetres may be zero, as for a margin, but not negative; points, below, must be above
    // zero.
    double number(const QString &v) const
    {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        if (!ok || d < 0) error(QStringLiteral("ожидается число миллиметров"));
        return d;
    }

    double points(const QString &v) const
    {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        if (!ok || d <= 0) error(QStringLiteral("ожидается размер шрифта в пунктах"));
        return d;
    }

    void entry(const QString &k, const QString &v)
    {
        if (m_section == QStringLiteral("report")) {
            if (k == QStringLiteral("page")) {
                // The size is matched without regard to case and stored in capitals: "a4" becomes
                // "A4".
                static const QStringList sizes = {QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5")};
                if (!sizes.contains(v.toUpper())) error(QStringLiteral("формат страницы A3, A4 или A5"));
                m_t.pageSize = v.toUpper();
            } else if (k == QStringLiteral("orientation")) {
                if (templateKey(v) != QStringLiteral("landscape") && templateKey(v) != QStringLiteral("portrait"))
                    error(QStringLiteral("ориентация landscape или portrait"));
                m_t.landscape = templateKey(v) == QStringLiteral("landscape");
            } else if (k == QStringLiteral("margins")) {
                // Four numbers in the order left, top, right, bottom, e.g. "10, 15, 10, 10".
                const QStringList m = v.split(QLatin1Char(','));
                if (m.size() != 4) error(QStringLiteral("поля задаются четырьмя числами"));
                m_t.marginLeft = number(m[0]);
                m_t.marginTop = number(m[1]);
                m_t.marginRight = number(m[2]);
                m_t.marginBottom = number(m[3]);
            } else if (k == QStringLiteral("section font")) m_t.sectionFont = font(v);
            else if (k == QStringLiteral("header font")) m_t.headerFont = font(v);
            else if (k == QStringLiteral("font")) m_t.cellFont = font(v);
            else if (k == QStringLiteral("free row font")) m_t.freeRowFont = font(v);
            else if (k == QStringLiteral("smallest header size")) m_t.smallestHeaderSize = points(v);
            else error(QStringLiteral("неизвестный параметр «%1»").arg(k));
            // The return keeps [report] keys away from the line handling below, which serves
            // [title] and [control sheet].
            return;
        }
        if (m_section.isEmpty()) error(QStringLiteral("параметр вне раздела"));
        // "continued" is a key only in [control sheet]; in [title] it falls through to the
        // unknown-parameter error.
        const bool continued = k == QStringLiteral("continued") && m_section == QStringLiteral("control sheet");
        std::vector<SheetLine> &lines = m_section == QStringLiteral("title") ? m_t.title
                                        : continued                           ? m_t.controlSheetContinued
                                                                              : m_t.controlSheet;
        const QStringList parts = v.split(QLatin1Char('|'));
        SheetLine line;
        if (k == QStringLiteral("line") || continued) {
            if (parts.size() < 3) error(QStringLiteral("строка задается как «шрифт | выравнивание | текст»"));
            line.font = font(parts[0]);
            line.align = align(parts[1]);
            // Parts from the third on are joined again, so the text may hold "|": "Arial, 9 | left
            // | a | b" gives the text "a | b".
            line.text = parts.mid(2).join(QLatin1Char('|')).trimmed();
        } else if (k == QStringLiteral("barcode") && m_section == QStringLiteral("control sheet")) {
            if (parts.size() != 3) error(QStringLiteral("штрихкод задается как «имя[, имя ...] | ширина | высота»"));
            line.kind = SheetLine::Kind::Barcode;
            for (const QString &name : parts[0].split(QLatin1Char(','))) {
                line.barcodes << name.trimmed();
                // With an empty report, a known name gets an empty but non-null text and an
                // unknown one gets a null text; that difference is how names are checked here.
                if (PrintedReportTemplate::barcodeText(line.barcodes.back(), {}).isNull())
                    error(QStringLiteral("неизвестный штрихкод «%1»").arg(line.barcodes.back()));
            }
            line.width = number(parts[1]);
            line.height = number(parts[2]);
        } else {
            error(QStringLiteral("неизвестный параметр «%1»").arg(k));
        }
        // Appended only after every check, so a refused line never enters the list.
        lines.push_back(line);
    }

    PrintedReportTemplate &m_t;
    TemplateReader m_reader;
    QString m_section;
};

}  // namespace

PrintedReportTemplate PrintedReportTemplate::load(const QString &path) { return parse(readTemplateText(path), path); }

PrintedReportTemplate PrintedReportTemplate::parse(const QString &text, const QString &fileName)
{
    PrintedReportTemplate t;
    t.fileName = fileName;
    Parser(t).run(text);
    return t;
}

QString PrintedReportTemplate::resolve(const QString &text, const ReportVariables &vars) const
{
    return substituteFields(
        text,
        [&](const QString &name) -> std::optional<QString> {
            const auto v = vars.find(name);
            if (v == vars.end()) return std::nullopt;
            return v->second;
        },
        [this](const QString &name) { throw templateError(fileName, 0, QStringLiteral("неизвестная переменная [%1]").arg(name)); });
}

QString PrintedReportTemplate::barcodeText(const QString &name, const PrintedReport &report)
{
    // Lower-casing makes the names case-insensitive. The pattern takes 1 to 99 without a leading
    // zero, and the check keeps 1 to 53: "Barcode53" gives the digest, while "Barcode54" and
    // "Barcode01" give a null text.
    const QString n = name.toLower();
    // A null report text becomes an empty, non-null one, so a known name never reads as unknown.
    if (n == QStringLiteral("barcode_id") || n == QStringLiteral("barcode_id1")) return report.idText.isNull() ? QStringLiteral("") : report.idText;
    static const QRegularExpression digestName(QStringLiteral("^barcode([1-9][0-9]?)$"));
    const auto m = digestName.match(n);
    if (m.hasMatch() && m.captured(1).toInt() <= 53) return report.digest.isNull() ? QStringLiteral("") : report.digest;
    return QString();
}

}  // namespace kv::reports
