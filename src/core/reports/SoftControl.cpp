/*
 * Runs the built-in soft rules against one organisation and turns their result rows into findings.
 * softRule finds a rule by code with a linear search of softRules(). runSoftRule prepares one
 * rule's SQL, binds the organisation to :p_id and makes one finding per row. softControlFindings
 * runs every rule of one rule set and merges their findings. softControlData runs rule set 1 and
 * then rule set 2 and lays the findings out as the rows of the report dataset.
 */
#include "reports/SoftControl.h"

#include <algorithm>

namespace kv::reports {

const SoftRule *softRule(const QString &code)
{
    for (const SoftRule &r : softRules())
        if (r.code == code) return &r;
    return nullptr;
}

std::vector<SoftFinding> runSoftRule(db::Connection &conn, const SoftRule &rule, long long institutionId)
{
    std::vector<SoftFinding> out;
    db::Statement st = conn.prepare(rule.sql);
    st.bind(QStringLiteral(":p_id"), institutionId);
    // The index is negative when the rule's SQL has no "comment" column, and then each finding
    // keeps the rule's fixed comment.
    const int comment = st.columnIndex(QStringLiteral("comment"));
    while (st.next()) {
        SoftFinding f{institutionId, rule.name, rule.code, rule.comment, st.value(QStringLiteral("adress")).toString()};
        // A NULL in the "comment" column also keeps the fixed comment, so a rule can explain some
        // rows itself and leave the rest to the default.
        if (comment >= 0 && !st.value(comment).isNull()) f.comment = st.value(comment).toString();
        out.push_back(std::move(f));
    }
    // The sort is stable, so rows with the same address stay in the order the database returned
    // them.
    std::stable_sort(out.begin(), out.end(), [](const SoftFinding &a, const SoftFinding &b) { return a.adress < b.adress; });
    return out;
}

std::vector<SoftFinding> softControlFindings(db::Connection &conn, long long institutionId, int query)
{
    std::vector<SoftFinding> out;
    for (const SoftRule &rule : softRules()) {
        if (rule.query != query) continue;
        auto found = runSoftRule(conn, rule, institutionId);
        out.insert(out.end(), found.begin(), found.end());
    }
    std::stable_sort(out.begin(), out.end(), [](const SoftFinding &a, const SoftFinding &b) {
        return a.kod != b.kod ? a.kod < b.kod : a.adress < b.adress;
    });
    return out;
}

QString commentText(const QString &html) { return styledText(html).text; }

ReportData softControlData(db::Connection &conn, long long institutionId)
{
    ReportData data;
    data.name = SoftControlDataset;
    data.fields = {QStringLiteral("ID"), QStringLiteral("INSTITUTION"), QStringLiteral("Name"), QStringLiteral("kod"),
                   QStringLiteral("comment"), QStringLiteral("adress")};
    const QString institution =
        conn.scalar(QStringLiteral("SELECT NAME FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), institutionId}}).toString();
    // The findings of set 1 come before those of set 2, and within each set they are ordered by
    // code and then address.
    for (int q = 1; q <= 2; ++q)
        for (const SoftFinding &f : softControlFindings(conn, institutionId, q))
            data.rows.push_back({QString::number(f.id), institution, f.name, f.kod, f.comment, f.adress});
    return data;
}

}  // namespace kv::reports
