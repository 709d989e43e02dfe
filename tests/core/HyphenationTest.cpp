#include "platform/Hyphenation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The word with a "-" at every place it may break, and a "=" after a compound word's own hyphen.
QString marked(const Hyphenation &h, const QString &word)
{
    QString out;
    qsizetype from = 0;
    for (const Hyphenation::Break &b : h.breaks(word)) {
        out += word.mid(from, b.at - from) + (b.hyphen ? QStringLiteral("-") : QStringLiteral("="));
        from = b.at;
    }
    return out + word.mid(from);
}

}  // namespace

// The patterns the program reads are the ones built into its folder, not whatever the system
// has, even for a process whose program file is elsewhere (as this test's is).
TEST(Hyphenation, ThePatternsBesideTheProgramAreRead)
{
    const Hyphenation &h = Hyphenation::russian();
    ASSERT_TRUE(h.hasPatterns());
    ASSERT_NE(QDir(QCoreApplication::applicationDirPath()).canonicalPath(), QDir(QStringLiteral(KV_PROGRAM_DIR)).canonicalPath());
    EXPECT_EQ(QFileInfo(h.patternsFile()).canonicalFilePath(), QDir(QStringLiteral(KV_PROGRAM_DIR)).canonicalPath() + QStringLiteral("/hyph_ru_RU.dic"));
    EXPECT_FALSE(Hyphenation(QStringList{QStringLiteral("/nonexistent")}).hasPatterns());
}

TEST(Hyphenation, WordsBreakOnlyWhereRussianAllows)
{
    const Hyphenation &h = Hyphenation::russian();
    const struct {
        const char *word, *expected;
    } cases[] = {
        {"строки", "стро-ки"},
        {"СТРОКИ", "СТРО-КИ"},
        {"ОКПО", "ОКПО"},
        {"ППССЗ", "ППССЗ"},
        {"ассигнований", "ас-сиг-но-ва-ний"},
        {"федерального", "фе-де-раль-но-го"},
        {"«Профессионалитет»", "«Про-фес-си-о-на-ли-тет»"},
        {"аттестата", "ат-те-ста-та"},
        {"выпускников", "вы-пуск-ни-ков"},
        {"педагогических", "пе-да-го-ги-че-ских"},
        {"программам", "про-грам-мам"},
        {"пересчете", "пе-ре-сче-те"},
        {"подъезд", "подъ-езд"},
        {"объём", "объ-ём"},
        {"бизнесмен", "биз-нес-мен"},  // from the list of exceptions
        {"при", "при"},
        {"организациями-работодателями", "ор-га-ни-за-ци-я-ми-=ра-бо-то-да-те-ля-ми"},
        {"(гр.8-11)", "(гр.8-11)"},
        {"ТОП-50", "ТОП-50"},
        {"из-за", "из-за"},
        {"1.2.3", "1.2.3"},
    };
    for (const auto &c : cases) EXPECT_EQ(marked(h, QString::fromUtf8(c.word)), QString::fromUtf8(c.expected)) << c.word;
}

// Widths counted in characters: a line fits when it has at most `width` of them.
TEST(Hyphenation, TitlesBreakBetweenWordsFirstThenAtHyphenationPoints)
{
    const Hyphenation &h = Hyphenation::russian();
    const struct {
        const char *text;
        int width;
        QStringList lines;
        bool whole;
    } cases[] = {
        {"Всего принято", 8, {"Всего", "принято"}, true},
        {"Всего принято", 13, {"Всего принято"}, true},
        {"из них строки", 6, {"из них", "строки"}, true},
        {"строки", 5, {"стро-", "ки"}, true},
        {"ассигнований", 6, {"ассиг-", "нова-", "ний"}, true},
        {"работа с организациями-работодателями", 24, {"работа с организациями-", "работодателями"}, true},
        {"Код\nстроки", 10, {"Код", "строки"}, true},
        {"гр.8-11", 3, {"гр.8-11"}, false},
        {"ОКПО", 2, {"ОКПО"}, false},
    };
    for (const auto &c : cases) {
        const auto wrapped = h.wrap(QString::fromUtf8(c.text), [&](const QString &line) { return line.size() <= c.width; });
        EXPECT_EQ(wrapped.lines, c.lines) << c.text << " in " << c.width;
        EXPECT_EQ(wrapped.whole, c.whole) << c.text << " in " << c.width;
    }
}
