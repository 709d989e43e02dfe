#pragma once
// What the form says of the dictionary sections' pages, from the form file
// "form/sections.rules": the founders' page, the totals sub-pages that show the appendix
// rows, the formats of the free rows' columns.

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kv {

struct FreeRowFormat {
    int section = 0;                 // 0: "other", the sections without rows of their own
    std::optional<int> subPage;      // none: every sub-page
    std::vector<int> columns;        // GR<n>
    QString format;                  // display and edit format
};

struct FormSections {
    int foundersSection = 0;
    std::set<int> totalsWithAppendix;
    std::vector<FreeRowFormat> freeRowFormats;

    // The formats of the free rows of a section's sub-page, in the order they are applied.
    std::vector<const FreeRowFormat *> formatsOf(int section, int subPage) const;
};

// Reads "form/sections.rules" of dir; a fault raises RuleError with the file and the line.
FormSections loadFormSections(const QString &dir);
// The program's own, read once.
const FormSections &formSections();

}  // namespace kv
