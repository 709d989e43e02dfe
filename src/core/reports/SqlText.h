#pragma once
// Small pieces of SQL text that the reports' queries are built from.

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace kv::reports::sql {

// Whole numbers joined by "," for an IN list: "3,4,5".
template <typename Numbers>
QString list(const Numbers &values)
{
    QStringList out;
    for (const auto v : values) out << QString::number(v);
    return out.join(QLatin1Char(','));
}
inline QString list(std::initializer_list<int> values) { return list<std::initializer_list<int>>(values); }

// The sum of an expression over the rows that meet a condition.
inline QString sumWhen(const QString &where, const QString &expr)
{
    return QStringLiteral("SUM(CASE WHEN ") + where + QStringLiteral(" THEN ") + expr + QStringLiteral(" ELSE 0 END)");
}

// Both conditions, in brackets.
inline QString both(const QString &a, const QString &b) { return QStringLiteral("(") + a + QStringLiteral(" AND ") + b + QStringLiteral(")"); }

}  // namespace kv::reports::sql
