#include "output/NumberText.h"

#include <charconv>
#include <cmath>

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

// The shortest text that reads back as the same double, split into its digits and exponent.
Digits shortestDigits(double magnitude)
{
    char text[64];
    const auto res = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);  // "d.ddddde±xx"
    Digits d;
    const char *p = text;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    d.point = exponent + 1;
    return d;
}

// Rounds to at most SignificantDigits digits, halves away from zero, and drops trailing zeros.
void round(Digits &d)
{
    if (d.count > SignificantDigits) {
        const bool up = d.digits[SignificantDigits] >= '5';
        d.count = SignificantDigits;
        if (up) {
            int i = SignificantDigits - 1;
            while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
            if (i < 0) {
                d.digits[0] = '1';  // 99...9 became 100...0: one digit more before the point
                ++d.point;
            } else {
                ++d.digits[i];
            }
        }
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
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

    // A whole number of at most 15 digits is written as it is: its shortest digits need no
    // rounding and no exponent.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto res = std::to_chars(buffer, buffer + NumberTextCapacity, static_cast<long long>(value));
        return size_t(res.ptr - buffer);
    }

    // A number with at most 4 decimals (and 15 digits) that reads back from them exactly, e.g.
    // 19.5 or 0.05: these decimals are its shortest digits, as no other text with as few
    // decimals lies as near to it.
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

    Digits d = shortestDigits(std::fabs(value));
    round(d);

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
