#include "reports/PrintedReportTemplate.h"

#include <QDir>
#include <QRegularExpression>

namespace kv::reports {

namespace {

class Parser {
public:
    explicit Parser(PrintedReportTemplate &t) : m_t(t) {}

    void run(const QString &text)
    {
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        for (m_line = 1; m_line <= lines.size(); ++m_line) {
            const QString line = lines[m_line - 1].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                m_section = key(line.mid(1, line.size() - 2));
                if (m_section != QStringLiteral("report") && m_section != QStringLiteral("title") &&
                    m_section != QStringLiteral("control sheet"))
                    error(QStringLiteral("неизвестный раздел [%1]").arg(line.mid(1, line.size() - 2)));
                continue;
            }
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0) error(QStringLiteral("ожидается строка вида «параметр = значение»"));
            entry(key(line.left(eq)), line.mid(eq + 1).trimmed());
        }
        bool digest = false, id = false;
        for (const SheetLine &l : m_t.controlSheet) {
            for (const QString &name : l.barcodes) {
                if (name.startsWith(QStringLiteral("barcode_id"), Qt::CaseInsensitive)) id = true;
                else digest = true;
            }
        }
        if (!digest || !id) {
            m_line = 0;
            error(QStringLiteral("в разделе [control sheet] нет штрихкода %1")
                      .arg(!id ? QStringLiteral("BarCode_ID") : QStringLiteral("Barcode1")));
        }
    }

private:
    static QString key(const QString &s) { return s.simplified().toLower(); }

    [[noreturn]] void error(const QString &what) const
    {
        const QString where = m_line > 0 ? QStringLiteral(", строка %1").arg(m_line) : QString();
        throw InputFileError(QStringLiteral("Ошибка в шаблоне отчета \"%1\"%2: %3.")
                                 .arg(QDir::toNativeSeparators(m_t.fileName), where, what));
    }

    FontSpec font(const QString &v) const
    {
        const QStringList parts = v.split(QLatin1Char(','));
        bool ok = false;
        FontSpec f;
        f.family = parts.value(0).trimmed();
        f.size = parts.value(1).trimmed().toDouble(&ok);
        if (f.family.isEmpty() || !ok || f.size <= 0) error(QStringLiteral("шрифт задается как «семейство, размер[, bold][, italic]»"));
        for (qsizetype i = 2; i < parts.size(); ++i) {
            const QString s = key(parts[i]);
            if (s == QStringLiteral("bold")) f.bold = true;
            else if (s == QStringLiteral("italic")) f.italic = true;
            else error(QStringLiteral("неизвестное начертание «%1»").arg(parts[i].trimmed()));
        }
        return f;
    }

    Align align(const QString &v) const
    {
        const QString s = key(v);
        if (s == QStringLiteral("left")) return Align::Left;
        if (s == QStringLiteral("center")) return Align::Center;
        if (s == QStringLiteral("right")) return Align::Right;
        error(QStringLiteral("выравнивание задается как left, center или right"));
    }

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
                static const QStringList sizes = {QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5")};
                if (!sizes.contains(v.toUpper())) error(QStringLiteral("формат страницы A3, A4 или A5"));
                m_t.pageSize = v.toUpper();
            } else if (k == QStringLiteral("orientation")) {
                if (key(v) != QStringLiteral("landscape") && key(v) != QStringLiteral("portrait"))
                    error(QStringLiteral("ориентация landscape или portrait"));
                m_t.landscape = key(v) == QStringLiteral("landscape");
            } else if (k == QStringLiteral("margins")) {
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
            return;
        }
        if (m_section.isEmpty()) error(QStringLiteral("параметр вне раздела"));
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
            line.text = parts.mid(2).join(QLatin1Char('|')).trimmed();
        } else if (k == QStringLiteral("barcode") && m_section == QStringLiteral("control sheet")) {
            if (parts.size() != 3) error(QStringLiteral("штрихкод задается как «имя[, имя ...] | ширина | высота»"));
            line.kind = SheetLine::Kind::Barcode;
            for (const QString &name : parts[0].split(QLatin1Char(','))) {
                line.barcodes << name.trimmed();
                if (PrintedReportTemplate::barcodeText(line.barcodes.back(), {}).isNull())
                    error(QStringLiteral("неизвестный штрихкод «%1»").arg(line.barcodes.back()));
            }
            line.width = number(parts[1]);
            line.height = number(parts[2]);
        } else {
            error(QStringLiteral("неизвестный параметр «%1»").arg(k));
        }
        lines.push_back(line);
    }

    PrintedReportTemplate &m_t;
    QString m_section;
    int m_line = 0;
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
    static const QRegularExpression ref(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    QString out;
    qsizetype from = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const auto v = vars.find(m.captured(1));
        if (v == vars.end())
            throw InputFileError(QStringLiteral("Ошибка в шаблоне отчета \"%1\": неизвестная переменная [%2].")
                                     .arg(QDir::toNativeSeparators(fileName), m.captured(1)));
        out += v->second;
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

QString PrintedReportTemplate::barcodeText(const QString &name, const PrintedReport &report)
{
    const QString n = name.toLower();
    if (n == QStringLiteral("barcode_id") || n == QStringLiteral("barcode_id1")) return report.idText.isNull() ? QStringLiteral("") : report.idText;
    static const QRegularExpression digestName(QStringLiteral("^barcode([1-9][0-9]?)$"));
    const auto m = digestName.match(n);
    if (m.hasMatch() && m.captured(1).toInt() <= 53) return report.digest.isNull() ? QStringLiteral("") : report.digest;
    return QString();
}

}  // namespace kv::reports
