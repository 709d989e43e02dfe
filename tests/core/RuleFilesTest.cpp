// The rule files built into the program, and what the reader says about a malformed one.

#include "checks/RuleBook.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::checks;

// The built-in book must hold the file of sections 1.1 to 2.1, exactly the listed counts per
// Within section, and section 5 numbered 1 to 22 in order.
TEST(RuleFiles, BuiltInRulesLoadWithTheirCountsPerSection)
{
    const RuleBook &book = RuleBook::builtIn();
    EXPECT_TRUE(book.files().contains(QStringLiteral("within/1.1-2.1.rules")));

    // Sections 1 and 2 hold two rules each and section 5 twenty-two; adding or removing a rule in
    // those files changes these counts.
    const std::map<int, int> expected = {{1, 2}, {2, 2}, {5, 22}};
    for (const auto &[s, count] : expected) EXPECT_EQ(book.ruleCount(CheckSet::Within, s), count) << "section " << s;
    // The counts of the other sections are checked beside their rules; these have none.
    for (int s : {0, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 23, 27, 28, 60})
        EXPECT_EQ(book.ruleCount(CheckSet::Within, s), 0) << "section " << s;
    // The dictionary-row files are checked in FreeRowRuleFilesTest.

    const Block *s5 = book.section(CheckSet::Within, 5);
    // ASSERT rather than EXPECT: a missing section 5 would make the dereferences below undefined,
    // so the test stops here.
    ASSERT_TRUE(s5);
    // The expected numbers are 1..22 in file order, so a gap, a duplicate or a reordering in
    // section 5 fails the comparison.
    std::vector<int> numbers(22);
    for (int i = 0; i < 22; ++i) numbers[size_t(i)] = i + 1;
    EXPECT_EQ(s5->ruleNumbers, numbers);
    EXPECT_EQ(s5->title, QStringLiteral("2.1"));
}

TEST(RuleFiles, MalformedRulesNameTheFileAndTheLine)
{
    // Seven columns; a row with six cells gives the count mismatch case.
    const QString header = QStringLiteral("| No. | Rows / columns | Condition | Missing | STRK | Name | ERR |\n");
    const QString good = QStringLiteral("| 1 | r = 1 | R1(c3[r]) > 0 | skip | r | \"a\" | f0(c3[r]) |\n");
    struct Case {
        QString text;
        int line;
        const char *message;
    } cases[] = {
        {header + good, 2, "ожидается \"section\" или \"group\""},
        {"section 5\n" + header + "| 1 | r = 1 | Q9(c3[r]) > 0 | skip | r | \"a\" | \"b\" |\n", 3, "неизвестная функция"},
        {"section 5\n" + header + "| 1 | r = 1 | R1(c3[r]) > 0 | skip | r | \"a\" |\n", 3, "ячеек 6, а в заголовке 7"},
        {"section 5\n" + header + "| 1 | r = 1 | R1(c3[r]) > 0 | skip | r | \"a\" + c3[r] | \"b\" |\n", 3, "f0, f1, f2 или int"},
        {"section 5\n" + header + "| 1 | r = 1 | R1(c3[r]) + c4[r] > 0 | skip | r | \"a\" | \"b\" |\n", 3, "округлённые значения"},
        {"section 5\n" + header + "| 1 | r = 1 | cq[r] > 0 | skip | r | \"a\" | \"b\" |\n", 3, "переменная столбца q не задана"},
        {"section 5\n" + header + "| 1 | r = 1 | c31[r] > 0 | skip | r | \"a\" | \"b\" |\n", 3, "вне диапазона 3..30"},
        {"section 5\n" + header + "| 1 | r = 1 | c3[r] + 1 | skip | r | \"a\" | \"b\" |\n", 3, "ожидается условие"},
        {"section 5\n" + header + "| 1 | r = 1 | c3[r] > 0 | never | r | \"a\" | \"b\" |\n", 3, "допускаются skip, zero и zero-E"},
        {"section 5\n" + header + "| 1 | r = 1 | c3[r] > 0 | skip | r | \"a | \"b\" |\n", 3, "текст в кавычках не закрыт"},
        {"section 5\n" + header + good + good, 4, "правило 1 после правила 1"},
        {"section 5\nfor r = 1..3\n" + header + "| 1 | r = 1..4 | c3[r] > 0 | skip | r | \"a\" | \"b\" |\nend\n", 4, "не совпадает с объемлющим циклом"},
        {"section 5\nfor r = 1..3\n" + header, 2, "блок без \"end\""},
        {"section 5\nend\n", 2, "\"end\" без блока"},
        {"section 60\n", 1, "вне диапазона 1..59"},
        {"section 5\n" + header + good + "section 5\n", 4, "определён дважды"},
        {"section 5\n| No. | Rows / columns | Condition | Missing | Name | ERR |\n", 2, "Missing и STRK"},
        {"section 5\n| No. | Colour | Condition | Missing | STRK | Name | ERR |\n", 2, "неизвестный столбец"},
        {"section 5\nquery Q = \"SELECT 1 AS P1 WHERE :X = 1\"\n", 2, "параметра запроса :X нет значения"},
        {"section 5\nfrobnicate\n", 2, "неизвестная директива"},
        {"section 5\n" + header + "| 1 | r = 1 | R1(c3[r]) > 0 | skip | r | \"a\" | f0(c3[r] |\n", 3, "ожидается \")\""},
        {"section 5\n" + header + "| 1 | r = 1 | R1(GR3) > 0 | skip | r | \"a\" | \"b\" |\n", 3, "только внутри \"rows\""},
    };
    // A fresh RuleBook per case, so a section parsed by an earlier case cannot cause a "defined
    // twice" error here.
    for (const Case &c : cases) {
        try {
            RuleBook book;
            book.parse(CheckSet::Within, c.text, QStringLiteral("within/x.rules"));
            // Reached only when parse accepted the text; the case fails and the loop goes on.
            ADD_FAILURE() << "accepted: " << c.text.toStdString();
        } catch (const RuleError &e) {
            EXPECT_EQ(e.file(), QStringLiteral("within/x.rules"));
            EXPECT_EQ(e.line(), c.line) << c.text.toStdString() << " -> " << e.what();
            EXPECT_TRUE(e.reason().contains(QString::fromUtf8(c.message))) << e.what() << " lacks " << c.message;
            // what() is the fixed prefix with the file and line, then the reason.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Ошибка в файле правил within/x.rules, строка %1: ").arg(c.line)));
        }
    }
}

// The same cell rule is rejected by Cross and by Dictionary, each reason naming the form that set
// expects.
TEST(RuleFiles, EachSetKeepsToItsOwnForms)
{
    // The reason of the RuleError, or an empty string when the text parses, so isEmpty() means the
    // text was accepted.
    auto error = [](CheckSet set, const QString &text) -> QString {
        try {
            RuleBook book;
            book.parse(set, text, QStringLiteral("x.rules"));
        } catch (const RuleError &e) {
            return e.reason();
        }
        return QString();
    };
    const QString cellRule = QStringLiteral("| No. | Condition | Name | ERR |\n| 1 | c3[1] > 0 | \"a\" | \"b\" |\n");
    EXPECT_TRUE(error(CheckSet::Cross, "group 1\n" + cellRule).contains(QLatin1String("C(v, s, r, k)")));
    EXPECT_TRUE(error(CheckSet::Dictionary, "section 6\n" + cellRule).contains(QLatin1String("GRk")));
    EXPECT_TRUE(error(CheckSet::Within, "section 5\nrows\nend\n").contains(QStringLiteral("правила строк справочника")));
    EXPECT_TRUE(error(CheckSet::Within, "group 1\n").contains(QStringLiteral("группами (group)")));
    // Dictionary sections must be within 6..54, so section 5 is refused there.
    EXPECT_TRUE(error(CheckSet::Dictionary, "section 5\n").contains(QLatin1String("6..54")));
    const QString crossRule = QStringLiteral("| No. | Finding when | Name | ERR |\n| 7 | C(0, 5, 1, 3) > 0 | \"a\" | \"b\" |\n");
    // Rule numbers must rise across groups too: rule 7 in group 2, then again in group 1, fails on
    // the second.
    EXPECT_TRUE(error(CheckSet::Cross, "group 2\n" + crossRule + "group 1\n" + crossRule).contains(QStringLiteral("правило 7 после правила 7")));
    // The same rule under one group parses, so the failure above comes only from the repeated
    // number.
    EXPECT_TRUE(error(CheckSet::Cross, "group 1\n" + crossRule).isEmpty());
}

// The built-in rule files are read once: later calls get what the first one read, or the very
// failure it raised, so a broken file is told once.
TEST(RuleFiles, ReadOnceKeepsTheValueOrTheSameFailure)
{
    int reads = 0;
    // The reader counts its calls; 7 on the second get() shows it ran once, since a second run
    // would give 14.
    const ReadOnce<int> value([&] { return ++reads * 7; });
    EXPECT_EQ(value.get(), 7);
    EXPECT_EQ(value.get(), 7);
    // get() returns a reference to one stored value, the same object on every call.
    EXPECT_EQ(&value.get(), &value.get());

    const ReadOnce<int> broken([&]() -> int {
        ++reads;
        throw RuleError(QStringLiteral("within/x.rules"), 3, QStringLiteral("неизвестное имя"));
    });
    // Both attempts must catch, and equal exception_ptrs mean the second get() rethrew the stored
    // exception object rather than running the reader again.
    std::exception_ptr failures[2];
    for (std::exception_ptr &f : failures) {
        try {
            broken.get();
        } catch (const RuleError &e) {
            EXPECT_STREQ(e.what(), "Ошибка в файле правил within/x.rules, строка 3: неизвестное имя");
            f = std::current_exception();
        }
    }
    EXPECT_TRUE(failures[0]);
    EXPECT_EQ(failures[0], failures[1]);
    // One run of each reader: the failing one ran once despite two get() calls.
    EXPECT_EQ(reads, 2);
}
