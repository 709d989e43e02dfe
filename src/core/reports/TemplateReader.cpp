/*
 * Reads report template files and walks their lines for the caller. readTemplateText loads a file
 * as UTF-8 text and drops a leading byte-order mark. TemplateReader::read splits the text into
 * lines, skips blank and comment lines, and passes "[name]" lines to the section callback and "key
 * = value" lines to the entry callback with a normalised key. Errors carry the file name and the
 * line being read, through templateError.
 */
#include "reports/TemplateReader.h"

#include "platform/SystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace kv::reports {

namespace {

QString displayName(const QString &fileName) { return QDir::toNativeSeparators(fileName); }

}  // namespace

QString readTemplateText(const QString &path)
{
    // A missing path or a directory is reported as a missing file before any attempt to open it.
    if (!QFileInfo(path).isFile())
        throw FileError(QStringLiteral("Не найден файл шаблона отчета \"%1\".").arg(displayName(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw syserr::fileError(QStringLiteral("Не удалось прочитать файл шаблона отчета \"%1\"").arg(displayName(path)), file);
    QByteArray bytes = file.readAll();
    // The UTF-8 byte-order mark is removed so that it does not end up at the start of the first
    // line.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Keys match regardless of case and spacing: "Page  Width" and "page width" give the same key.
QString templateKey(const QString &text) { return text.simplified().toLower(); }

InputFileError templateError(const QString &fileName, qsizetype line, const QString &what)
{
    const QString where = line > 0 ? QStringLiteral(", строка %1").arg(line) : QString();
    return InputFileError(QStringLiteral("Ошибка в шаблоне отчета \"%1\"%2: %3.").arg(displayName(fileName), where, what));
}

const QRegularExpression &fieldReference()
{
    static const QRegularExpression re(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    return re;
}

void TemplateReader::read(const QString &text, bool semicolonComments, const Section &section, const Entry &entry)
{
    // CRLF, LF and lone CR line ends are all accepted. CRLF is listed first so that it counts as
    // one line end.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (m_line = 1; m_line <= lines.size(); ++m_line) {
        const QString line = lines[m_line - 1].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || (semicolonComments && line.startsWith(QLatin1Char(';'))))
            continue;
        // The line must both start with '[' and end with ']', so "[a] = b" is read as an entry.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // This fails both when there is no '=' and when the key before it is empty, as in "= x".
        if (eq <= 0) error(QStringLiteral("ожидается строка вида «параметр = значение»"));
        // Only the first '=' separates the key, so any later '=' stays in the value.
        entry(templateKey(line.left(eq)), line.mid(eq + 1).trimmed());
    }
    // Resetting the line to 0 means that errors raised after reading report no line.
    m_line = 0;
}

void TemplateReader::error(const QString &what) const { throw templateError(m_fileName, m_line, what); }

void TemplateReader::fileError(const QString &what) const { throw templateError(m_fileName, 0, what); }

}  // namespace kv::reports
