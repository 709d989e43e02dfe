#pragma once
// The text of a decimal value in the output files and the data digest: the general form with
// at most 15 significant digits, rounded from the exact value of the double (its whole decimal
// expansion, not a shorter text of it; halves away from zero), "," as the decimal separator,
// no thousands separator, no trailing zeros, and the scientific form ("1E15", "1,5E-10") only
// for a rounded magnitude below 0.00001 or one that needs 16 or more integer digits. A value
// that rounds to zero is "0". Independent of the process locale and of the separator that the
// workspace uses.

#include <QString>

#include <cstddef>

namespace kv::output {

QString numberText(double value);

// The same text in ASCII, written into buffer (not terminated); returns its length.
inline constexpr size_t NumberTextCapacity = 32;
size_t numberText(double value, char (&buffer)[NumberTextCapacity]);

}  // namespace kv::output
