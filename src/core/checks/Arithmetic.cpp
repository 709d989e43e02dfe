#include "checks/Arithmetic.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kv::checks {

namespace {

__extension__ using Int128 = __int128;

long double power10(int n)
{
    long double p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

}  // namespace

Rounded roundHalfEven(long double x, int decimals)
{
    // rintl rounds in the current mode, which is the default: to nearest, a half to even.
    return Rounded{std::rintl(x * power10(decimals)), decimals};
}

long double valueOf(const Rounded &r)
{
    long double v = r.units;
    for (int i = 0; i < r.decimals; ++i) v *= 0.1L;
    return v;
}

long double unitsAt(const Rounded &r, int decimals)
{
    return r.units * power10(decimals - r.decimals);
}

Rounded add(const Rounded &a, const Rounded &b)
{
    const int d = std::max(a.decimals, b.decimals);
    return Rounded{unitsAt(a, d) + unitsAt(b, d), d};
}

Rounded subtract(const Rounded &a, const Rounded &b)
{
    const int d = std::max(a.decimals, b.decimals);
    return Rounded{unitsAt(a, d) - unitsAt(b, d), d};
}

namespace {

// The 18 significant decimal digits of x, as "%.17Le" prints them: digits[0..17] and the
// exponent of the first one.
struct SignificantDigits {
    int digits[19] = {};  // one spare place for a carry
    int exponent = 0;
};

SignificantDigits printedDigits(long double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", x);
    SignificantDigits d;
    const char *p = buf;
    if (*p == '-') ++p;
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && n < 18) d.digits[n++] = *p - '0';
    d.exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    return d;
}

__extension__ using UInt128 = unsigned __int128;

int unsignedWidth(UInt128 n)
{
    const uint64_t high = uint64_t(n >> 64);
    return high ? 128 - std::countl_zero(high) : 64 - std::countl_zero(uint64_t(n));
}

// The same digits computed exactly in integers, without the C library's formatting: x is
// m * 2^e, which is the integer m * 5^-e divided by 10^-e when e < 0. False when x (not
// negative, finite) does not fit that way; then printedDigits() gives them.
bool exactDigits(long double x, SignificantDigits &d)
{
    if (x == 0) return true;  // all zeros, exponent 0
    // The x87 extended format: a 64-bit significand with its leading bit, a 15-bit exponent.
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    uint64_t significand = 0;
    uint16_t exponentBits = 0;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&exponentBits, bytes + 8, 2);
    exponentBits &= 0x7FFF;
    if (exponentBits == 0 || (significand >> 63) == 0) return false;  // subnormal or malformed
    int e = int(exponentBits) - 16383 - 63;                           // x = significand * 2^e
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    e += zeros;
    const UInt128 m = significand;
    int scale = 0;  // x = n / 10^scale
    UInt128 n = m;
    if (e >= 0) {
        if (unsignedWidth(m) + e > 127) return false;
        n = m << e;
    } else {
        scale = -e;
        if (scale > 27) return false;  // 5^27 < 2^63
        UInt128 five = 1;
        for (int i = 0; i < scale; ++i) five *= 5;
        if (unsignedWidth(m) + unsignedWidth(five) > 127) return false;
        n = m * five;
    }
    int all[40];
    int count = 0;
    for (; n > UINT64_MAX; n /= 10) all[count++] = int(n % 10);  // least significant first
    for (uint64_t small = uint64_t(n); small != 0; small /= 10) all[count++] = int(small % 10);
    d.exponent = count - 1 - scale;
    for (int i = 0; i < 18; ++i) d.digits[i] = i < count ? all[count - 1 - i] : 0;
    if (count > 18) {
        // Rounded to the nearest, a half to the even digit.
        const int next = all[count - 19];
        bool rest = false;
        for (int i = 0; i < count - 19 && !rest; ++i) rest = all[i] != 0;
        if (next > 5 || (next == 5 && (rest || d.digits[17] % 2 != 0))) {
            int i = 17;
            while (i >= 0 && d.digits[i] == 9) d.digits[i--] = 0;
            if (i < 0) {
                d.digits[0] = 1;
                ++d.exponent;
            } else {
                ++d.digits[i];
            }
        }
    }
    return true;
}

// The text of 18 significant digits (digits[0] at 10^exponent) at `decimals` places: rounded
// at the last shown digit with a half going away from zero, no minus on a zero.
QString formatDigits(bool negative, const int (&significant)[19], int exponent, int decimals, QChar separator)
{
    int digits[19];
    int count = 18;
    std::copy(std::begin(significant), std::end(significant), digits);
    int integerDigits = exponent + 1;  // digits of `digits` before the point
    const int keep = integerDigits + decimals;
    if (keep < 0) {
        count = 0;
    } else if (keep < count) {
        const bool up = digits[keep] >= 5;  // a half goes away from zero
        count = keep;
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == 9) digits[i--] = 0;
            if (i < 0) {
                std::copy_backward(digits, digits + count, digits + count + 1);
                digits[0] = 1;
                ++count;
                ++integerDigits;
            } else {
                ++digits[i];
            }
        }
    }
    auto digitAt = [&](int index) { return index >= 0 && index < count ? digits[index] : 0; };

    const int integerWidth = integerDigits <= 0 ? 1 : integerDigits;
    QString text(1 + integerWidth + (decimals > 0 ? 1 + decimals : 0), Qt::Uninitialized);
    QChar *out = text.data();
    *out++ = QLatin1Char('-');
    bool nonZero = false;
    if (integerDigits <= 0) {
        *out++ = QLatin1Char('0');
    } else {
        for (int i = 0; i < integerDigits; ++i) {
            const int d = digitAt(i);
            nonZero = nonZero || d != 0;
            *out++ = QLatin1Char(char('0' + d));
        }
    }
    if (decimals > 0) {
        *out++ = separator;
        for (int j = 0; j < decimals; ++j) {
            const int d = digitAt(integerDigits + j);
            nonZero = nonZero || d != 0;
            *out++ = QLatin1Char(char('0' + d));
        }
    }
    if (!(negative && nonZero)) text.remove(0, 1);
    return text;
}

}  // namespace

QString formatValue(long double x, int decimals, QChar separator)
{
    if (std::isnan(x)) return QStringLiteral("NAN");
    if (std::isinf(x)) return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const bool negative = std::signbit(x);
    SignificantDigits sd;
    if (!exactDigits(std::fabs(x), sd)) sd = printedDigits(x);
    return formatDigits(negative, sd.digits, sd.exponent, decimals, separator);
}

QString integerText(long double x)
{
    if (std::isnan(x)) return QStringLiteral("NAN");
    if (std::isinf(x)) return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    constexpr long double Limit = 9223372036854775808.0L;  // 2^63
    if (x >= -Limit && x < Limit) return QString::number(static_cast<long long>(std::llrintl(x)));
    // Beyond 64 bits an extended value is a whole number, which the C library prints exactly.
    char digits[5000];
    std::snprintf(digits, sizeof digits, "%.0Lf", x);
    return QString::fromLatin1(digits);
}

QString twoDigits(long long n)
{
    return n >= 0 && n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

namespace {

// n * 2^shift, rounded to the nearest integer with a half going to the even integer.
Int128 scaleByPowerOfTwo(Int128 n, int shift)
{
    if (shift >= 0) return n << shift;  // the callers keep the result within range
    if (shift <= -127) return 0;         // below a half: |n| < 2^127
    const bool negative = n < 0;
    const Int128 magnitude = negative ? -n : n;
    Int128 q = magnitude >> -shift;
    const Int128 rem = magnitude - (q << -shift);
    const Int128 half = Int128(1) << (-shift - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    return negative ? -q : q;
}

// x as an exact integer significand times a power of two: x = m * 2^e, m odd or 0.
struct BinaryValue {
    Int128 m = 0;
    int e = 0;
};

BinaryValue exactBinary(long double x)
{
    int e = 0;
    const long double f = ::frexpl(x, &e);  // x = f * 2^e, 0.5 <= |f| < 1
    BinaryValue b{static_cast<Int128>(::ldexpl(f, 64)), e - 64};
    if (b.m == 0) return BinaryValue{};
    while ((b.m & 1) == 0) {
        b.m >>= 1;
        ++b.e;
    }
    return b;
}

int bitWidth(Int128 n)
{
    UInt128 magnitude = n < 0 ? UInt128(0) - UInt128(n) : UInt128(n);
    int w = 0;
    for (; magnitude != 0; magnitude >>= 1) ++w;
    return w;
}

}  // namespace

FixedUnits toFixed(long double x)
{
    if (!std::isfinite(x)) throw FixedOutOfRange();
    // The exact binary value times 10000, rounded once.
    const BinaryValue b = exactBinary(x);
    if (b.m == 0) return 0;
    const Int128 n = b.m * FixedScale;  // b.m has at most 64 bits
    if (bitWidth(n) + b.e > 126) throw FixedOutOfRange();
    return scaleByPowerOfTwo(n, b.e);
}

long double fixedValue(FixedUnits units) { return static_cast<double>(units) / static_cast<double>(FixedScale); }

FixedUnits fixedAdd(FixedUnits a, FixedUnits b)
{
    FixedUnits sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw FixedOutOfRange();
    return sum;
}

FixedUnits fixedSubtract(FixedUnits a, FixedUnits b)
{
    FixedUnits difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) throw FixedOutOfRange();
    return difference;
}

FixedUnits fixedMultiply(FixedUnits a, FixedUnits b)
{
    // Exact product in units of 10^-8, brought back to 10^-4 with a half to even.
    Int128 p = 0;
    if (__builtin_mul_overflow(a, b, &p)) throw FixedOutOfRange();
    Int128 q = p / FixedScale;
    Int128 rem = p % FixedScale;
    if (rem < 0) rem = -rem;
    const Int128 twice = 2 * rem;
    if (twice > FixedScale || (twice == FixedScale && (q % 2 != 0))) q += p < 0 ? -1 : 1;
    return q;
}

FixedUnits fixedTimesNumber(FixedUnits a, long double b)
{
    if (!std::isfinite(b)) throw FixedOutOfRange();
    // The exact product of the amount and the binary value of b, rounded once.
    const BinaryValue v = exactBinary(b);
    if (a == 0 || v.m == 0) return 0;
    Int128 p = 0;
    if (__builtin_mul_overflow(a, v.m, &p) || bitWidth(p) + v.e > 126) throw FixedOutOfRange();
    return scaleByPowerOfTwo(p, v.e);
}

FixedUnits fixedDivide(long double a, long double b) { return toFixed(a / b); }

}  // namespace kv::checks
