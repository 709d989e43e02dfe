#pragma once
// The soft control: rules that find data which pass the control rules but look doubtful.
// Every rule is one SQL query held as data, in the rule files of softrules/ (code, name,
// comment, SQL; format in softrules/README.md); it reads the organisation's T_DATA rows of
// every form and returns one row per group of the data that meets its condition. Nothing is
// written and nothing is blocked.
//
// A rule's SQL takes the one named parameter :p_id (the organisation) and returns the column
// "adress" (where in the report to look) and, for rules whose explanation is built from the
// data, the column "comment"; the rule's fixed comment is used otherwise.

#include "platform/Db.h"
#include "reports/ReportTemplate.h"

#include <QString>

#include <vector>

namespace kv::reports {

struct SoftRule {
    QString code;
    QString name;
    QString sql;
    QString comment;  // may hold the report's HTML line breaks (<br>) and emphasis (<b>, <i>)
    int query = 1;    // the rule set: 1 (first query) or 2 (second query)
    QString file;     // where the rule stands, for messages: "query1/D07-D15.rules"
    int line = 0;
};

// A code list a rule's SQL names in braces ("DIC_VAL IN ({top50Codes})"): data too, in
// the rule files of softrules/lists (format in softrules/README.md).
struct CodeList {
    QString name;
    std::vector<long long> codes;  // ascending
    QString file;                  // "lists/K36.rules"
    int line = 0;
};

// Reads the code lists of one file's text. A malformed list raises RuleError naming
// the file and the line.
std::vector<CodeList> parseCodeLists(const QString &text, const QString &fileName);
// Reads every "*.rules" file under dir/lists, in name order; a name defined twice is an error.
std::vector<CodeList> loadCodeLists(const QString &dir);
// The code lists built into the program, read and checked at the first call.
const std::vector<CodeList> &codeLists();
// The codes of a built-in list; nullptr when there is none.
const CodeList *codeList(const QString &name);

// Reads the rules of one file's text, for the given query, with the built-in code lists;
// every SQL is prepared against the program's database schema. A malformed rule raises
// RuleError naming the file and the line.
std::vector<SoftRule> parseSoftRules(const QString &text, const QString &fileName, int query);
// Reads the code lists of dir/lists, then every "*.rules" file under dir/query1 and then
// dir/query2, in name order; a code defined twice is an error.
std::vector<SoftRule> loadSoftRules(const QString &dir);
// The 64 rules built into the program, read and checked at the first call: the rules of the
// first query (D07 to K60), then those of the second (K61 to S56).
const std::vector<SoftRule> &softRules();
// The rule of a code; nullptr when there is none.
const SoftRule *softRule(const QString &code);

struct SoftFinding {
    long long id = 0;
    QString name;
    QString kod;
    QString comment;
    QString adress;
    bool operator==(const SoftFinding &) const = default;
};

// The rows one rule reports for an organisation, in the order of their addresses.
std::vector<SoftFinding> runSoftRule(db::Connection &conn, const SoftRule &rule, long long institutionId);

// The rows of the first (query 1) or second (query 2) rule set, ordered by code, then
// address.
std::vector<SoftFinding> softControlFindings(db::Connection &conn, long long institutionId, int query);

// The report dataset "frDS_NotHardControl" of the soft-control template: the rows of both
// queries with the fields ID, INSTITUTION, Name, kod, comment (HTML) and adress.
inline const QString SoftControlDataset = QStringLiteral("frDS_NotHardControl");
ReportData softControlData(db::Connection &conn, long long institutionId);

// A comment's HTML as plain text (styledText).
QString commentText(const QString &html);

}  // namespace kv::reports
