/*
 * Converts doubles to text and back with a decimal separator the caller gives. format takes its
 * decimal count from decimalsOf, rounds, then trims optional "#" digits; an empty pattern falls
 * back to toText's general form. parse checks every character before it converts.
 */
#include "platform/Decimal.h"

#include <cmath>

namespace kv::decimal {

int decimalsOf(const QString &pattern)
{
    if (pattern.isEmpty()) return -1;
    const int point = pattern.indexOf(QLatin1Char('.'));
    if (point < 0) return 0;
    int n = 0;
    // Only the run of "0" and "#" right after the point counts, so "0.00x" gives 2.
    for (int i = point + 1; i < pattern.size() && (pattern[i] == QLatin1Char('0') || pattern[i] == QLatin1Char('#')); ++i) ++n;
    return n;
}

QString toText(double value, QChar separator)
{
    if (value == 0.0) return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    // For magnitudes from 1e-5 up to 1e15, the exponent form is replaced by fixed decimals that
    // keep 15 significant digits: 1e-5 gives 15-(-5)-1 = 19 decimals.
    if (s.contains(QLatin1Char('e')) && std::fabs(value) >= 1e-5 && std::fabs(value) < 1e15)
        s = QString::number(value, 'f', 15 - int(std::floor(std::log10(std::fabs(value)))) - 1);
    if (s.contains(QLatin1Char('.')) && !s.contains(QLatin1Char('e'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    s.replace(QLatin1Char('.'), separator);
    return s;
}

QString format(double value, const QString &pattern, QChar separator)
{
    const int decimals = decimalsOf(pattern);
    if (decimals < 0) return toText(value, separator);
    const double scale = std::pow(10.0, decimals);
    // Example: 1.25 with "0.0" scales to 12.5, rounds to 13 and gives 1.3.
    double rounded = std::round(value * scale) / scale;  // halves away from zero
    // A negative zero compares equal to 0.0; assigning 0.0 clears its sign.
    if (rounded == 0.0) rounded = 0.0;                   // no "-0"
    QString s = QString::number(rounded, 'f', decimals);
    // Optional digits ("#") after the point drop trailing zeros.
    const int point = pattern.indexOf(QLatin1Char('.'));
    if (point >= 0 && s.contains(QLatin1Char('.'))) {
        int mandatory = 0;
        for (int i = point + 1; i < pattern.size() && pattern[i] == QLatin1Char('0'); ++i) ++mandatory;
        // With "0.0#", "1.50" keeps at least 1+1+1 = 3 characters, so it trims to "1.5".
        const int keepMin = s.indexOf(QLatin1Char('.')) + 1 + mandatory;
        while (s.size() > keepMin && s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    s.replace(QLatin1Char('.'), separator);
    return s;
}

std::optional<double> parse(const QString &text, QChar separator)
{
    const QString t = text.trimmed();
    int i = 0, digits = 0, separators = 0;
    if (t.startsWith(QLatin1Char('-'))) i = 1;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Only ASCII digits count; digits of other scripts fail.
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c == separator && separators == 0)
            ++separators;
        else
            return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    QString normal = t;
    normal.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double v = normal.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace kv::decimal
