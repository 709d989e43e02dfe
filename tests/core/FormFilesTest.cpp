// The form files: what changes with the form each year (the founders' page, the totals
// sub-pages with appendix rows, the formats of free rows, the total rows, the organisations
// left open at the first start, the report year of the ministry file), tables read as the
// rule files are. What the shipped files make the program do is shown by the tests of the
// parts that use them; here, files of a test's own.

#include "platform/RuleFiles.h"
#include "output/OutputFile.h"
#include "refbooks/DesignedGrids.h"
#include "startup/DataModule.h"
#include "workspace/FormSections.h"
#include "workspace/Totals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;

namespace {

struct FormFiles : testing::Test {
    QTemporaryDir dir;

    void write(const QString &name, const QByteArray &text)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("form")));
        QFile f(dir.filePath(QStringLiteral("form/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The message of the error a reading raises; empty when it raises none.
    static QString failure(const std::function<void()> &read)
    {
        try {
            read();
        } catch (const RuleError &e) {
            return e.message();
        }
        return {};
    }
};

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

}  // namespace

TEST_F(FormFiles, WhatAFileSaysIsWhatTheProgramTakes)
{
    write("sections.rules", kSections);
    const FormSections s = loadFormSections(dir.path());
    EXPECT_EQ(s.foundersSection, 5);
    EXPECT_EQ(s.totalsWithAppendix, std::set<int>{11});
    const auto formats = [&](int section, int subPage) {
        std::map<int, QString> out;
        for (const FreeRowFormat *f : s.formatsOf(section, subPage))
            for (int k : f->columns) out[k] = f->format;
        return out;
    };
    EXPECT_EQ(formats(7, 0), (std::map<int, QString>{{3, "0"}, {4, "0"}, {5, "0"}}));
    EXPECT_EQ(formats(7, 1), (std::map<int, QString>{{3, "0"}, {4, "0.000"}, {5, "0"}}));
    EXPECT_EQ(formats(8, 1), (std::map<int, QString>{{3, "0.0"}, {9, "0.0"}}));

    write("files.rules", "ministry_file\n| Year |\n| 2031 |\n");
    EXPECT_EQ(output::loadMinistryFileYear(dir.path()), 2031);

    write("exempt.rules", "# none but these\nexempt\n| Organisation |\n| 7 |\n| 100500 |\n");
    EXPECT_EQ(DataModule::loadExemptInstitutionIds(dir.path()), (std::set<long long>{7, 100500}));

    write("totals.rules", "totals\n"
                          "| Sections | Forms of study | Last column | Rows replaced | Rows summed | Sums | Kept |\n"
                          "| 30, 31 | other | 9 | <= 5 | 1, 2 | 5 = 1, 2; 4 = 3 | |\n"
                          "| 32 | 0 | 4 | 1, 2 | 1, 2 | | 6 |\n");
    const std::vector<TotalRowKind> kinds = loadTotalRowKinds(dir.path());
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].sections, (QList<int>{30, 31}));
    EXPECT_FALSE(kinds[0].withoutStudyForm);
    EXPECT_EQ(kinds[0].deleteRows, "ID_ROW<=5");
    EXPECT_EQ(kinds[0].combined, (QList<std::pair<int, QList<int>>>{{5, {1, 2}}, {4, {3}}}));
    EXPECT_EQ(kinds[1].deleteRows, "ID_ROW IN (1,2)");
    EXPECT_TRUE(kinds[1].withoutStudyForm);
    EXPECT_EQ(kinds[1].keptColumn, 6);
}

TEST_F(FormFiles, AMissingOrDamagedFileIsToldWithItsNameAndLine)
{
    const auto sections = [this] { loadFormSections(dir.path()); };
    const auto year = [this] { output::loadMinistryFileYear(dir.path()); };
    const auto exempt = [this] { DataModule::loadExemptInstitutionIds(dir.path()); };
    const auto totals = [this] { loadTotalRowKinds(dir.path()); };
    const auto grids = [this] { designed::readGridTables(dir.path()); };
    QFile shipped(QStringLiteral(":/form/grids.rules"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray kGrids = shipped.readAll();
    const auto gridsWith = [&](const char *from, const char *to) {
        QByteArray text = kGrids;
        EXPECT_TRUE(text.contains(from)) << from;
        return text.replace(from, to);
    };
    const auto lineOf = [&](const char *text) { return QByteArray::number(kGrids.left(kGrids.indexOf(text)).count('\n') + 1); };
    const QByteArray totalsHeader = "totals\n| Sections | Forms of study | Last column | Rows replaced | Rows summed | Sums | Kept |\n";
    struct Case {
        const char *file;
        QByteArray text;  // null: no file
        std::function<void()> read;
        QByteArray message;
    };
    const Case cases[] = {
        {"files.rules", {}, year, "Ошибка в файле правил form/files.rules: файл не найден"},
        {"files.rules", "ministry_file\n| Year |\n| 22 |\n", year, "Ошибка в файле правил form/files.rules, строка 3: год пишется четырьмя цифрами"},
        {"files.rules", "ministry_file\n| Year |\n| 2022 | 2023 |\n", year, "Ошибка в файле правил form/files.rules, строка 3: ячеек 2, а в заголовке 1"},
        {"files.rules", "ministry_file\n| Год |\n| 2022 |\n", year, "Ошибка в файле правил form/files.rules, строка 2: ожидается заголовок | Year |"},
        {"files.rules", "year\n| Year |\n| 2022 |\n", year, "Ошибка в файле правил form/files.rules: нет таблицы ministry_file"},
        {"files.rules", "| Year |\n", year, "Ошибка в файле правил form/files.rules, строка 1: перед строкой таблицы ожидается её имя"},
        {"exempt.rules", "exempt\n| Organisation |\n| 17 |\n\n| 17 |\n", exempt, "Ошибка в файле правил form/exempt.rules, строка 5: организация 17 уже названа"},
        {"exempt.rules", "exempt\n| Organisation |\n| 1O |\n", exempt, "Ошибка в файле правил form/exempt.rules, строка 3: ожидается код организации, а не \"1O\""},
        {"exempt.rules", "exempt\n| Organisation |\nexempt\n| Organisation |\n", exempt, "Ошибка в файле правил form/exempt.rules, строка 3: таблица exempt уже задана в строке 1"},
        {"sections.rules", QByteArray(kSections).replace("| 3, 9 |", "| 3, 31 |"), sections, "Ошибка в файле правил form/sections.rules, строка 14: столбца GR31 нет"},
        {"sections.rules", QByteArray(kSections).replace("0.000", "#,##0"), sections, "Ошибка в файле правил form/sections.rules, строка 13: ожидается формат 0, 0.0, 0.00 ..., а не \"#,##0\""},
        {"sections.rules", QByteArray(kSections).replace("| 5 |", "| 5 |\n| 6 |"), sections, "Ошибка в файле правил form/sections.rules, строка 1: ожидается одна строка с разделом"},
        {"sections.rules", QByteArray(kSections).replace("| 7 | 1 |", "| 7 | first |"), sections, "Ошибка в файле правил form/sections.rules, строка 13: ожидается целое число, а не \"first\""},
        {"totals.rules", totalsHeader + "| 6 | 1 | 30 | <= 8 | 1 | | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: ожидается форма обучения 0 или other, а не \"1\""},
        {"totals.rules", totalsHeader + "| 6 | other | 30 | <= 8 | | | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: не задано, какие строки суммируются"},
        {"totals.rules", totalsHeader + "| 6 | other | 30 | <= 8 | 1 | 4 - 1 | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: ожидается \"строка = строки\", а не \"4 - 1\""},
        {"totals.rules", totalsHeader + "| 6, 7 | other | 30 | <= 8 | 1 | | |\n| 7 | other | 30 | <= 8 | 1 | | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 4: раздел 7 уже назван"},
        // A total row written but not replaced would be added once more by every recomputation.
        {"totals.rules", totalsHeader + "| 19 | other | 18 | 3 | 3, 6 | | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: итоговая строка 6 не входит в заменяемые"},
        {"totals.rules", totalsHeader + "| 11 | other | 7 | <= 2 | 1, 2 | 3 = 1, 2 | |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: итоговая строка 3 не входит в заменяемые"},
        {"totals.rules", totalsHeader + "| 6, 7 | 0 | 5 | 1 | 1 | | 7 |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: столбец, заполняемый вручную, задаётся для одного раздела с суммируемыми строками"},
        // The rows a kept column's kind compares are the rows summed alone.
        {"totals.rules", totalsHeader + "| 54 | 0 | 6 | <= 3 | 1, 2 | 3 = 1, 2 | 7 |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: столбец, заполняемый вручную, задаётся для вида без сумм строк"},
        {"totals.rules", totalsHeader + "| 6 | 0 | 5 | 1 | 1 | | 4 |\n", totals, "Ошибка в файле правил form/totals.rules, строка 3: столбец GR4 должен стоять после суммируемых"},
        {"grids.rules", gridsWith("| DBGrid_R_2_4_1_ALL | any | any | any | all | grey |", "| DBGrid_R_2_4_1_ALL | any | any | any | all | gray |"), grids,
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_2_4_1_ALL | any | any | any | all | grey |") +
             ": ожидается \"green\", \"green X\", \"grey\", \"grey X\", \"locked\", \"open\", а не \"gray\""},
        {"grids.rules", gridsWith("| DBGrid_R_4_1_ALL | any | any | 1, 2, 8, 9 |", "| DBGrid_R_4_2_ALL | any | any | 1, 2, 8, 9 |"), grids,
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_4_1_ALL | any | any | 1, 2, 8, 9 |") +
             ": семейство DBGrid_R_4_2_ALL не названо в таблице families"},
        {"grids.rules", gridsWith("| DBGrid_R_2_2_1_ALL | 6 | totals | |", "| DBGrid_R_2_2_1_ALL | 6 | totals | 1 |"), grids,
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_2_2_1_ALL | 6 | totals | |") +
             ": строки задаются только для свободных строк"},
        {"grids.rules", gridsWith("| 19 | 6 | 6..8, 11..13, 16..18 |", "| 19 | 6 | 6..8, 11..13, 16..32 |"), grids,
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| 19 | 6 | 6..8, 11..13, 16..18 |") + ": номер 32 вне 3..31"},
        {"grids.rules", gridsWith("| DBGrid_R_4_1_STR11 | | | no | |", "| DBGrid_R_4_1_STR11 | | | nein | |"), grids,
         "Ошибка в файле правил form/grids.rules, строка " + lineOf("| DBGrid_R_4_1_STR11 | | | no | |") +
             ": ожидается \"no\", \"yes\", а не \"nein\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QFile::remove(dir.filePath(QStringLiteral("form/") + c.file));
        if (!c.text.isNull()) write(c.file, c.text);
        EXPECT_EQ(failure(c.read), QString::fromUtf8(c.message));
    }
}
