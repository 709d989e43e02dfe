/*
 * Reads rule files (*.rules) and parses their tables. Each table is an identifier line followed by
 * a header row and data rows written between bars. readRuleFiles and readRuleFile load the texts;
 * ruleTables splits a text into tables with tableCells; ruleTable picks one table by name and
 * checks its header. wholeNumber, numberList and quotedText parse cell contents. Every error is a
 * RuleError naming the file as shown and, when known, the line.
 */
#include "platform/RuleFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace kv {

RuleError::RuleError(const QString &file, int line, const QString &reason)
    : InputFileError(line > 0 ? QStringLiteral("Ошибка в файле правил %1, строка %2: %3").arg(file).arg(line).arg(reason)
                              : QStringLiteral("Ошибка в файле правил %1: %2").arg(file, reason)),
      m_file(file), m_line(line), m_reason(reason)
{
}

// Folders are scanned in the order given and files within each by name. A missing folder is
// skipped, but one unreadable file stops the whole read.
std::vector<RuleFile> readRuleFiles(const QString &dir, const QStringList &folders)
{
    std::vector<RuleFile> files;
    for (const QString &folder : folders) {
        const QDir d(dir + QLatin1Char('/') + folder);
        if (!d.exists()) continue;
        for (const QString &f : d.entryList({QStringLiteral("*.rules")}, QDir::Files, QDir::Name)) {
            QFile file(d.filePath(f));
            // The path shown in messages is relative to dir.
            const QString shown = folder + QLatin1Char('/') + f;
            if (!file.open(QIODevice::ReadOnly)) throw RuleError(shown, 0, QStringLiteral("файл не читается"));
            files.push_back({folder, shown, QString::fromUtf8(file.readAll())});
        }
    }
    return files;
}

RuleFile readRuleFile(const QString &dir, const QString &name)
{
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.exists()) throw RuleError(name, 0, QStringLiteral("файл не найден"));
    if (!file.open(QIODevice::ReadOnly)) throw RuleError(name, 0, QStringLiteral("файл не читается"));
    return {name.section(QLatin1Char('/'), 0, -2), name, QString::fromUtf8(file.readAll())};
}

std::vector<RuleTable> ruleTables(const RuleFile &file)
{
    std::vector<RuleTable> tables;
    const QStringList lines = file.text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Line numbers are 1-based, as the messages show them.
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        // Blank lines and # comments are skipped anywhere, also between rows of a table.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // Any other line not opening with a bar must be an identifier, and it starts a new table
        // whose headerLine stays 0 until its first row.
        if (!line.startsWith(QLatin1Char('|'))) {
            static const QRegularExpression nameRe(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
            if (!nameRe.match(line).hasMatch())
                throw RuleError(file.name, number, QStringLiteral("ожидается имя таблицы или её строка \"| ... |\", а не \"%1\"").arg(line));
            tables.push_back({file.name, line, number, 0, {}, {}});
            continue;
        }
        if (tables.empty()) throw RuleError(file.name, number, QStringLiteral("перед строкой таблицы ожидается её имя"));
        RuleTable &t = tables.back();
        QStringList cells = tableCells(line, file.name, number);
        // The first row is the header. Each later row must have as many cells: a header of 3 and a
        // row of 2 is an error.
        if (!t.headerLine) {
            t.header = std::move(cells);
            t.headerLine = number;
        } else {
            if (cells.size() != t.header.size())
                throw RuleError(file.name, number, QStringLiteral("ячеек %1, а в заголовке %2").arg(cells.size()).arg(t.header.size()));
            t.rows.push_back({number, std::move(cells)});
        }
    }
    return tables;
}

const RuleTable &ruleTable(const std::vector<RuleTable> &tables, const RuleFile &file, const QString &name,
                           const QStringList &header)
{
    const RuleTable *found = nullptr;
    // All tables are scanned, so a second table of the same name is reported with the line of the
    // first. Headers must match cell for cell after trimming; a table with no rows has an empty
    // header, and the error then points at its name line.
    for (const RuleTable &t : tables) {
        if (t.name != name) continue;
        if (found) throw RuleError(file.name, t.line, QStringLiteral("таблица %1 уже задана в строке %2").arg(name).arg(found->line));
        if (t.header != header)
            throw RuleError(file.name, t.headerLine ? t.headerLine : t.line,
                            QStringLiteral("ожидается заголовок | %1 |").arg(header.join(QStringLiteral(" | "))));
        found = &t;
    }
    // A missing table has no line, so the message names only the file.
    if (!found) throw RuleError(file.name, 0, QStringLiteral("нет таблицы %1").arg(name));
    return *found;
}

int wholeNumber(const QString &cell, const QString &file, int line)
{
    bool ok = false;
    // A non-number, and a number outside int, leave ok false.
    const int value = cell.toInt(&ok);
    if (!ok) throw RuleError(file, line, QStringLiteral("ожидается целое число, а не \"%1\"").arg(cell));
    return value;
}

// `at` points at the opening quote, and a doubled quote inside stands for one. From `"a""b" x`
// with at 0 the result is a"b and at becomes 6, past the closing quote. With no closing quote the
// result is nullopt and `at` is unchanged.
std::optional<QString> quotedText(const QString &source, qsizetype &at)
{
    QString text;
    for (qsizetype i = at + 1; i < source.size(); ++i) {
        if (source[i] != QLatin1Char('"')) {
            text += source[i];
        } else if (i + 1 < source.size() && source[i + 1] == QLatin1Char('"')) {
            text += QLatin1Char('"');
            ++i;
        } else {
            at = i + 1;
            return text;
        }
    }
    return std::nullopt;
}

std::vector<int64_t> numberList(const QString &text, const QString &file, int line)
{
    std::vector<int64_t> values;
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        // A range may have blanks around its dots: "3 .. 5" gives 3, 4 and 5.
        static const QRegularExpression range(QStringLiteral("^(-?\\d+)\\s*\\.\\.\\s*(-?\\d+)$"));
        static const QRegularExpression single(QStringLiteral("^-?\\d+$"));
        const auto m = range.match(t);
        if (m.hasMatch()) {
            const int64_t a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong();
            if (b < a) throw RuleError(file, line, QStringLiteral("пустой диапазон %1").arg(t));
            for (int64_t v = a; v <= b; ++v) values.push_back(v);
        } else if (single.match(t).hasMatch()) {
            values.push_back(t.toLongLong());
        } else {
            throw RuleError(file, line, QStringLiteral("ожидается список чисел и диапазонов a..b, а не \"%1\"").arg(t));
        }
    }
    // The expanded list must strictly increase, so "1..3, 3" and "5, 2" are both refused and no
    // value repeats.
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] <= values[i - 1]) throw RuleError(file, line, QStringLiteral("список \"%1\" должен возрастать").arg(text.trimmed()));
    return values;
}

QStringList tableCells(const QString &row, const QString &file, int line)
{
    QStringList cells;
    QString cell;
    bool inText = false;
    for (int i = 0; i < row.size(); ++i) {
        const QChar c = row[i];
        // Bars inside quotes stay in the cell; a doubled quote flips the state twice and leaves it
        // as it was.
        if (c == QLatin1Char('"')) inText = !inText;  // a doubled quote toggles twice
        if (c == QLatin1Char('|') && !inText) {
            cells << cell.trimmed();
            cell.clear();
        } else {
            cell += c;
        }
    }
    if (inText) throw RuleError(file, line, QStringLiteral("текст в кавычках не закрыт"));
    // Text after the last bar is refused: "| a | b" ends with " b".
    if (!cell.trimmed().isEmpty()) throw RuleError(file, line, QStringLiteral("строка таблицы должна кончаться знаком \"|\""));
    // ruleTables passes only rows that open with a bar, so this first piece is empty. "| a |
    // \"x|y\" |" gives a and "x|y" with its quotes kept.
    cells.removeFirst();  // before the first bar
    return cells;
}

}  // namespace kv
