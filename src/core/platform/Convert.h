#pragma once
// Text to column value, one convention for the whole program:
// numbers take "," or "." as the decimal separator; dates are ISO 8601
// ("yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ss"); Booleans are 1/0, -1, true/false.

#include "platform/Db.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace kv::convert {

std::optional<double> parseNumber(const QString &text);
std::optional<QDateTime> parseDateTime(const QString &text);
std::optional<bool> parseBoolean(const QString &text);

// How a date is stored: "yyyy-MM-dd" at midnight, else "yyyy-MM-ddTHH:mm:ss".
QString dateToDb(const QDateTime &value);
// How a date is written in the exchanged files and shown to the user: "dd.MM.yyyy" at
// midnight, else "dd.MM.yyyy H:mm:ss".
QString dateToText(const QDateTime &value);
// A moment as the files that carry the current date and time write it, the Russian short date
// and long time whatever the system's settings: "dd.MM.yyyy H:mm:ss", midnight included.
QString momentToText(const QDateTime &value);

// A line break of a text, however it is written: "\r\n", "\n\r", "\r" or "\n".
const QRegularExpression &lineBreak();

// Converts a text to a value of the column's declared type; raises InputFileError naming the
// column and the text when it does not convert.
db::Value toColumn(const QString &text, const QString &declaredType, const QString &column);

}  // namespace kv::convert
