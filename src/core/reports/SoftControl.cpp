#include "reports/SoftControl.h"

#include <algorithm>

namespace kv::reports {

// The code lists (reference-book codes: 1 for a profession or 2 for a specialty, then the
// six digits of the code). Where each comes from and what is missing: see the README.

const std::vector<long long> &distanceOnlyForbiddenCodes()
{
    static const std::vector<long long> codes = {2050201};
    return codes;
}

const std::vector<long long> &eventLevelCodes()
{
    static const std::vector<long long> codes = [] {
        std::vector<long long> c = {33005, 33008, 33011, 33012, 33018, 33019};
        for (long long k = 33020; k <= 33049; ++k) c.push_back(k);
        for (long long k = 33100; k <= 33108; ++k) c.push_back(k);
        c.push_back(33110);
        c.push_back(33125);
        c.push_back(33130);
        return c;
    }();
    return codes;
}

const std::vector<long long> &top50Codes()
{
    static const std::vector<long long> codes = {
        // professions
        1080124, 1080125, 1080126, 1090104, 1120109, 1150105, 1150131, 1150132, 1150133, 1150134, 1150135, 1150136, 1150137,
        1150138, 1180133, 1230117, 1290129, 1350127, 1430109,
        // specialties
        2090206, 2090207, 2100205, 2110215, 2110216, 2120209, 2120210, 2150209, 2150210, 2150211, 2150212, 2150213, 2150214,
        2150215, 2180212, 2180213, 2230207, 2270207, 2290209, 2350216, 2430212, 2430213, 2430214, 2430215};
    return codes;
}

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
    const int comment = st.columnIndex(QStringLiteral("comment"));
    while (st.next()) {
        SoftFinding f{institutionId, rule.name, rule.code, rule.comment, st.value(QStringLiteral("adress")).toString()};
        if (comment >= 0 && !st.value(comment).isNull()) f.comment = st.value(comment).toString();
        out.push_back(std::move(f));
    }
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
    for (int q = 1; q <= 2; ++q)
        for (const SoftFinding &f : softControlFindings(conn, institutionId, q))
            data.rows.push_back({QString::number(f.id), institution, f.name, f.kod, f.comment, f.adress});
    return data;
}

}  // namespace kv::reports
