#pragma once
// The core of the command "Протокол контроля": empties the findings, refuses an
// organisation without data in the form, and runs the three check sets in their fixed
// order, all in one transaction that keeps the findings written before an error.

#include "platform/Db.h"

#include <QString>

#include <functional>
#include <optional>

namespace kv::form {
struct Form;
}

namespace kv::checks {

class RuleBook;

// The message the window shows (caption NoDataCaption, warning icon, OK) when the
// organisation has no data in the form.
inline const QString NoDataCaption = QStringLiteral("Ошибка");
inline const QString NoDataMessage = QStringLiteral(
    "Невозможно провести проверку по формулам контроля, т.к.\r\nотсутствуют данные по выбранной образовательной организации.");

enum class ControlRunResult {
    NoData,   // T_ERROR was emptied and nothing checked: show NoDataMessage
    Checked,  // the findings of this run stand in T_ERROR: show the protocol
};

// Empties T_ERROR: the findings of every organisation and form go. An empty table is left
// alone, so that a run that finds nothing writes nothing to the file.
void clearFindings(db::Connection &conn);

// Runs body in one transaction that is committed also when body raises (the error is then
// raised again): the findings written before an error stay.
void keepingFindings(db::Connection &conn, const std::function<void()> &body);

// Runs the control of organisation institutionId in form formId; an organisation without a
// fixed row that holds data (report::hasFixedRowWithDataInForm) is refused. currentParentId
// is the PARENT_ID of the organisation selected in the main window, separator the decimal
// separator of the findings' numbers; the rules are run over the sections the form's
// description names. Raises on an error (a rule reading an empty cell raises
// ConversionError); the findings written before it stay.
ControlRunResult ControlRun(db::Connection &conn, long long institutionId, int formId, std::optional<long long> currentParentId,
                            QChar separator, const RuleBook &rules, const form::Form &form);

}  // namespace kv::checks
