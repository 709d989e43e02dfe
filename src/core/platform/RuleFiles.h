#pragma once
// Reading the program's rule files: the control rules, the soft rules, their code lists and
// the self-evaluation indicators are data files built into the program. Every kind is read
// the same way: the "*.rules" files of its folders, in name order; a file that cannot be read
// or parsed stops the reading with an error naming the file and the line; what was read, or
// the error, is kept, so a broken file is told once and never read again.

#include "platform/Errors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace kv {

// A rule file that cannot be read: the message (in Russian) names the file and the line.
class RuleError : public InputFileError {
public:
    RuleError(const QString &file, int line, const QString &reason);
    QString file() const { return m_file; }
    int line() const { return m_line; }
    // What is wrong, without the file and the line.
    QString reason() const { return m_reason; }

private:
    QString m_file;
    int m_line;
    QString m_reason;
};

// One rule file: its name as messages show it ("within/1.1-2.1.rules") and its text.
struct RuleFile {
    QString folder;
    QString name;
    QString text;
};

// The "*.rules" files of dir/<folder> for each folder in turn, each folder's in name order;
// an absent folder holds none. A file that cannot be read raises RuleError.
std::vector<RuleFile> readRuleFiles(const QString &dir, const QStringList &folders);

// One rule file of dir, by its name there ("form/exempt.rules"). A file that is missing or
// cannot be read raises RuleError.
RuleFile readRuleFile(const QString &dir, const QString &name);

// A table of a rule file: a line with its name, a header row naming its columns, its rows.
struct RuleTable {
    struct Row {
        int line;
        QStringList cells;
    };
    QString file;
    QString name;
    int line = 0;        // where the name stands
    int headerLine = 0;  // where the header stands; 0 without one
    QStringList header;
    std::vector<Row> rows;
};

// The tables of a file made only of tables: empty lines and lines starting with "#" are
// ignored, a line starting with "|" is a row of the table named last (its first row the
// header), any other line names the next table. A row with another number of cells than its
// header, or before any name, raises RuleError.
std::vector<RuleTable> ruleTables(const RuleFile &file);

// The table `name` among the tables of `file`, with exactly these columns; a table that is
// missing, named twice or headed otherwise raises RuleError.
const RuleTable &ruleTable(const std::vector<RuleTable> &tables, const RuleFile &file, const QString &name,
                           const QStringList &header);
// The table found lives in `tables`: they must outlive it.
const RuleTable &ruleTable(std::vector<RuleTable> &&, const RuleFile &, const QString &, const QStringList &) = delete;

// A whole number in a cell of a rule file; anything else raises RuleError at the file and line.
int wholeNumber(const QString &cell, const QString &file, int line);

// A text in double quotes of a rule file, a doubled quote standing for one: `at` is on the
// opening quote and is left after the closing one. Empty when the text is not closed.
std::optional<QString> quotedText(const QString &source, qsizetype &at);

// A list of whole numbers and ranges a..b, ascending: "1, 4, 7..9". A malformed list raises
// RuleError at the file and line given.
std::vector<int64_t> numberList(const QString &text, const QString &file, int line);

// A table row split at the bars that stand outside texts, each cell trimmed. The row starts
// and ends with a bar.
QStringList tableCells(const QString &row, const QString &file, int line);

// What a set of rule files gives, read once: the reading runs when the object is made (a
// function-local constant), and its result or its error is what every caller gets after.
template <typename T>
class ReadOnce {
public:
    template <typename Read>
    explicit ReadOnce(Read read)
    {
        try {
            m_value.template emplace<T>(read());
        } catch (...) {
            m_value = std::current_exception();
        }
    }
    // The value; the same error, every time, when the reading failed.
    const T &get() const
    {
        if (const auto *failure = std::get_if<std::exception_ptr>(&m_value)) std::rethrow_exception(*failure);
        return std::get<T>(m_value);
    }

private:
    std::variant<std::exception_ptr, T> m_value;
};

}  // namespace kv
