#include "checks/Arithmetic.h"

#include "platform/Decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

QString formatValue(long double x, int decimals)
{
    if (std::isnan(x)) return QStringLiteral("NAN");
    if (std::isinf(x)) return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    // 18 significant digits: d.ddddddddddddddddde±x
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17Le", x);
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative) ++p;
    std::vector<int> digits;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p - '0');
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;

    int integerDigits = exponent + 1;  // digits of `digits` before the point
    const int keep = integerDigits + decimals;
    if (keep < 0) {
        digits.clear();
    } else if (keep < int(digits.size())) {
        const bool up = digits[size_t(keep)] >= 5;  // a half goes away from zero
        digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[size_t(i)] == 9) digits[size_t(i--)] = 0;
            if (i < 0) {
                digits.insert(digits.begin(), 1);
                ++integerDigits;
            } else {
                ++digits[size_t(i)];
            }
        }
    }
    auto digitAt = [&](int index) { return index >= 0 && index < int(digits.size()) ? digits[size_t(index)] : 0; };

    QString text;
    bool nonZero = false;
    if (integerDigits <= 0) {
        text += QLatin1Char('0');
    } else {
        for (int i = 0; i < integerDigits; ++i) {
            const int d = digitAt(i);
            nonZero = nonZero || d != 0;
            text += QLatin1Char(char('0' + d));
        }
    }
    if (decimals > 0) {
        text += decimal::separator();
        for (int j = 0; j < decimals; ++j) {
            const int d = digitAt(integerDigits + j);
            nonZero = nonZero || d != 0;
            text += QLatin1Char(char('0' + d));
        }
    }
    if (negative && nonZero) text.prepend(QLatin1Char('-'));
    return text;
}

QString integerText(long double x)
{
    return QString::number(static_cast<long long>(std::llrintl(x)));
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
    if (n < 0) n = -n;
    int w = 0;
    for (; n != 0; n >>= 1) ++w;
    return w;
}

}  // namespace

int64_t toFixed(long double x)
{
    if (!std::isfinite(x)) return static_cast<int64_t>(std::llrintl(x * FixedScale));
    // The exact binary value times 10000, rounded once.
    const BinaryValue b = exactBinary(x);
    const Int128 n = b.m * FixedScale;
    if (bitWidth(n) + b.e > 63) return static_cast<int64_t>(std::llrintl(x * FixedScale));  // out of range
    return static_cast<int64_t>(scaleByPowerOfTwo(n, b.e));
}

long double fixedValue(int64_t units) { return static_cast<double>(units) / static_cast<double>(FixedScale); }

int64_t fixedMultiply(int64_t a, int64_t b)
{
    // Exact product in units of 10^-8, brought back to 10^-4 with a half to even.
    const Int128 p = static_cast<Int128>(a) * b;
    Int128 q = p / FixedScale;
    Int128 rem = p % FixedScale;
    if (rem < 0) rem = -rem;
    const Int128 twice = 2 * rem;
    if (twice > FixedScale || (twice == FixedScale && (q % 2 != 0))) q += p < 0 ? -1 : 1;
    return static_cast<int64_t>(q);
}

int64_t fixedMultiply(int64_t a, long double b)
{
    if (!std::isfinite(b)) return static_cast<int64_t>(std::llrintl(static_cast<long double>(a) * b));
    // The exact product of the amount and the binary value of b, rounded once.
    const BinaryValue v = exactBinary(b);
    const int width = bitWidth(a) + bitWidth(v.m);
    if (width > 126 || width + v.e > 63) return static_cast<int64_t>(std::llrintl(static_cast<long double>(a) * b));  // out of range
    return static_cast<int64_t>(scaleByPowerOfTwo(static_cast<Int128>(a) * v.m, v.e));
}

int64_t fixedDivide(long double a, long double b) { return toFixed(a / b); }

}  // namespace kv::checks
