#pragma once
// The report rows' fixed values.

#include <QString>
#include <QStringList>


namespace kv::report {

// The program's own name, the caption of a message that has none of its own. The form's
// number, year and sections are described by the form files (model/Form.h).
inline const QString ProgramName = QStringLiteral("Кварнет");

// The value columns of a report row (T_DATA): GR3 to GR30.
inline constexpr int FirstValueColumn = 3;
inline constexpr int LastValueColumn = 30;
inline constexpr int ValueColumnCount = LastValueColumn - FirstValueColumn + 1;

constexpr bool isValueColumn(long long column) { return column >= FirstValueColumn && column <= LastValueColumn; }

// The words for a column number that names no value column.
inline QString valueColumnOutOfRange(long long column)
{
    return QStringLiteral("столбец %1 вне диапазона %2..%3").arg(column).arg(FirstValueColumn).arg(LastValueColumn);
}

// The text for every value column in order: pattern with %1 standing for the column's number
// (as in "GR%1"), joined by separator.
inline QString eachValueColumn(const QString &pattern, const QString &separator = QString())
{
    QStringList parts;
    for (int k = FirstValueColumn; k <= LastValueColumn; ++k) parts << pattern.arg(k);
    return parts.join(separator);
}

// The columns that name one row of T_DATA.
inline const QStringList DataKeyFields = {QStringLiteral("ID"),     QStringLiteral("ID_FORM"), QStringLiteral("ID_VO"),
                                          QStringLiteral("ID_SECTION"), QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")};

// Forms of study (ID_VO).
enum StudyForm : int { NotSplit = 0, FullTime = 1, PartTime = 3, Extramural = 5, ExternalAttestation = 7 };

}  // namespace kv::report
