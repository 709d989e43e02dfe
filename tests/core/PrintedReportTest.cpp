/*
 * Tests the printed report. `cellText` turns values into texts, and the cell-variable helpers map
 * each cell to a name and check it against the section's size. `loadPrintedReport` builds
 * variables, sections, free rows, a digest and an identifier text from the database and a form
 * description. The identifier barcode text, the report template parser with its error messages,
 * and Code 39 bar generation are tested too. `reportRows` builds in-memory rows for
 * `setCellVariables` without a database, while `PrintedReportData` uses the shared check fixture's
 * `row` helper and connection.
 */
#include "reports/Code39.h"
#include "reports/PrintedReport.h"
#include "reports/PrintedReportTemplate.h"
#include "model/Files.h"
#include "support/SqlDigest.h"

#include "CheckTestData.h"

#include <QRegularExpression>

#include <set>

using namespace kv;
using namespace kv::reports;

namespace {

struct PrintedReportData : test::CheckData {};

// Builds rows that share one column-name list, `RAZDEL_ID`, `STRK`, `GR3` to `GR5`. Each map key
// is a 1-based column position, so key 3 fills `GR3` at index 2. Example: {1, 1, {{3, 12.5}}}
// gives [1, 1, 12.5, null, null], and unnamed columns stay null.
std::vector<db::Row> reportRows(std::initializer_list<std::tuple<int, int, std::map<int, db::Value>>> rows)
{
    auto names = std::make_shared<QStringList>(QStringList{"RAZDEL_ID", "STRK", "GR3", "GR4", "GR5"});
    std::vector<db::Row> out;
    for (const auto &[s, r, values] : rows) {
        std::vector<db::Value> v = {s, r, db::Value(), db::Value(), db::Value()};
        for (const auto &[c, x] : values) v[size_t(c - 1)] = x;
        out.emplace_back(names, v);
    }
    return out;
}

}  // namespace

// Null, zero and any negative value print as "0". Fractions use a decimal comma, and a whole
// double such as 1234567.0 prints without a fraction or digit grouping.
TEST(PrintedReportCells, ValueTexts)
{
    const std::vector<std::pair<db::Value, QString>> cases = {
        {db::Value(), "0"}, {0, "0"}, {-3, "0"}, {-0.5, "0"}, {12.5, "12,5"}, {7, "7"}, {0.25, "0,25"}, {1234567.0, "1234567"}};
    for (const auto &[value, text] : cases) EXPECT_EQ(cellText(value), text) << value.toString().toStdString();
}

TEST(PrintedReportCells, SizesAndNames)
{
    // The name is R<section>_S<row>_C<column>, so section 6, row 1, column 3 gives "R6_S1_C3".
    EXPECT_EQ(cellVariableName(6, 1, 3), "R6_S1_C3");
    ASSERT_TRUE(cellVariableSize(form::builtIn(), 3));
    // Section 4 is printed with section 3's row count but its own last column, 5.
    EXPECT_EQ(cellVariableSize(form::builtIn(), 4)->rows, cellVariableSize(form::builtIn(), 3)->rows);
    EXPECT_EQ(cellVariableSize(form::builtIn(), 4)->lastColumn, 5);
    EXPECT_EQ(cellVariableSize(form::builtIn(), 9)->lastColumn, 30);
    EXPECT_EQ(cellVariableSize(form::builtIn(), 59)->rows, 16);
    // Only sections 1 to 59 have sizes in the built-in form; 0 and 60 give no value.
    EXPECT_FALSE(cellVariableSize(form::builtIn(), 0));
    EXPECT_FALSE(cellVariableSize(form::builtIn(), 60));
}

// Every cell in a section's size gets a variable, which defaults to "0" when the data lacks it.
// Only the first data row of a section and row key is read, and cells outside the size get no
// variable.
TEST(PrintedReportCells, VariablesFromTheFirstRowOfEachSectionAndRow)
{
    ReportVariables vars;
    // Column 5 of section 1 lies outside its size (last column 3); section 4 has section 3's sizes.
    setCellVariables(vars, form::builtIn(), reportRows({{1, 1, {{3, 12.5}}},
                                       {1, 1, {{3, 99}}},  // a second row of the same key is not read
                                       {1, 2, {{3, -4}}},
                                       {3, 18, {{5, 2}}},
                                       {4, 18, {{3, db::Value()}, {4, 0}, {5, 1}}}}));
    EXPECT_EQ(vars.at("R1_S1_C3"), "12,5");
    EXPECT_EQ(vars.at("R1_S2_C3"), "0");
    EXPECT_EQ(vars.at("R3_S18_C5"), "2");
    EXPECT_EQ(vars.at("R4_S18_C3"), "0");
    EXPECT_EQ(vars.at("R4_S18_C4"), "0");
    EXPECT_EQ(vars.at("R4_S18_C5"), "1");
    // A row with no data still has its variables, set to "0".
    EXPECT_EQ(vars.at("R6_S8_C28"), "0");   // a row the data lacks
    EXPECT_EQ(vars.at("R59_S16_C3"), "0");
    // Section 1 ends at column 3, and section 4 has 18 rows and ends at column 5, so these three
    // names are absent.
    EXPECT_EQ(vars.count("R1_S1_C4"), 0u);
    EXPECT_EQ(vars.count("R4_S19_C3"), 0u);
    EXPECT_EQ(vars.count("R4_S18_C6"), 0u);
    // Columns start at 3, so a section has rows × (lastColumn − 2) cells. For example, 18 rows
    // ending at column 5 give 18 × 3 = 54 cells.
    size_t expected = 0;
    for (int s = 1; s <= 59; ++s) expected += size_t(cellVariableSize(form::builtIn(), s)->rows * (cellVariableSize(form::builtIn(), s)->lastColumn - 2));
    EXPECT_EQ(vars.size(), expected);
}

// The cell variables are those of the printed sizes of the form's description handed in.
TEST_F(PrintedReportData, CellVariablesFollowTheSizesOfTheDescriptionHandedIn)
{
    row(0, 1, 2, {{3, 2}, {4, 7}});
    form::Form description = form::builtIn();
    // These sizes replace the built-in ones entirely: section 1 gets 3 rows to column 4, section
    // 60 one row to column 3, giving the seven names below and none for any other section.
    description.printedSizes = {{1, {3, 4}}, {60, {1, 3}}};
    const PrintedReport r = loadPrintedReport(*conn, description, Org, Form);
    std::set<QString> cells;
    for (const auto &[name, value] : r.variables)
        if (QRegularExpression(QStringLiteral("^R\\d+_S\\d+_C\\d+$")).match(name).hasMatch()) cells.insert(name);
    EXPECT_EQ(cells, (std::set<QString>{"R1_S1_C3", "R1_S1_C4", "R1_S2_C3", "R1_S2_C4", "R1_S3_C3", "R1_S3_C4", "R60_S1_C3"}));
    EXPECT_EQ(r.variables.at("R1_S2_C4"), "7");
    EXPECT_EQ(r.variables.at("R60_S1_C3"), "0");
    // With the built-in sizes, section 1 ends at column 3, so the column-4 value of row 2 has no
    // variable.
    EXPECT_EQ(loadPrintedReport(*conn, form::builtIn(), Org, Form).variables.count("R1_S2_C4"), 0u) << "the program's own sizes";
}

// The founders table goes into the section whose ID the description's `foundersSection` names;
// `sections` is zero-based, so section ID n sits at index n − 1.
TEST_F(PrintedReportData, TheFoundersListStandsInTheSectionTheDescriptionNames)
{
    conn->exec("INSERT INTO T_LIST_UCH (ID, Name, POST, TEL, EMAIL) VALUES (500, 'Учредитель', 'Должность', '1', 'a@b')");
    const auto foundersRows = [](const PrintedSection &s) {
        // A section holds the founders list when it has exactly one table whose first row starts
        // with the inserted founder's name.
        return s.tables.size() == 1 && !s.tables[0].rows.empty() && s.tables[0].rows[0].cells.value(0) == "Учредитель";
    };
    const PrintedReport own = loadPrintedReport(*conn, form::builtIn(), Org, Form);
    EXPECT_TRUE(foundersRows(own.sections[3])) << "section 1.4";
    form::Form description = form::builtIn();
    description.foundersSection = 3;
    const PrintedReport moved = loadPrintedReport(*conn, description, Org, Form);
    EXPECT_TRUE(foundersRows(moved.sections[2])) << "section 1.3";
    EXPECT_FALSE(foundersRows(moved.sections[3])) << "section 1.4 is laid out from the database's description";
}

TEST(PrintedReportCells, IdentifierBarcodeText)
{
    // The form number, a dash, and the organisation ID padded with zeros to 10 digits; a longer ID
    // is printed in full, not cut.
    EXPECT_EQ(idBarcodeText(670, 12345), "670-0000012345");
    EXPECT_EQ(idBarcodeText(670, 7), "670-0000000007");
    EXPECT_EQ(idBarcodeText(670, 1234567890), "670-1234567890");
    EXPECT_EQ(idBarcodeText(670, 12345678901), "670-12345678901");
}

// Fills details, fixed rows, a free row, a negative value and a row of another form, then checks
// the variables, the digest, the identifier text and the section layout of section 6.
TEST_F(PrintedReportData, ReadsCellsTitleFreeRowsAndDigest)
{
    conn->exec("UPDATE T_INSTITUTION SET NAME_FULL = 'Колледж полностью', TER = '10101', OKPO = '123' WHERE ID = 500");
    row(0, 1, 1, {{3, 2}});
    row(1, 6, 8, {{4, 10}, {7, 2.5}});
    // Rows of forms of study 1 and 3 for the same cell add up, so 10 + 5 prints as "15".
    row(3, 6, 8, {{4, 5}});                       // forms of study add up
    row(1, 6, 2, {{4, 3}}, 2050201);              // a free row under row 2
    row(0, 5, 3, {{3, -1}});                      // negative prints as 0
    test::insertDataRow(*conn, Org, 671, 0, 1, 2, 0, {{3, 9}});  // another form is not read

    const PrintedReport r = loadPrintedReport(*conn, form::builtIn(), Org, Form);
    // `Report_Type` exists but is empty for this report.
    EXPECT_EQ(r.variables.at("Report_Type"), "");
    EXPECT_EQ(r.variables.at("R1_S1_C3"), "2");
    EXPECT_EQ(r.variables.at("R1_S2_C3"), "0");
    EXPECT_EQ(r.variables.at("R6_S8_C4"), "15");
    EXPECT_EQ(r.variables.at("R6_S8_C7"), "2,5");
    EXPECT_EQ(r.variables.at("R5_S3_C3"), "0");
    EXPECT_EQ(r.variables.at("NAME_FULL"), "Колледж полностью");
    EXPECT_EQ(r.variables.at("OKPO"), "123");
    // The digest equals the one computed over the organisation's data of this form.
    EXPECT_EQ(r.digest, test::sqlDigest(*conn, Org, Form, output::DigestScope::Organisation));
    EXPECT_EQ(r.idText, "670-0000000500");

    // Every section of the form, section 6 with its fixed rows and the free row after row 2.
    ASSERT_EQ(r.sections.size(), 59u);
    // Sections are in ID order from index 0, so index 5 is section 6.
    const PrintedSection &s6 = r.sections[5];
    EXPECT_EQ(s6.id, 6);
    EXPECT_TRUE(s6.heading.startsWith("Раздел 2.2.1. ")) << s6.heading.toStdString();
    ASSERT_FALSE(s6.tables.empty());
    const PrintedTable &t = s6.tables.front();
    // Rows 01 to 08 of the form plus the one free row: the free row sits at index 2, right after
    // row 02, and row 08 moves to index 8.
    ASSERT_EQ(t.rows.size(), 9u);
    EXPECT_FALSE(t.rows[1].free);
    // Cell 0 is the row's name, cell 1 its two-digit number and cell 3 column `GR4`.
    EXPECT_EQ(t.rows[1].cells.value(1), "02");
    EXPECT_TRUE(t.rows[2].free);
    EXPECT_EQ(t.rows[2].cells.value(0), "05.02.01 Картография (очная)");
    EXPECT_EQ(t.rows[2].cells.value(3), "3");  // GR4
    EXPECT_EQ(t.rows[8].cells.value(3), "15");
    // Section 2.1 has an appendix table; section 1.4 lists the founders.
    EXPECT_EQ(r.sections[4].tables.size(), 2u);
    EXPECT_EQ(r.sections[3].tables.size(), 1u);
}

// The free rows under a row follow it by form of study, then by entry; a row number stored
// so that it reads as the same row (with a fraction, beyond the range of int) puts its rows
// after those of the row itself, as the database orders the row numbers.
TEST_F(PrintedReportData, FreeRowsFollowTheirRowByFormOfStudyThenEntry)
{
    // Each case adds one more `T_DATA` row to the four below. The expected list is the `GR4`
    // values of the free rows under row 2, in printed order.
    const std::vector<std::tuple<const char *, const char *, QStringList>> cases = {
        {"plain", nullptr, {"3", "2", "1"}},
        {"with a fraction", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (500, 670, 1, 6, 2.5, 2050200, 4)",
         {"3", "2", "1", "4"}},
        {"beyond int", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (500, 670, 1, 6, 4294967298, 2050200, 4)",
         {"3", "2", "1", "4"}},
        // A form of study stored oddly leaves its row under row 2, ordered by the form of study
        // as the database compares it.
        {"a form of study with a fraction", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (500, 670, 1.5, 6, 2, 2050200, 4)",
         {"3", "2", "4", "1"}},
        {"a form of study stored as a text", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (500, 670, 'x', 6, 2, 2050200, 4)",
         {"3", "2", "1", "4"}},
        {"a form of study below zero", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (500, 670, -1, 6, 2, 2050200, 4)",
         {"4", "3", "2", "1"}},
        {"another organisation's row", "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR4) VALUES (501, 670, 1, 6, 2, 2050200, 4)",
         {"3", "2", "1"}},
    };
    for (const auto &[name, sql, expected] : cases) {
        conn->exec("DELETE FROM T_DATA");
        // Under row 2, form of study 1 comes before 3. Within form 1, the lower dictionary value
        // comes first, which gives "3", "2", "1". Row 3's free row with 5 must not appear under
        // row 2.
        row(3, 6, 2, {{4, 1}}, 2050201);
        row(1, 6, 2, {{4, 2}}, 2050202);
        row(1, 6, 2, {{4, 3}}, 2050201);
        row(1, 6, 3, {{4, 5}}, 2050201);
        if (sql) conn->exec(QString::fromLatin1(sql));
        const PrintedReport report = loadPrintedReport(*conn, form::builtIn(), Org, Form);
        const PrintedTable &t = report.sections.at(5).tables.at(0);
        QStringList under;  // GR4 of the free rows under row 2
        bool after = false;
        // Each fixed row sets `after` to whether it is row 02, so free rows are collected only
        // until the next fixed row.
        for (const PrintedRow &r : t.rows) {
            if (!r.free) after = r.cells.value(1) == "02";
            else if (after) under << r.cells.value(3);
        }
        EXPECT_EQ(under, expected) << name;
    }
}

// Row 20 has no cell variable, yet its printed row still shows 7. Row 21 has no data and prints
// "0", and the -2 in column 30 prints "0" as well.
TEST_F(PrintedReportData, RowsOfTheFormBeyondTheVariablesPrintTheirValues)
{
    // Section 55 has cell variables for rows 1 to 18, but the form has more rows (main table
    // and appendix): those print the organisation's values too.
    row(0, 55, 3, {{3, 4}});
    row(0, 55, 20, {{3, 7}, {30, -2}});
    row(0, 55, 27, {{3, 2.5}});
    const PrintedReport r = loadPrintedReport(*conn, form::builtIn(), Org, Form);
    EXPECT_EQ(r.variables.count("R55_S20_C3"), 0u);
    std::map<QString, QStringList> printed;  // row number -> cells, over the section's tables
    int gr3 = -1, gr30 = -1;
    for (const PrintedTable &t : r.sections.at(54).tables) {
        // Columns are located by field name, ignoring case, in each table, since the main table
        // and the appendix can differ.
        for (size_t c = 0; c < t.grid.columns.size(); ++c) {
            if (t.grid.columns[c].field.compare("GR3", Qt::CaseInsensitive) == 0) gr3 = int(c);
            if (t.grid.columns[c].field.compare("GR30", Qt::CaseInsensitive) == 0) gr30 = int(c);
        }
        // Keyed by the row-number cell; a number printed in two tables keeps the last table's
        // cells.
        for (const PrintedRow &pr : t.rows) printed[pr.cells.value(1)] = pr.cells;
    }
    ASSERT_GE(gr3, 0);
    const std::vector<std::tuple<QString, int, QString>> cases = {
        {"03", gr3, "4"}, {"20", gr3, "7"}, {"20", gr30, "0"}, {"21", gr3, "0"}, {"27", gr3, "2,5"}};
    for (const auto &[number, column, text] : cases) {
        ASSERT_TRUE(printed.count(number)) << number.toStdString();
        // A case for column 30 is skipped when no table has a `GR30` column.
        if (column >= 0) {
            EXPECT_EQ(printed[number].value(column), text) << number.toStdString();
        }
    }
}

TEST(PrintedReportTemplate, ShippedTemplateAndBarcodeObjects)
{
    // The template is loaded from the resource directory the build defines.
    const auto tpl = PrintedReportTemplate::load(QStringLiteral(KV_RES_DIR "/") + files::PrintedReportTemplate);
    EXPECT_FALSE(tpl.title.empty());
    // Every barcode object of the control sheet, each once.
    QStringList names, expected = {"BarCode_ID", "BarCode_ID1"};
    // Sorting both lists makes the comparison ignore order but still catch a barcode that appears
    // twice or is missing.
    for (const SheetLine &line : tpl.controlSheet) names += line.barcodes;
    for (int i = 1; i <= 53; ++i) expected << QStringLiteral("Barcode%1").arg(i);
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    // A control sheet going on over a page names its organisation again.
    ASSERT_FALSE(tpl.controlSheetContinued.empty());
    // The first continuation line carries the `[NAME]` variable.
    EXPECT_TRUE(tpl.controlSheetContinued[0].text.contains("[NAME]"));
    EXPECT_EQ(tpl.headerFont.size, 6);
    EXPECT_EQ(tpl.smallestHeaderSize, 5);
    PrintedReport r;
    r.digest = "D41D8CD98F00B204E9800998ECF8427E";
    r.idText = "670-0000012345";
    // Barcode names match case-insensitively. `Barcode1` to `Barcode53` carry the digest, the two
    // ID barcodes carry the identifier text, and any other name, including 0 and 54, gets an empty
    // text.
    for (const auto &[name, text] : std::vector<std::pair<QString, QString>>{{"Barcode1", r.digest},
                                                                            {"barcode53", r.digest},
                                                                            {"BarCode_ID", r.idText},
                                                                            {"BARCODE_ID1", r.idText},
                                                                            {"Barcode54", QString()},
                                                                            {"Barcode0", QString()},
                                                                            {"Memo1", QString()}})
        EXPECT_EQ(PrintedReportTemplate::barcodeText(name, r), text) << name.toStdString();
}

TEST(PrintedReportTemplate, FaultsNameTheFile)
{
    // Returns the `Failure`'s message, or an empty text when the call does not throw.
    const auto message = [](auto f) {
        try {
            f();
        } catch (const Failure &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { PrintedReportTemplate::load("/nonexistent/kvarnet.fr3"); }),
              "Не найден файл шаблона отчета \"/nonexistent/kvarnet.fr3\".");
    // The smallest valid template: a control sheet with both the `BarCode_ID` and `Barcode1`
    // barcodes, each written as names, width and height.
    const QString good = "[control sheet]\nbarcode = BarCode_ID | 50 | 10\nbarcode = Barcode1 | 100 | 10\n";
    EXPECT_EQ(message([&] { PrintedReportTemplate::parse(good, "k.fr3"); }), "");
    const std::vector<std::pair<QString, QString>> faults = {
        {"[control sheet]\nbarcode = Barcode1 | 100 | 10\n", "нет штрихкода BarCode_ID"},
        {"[control sheet]\nbarcode = BarCode_ID | 100 | 10\n", "нет штрихкода Barcode1"},
        {good + "barcode = Code | 1 | 1\n", "строка 4: неизвестный штрихкод «Code»"},
        {good + "barcode = Barcode2, Code | 1 | 1\n", "строка 4: неизвестный штрихкод «Code»"},
        {good + "barcode = Barcode2, Barcode3 | 1\n", "строка 4: штрихкод задается как"},
        {"[report]\nfont = Arial\n" + good, "строка 2: шрифт"},
        {"[pages]\n" + good, "строка 1: неизвестный раздел"},
        {good + "line = Arial, 8 | middle | x\n", "строка 4: выравнивание"},
        {"[title]\ncontinued = Arial, 8 | left | x\n" + good, "строка 2: неизвестный параметр «continued»"},
        {good + "continued = Arial, 8 | x\n", "строка 4: строка задается как"},
        {"[report]\nsmallest header size = 0\n" + good, "строка 2: ожидается размер шрифта в пунктах"},
    };
    for (const auto &[text, fault] : faults) {
        const QString m = message([&] { PrintedReportTemplate::parse(text, "k.fr3"); });
        EXPECT_TRUE(m.startsWith("Ошибка в шаблоне отчета \"k.fr3\"")) << m.toStdString();
        EXPECT_TRUE(m.contains(fault)) << m.toStdString();
    }
    // The names of one barcode line are split at commas and trimmed, and their case is kept.
    const auto tpl = PrintedReportTemplate::parse(good + "barcode = Barcode2 ,barcode3 | 80 | 9\n", "k.fr3");
    ASSERT_EQ(tpl.controlSheet.size(), 3u);
    EXPECT_EQ(tpl.controlSheet[2].barcodes, QStringList({"Barcode2", "barcode3"}));
    EXPECT_EQ(tpl.controlSheet[2].width, 80);
    EXPECT_EQ(tpl.controlSheet[2].height, 9);
    // Continuation lines stay apart from the sheet's own lines.
    const auto continued = PrintedReportTemplate::parse(good + "continued = Arial, 12, bold | center | Лист [NAME]\n", "k.fr3");
    EXPECT_EQ(continued.controlSheet.size(), 2u);
    ASSERT_EQ(continued.controlSheetContinued.size(), 1u);
    EXPECT_EQ(continued.controlSheetContinued[0].text, "Лист [NAME]");
    EXPECT_EQ(continued.controlSheetContinued[0].align, Align::Center);
    EXPECT_TRUE(continued.controlSheetContinued[0].font.bold);
    // `resolve` replaces each bracketed known variable and leaves an unclosed "[x" as written; a
    // closed but unknown name throws, naming the file.
    EXPECT_EQ(tpl.resolve("ОКПО [OKPO], [R1_S1_C3] [x", {{"OKPO", "1"}, {"R1_S1_C3", "2"}}), "ОКПО 1, 2 [x");
    EXPECT_EQ(message([&] { tpl.resolve("[NOPE]", {}); }), "Ошибка в шаблоне отчета \"k.fr3\": неизвестная переменная [NOPE].");
}

TEST(Code39, BarsOfATextAndFaults)
{
    // Code 39 adds a start and a stop symbol around the 14 characters, giving 16 symbols of five
    // bars each.
    const BarcodeBars a = code39Bars("670-0000012345");
    // Start, 14 characters and stop, five bars each.
    EXPECT_EQ(a.bars.size(), 16u * 5);
    // The total width reaches past the right edge of the last bar.
    EXPECT_GT(a.width, a.bars.back().x + a.bars.back().width - 1);
    const BarcodeBars b = code39Bars("670-0000012346");
    const auto same = [](const BarcodeBars &x, const BarcodeBars &y) {
        return std::equal(x.bars.begin(), x.bars.end(), y.bars.begin(), y.bars.end(),
                          [](const BarcodeBars::Bar &p, const BarcodeBars::Bar &q) { return p.x == q.x && p.width == q.width; });
    };
    // The same text always gives the same bars, and changing one digit changes them.
    EXPECT_TRUE(same(a, code39Bars("670-0000012345")));
    EXPECT_FALSE(same(a, b));
    // Cyrillic letters are not in the symbol set, so encoding them throws.
    EXPECT_THROW(code39Bars("ключ"), Failure);
}
