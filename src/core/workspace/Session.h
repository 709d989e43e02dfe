#pragma once
// What the main window keeps of the database between reconnections: the workspace (with the
// installation kind), the organisation list with its current organisation, and the edit
// session of the bound page.

#include "model/Institution.h"
#include "model/Workspace.h"
#include "model/ProgramData.h"
#include "workspace/EditSession.h"
#include "workspace/Totals.h"

#include <QString>

#include <vector>

namespace kv {

class Session {
public:
    explicit Session(ProgramData &dm) : m_dm(dm), m_edits(dm, m_workspace) {}

    // Reconnects, reads the installation kind, removes tabs and line breaks from every
    // organisation name (writing only the names that hold any: with none, nothing is
    // written), reloads the organisation list, positioned on its first row, and reads the
    // founders. The bound page's rows are closed until it is bound again.
    // Raises on any failure (the caller shows it). Without `reopen`, a connection that is
    // open already is kept (its datasets are closed all the same): opening it again would
    // only derive the database key once more.
    void activate(bool reopen = true);
    // Reads the organisation list again; the current organisation stays current when it is
    // still there.
    void reloadInstitutions();

    WorkspaceContext &workspace() { return m_workspace; }
    const WorkspaceContext &workspace() const { return m_workspace; }
    const std::vector<Institution> &institutions() const { return m_institutions; }
    const Institution *current() const;
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    bool selectInstitution(long long id);

    ProgramData &dm() { return m_dm; }
    // The edit session of the bound page.
    EditSession &edits() { return m_edits; }
    const EditSession &edits() const { return m_edits; }
    // Total rows of free rows saved whose recomputation has not succeeded yet.
    OwedTotals &owedTotals() { return m_edits.owedTotals(); }

private:
    ProgramData &m_dm;
    WorkspaceContext m_workspace;
    std::vector<Institution> m_institutions;
    int m_current = -1;
    EditSession m_edits;  // after the workspace, which it refers to
};

}  // namespace kv
