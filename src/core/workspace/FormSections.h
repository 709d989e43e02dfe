#pragma once
// What the form says of the dictionary sections' edit session, from the form file
// "form/sections.rules": the totals sub-pages that show the appendix rows, the formats of the
// free rows' columns. (The pages themselves and the founders' page are the form's
// description, model/Form.h.)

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
