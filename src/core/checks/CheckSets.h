#pragma once
// The three check sets over one organisation's report: the within-section set (checkWithinSection),
// the cross-section set (checkAcrossSections) and the dictionary-row set (checkFreeRows). All three
// evaluate the rules of the RuleBook on a snapshot of the organisation's rows and add one
// finding to T_ERROR for every failed rule instance (through the Evaluator, with the
// FindingWriter as its report).

#include "checks/Evaluator.h"
#include "checks/RuleBook.h"
#include "checks/Snapshot.h"
#include "model/Form.h"
#include "platform/Db.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kv::checks {

// Inserts findings into T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR), in
// the order they are given. write() inserts at once (after any held ones); hold() keeps a
// finding back so that several rows go in one statement, and flush() inserts those still held
// (the check sets hold their findings and flush at the end of every call, also when it ends
// with an error). As the report of the evaluator it holds the finding of every failed instance.
//
// Replacing (replaceFindings() ... finishReplacing()), the findings written take the place of
// every row T_ERROR held, with the same result as emptying the table first: the n-th finding
// is the row with rowid n. A row that already holds the finding of its place is left as it
// is, so that a run finding what the run before found changes nothing in the file; from the
// first row that differs on, the rows are deleted and the findings inserted.
class FindingWriter final : public InstanceReport {
public:
    explicit FindingWriter(db::Connection &conn);
    ~FindingWriter() override;
    FindingWriter(const FindingWriter &) = delete;
    FindingWriter &operator=(const FindingWriter &) = delete;
    void instance(Evaluator &at, const Rule &rule, bool failed) override;
    void write(const Finding &f);
    void hold(const Finding &f);
    void flush();
    int count() const { return m_count; }

    void replaceFindings();
    // Inserts what is held and deletes the rows beyond the last finding; also after an error.
    void finishReplacing();

private:
    static constexpr int BatchRows = 50;
    // Inserts `rows` held findings from `first` with the statement of that many rows.
    void insert(size_t first, int rows);
    // Whether the next row of T_ERROR holds f at its place (it is then kept).
    bool nextRowHolds(const Finding &f);
    // Deletes the rows after those kept; writing goes on by inserting.
    void stopKeeping();

    db::Connection &m_conn;
    std::map<int, db::Statement *> m_inserts;  // by rows per statement, the connection's own
    std::vector<Finding> m_pending;
    std::vector<QByteArray> m_texts;  // the UTF-8 texts bound to the insert being run
    int m_count = 0;
    // While replacing, the rows of T_ERROR in rowid order and how many of them are kept.
    db::Statement *m_rows = nullptr;
    long long m_kept = 0;
    bool m_rowsEnded = false;
};

class CheckSets {
public:
    // separator: the decimal separator of the numbers in the findings' texts; form: the
    // description whose sections the within-section and dictionary-row sets walk.
    CheckSets(db::Connection &conn, QChar separator, const RuleBook &rules, const form::Form &form);
    ~CheckSets();
    CheckSets(const CheckSets &) = delete;
    CheckSets &operator=(const CheckSets &) = delete;

    // Reads the organisation's rows of the form once; every later call reads this snapshot
    // (the fixed rows for the within-section and cross-section sets, the free rows for the
    // dictionary-row set).
    void load(long long institutionId, int formId);
    const Snapshot &snapshot() const { return m_snapshot; }

    // The PARENT_ID of the organisation selected in the main window (the head-organisation
    // condition of the cross-section rules); none or Null is never equal.
    void setCurrentParentId(std::optional<long long> parentId) { m_parentId = parentId; }

    // The check sets, with the signature the callers share. errId is the organisation's ID
    // as decimal text, form the form identifier, section the section selector: a section of
    // the description's within-section walk for the within-section set, 0 for the
    // cross-section set, a section of its free-row walk for the dictionary-row set; other
    // values and sections without rules do nothing.
    void checkWithinSection(const QString &errId, int form, int section);
    void checkAcrossSections(const QString &errId, int form, int section);
    void checkFreeRows(const QString &errId, int form, int section);

    // Reads the organisation's rows and runs the three sets on them in their fixed order:
    // within-section for the sections of the description's within-section walk, in its
    // order, cross-section once, dictionary rows for those of its free-row walk.
    void checkOrganisation(long long institutionId, int formId);

    int findingsWritten() const { return m_writer.count(); }

    db::Connection &connection() { return m_conn; }
    FindingWriter &writer() { return m_writer; }

private:
    void runBlock(CheckSet set, const Block &block, const QString &errId, int form, int section);

    db::Connection &m_conn;
    const RuleBook &m_rules;
    const form::Form &m_form;
    Snapshot m_snapshot;
    SnapshotOwner m_owner;
    SectionRows m_sections;  // the snapshot's rows by section, for the rule queries
    QueryStatements m_statements;  // the rule queries' statements on m_conn
    std::optional<long long> m_parentId;
    QChar m_separator;
    FindingWriter m_writer;
};

}  // namespace kv::checks
