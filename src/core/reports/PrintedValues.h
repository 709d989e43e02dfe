#pragma once
// How the printed report shows the values it reads: a text as it stands (nothing for an empty
// one), a number as its cell text (cellText() in PrintedReport.h).

#include "output/NumberText.h"
#include "platform/Db.h"

#include <QString>

#include <unordered_map>

namespace kv::reports {

inline QString printedText(const db::Value &v) { return v.isNull() ? QString() : v.toString(); }

// The printed texts of the values of one report, each distinct value's text made once
// (NaN stands for an empty value).
class CellTexts {
public:
    QString operator()(double v)
    {
        if (!(v > 0)) return m_zero;
        const auto it = m_texts.find(v);
        if (it != m_texts.end()) return it->second;
        return m_texts.emplace(v, output::numberText(v)).first->second;
    }
    QString operator()(const db::Value &v) { return v.isNull() ? m_zero : (*this)(v.toDouble()); }

private:
    const QString m_zero = QStringLiteral("0");
    std::unordered_map<double, QString> m_texts;
};

}  // namespace kv::reports
