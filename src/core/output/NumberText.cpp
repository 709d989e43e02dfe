#include "output/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kv::output {

namespace {

constexpr int SignificantDigits = 15;

// The decimal digits of |value| (no leading or trailing zeros) and the power of ten of the
// first digit: value = 0.d1d2... * 10^(point), i.e. d1 stands at 10^(point - 1).
struct Digits {
    std::string digits;
    int point = 0;
};

// The shortest text that reads back as the same double, split into its digits and exponent.
Digits shortestDigits(double magnitude)
{
    char buffer[64];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    const std::string text(buffer, res.ptr);  // "d.ddddde±xx"
    const auto e = text.find('e');
    Digits d;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.point = std::stoi(text.substr(e + 1)) + 1;
    return d;
}

// Rounds to at most SignificantDigits digits, halves away from zero, and drops trailing zeros.
void round(Digits &d)
{
    if (int(d.digits.size()) > SignificantDigits) {
        const bool up = d.digits[size_t(SignificantDigits)] >= '5';
        d.digits.resize(size_t(SignificantDigits));
        if (up) {
            int i = SignificantDigits - 1;
            while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
            if (i < 0) {
                d.digits.insert(d.digits.begin(), '1');
                d.digits.pop_back();
                ++d.point;
            } else {
                ++d.digits[size_t(i)];
            }
        }
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
}

}  // namespace

QString numberText(double value)
{
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0.0) return QStringLiteral("0");

    Digits d = shortestDigits(std::fabs(value));
    round(d);
    if (d.digits == "0") return QStringLiteral("0");

    std::string out;
    if (value < 0) out += '-';
    const int exponent = d.point - 1;  // of the first digit
    if (exponent < -5 || exponent >= SignificantDigits) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += ',';
            out.append(d.digits, 1);
        }
        out += 'E';
        out += std::to_string(exponent);
    } else if (d.point <= 0) {
        out += "0,";
        out.append(size_t(-d.point), '0');
        out += d.digits;
    } else if (int(d.digits.size()) <= d.point) {
        out += d.digits;
        out.append(size_t(d.point) - d.digits.size(), '0');
    } else {
        out.append(d.digits, 0, size_t(d.point));
        out += ',';
        out.append(d.digits, size_t(d.point));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

}  // namespace kv::output
