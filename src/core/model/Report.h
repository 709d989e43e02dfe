#pragma once
// The report form and its fixed values.

#include <QString>
#include <QStringList>

#include <array>

namespace kv::report {

inline constexpr int FormID = 670;
// The program's own name, the caption of a message that has none of its own.
inline const QString ProgramName = QStringLiteral("Кварнет");
inline const QString ReportTitle = QStringLiteral("Кварнет (за 2022/2023 уч.г.)");
inline const QString WindowCaption = QStringLiteral("Форма № Кварнет (за 2022/2023 уч.г.)");
inline const QString CodeTemplateValue = QStringLiteral("6666670_2022");

inline constexpr int SectionCount = 59;

// Sections whose pages are designed (dictionary sections); all others are built from the
// form description.
inline constexpr std::array<int, 20> DictionarySectionTags = {4,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                              15, 16, 19, 22, 23, 26, 27, 28, 38, 54};

constexpr bool isDictionarySection(int section)
{
    for (int s : DictionarySectionTags)
        if (s == section) return true;
    return false;
}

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
