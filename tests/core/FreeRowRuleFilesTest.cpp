// The dictionary-row rule files: which sections have rules, their passes, the forms of
// study of each pass and the number of rules each pass evaluates.

#include "checks/RuleBook.h"

#include <gtest/gtest.h>

using namespace kv::checks;

namespace {

struct Pass {
    std::vector<int64_t> forms;
    int rules = 0;
    bool operator==(const Pass &o) const { return forms == o.forms && rules == o.rules; }
};

void PrintTo(const Pass &p, std::ostream *os)
{
    *os << "{forms";
    for (int64_t f : p.forms) *os << ' ' << f;
    *os << ", " << p.rules << " rules}";
}

int countRules(const std::vector<Stmt> &body)
{
    int n = 0;
    for (const Stmt &s : body) n += s.type == Stmt::Type::Rule ? 1 : countRules(s.body);
    return n;
}

// The walks over the free rows in the order they run, with the forms of study of the
// enclosing loop (0 when there is none).
void collectPasses(const std::vector<Stmt> &body, const std::vector<int64_t> &forms, std::vector<Pass> &out)
{
    for (const Stmt &s : body) {
        if (s.type == Stmt::Type::Rows)
            out.push_back({forms, countRules(s.body)});
        else if (s.type == Stmt::Type::For && s.loop.slot < 0)
            collectPasses(s.body, s.loop.values, out);
        else
            collectPasses(s.body, forms, out);
    }
}

}  // namespace

TEST(FreeRowRuleFiles, PassesAndRuleCountsPerSection)
{
    const std::vector<int64_t> odd = {1, 3, 5}, odd7 = {1, 3, 5, 7}, none = {0};
    const std::map<int, std::vector<Pass>> expected = {
        {6, {{odd, 26}}},  {7, {{odd, 6}}},   {8, {{odd, 3}}},   {9, {{odd, 24}}},
        {10, {{odd, 10}}}, {11, {{odd, 2}}},  {12, {{odd7, 20}}}, {13, {{odd7, 2}}},
        {15, {{odd, 1}}},  {16, {{odd7, 1}}}, {19, {{odd7, 3}}},
        {22, {{odd, 2}, {odd, 4}}},
        {23, {{odd, 2}}},
        {26, {{none, 5}}}, {27, {{none, 10}}}, {28, {{none, 8}}},
        {38, {{none, 3}, {none, 1}}},
        {54, {{none, 3}, {none, 1}, {none, 1}}},
    };
    const RuleBook &book = RuleBook::builtIn();
    int total = 0;
    for (int s = -1; s <= 60; ++s) {
        const Block *b = book.section(CheckSet::Dictionary, s);
        const auto it = expected.find(s);
        if (it == expected.end()) {
            EXPECT_EQ(b, nullptr) << "section " << s;
            continue;
        }
        ASSERT_NE(b, nullptr) << "section " << s;
        std::vector<Pass> passes;
        collectPasses(b->body, none, passes);
        EXPECT_EQ(passes, it->second) << "section " << s;
        std::vector<int> numbers;
        for (size_t i = 1; i <= size_t(book.ruleCount(CheckSet::Dictionary, s)); ++i) numbers.push_back(int(i));
        EXPECT_EQ(b->ruleNumbers, numbers) << "section " << s << ": rules numbered from 1 without gaps";
        total += book.ruleCount(CheckSet::Dictionary, s);
    }
    EXPECT_EQ(total, 138);
}
