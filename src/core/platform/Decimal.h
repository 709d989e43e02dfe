#pragma once
// Numbers in texts. Every number the program writes into a text or reads from one goes
// through here, with the process-wide decimal separator (set to "," when the main window
// is first shown), never the system locale.

#include <QChar>
#include <QString>

#include <optional>

namespace kv::decimal {

void setSeparator(QChar c);
QChar separator();

// Formats like the grids' display and edit formats: "0" (whole number), "0.0", "0.00", ...
// (as many decimals as zeros after the point; halves away from zero), an empty format
// gives the general form (up to 15 significant digits, no exponent for ordinary values).
// "#" digits are optional: "0.##" drops trailing zeros.
QString format(double value, const QString &pattern = QString());

// The general form.
QString toText(double value);

// A number typed with the process-wide separator: optional leading minus, digits, at most
// one separator. Anything else (letters, a second separator, the other separator) fails.
std::optional<double> parse(const QString &text);

// Number of decimals a format shows (0 for "0", 2 for "0.00"; -1 for the general form).
int decimalsOf(const QString &pattern);

}  // namespace kv::decimal
