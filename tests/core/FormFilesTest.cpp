// The form files: what changes with the form each year (the form and its year, the designed
// pages with their sub-pages and books, the founders' page, the totals sub-pages with appendix
// rows, the formats of free rows, the total rows, the organisations left open at the first
// start, the sections the control run walks, the printed sizes), tables read as the rule
// files are. What the shipped files make the program do is shown by the tests of the
// parts that use them; here, files of a test's own.

#include "model/Form.h"
#include "platform/RuleFiles.h"
#include "refbooks/DesignedGrids.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

// Files are written under form/ in a temporary directory, and each test starts with an empty one.
struct FormFiles : testing::Test {
    QTemporaryDir dir;

    void write(const QString &name, const QByteArray &text)
    {
        // mkpath succeeds when the directory already exists, so every write can call it.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("form")));
        QFile f(dir.filePath(QStringLiteral("form/") + name));
        // Truncate lets a later write fully replace a file written earlier in the same test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The test's own form: every form file from the tables below.
    void writeOwnForm();
    // A shipped form file, as built into the program.
    static QByteArray shipped(const QString &name)
    {
        // The ":/" prefix reads from the Qt resources compiled into the program, not from disk.
        QFile f(QStringLiteral(":/form/") + name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a file that cannot be opened yields empty data.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }
    // The message of the error a reading raises; empty when it raises none.
    static QString failure(const std::function<void()> &read)
    {
        // Only RuleError is caught; any other exception leaves the test, and a read that throws
        // nothing gives an empty string.
        try {
            read();
        } catch (const RuleError &e) {
            return e.message();
        }
        return {};
    }
};

// "1..3, 5" expands to sections 1, 2, 3 and 5; section 3 has no printed_sizes row; the
// output_appendix_columns rows are not in ascending order.
const QByteArray kForm = R"(form
| Form | Year | Code |
| 671 | 2031 | 5555671 |

checked_sections
| Check | Sections |
| within | 1..3, 5 |
| free rows | 2 |

printed_sizes
| Section | Rows | Last column |
| 1 | 4 | 7 |
| 2 | 3 | 30 |

output_appendix_columns
| Section | Column |
| 2 | 8 |
| 1 | 3 |
)";

const QByteArray kPages = R"(
pages
| Section | Number | Sub-page control | Forms of study | Saves on leaving | Appendix grid |
| 2 | 1.2 | | two | yes | no |
| 5 | 1.5 | PC_OWNERS | | no | no |

study_forms
| Name | Items |
| two | "Очная ", "Заочная" |

sub_pages
| Section | Title | Row | Book | Loaded: add | Loaded: delete |
| 2 | Первая, стр.04 | 4 | events | no | empty |
| 2 | Итоговые строки | totals | | yes | no |
| 5 | Учредитель | | | yes | yes |

forms_of_study
| Code | Info line | Colour |
| 1 | ". Очная форма обучения" | blue |
| 5 | ". Заочная форма обучения" | purple |

built_pages
| Section | Forms of study |
| 9 | two |
)";

// For section 7, sub-page 1 gets the whole range 3..5 first and then column 4 again as 0.000;
// section 8 has no rows here, so it falls to "other".
const QByteArray kSections = R"(founders
| Section |
| 5 |

totals_with_appendix
| Section |
| 11 |

# later rows over earlier ones; "other" for sections without rows
free_row_formats
| Section | Sub-page | Columns | Format |
| 7 | all | 3..5 | 0 |
| 7 | 1 | 4 | 0.000 |
| other | all | 3, 9 | 0.0 |
)";

// The comment line is skipped; protected_sections must be one row holding an ascending list.
const QByteArray kExempt = "# none but these\nexempt\n| Organisation |\n| 7 |\n| 100500 |\n\nprotected_sections\n| Sections |\n| 3, 7..9 |\n";

// The first kind covers study forms other than 0 and gets two sums; the second covers only study
// form 0, and its kept column 6 lies after its last column 4.
const QByteArray kTotals = "totals\n"
                           "| Sections | Forms of study | Last column | Rows replaced | Rows summed | Sums | Kept |\n"
                           "| 30, 31 | other | 9 | <= 5 | 1, 2 | 5 = 1, 2; 4 = 3 | |\n"
                           "| 32 | 0 | 4 | 1, 2 | 1, 2 | | 6 |\n";

// The free-rows grid of section 2 sits at row 4, the same row as section 2's first sub_pages row.
// The names table gives the totals grid its name, and exceptions then overrides that grid's first
// column and editability.
const QByteArray kGrids = R"(families
| Family | Section | Grid | Rows |
| LOOKS_A | 2 | free rows | 4 |
| LOOKS_A | 2 | totals | |

looks
| Family | P1 | Sub-pages | Rows | Columns | Look |
| LOOKS_A | 1 | other | 1..3 | 5, 7 | green X |

footers
| Section | Rows | Crossed |
| 2 | 4 | 6 |

from_column_3
| Section |
| 2 |

names
| Section | Grid | Row | Name |
| 2 | totals | | DBGrid_TOTALS |

exceptions
| Grid | First column | Appendix columns | Footer | Editable |
| DBGrid_TOTALS | 5 | | | no |
)";

}  // namespace

void FormFiles::writeOwnForm()
{
    // Rule errors in sections.rules count lines from the start of kSections, since kPages comes
    // after it in that file.
    write("form.rules", kForm);
    write("sections.rules", kSections + kPages);
    write("exempt.rules", kExempt);
    write("totals.rules", kTotals);
    write("grids.rules", kGrids);
}

TEST_F(FormFiles, WhatAFileSaysIsWhatTheProgramTakes)
{
    writeOwnForm();
    // loadForm reads the files from the form/ subdirectory of the given path.
    const form::Form f = form::loadForm(dir.path());
    EXPECT_EQ(f.id, 671);
    EXPECT_EQ(f.year, 2031);
    // The titles come from the year: 2031 gives "2031/2032" in full and "2031/32" in the about
    // title.
    EXPECT_EQ(f.reportTitle(), "Кварнет (за 2031/2032 уч.г.)");
    EXPECT_EQ(f.windowCaption(), "Форма № Кварнет (за 2031/2032 уч.г.)");
    EXPECT_EQ(f.aboutTitle(), "Программное обеспечение Кварнет (за 2031/32 уч.г.)");
    // The code template joins the form code and the year with an underscore.
    EXPECT_EQ(f.codeTemplate(), "5555671_2031");
    EXPECT_EQ(f.withinSections, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(f.freeRowSections, (std::vector<int>{2}));
    ASSERT_TRUE(f.printedSize(2));
    EXPECT_EQ(f.printedSize(2)->lastColumn, 30);
    // printedSize is empty for a section that has no printed_sizes row.
    EXPECT_FALSE(f.printedSize(3));
    // The pairs keep the file's order; they are not sorted.
    EXPECT_EQ(f.outputAppendixColumns, (std::vector<std::pair<int, int>>{{2, 8}, {1, 3}}));
    EXPECT_EQ(f.foundersSection, 5);
    ASSERT_EQ(f.pages.size(), 2u);
    const form::Page &p = f.pages[0];
    EXPECT_EQ(p.number, "1.2");
    // The page row leaves no sheet or control name, so both come from the page number 1.2.
    EXPECT_EQ(p.sheet, "TS_1_2");
    EXPECT_EQ(p.subPageControl, "PC_1_2");
    EXPECT_EQ(p.studyForms, (QStringList{"Очная ", "Заочная"}));
    EXPECT_TRUE(p.savesOnLeaving);
    EXPECT_EQ(f.pages[1].subPageControl, "PC_OWNERS");
    // The sub-page whose Row is "totals" is the second sub_pages row of section 2, so its index,
    // counted from 0, is 1.
    EXPECT_EQ(f.totalsSubPage(2), 1);
    ASSERT_TRUE(f.freeSubPage(2, 0));
    EXPECT_EQ(f.freeSubPage(2, 0)->row, 4);
    EXPECT_EQ(f.freeSubPage(2, 0)->book, form::Book::Events);
    // The empty cell in "Loaded: delete" is read as RefusedWithValues.
    EXPECT_EQ(f.freeSubPage(2, 0)->loadedDelete, form::LoadedChange::RefusedWithValues);
    EXPECT_FALSE(f.dictionarySection(5)) << "the founders' page has no free rows";
    ASSERT_EQ(f.formsOfStudy.size(), 2u);
    EXPECT_EQ(f.formsOfStudy[1].code, 5);
    EXPECT_EQ(f.formsOfStudy[1].infoLine, ". Заочная форма обучения");
    EXPECT_EQ(f.formsOfStudy[1].colour, form::InfoColour::Purple);
    // A designed page takes its items from its own Forms of study, section 9 takes them from
    // built_pages, and a page with a blank cell (5) or a section named nowhere (3) gets none.
    EXPECT_EQ(f.studyFormItems(2), p.studyForms) << "a designed page";
    EXPECT_EQ(f.studyFormItems(9), (QStringList{"Очная ", "Заочная"})) << "a page built from the description";
    EXPECT_TRUE(f.studyFormItems(5).isEmpty());
    EXPECT_TRUE(f.studyFormItems(3).isEmpty());

    EXPECT_EQ(f.totalsWithAppendix, std::set<int>{11});
    EXPECT_TRUE(f.totalsShowAppendix(11));
    // The map keeps the last format written for each column, so these expectations hold only if
    // freeRowFormatsOf returns the matching rows in file order. Example (7, 1): 3..5 become "0",
    // then column 4 becomes "0.000".
    const auto formats = [&](int section, int subPage) {
        std::map<int, QString> out;
        for (const form::FreeRowFormat *format : f.freeRowFormatsOf(section, subPage))
            for (int k : format->columns) out[k] = format->format;
        return out;
    };
    // Sub-page 0 of section 7 matches only the "all" row.
    EXPECT_EQ(formats(7, 0), (std::map<int, QString>{{3, "0"}, {4, "0"}, {5, "0"}}));
    EXPECT_EQ(formats(7, 1), (std::map<int, QString>{{3, "0"}, {4, "0.000"}, {5, "0"}}));
    EXPECT_EQ(formats(8, 1), (std::map<int, QString>{{3, "0.0"}, {9, "0.0"}}));

    EXPECT_EQ(f.exemptOrganisations, (std::set<long long>{7, 100500}));
    EXPECT_EQ(f.protectedSections, (std::vector<int>{3, 7, 8, 9}));

    const std::vector<form::TotalRowKind> &kinds = f.totalRows;
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].sections, (QList<int>{30, 31}));
    EXPECT_FALSE(kinds[0].withoutStudyForm);
    // "<= 5" becomes the condition ID_ROW<=5, while a list such as "1, 2" becomes ID_ROW IN (1,2).
    EXPECT_EQ(kinds[0].deleteRows, "ID_ROW<=5");
    EXPECT_EQ(kinds[0].combined, (QList<std::pair<int, QList<int>>>{{5, {1, 2}}, {4, {3}}}));
    EXPECT_EQ(kinds[1].deleteRows, "ID_ROW IN (1,2)");
    EXPECT_TRUE(kinds[1].withoutStudyForm);
    EXPECT_EQ(kinds[1].keptColumn, 6);
    // Study form 3 falls under "other" for section 31; study form 0 matches no kind there.
    EXPECT_EQ(f.totalRowsOf(31, 3), &kinds[0]);
    EXPECT_EQ(f.totalRowsOf(31, 0), nullptr);
    // Section 32 is named in totals.rules, section 33 is not.
    EXPECT_TRUE(f.hasComputedTotals(32));
    EXPECT_FALSE(f.hasComputedTotals(33));
}

TEST_F(FormFiles, TheDesignedGridsAreMadeFromTheTablesOfTheDescriptionTheyAreHanded)
{
    writeOwnForm();
    const form::Form f = form::loadForm(dir.path());
    // The grids come only from the loaded form, not from the shipped grids file.
    const designed::DesignedGrids grids(f);
    ASSERT_EQ(grids.all().size(), 2u) << "the free rows and the totals of section 2; the founders' page has none";

    // The free-rows grid is looked up by a name made from the page number 1.2 and row 4.
    const designed::DesignedGrid *free = grids.find(QStringLiteral("DBGrid_R_1_2_STR04"));
    ASSERT_TRUE(free);
    EXPECT_EQ(free->firstField, 3) << "from_column_3";
    // The footers row for section 2 crosses out column 6.
    EXPECT_EQ(free->footerCrossed, designed::fields({6}));
    EXPECT_EQ(free->family, "LOOKS_A");
    EXPECT_EQ(designed::cellLook(*free, 0, true, 5), designed::CellLook{}) << "the first sub-page is not \"other\"";

    // Looks up the totals grid by section 2, its totals sub-page 1 and its kind.
    const designed::DesignedGrid *totals = grids.find(2, 1, designed::GridKind::Totals);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->name, "DBGrid_TOTALS");
    // exceptions sets 5, which overrides the 3 that from_column_3 gives section 2's grids.
    EXPECT_EQ(totals->firstField, 5);
    EXPECT_FALSE(totals->editable);
    struct Case {
        int row;
        bool p1;
        int field;
        designed::CellLook look;
    };
    // The green look needs all of these: P1 set, a row in 1..3 and a field of 5 or 7. The last
    // flag is set in every case because exceptions makes the totals grid not editable.
    const Case cases[] = {
        {2, true, 7, {designed::Fill::Green, true, true}},
        {2, false, 7, {designed::Fill::None, false, true}},  // no look, but the grid takes no input
        {4, true, 7, {designed::Fill::None, false, true}},
        {2, true, 6, {designed::Fill::None, false, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(designed::cellLook(*totals, c.row, c.p1, c.field), c.look) << c.row << ' ' << c.p1 << ' ' << c.field;
    ASSERT_EQ(grids.families().size(), 1u);
    // The family lists its grids in families-table order: free rows, then totals.
    EXPECT_EQ(grids.families()[0].grids, (std::vector<QString>{"DBGrid_R_1_2_STR04", "DBGrid_TOTALS"}));
}

TEST_F(FormFiles, AMissingOrDamagedFileIsToldWithItsNameAndLine)
{
    // Every file is read with the description: a case spoils one file of a sound set.
    const QByteArray shippedGrids = shipped(QStringLiteral("grids.rules"));
    const std::pair<const char *, QByteArray> sound[] = {
        {"form.rules", kForm}, {"sections.rules", kSections + kPages}, {"exempt.rules", kExempt}, {"totals.rules", kTotals}, {"grids.rules", shippedGrids}};
    // Checking that the text is present makes a change in the shipped file show up here, instead
    // of leaving the file unchanged and failing with an unclear message.
    const auto gridsWith = [&](const char *from, const char *to) {
        QByteArray text = shippedGrids;
        EXPECT_TRUE(text.contains(from)) << from;
        return text.replace(from, to);
    };
    // The number of newlines before the first match, plus one, is the 1-based line of that text,
    // so the expected messages follow the shipped file's layout.
    const auto lineOf = [&](const char *text) { return QByteArray::number(shippedGrids.left(shippedGrids.indexOf(text)).count('\n') + 1); };
    const QByteArray totalsHeader = "totals\n| Sections | Forms of study | Last column | Rows replaced | Rows summed | Sums | Kept |\n";
    struct Case {
        const char *file;
        QByteArray text;  // null: no file
        QByteArray message;
    };
    const Case cases[] = {
        {"form.rules", {}, "Ошибка в файле правил form/form.rules: файл не найден"},
        {"form.rules", QByteArray(kForm).replace("| 2031 |", "| 31 |"), "Ошибка в файле правил form/form.rules, строка 3: год пишется четырьмя цифрами"},
        {"form.rules", QByteArray(kForm).replace("| 2031 |", "| 2031 | 2032 |"), "Ошибка в файле правил form/form.rules, строка 3: ячеек 4, а в заголовке 3"},
        {"form.rules", QByteArray(kForm).replace("| Year |", "| Год |"), "Ошибка в файле правил form/form.rules, строка 2: ожидается заголовок | Form | Year | Code |"},
        {"form.rules", QByteArray(kForm).replace("form\n", "year\n"), "Ошибка в файле правил form/form.rules: нет таблицы form"},
        {"form.rules", QByteArray(kForm).replace("| free rows | 2 |", "| free | 2 |"), "Ошибка в файле правил form/form.rules, строка 8: ожидается within или free rows, каждая один раз"},
        {"form.rules", QByteArray(kForm).replace("| 2 | 3 | 30 |", "| 2 | 3 | 31 |"), "Ошибка в файле правил form/form.rules, строка 13: столбца GR31 нет"},
        {"sections.rules", {}, "Ошибка в файле правил form/sections.rules: файл не найден"},
        {"totals.rules", {}, "Ошибка в файле правил form/totals.rules: файл не найден"},
        {"exempt.rules", {}, "Ошибка в файле правил form/exempt.rules: файл не найден"},
        {"grids.rules", {}, "Ошибка в файле правил form/grids.rules: файл не найден"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| events |", "| fairs |"), "Ошибка в файле правил form/sections.rules, строка 27: справочника \"fairs\" нет"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| no | empty |", "| empty | no |"), "Ошибка в файле правил form/sections.rules, строка 27: ожидается yes или no, а не \"empty\""},
        {"sections.rules", kSections + QByteArray(kPages).replace("| two | yes |", "| three | yes |"), "Ошибка в файле правил form/sections.rules, строка 18: форм обучения \"three\" нет"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| 5 | Учредитель |", "| 6 | Учредитель |"), "Ошибка в файле правил form/sections.rules, строка 29: у раздела 6 нет страницы"},
        {"sections.rules", QByteArray(kSections).replace("| 5 |", "| 6 |") + kPages, "Ошибка в файле правил form/sections.rules, строка 3: у раздела 6 нет страницы"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| purple |", "| violet |"), "Ошибка в файле правил form/sections.rules, строка 34: цвета \"violet\" нет"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| 5 | \". Заочная", "| 0 | \". Заочная"), "Ошибка в файле правил form/sections.rules, строка 34: код формы обучения от 1 до 255"},
        {"sections.rules", kSections + QByteArray(kPages).replace("\"Очная \", \"Заочная\"", "\"Очная \", \"Заочная\", \"Экстерн\""), "Ошибка в файле правил form/sections.rules, строка 23: пунктов больше, чем форм обучения (2)"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| 9 | two |", "| 2 | two |"), "Ошибка в файле правил form/sections.rules, строка 38: раздел 2 уже назван"},
        {"sections.rules", kSections + QByteArray(kPages).replace("| 9 | two |", "| 9 | three |"), "Ошибка в файле правил form/sections.rules, строка 38: форм обучения \"three\" нет"},
        {"exempt.rules", "exempt\n| Organisation |\n| 17 |\n\n| 17 |\n", "Ошибка в файле правил form/exempt.rules, строка 5: организация 17 уже названа"},
        {"exempt.rules", "exempt\n| Organisation |\n| 1O |\n", "Ошибка в файле правил form/exempt.rules, строка 3: ожидается код организации, а не \"1O\""},
        {"exempt.rules", "exempt\n| Organisation |\nexempt\n| Organisation |\n", "Ошибка в файле правил form/exempt.rules, строка 3: таблица exempt уже задана в строке 1"},
        {"exempt.rules", "exempt\n| Organisation |\n| 17 |\n", "Ошибка в файле правил form/exempt.rules: нет таблицы protected_sections"},
        {"exempt.rules", QByteArray(kExempt).replace("| 3, 7..9 |", "| 3 |\n| 7..9 |"), "Ошибка в файле правил form/exempt.rules, строка 7: ожидается одна строка со списком разделов"},
        {"exempt.rules", QByteArray(kExempt).replace("| 3, 7..9 |", "| 7..9, 3 |"), "Ошибка в файле правил form/exempt.rules, строка 9: список \"7..9, 3\" должен возрастать"},
        {"sections.rules", QByteArray(kSections).replace("| 3, 9 |", "| 3, 31 |") + kPages, "Ошибка в файле правил form/sections.rules, строка 14: столбца GR31 нет"},
        {"sections.rules", QByteArray(kSections).replace("0.000", "#,##0") + kPages, "Ошибка в файле правил form/sections.rules, строка 13: ожидается формат 0, 0.0, 0.00 ..., а не \"#,##0\""},
        {"sections.rules", QByteArray(kSections).replace("| 5 |", "| 5 |\n| 6 |") + kPages, "Ошибка в файле правил form/sections.rules, строка 1: ожидается одна строка с разделом"},
        {"sections.rules", QByteArray(kSections).replace("| 7 | 1 |", "| 7 | first |") + kPages, "Ошибка в файле правил form/sections.rules, строка 13: ожидается целое число, а не \"first\""},
        {"totals.rules", totalsHeader + "| 6 | 1 | 30 | <= 8 | 1 | | |\n", "Ошибка в файле правил form/totals.rules, строка 3: ожидается форма обучения 0 или other, а не \"1\""},
        {"totals.rules", totalsHeader + "| 6 | other | 30 | <= 8 | | | |\n", "Ошибка в файле правил form/totals.rules, строка 3: не задано, какие строки суммируются"},
        {"totals.rules", totalsHeader + "| 6 | other | 30 | <= 8 | 1 | 4 - 1 | |\n", "Ошибка в файле правил form/totals.rules, строка 3: ожидается \"строка = строки\", а не \"4 - 1\""},
        {"totals.rules", totalsHeader + "| 6, 7 | other | 30 | <= 8 | 1 | | |\n| 7 | other | 30 | <= 8 | 1 | | |\n", "Ошибка в файле правил form/totals.rules, строка 4: раздел 7 уже назван"},
        // A total row written but not replaced would be added once more by every recomputation.
        {"totals.rules", totalsHeader + "| 19 | other | 18 | 3 | 3, 6 | | |\n", "Ошибка в файле правил form/totals.rules, строка 3: итоговая строка 6 не входит в заменяемые"},
        {"totals.rules", totalsHeader + "| 11 | other | 7 | <= 2 | 1, 2 | 3 = 1, 2 | |\n", "Ошибка в файле правил form/totals.rules, строка 3: итоговая строка 3 не входит в заменяемые"},
        {"totals.rules", totalsHeader + "| 6, 7 | 0 | 5 | 1 | 1 | | 7 |\n", "Ошибка в файле правил form/totals.rules, строка 3: столбец, заполняемый вручную, задаётся для одного раздела с суммируемыми строками"},
        // The rows a kept column's kind compares are the rows summed alone.
        {"totals.rules", totalsHeader + "| 54 | 0 | 6 | <= 3 | 1, 2 | 3 = 1, 2 | 7 |\n", "Ошибка в файле правил form/totals.rules, строка 3: столбец, заполняемый вручную, задаётся для вида без сумм строк"},
        {"totals.rules", totalsHeader + "| 6 | 0 | 5 | 1 | 1 | | 4 |\n", "Ошибка в файле правил form/totals.rules, строка 3: столбец GR4 должен стоять после суммируемых"},
        {"grids.rules", gridsWith("| DBGrid_R_2_4_1_ALL | any | any | any | all | grey |", "| DBGrid_R_2_4_1_ALL | any | any | any | all | gray |"),
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_2_4_1_ALL | any | any | any | all | grey |") +
             ": ожидается \"green\", \"green X\", \"grey\", \"grey X\", \"locked\", \"open\", а не \"gray\""},
        {"grids.rules", gridsWith("| DBGrid_R_4_1_ALL | any | any | 1, 2, 8, 9 |", "| DBGrid_R_4_2_ALL | any | any | 1, 2, 8, 9 |"),
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_4_1_ALL | any | any | 1, 2, 8, 9 |") +
             ": семейство DBGrid_R_4_2_ALL не названо в таблице families"},
        {"grids.rules", gridsWith("| DBGrid_R_2_2_1_ALL | 6 | totals | |", "| DBGrid_R_2_2_1_ALL | 6 | totals | 1 |"),
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_2_2_1_ALL | 6 | totals | |") +
             ": строки задаются только для свободных строк"},
        {"grids.rules", gridsWith("| 19 | 6 | 6..8, 11..13, 16..18 |", "| 19 | 6 | 6..8, 11..13, 16..32 |"),
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| 19 | 6 | 6..8, 11..13, 16..18 |") + ": номер 32 вне 3..31"},
        {"grids.rules", gridsWith("| DBGrid_R_4_1_STR11 | | | no | |", "| DBGrid_R_4_1_STR11 | | | nein | |"),
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_4_1_STR11 | | | no | |") +
             ": ожидается \"no\", \"yes\", а не \"nein\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Every case starts from the complete sound set, so it sees only its own damage.
        for (const auto &[file, text] : sound) write(file, text);
        QFile::remove(dir.filePath(QStringLiteral("form/") + c.file));
        // A default QByteArray is null and leaves the file missing; a written empty text would
        // still count as a file.
        if (!c.text.isNull()) write(c.file, c.text);
        // A load that raises no error gives an empty string, so the expectation fails and the
        // message shows the expected error.
        EXPECT_EQ(failure([this] { form::loadForm(dir.path()); }), QString::fromUtf8(c.message));
    }
}
