#pragma once
// The arithmetic and value texts of the control rules.
//
// - Rounding for comparison (R1, R2): the value times 10 (100) in 80-bit extended precision,
//   rounded to the nearest integer with a half going to the even integer. The result is
//   kept as that integer count of tenths (hundredths), so that comparisons are exact and a
//   sum or difference of separately rounded values is exact in decimal: R1(0.1) + R1(0.6)
//   equals R1(0.7).
// - Value texts (f0, f1, f2): the value taken to 18 significant decimal digits, then rounded
//   at the last shown digit with a half going away from zero; the decimal separator given
//   (the workspace's), no thousands separator, no minus sign on a value that rounds to zero.
// - int(x): the nearest 64-bit integer, a half going to the even integer; a value beyond the
//   64-bit range (always whole in extended precision) is printed with all its digits.
// - Fixed point: four-decimal amounts (the tolerance constants of some rules), held as an
//   integer count of ten-thousandths; every operation rounds its exact result to four
//   decimals with a half going to the even digit. A number enters with its exact binary
//   value (0.00005, stored just above the half, becomes 0.0001); a finished amount leaves as
//   the nearest double.

#include <QString>

#include <cstdint>
#include <limits>

// R1 and R2 round on the x87 80-bit extended format (64-bit significand, 15-bit exponent);
// with another long double they would silently round some values differently. The build
// checks this too (CMakeLists.txt), with the same message.
static_assert(std::numeric_limits<long double>::radix == 2 && std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::min_exponent == -16381,
              "The control rules' arithmetic needs the x87 80-bit long double (x86 or x86-64 with GCC or Clang).");

namespace kv::checks {

// A value rounded to `decimals` places, held as the exact integer count of its units.
struct Rounded {
    long double units = 0;  // always integral
    int decimals = 1;
};

Rounded roundHalfEven(long double x, int decimals);  // R1: decimals 1, R2: decimals 2

// The rounded value as the extended-precision number it stands for (units times 0.1 or 0.01).
long double valueOf(const Rounded &r);

// Exact sum and difference of rounded values (at the finer of the two scales).
Rounded add(const Rounded &a, const Rounded &b);
Rounded subtract(const Rounded &a, const Rounded &b);

// The same units at a finer scale (decimals >= r.decimals).
long double unitsAt(const Rounded &r, int decimals);

// f0, f1, f2: `decimals` places, halves away from zero on the first 18 significant digits
// (those of the C library's "%.17Le", computed exactly in integers where the value allows).
QString formatValue(long double x, int decimals, QChar separator);

// int(x) as text.
QString integerText(long double x);

// A row number with a "0" in front when it has one digit (r2, nn).
QString twoDigits(long long n);

// Four-decimal fixed point, held as the exact count of ten-thousandths. The count has 128
// bits, so that a product of two 14-digit cells and a sum of many such stays exact; an amount
// beyond that (over about 1.7e34) raises FixedOutOfRange rather than turning into another number.
__extension__ using FixedUnits = __int128;
struct FixedOutOfRange {};
inline constexpr int64_t FixedScale = 10000;
FixedUnits toFixed(long double x);                             // nearest ten-thousandth of the exact x, half to even
long double fixedValue(FixedUnits units);                      // the double nearest to units / 10000
FixedUnits fixedAdd(FixedUnits a, FixedUnits b);
FixedUnits fixedSubtract(FixedUnits a, FixedUnits b);
FixedUnits fixedMultiply(FixedUnits a, FixedUnits b);          // both fixed
FixedUnits fixedTimesNumber(FixedUnits a, long double b);      // fixed times the exact value of a plain number
FixedUnits fixedDivide(long double a, long double b);          // any two numbers, fixed result

}  // namespace kv::checks
