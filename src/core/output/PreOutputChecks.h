#pragma once
// The checks before an output file is written. Both empty T_ERROR and, for every organisation
// they cover, test its details and run the three check sets; any finding refuses the output.
// The ministry file's check first asks for data of the head organisation itself (or its type
// "ВПО") and for its mandatory sections, and covers every organisation of the database with
// data in the form; the branch file's check covers the current organisation only.

#include "checks/RuleBook.h"
#include "model/Form.h"
#include "platform/Db.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv::output {

struct PreOutputResult {
    enum class Outcome {
        Pass,      // the file may be written; T_ERROR is empty
        Refused,   // show `message`, nothing more
        Findings,  // show `message`, then the control protocol of the checked organisations
    };
    Outcome outcome = Outcome::Pass;
    QString message;  // caption "Сообщение", warning icon, OK
    // Ministry file: the head organisation has no data of its own but is of the type "ВПО";
    // the writer then writes its record first, without data.
    bool headWithoutOwnData = false;

    bool passed() const { return outcome == Outcome::Pass; }
};

inline const QString MessageCaption = QStringLiteral("Сообщение");

// Called before each checked organisation with (organisations done, organisations in all) and
// once at the end with (all, all).
using CheckProgress = std::function<void(int done, int total)>;

// The ministry file's check. headId is the PARENT_ID of the current organisation (also the
// head condition of the cross-section rules); separator is the decimal separator of the
// findings' numbers; the rules are run over the sections the form's description names.
PreOutputResult checkMinistryOutput(db::Connection &conn, long long headId, int formId, QChar separator, const checks::RuleBook &rules,
                                    const form::Form &form, const CheckProgress &progress = {});

// The branch file's check of the current organisation.
PreOutputResult checkBranchOutput(db::Connection &conn, long long currentId, std::optional<long long> currentParentId, int formId,
                                  QChar separator, const checks::RuleBook &rules, const form::Form &form,
                                  const CheckProgress &progress = {});

}  // namespace kv::output
