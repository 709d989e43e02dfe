#pragma once
// Runs the dictionary-row check set on the test organisation's rows and reads its findings.

#include "CheckTestData.h"

#include <vector>

namespace kv::test {

struct FreeRowData : CheckData {
    // Empties T_ERROR, reads the organisation's rows and runs the set for each section given,
    // in order.
    std::vector<Found> runFreeRows(const checks::RuleBook &book, const std::vector<int> &sections)
    {
        conn->exec("DELETE FROM T_ERROR");
        db::Transaction transaction(*conn);
        checks::CheckSets sets(*conn, Separator, book, form::builtIn());
        sets.load(Org, Form);
        for (int s : sections) sets.checkFreeRows(QString::number(Org), Form, s);
        transaction.commit();
        return findings();
    }

    // The same with the rules of one file's text.
    std::vector<Found> runFreeRows(const QString &rules, const std::vector<int> &sections)
    {
        checks::RuleBook book;
        book.parse(checks::CheckSet::Dictionary, rules, QStringLiteral("test.rules"));
        return runFreeRows(book, sections);
    }
};

}  // namespace kv::test
