#include "output/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kv::output {

namespace {

constexpr int SignificantDigits = 15;

// The decimal digits of |value| (no leading or trailing zeros) and the power of ten of the
// first digit: value = 0.d1d2... * 10^(point), i.e. d1 stands at 10^(point - 1).
struct Digits {
    char digits[20];
    int count = 0;
    int point = 0;
};

// Splits a text of to_chars in the scientific form ("d.ddddde±xx") into at most maxDigits
// digits and the exponent.
Digits splitScientific(const char *text, const char *end, int maxDigits)
{
    Digits d;
    const char *p = text;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && d.count < maxDigits) d.digits[d.count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    d.point = exponent + 1;
    return d;
}

// Drops trailing zeros (the first digit is never zero).
void trim(Digits &d)
{
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
}

// Keeps the first SignificantDigits digits, one more in the last of them when up.
void cut(Digits &d, bool up)
{
    d.count = SignificantDigits;
    if (!up) return;
    int i = SignificantDigits - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i < 0) {
        d.digits[0] = '1';  // 99...9 became 100...0: one digit more before the point
        ++d.point;
    } else {
        ++d.digits[i];
    }
}

// The digits of the exact value of the double (every double is a finite binary fraction, so
// its decimal expansion ends), rounded to SignificantDigits digits, halves away from zero:
// rounded up exactly when the value is at or above the half-way point H between the first
// 15 digits and the next 15-digit number.
//
// Rounding the shortest text S that reads back as the double would round twice, wrong in the
// last digit where S ends near H and the value lies on the other side. S serves only as far as
// it provably leads to the same digits. A normal double v lies within half its last place of
// S, and that is at most 2^-53 v < 2^-53 (a + 1) 10^e, where a is the first digit of S and 10^e
// its place: less than 1.1103 (a + 1) units of S's 17th digit. So:
// - S of at most 15 digits is the answer: v is nearer to it than 1.1103 * 10 units of the 17th
//   digit, far less than half a unit of the 15th (50 units of the 17th; below a power of ten
//   the 15-digit numbers lie ten times closer, the same argument holds with 5 units there);
// - S of 16 or 17 digits whose 16th and 17th digits t (0 to 99) lie further from 50 than that
//   bound puts v on the same side of H as S: up exactly when t > 50.
// The rest, near H (a few in a hundred), and the subnormal doubles, whose last place is larger
// relative to them (5E-324 is the shortest text of 4,94065645841247E-324), are rounded from
// digits of the exact value: to_chars asked for a precision rounds the exact value, as printf
// does. With 20 digits, the digits after the 15th are 50000 or more exactly when those of the
// expansion are, unless they are 50000, where the last rounding may have carried from 49999.5
// and more; only then the full expansion (at most 767 significant digits) is written out and
// its 16th digit decides. A carry out of the 15th digit in the 20-digit text gives the same
// digits as rounding the expansion up.
Digits roundedDigits(double magnitude)
{
    char text[48];
    auto res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    Digits d = splitScientific(text, res.ptr, 20);
    if (magnitude >= std::numeric_limits<double>::min()) {
        if (d.count <= SignificantDigits) return d;
        const int t = (d.digits[SignificantDigits] - '0') * 10 + (d.count > SignificantDigits + 1 ? d.digits[SignificantDigits + 1] - '0' : 0);
        const int a = d.digits[0] - '0';
        if (std::abs(t - 50) * 10000 > 11103 * (a + 1)) {
            cut(d, t > 50);
            return d;
        }
    }

    constexpr int Checked = 20;
    res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, Checked - 1);
    d = splitScientific(text, res.ptr, Checked);
    bool up = d.digits[SignificantDigits] >= '5';
    if (d.digits[SignificantDigits] == '5') {
        bool half = true;
        for (int i = SignificantDigits + 1; i < Checked; ++i) half = half && d.digits[i] == '0';
        if (half) {
            char exact[800];
            std::to_chars(exact, exact + sizeof exact, magnitude, std::chars_format::scientific, 766);
            up = exact[SignificantDigits + 1] >= '5';  // after "d." the 16th digit
        }
    }
    cut(d, up);
    return d;
}

}  // namespace

size_t numberText(double value, char (&buffer)[NumberTextCapacity])
{
    char *out = buffer;
    const auto put = [&out](const char *text) {
        while (*text) *out++ = *text++;
    };
    if (std::isnan(value)) {
        put("NAN");
        return size_t(out - buffer);
    }
    if (std::isinf(value)) {
        put(value < 0 ? "-INF" : "INF");
        return size_t(out - buffer);
    }
    if (value == 0.0) {
        put("0");
        return 1;
    }

    // A whole double below 10^15 is that integer exactly, of at most 15 digits: written as it
    // is, nothing to round and no exponent.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto res = std::to_chars(buffer, buffer + NumberTextCapacity, static_cast<long long>(value));
        return size_t(res.ptr - buffer);
    }

    // A double that is the nearest one to a decimal D of at most 4 decimals and 15 digits, e.g.
    // 19.5 or 0.05: the test is exact, as the scaled whole number (below 10^15 < 2^53) and the
    // scale are exact doubles and the division is rounded to the nearest double. The double
    // then lies within half its last place of D, and its expansion rounds to D at 15 digits
    // (the bound is argued at roundedDigits; these doubles are far from subnormal).
    static constexpr double Scales[] = {10.0, 100.0, 1000.0, 10000.0};
    for (int k = 0; k < 4; ++k) {
        const double scaled = std::nearbyint(value * Scales[k]);
        if (std::fabs(scaled) >= 1e15 || scaled / Scales[k] != value) continue;
        const auto whole = static_cast<long long>(std::fabs(scaled));
        long long unit = 10;
        for (int i = 0; i < k; ++i) unit *= 10;
        if (value < 0) *out++ = '-';
        out = std::to_chars(out, buffer + NumberTextCapacity, whole / unit).ptr;
        *out++ = ',';
        long long fraction = whole % unit;
        int decimals = k + 1;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        for (int i = decimals - 1; i >= 0; --i) {
            out[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        out += decimals;
        return size_t(out - buffer);
    }

    Digits d = roundedDigits(std::fabs(value));
    trim(d);

    if (value < 0) *out++ = '-';
    const int n = d.count;
    const int exponent = d.point - 1;  // of the first digit
    if (exponent < -5 || exponent >= SignificantDigits) {
        *out++ = d.digits[0];
        if (n > 1) {
            *out++ = ',';
            for (int i = 1; i < n; ++i) *out++ = d.digits[i];
        }
        *out++ = 'E';
        const auto res = std::to_chars(out, buffer + NumberTextCapacity, exponent);
        out = res.ptr;
    } else if (d.point <= 0) {
        *out++ = '0';
        *out++ = ',';
        for (int i = 0; i < -d.point; ++i) *out++ = '0';
        for (int i = 0; i < n; ++i) *out++ = d.digits[i];
    } else {
        for (int i = 0; i < d.point; ++i) *out++ = i < n ? d.digits[i] : '0';
        if (n > d.point) {
            *out++ = ',';
            for (int i = d.point; i < n; ++i) *out++ = d.digits[i];
        }
    }
    return size_t(out - buffer);
}

QString numberText(double value)
{
    char buffer[NumberTextCapacity];
    return QString::fromLatin1(buffer, qsizetype(numberText(value, buffer)));
}

}  // namespace kv::output
