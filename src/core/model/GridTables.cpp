/*
 * Reads form/grids.rules into GridTables, one named table at a time: families, looks, footers,
 * from_column_3, names and exceptions. TableReader wraps the parsed file and turns cells into
 * numbers, bit sets and enumerated words, raising RuleError with the file and line for any cell it
 * cannot read. Families are read first because each looks row must name a family created there.
 * Looks are appended in file order, so each family keeps its rules in that order.
 */
#include "model/GridTables.h"

#include "platform/RuleFiles.h"

namespace kv::form {

namespace {

class TableReader {
public:
    // The reader holds a reference to the file, so the file must outlive it; loadGridTables
    // declares the file before the reader.
    explicit TableReader(const RuleFile &file) : m_file(file), m_tables(ruleTables(file)) {}

    const RuleTable &table(const char *name, const QStringList &header) const
    {
        return ruleTable(m_tables, m_file, QString::fromLatin1(name), header);
    }
    [[noreturn]] void fail(int line, const QString &why) const { throw RuleError(m_file.name, line, why); }

    // Looks a cell up among the allowed words. An unknown cell fails with every allowed word
    // quoted, in the map's sorted order: yesNo given "maybe" lists "no", "yes".
    template <typename T>
    T word(const QString &cell, int line, const std::map<QString, T> &words) const
    {
        const auto it = words.find(cell);
        if (it == words.end()) {
            QStringList known;
            for (const auto &w : words) known << QLatin1Char('"') + w.first + QLatin1Char('"');
            fail(line, QStringLiteral("ожидается %1, а не \"%2\"").arg(known.join(QStringLiteral(", ")), cell));
        }
        return it->second;
    }
    GridKind kind(const QString &cell, int line) const
    {
        return word<GridKind>(cell, line, {{QStringLiteral("free rows"), GridKind::FreeRows},
                                           {QStringLiteral("totals"), GridKind::Totals},
                                           {QStringLiteral("appendix"), GridKind::Appendix}});
    }
    std::vector<int> numbers(const QString &cell, int line) const
    {
        std::vector<int> out;
        for (int64_t n : numberList(cell, m_file.name, line)) out.push_back(int(n));
        return out;
    }
    // A set of bits 0 to 31; `every` for the word that stands for all.
    uint32_t bits(const QString &cell, int line, const char *every, int from) const
    {
        // The every word gives all 32 bits. Otherwise each number must lie in from..31 and sets
        // its bit: the numbers 3 and 5 give 8 + 32 = 40.
        if (cell == QLatin1String(every)) return ~uint32_t(0);
        uint32_t set = 0;
        for (int n : numbers(cell, line)) {
            if (n < from || n > 31) fail(line, QStringLiteral("номер %1 вне %2..31").arg(n).arg(from));
            set |= uint32_t(1) << n;
        }
        return set;
    }
    int number(const QString &cell, int line) const { return wholeNumber(cell, m_file.name, line); }
    std::optional<bool> yesNo(const QString &cell, int line) const
    {
        // An empty cell means the usual grid and is kept as nullopt rather than yes or no.
        if (cell.isEmpty()) return std::nullopt;
        return word<bool>(cell, line, {{QStringLiteral("yes"), true}, {QStringLiteral("no"), false}});
    }

private:
    const RuleFile &m_file;
    std::vector<RuleTable> m_tables;
};

}  // namespace

GridTables loadGridTables(const QString &dir)
{
    const RuleFile file = readRuleFile(dir, QStringLiteral("form/grids.rules"));
    const TableReader r(file);
    GridTables t;
    for (const auto &row : r.table("families", {QStringLiteral("Family"), QStringLiteral("Section"), QStringLiteral("Grid"), QStringLiteral("Rows")}).rows) {
        const QStringList &c = row.cells;
        FamilyUse use{c[0], r.number(c[1], row.line), r.kind(c[2], row.line), {}};
        // Only free-row grids list fixed rows; a totals or appendix row with a Rows cell fails.
        if (use.kind == GridKind::FreeRows) use.rows = r.numbers(c[3], row.line);
        else if (!c[3].isEmpty()) r.fail(row.line, QStringLiteral("строки задаются только для свободных строк"));
        // Creates the family with no looks yet, so the looks table can find it. A family named in
        // several rows keeps a single entry.
        t.families[use.family];
        t.uses.push_back(std::move(use));
    }
    using P1 = CellRule::P1;
    using SubPages = CellRule::SubPages;
    const std::map<QString, P1> p1 = {{QStringLiteral("any"), P1::Any}, {QStringLiteral("1"), P1::One}, {QStringLiteral("not 1"), P1::NotOne}};
    const std::map<QString, SubPages> subPages = {{QStringLiteral("any"), SubPages::Any}, {QStringLiteral("other"), SubPages::Other}};
    const std::map<QString, CellLook> looks = {
        {QStringLiteral("grey X"), {Fill::Grey, true, true}},   {QStringLiteral("grey"), {Fill::Grey, false, true}},
        {QStringLiteral("green"), {Fill::Green, false, true}},  {QStringLiteral("green X"), {Fill::Green, true, true}},
        {QStringLiteral("locked"), {Fill::None, false, true}},  {QStringLiteral("open"), {Fill::None, false, false}}};
    for (const auto &row : r.table("looks", {QStringLiteral("Family"), QStringLiteral("P1"), QStringLiteral("Sub-pages"), QStringLiteral("Rows"),
                                             QStringLiteral("Columns"), QStringLiteral("Look")})
                               .rows) {
        const QStringList &c = row.cells;
        const auto family = t.families.find(c[0]);
        // fail never returns, so family is valid below.
        if (family == t.families.end()) r.fail(row.line, QStringLiteral("семейство %1 не названо в таблице families").arg(c[0]));
        // Rows take bits 0..31, with "any" for all; columns take 3..31, with "all" for all. Each
        // rule is appended.
        family->second.push_back({r.word(c[1], row.line, p1), r.word(c[2], row.line, subPages), r.bits(c[3], row.line, "any", 0),
                                  r.bits(c[4], row.line, "all", 3), r.word(c[5], row.line, looks)});
    }
    for (const auto &row : r.table("footers", {QStringLiteral("Section"), QStringLiteral("Rows"), QStringLiteral("Crossed")}).rows)
        t.footers.push_back({r.number(row.cells[0], row.line), r.numbers(row.cells[1], row.line), r.bits(row.cells[2], row.line, "all", 3)});
    for (const auto &row : r.table("from_column_3", {QStringLiteral("Section")}).rows) t.fromColumn3.insert(r.number(row.cells[0], row.line));
    for (const auto &row : r.table("names", {QStringLiteral("Section"), QStringLiteral("Grid"), QStringLiteral("Row"), QStringLiteral("Name")}).rows) {
        const QStringList &c = row.cells;
        const GridKind kind = r.kind(c[1], row.line);
        // A row must be given exactly for free-row grids: a totals grid with a row, or a free-row
        // grid without one, fails.
        if ((kind == GridKind::FreeRows) == c[2].isEmpty()) r.fail(row.line, QStringLiteral("строка задаётся для свободных строк, и только для них"));
        if (c[3].isEmpty()) r.fail(row.line, QStringLiteral("ожидается имя таблицы"));
        // Grids other than free rows get row 0.
        t.names.push_back({r.number(c[0], row.line), kind, c[2].isEmpty() ? 0 : r.number(c[2], row.line), c[3]});
    }
    for (const auto &row : r.table("exceptions", {QStringLiteral("Grid"), QStringLiteral("First column"), QStringLiteral("Appendix columns"),
                                                  QStringLiteral("Footer"), QStringLiteral("Editable")})
                               .rows) {
        const QStringList &c = row.cells;
        GridException e;
        if (!c[1].isEmpty()) e.firstField = r.number(c[1], row.line);
        e.appendixColumns = r.yesNo(c[2], row.line);
        e.footer = r.yesNo(c[3], row.line);
        e.editable = r.yesNo(c[4], row.line);
        // An empty First column leaves firstField unset. emplace keeps an existing entry and
        // reports false, so naming a grid twice fails.
        if (!t.exceptions.emplace(c[0], e).second) r.fail(row.line, QStringLiteral("таблица %1 уже названа").arg(c[0]));
    }
    return t;
}

}  // namespace kv::form
