#pragma once
// The edit session of the bound page: which datasets a section page shows for the current
// organisation, sub-page and form of study, the order their pending edits are saved in, the
// total rows recomputed after free rows were saved (and those still owed), and what is pending.
// The windows show the datasets in their grids and tell the user what the session raises.

#include "model/DataSet.h"
#include "model/Workspace.h"
#include "refbooks/RefBooks.h"
#include "workspace/SectionBinding.h"
#include "workspace/Totals.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class ProgramData;
struct Institution;

// The rows a bound page shows in its grids.
enum class PageRows {
    None,      // no organisation, or a sub-page without rows
    Fixed,     // a generic section: the fixed rows, the appendix rows below them
    Totals,    // the totals sub-page of a dictionary section: fixed and appendix rows
    FreeRows,  // a free-row sub-page: the free rows under its fixed row
    Founders,  // the founders' list
};

class EditSession {
public:
    // The free rows and the founders are closed whenever the data module disconnects.
    EditSession(ProgramData &dm, WorkspaceContext &workspace);
    EditSession(const EditSession &) = delete;
    EditSession &operator=(const EditSession &) = delete;

    // The datasets of the pages: the fixed rows and the appendix rows of the bound section,
    // the free rows under one fixed row and the founders.
    DataSet &fixedRows() { return m_fixedRows; }
    DataSet &appendixRows() { return m_appendixRows; }
    DataSet &freeRows() { return *m_freeRows; }
    DataSet &founders() { return *m_founders; }
    // Total rows of free rows saved whose recomputation has not succeeded yet.
    OwedTotals &owedTotals() { return m_owedTotals; }
    const OwedTotals &owedTotals() const { return m_owedTotals; }

    // Decides, for every dataset of the session, a conflict with what another copy of the
    // program saved meanwhile; without one the other copy's values stay.
    void setConflictResolver(const ConflictResolver &resolve);

    // Binds a section's page for an organisation (none: the page shows no rows), its sub-page
    // (-1 for pages without) and form of study: the form of study becomes the workspace's, the
    // fixed rows that are missing are created, a totals sub-page shows its total rows
    // recomputed from the free rows as stored now, a free-row sub-page reads its free rows
    // with their book, the founders' page reads the founders again; the protected cells and
    // the formats of the values follow. Call saveAllPending first: binding drops nothing,
    // but what it reads replaces the rows shown.
    void bind(const Institution *institution, int section, int subPage, uint8_t studyForm);
    // Closes the fixed and appendix rows (the page shows nothing until bound again).
    void close();
    // Closes every dataset of the session, the free rows and the founders too.
    void closeAll();
    // Reads the founders again (on every reconnection).
    void openFounders();

    int section() const { return m_section; }
    int subPage() const { return m_subPage; }
    long long institutionId() const { return m_institution; }
    bool hasInstitution() const { return m_hasInstitution; }
    PageRows rows() const { return m_rows; }
    // The free-row sub-page bound, with its fixed row and book; null on other pages.
    const refbooks::FreeSubPage *freeSubPage() const;
    // The cells of the bound section that refuse typing, and whether the organisation's data
    // were loaded from the imported form (its P1 is 1).
    const std::vector<ReadOnlyCell> &protectedCells() const { return m_protected; }
    bool p1Protected() const { return m_p1Protected; }

    // Saves what the bound page holds, in this order: the founders on their page; the fixed
    // rows and then the appendix rows of a generic section; on a dictionary section the free
    // rows of a free-row sub-page with its total rows recomputed, or the fixed rows (and the
    // appendix rows where the totals sub-page shows them) of the totals sub-page. Then the
    // total rows owed are settled. A failure is thrown, the edit left pending.
    void postPending();
    // Saves a pending edit of the free rows with the total rows of its organisation and form
    // of study.
    void postFreeRows();
    // Saves every pending edit before the rows are read again: fixed rows, appendix rows, free
    // rows with their totals, founders. An edit the database refuses goes to `refused` and is
    // dropped. One it cannot take now (a full disk) is kept and its failure thrown when
    // `keepUnsaved` (there is a page that shows it); without, it is refused as well. When
    // nothing was refused, the total rows owed are settled and a failure of that goes to
    // `refused` too, the totals still owed.
    void saveAllPending(bool keepUnsaved, const std::function<void(std::exception_ptr)> &refused);
    // Recomputes the total rows of the bound organisation and form of study (and those owed).
    void recomputeTotals();
    // An edit not yet saved, or total rows owed.
    bool hasPending() const;
    // Drops every pending edit without saving it.
    void cancelPending();

    // Appends a free row for a reference-book entry under the bound free-row sub-page's row.
    refbooks::AppendResult appendFreeRow(long long entry);
    // Deletes the free row shown at `row` of the bound free-row sub-page. Nothing happens while
    // the free rows hold an edit not yet saved, or when there is no such row; whether the row
    // was deleted. Its total rows are recomputed when the page is next saved.
    bool deleteFreeRow(int row);

private:
    void bindGeneric(long long institution, int form, int vo, int section);
    void bindDictionary(long long institution, int form, int vo, int section, int subPage);
    void applyFormats(int form, int section, int subPage);

    ProgramData &m_dm;
    WorkspaceContext &m_workspace;
    DataSet m_fixedRows;
    DataSet m_appendixRows;
    // Shared with the data module only as far as it closes them when it disconnects.
    std::shared_ptr<DataSet> m_freeRows;
    std::shared_ptr<DataSet> m_founders;
    OwedTotals m_owedTotals;

    int m_section = 0;
    int m_subPage = -1;
    long long m_institution = 0;
    bool m_hasInstitution = false;
    PageRows m_rows = PageRows::None;
    std::vector<ReadOnlyCell> m_protected;
    bool m_p1Protected = false;
};

}  // namespace kv
