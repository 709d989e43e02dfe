/*
 * Converts text from exchanged files into numbers, dates and Booleans, and turns dates back into
 * text for the files and the database. The parsers return an empty optional when the text does not
 * fit. toColumn picks a parser from substrings of a column's declared type and throws
 * InputFileError naming the column and the text.
 */
#include "platform/Convert.h"

#include "platform/Errors.h"

#include <cmath>

namespace kv::convert {

std::optional<double> parseNumber(const QString &text)
{
    QString t = text.trimmed();
    // A text holding both "," and "." is refused, so a grouped "1,234.5" is not misread; a lone
    // comma becomes the decimal point, so "3,5" gives 3.5.
    if (t.isEmpty() || (t.contains(QLatin1Char(',')) && t.contains(QLatin1Char('.')))) return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // Non-finite results are refused, so only finite numbers reach a column.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    // Formats are tried in order and the first that parses wins.
    for (const auto *format : {"yyyy-MM-dd", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss"}) {
        const QString f = QString::fromLatin1(format);
        QDateTime dt = QDateTime::fromString(t, f);
        // A date with no time is also tried as a QDate and put at the start of its day, for when
        // QDateTime::fromString gives no valid value for it.
        if (!dt.isValid() && f == QLatin1String("yyyy-MM-dd")) {
            const QDate d = QDate::fromString(t, f);
            if (d.isValid()) dt = d.startOfDay();
        }
        if (dt.isValid()) return dt;
    }
    return std::nullopt;
}

std::optional<bool> parseBoolean(const QString &text)
{
    const QString t = text.trimmed().toLower();
    // "-1" also counts as true.
    if (t == QLatin1String("1") || t == QLatin1String("-1") || t == QLatin1String("true")) return true;
    if (t == QLatin1String("0") || t == QLatin1String("false")) return false;
    return std::nullopt;
}

QString dateToText(const QDateTime &value)
{
    // A time of exactly 00:00:00 drops the time part, so such a moment reads the same as a date
    // alone.
    return value.time() == QTime(0, 0) ? value.toString(QStringLiteral("dd.MM.yyyy"))
                                       : value.toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
}

QString momentToText(const QDateTime &value) { return value.toString(QStringLiteral("dd.MM.yyyy H:mm:ss")); }

QString dateToDb(const QDateTime &value)
{
    if (value.time() == QTime(0, 0)) return value.date().toString(Qt::ISODate);
    return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

db::Value toColumn(const QString &text, const QString &declaredType, const QString &column)
{
    const QString type = declaredType.toUpper();
    // What the column takes, said in words.
    auto bad = [&](const QString &expected) -> InputFileError {
        return InputFileError(QStringLiteral("значение %1 не подходит для поля %2: ожидается %3").arg(quotedText(text), column, expected));
    };
    // The checks run in order, so a type containing INT is an integer before any other name is
    // tried; a type matching none keeps the text as it is.
    if (type.contains(QLatin1String("INT"))) {
        const auto v = parseNumber(text);
        // Fractions and magnitudes above 9e15 are refused. Below 2^53 a double holds whole numbers
        // exactly, so the cast loses nothing: "2.0" passes and "2.5" fails.
        if (!v || *v != std::floor(*v) || std::fabs(*v) > 9.0e15)
            throw bad(QStringLiteral("целое число"));
        return db::Value(static_cast<long long>(*v));
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("DOUB")) ||
        type.contains(QLatin1String("FLOA")) || type.contains(QLatin1String("NUMERIC"))) {
        const auto v = parseNumber(text);
        if (!v) throw bad(QStringLiteral("число"));
        return db::Value(*v);
    }
    if (type.contains(QLatin1String("BOOL"))) {
        const auto v = parseBoolean(text);
        if (!v) throw bad(QStringLiteral("логическое значение (1, 0, -1, true или false)"));
        return db::Value(*v);
    }
    if (type.contains(QLatin1String("DATE"))) {
        const auto v = parseDateTime(text);
        if (!v) throw bad(QStringLiteral("дата"));
        // Dates are stored in the dateToDb form, so a midnight value is kept as the date alone.
        return db::Value(dateToDb(*v));
    }
    return db::Value(text);
}

const QRegularExpression &lineBreak()
{
    // The two-character breaks come first in the alternation, so "\r\n" counts as one break, not
    // two; the static is built once and shared by every call.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\r|\n"));
    return breaks;
}

}  // namespace kv::convert
