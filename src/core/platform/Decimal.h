#pragma once
// Numbers in texts. Every number the program writes into a text or reads from one goes
// through here, with the decimal separator the caller gives (the workspace's: "," once the
// main window has been shown), never the system locale.

#include <QChar>
#include <QString>

#include <optional>

namespace kv::decimal {

// Formats like the grids' display and edit formats: "0" (whole number), "0.0", "0.00", ...
// (as many decimals as zeros after the point; halves away from zero), an empty format
// gives the general form (up to 15 significant digits, no exponent for ordinary values).
// "#" digits are optional: "0.##" drops trailing zeros. The point of the format is written
// as `separator`.
QString format(double value, const QString &pattern, QChar separator);

// The general form.
QString toText(double value, QChar separator);

// A number typed with `separator`: optional leading minus, digits, at most one separator.
// Anything else (letters, a second separator, the other separator) fails.
std::optional<double> parse(const QString &text, QChar separator);

// Number of decimals a format shows (0 for "0", 2 for "0.00"; -1 for the general form).
int decimalsOf(const QString &pattern);

}  // namespace kv::decimal
