#pragma once
// An organisation with every section of the form filled: each fixed row of the form
// description (in forms of study 1, 3, 5 and 7 where the section is split by them, else 0)
// and 200 free rows in each dictionary section, spread over its free-row sub-pages and
// forms of study.

#include "model/Form.h"
#include "model/Report.h"
#include "platform/Db.h"
#include "refbooks/RefBooks.h"

#include <QString>

#include <vector>

namespace kv::test {

enum class FilledValues {
    Varying,  // fixed rows and one free row in ten hold varying values (which break rules), the other free rows zeros
    Zeros,    // every cell 0
};

inline bool splitByFormOfStudy(int section) { return (section >= 6 && section <= 19) || (section >= 21 && section <= 24); }

// Calls add(vo, section, row, dic) for 200 free rows of each dictionary section, spread over its
// free-row sub-pages and forms of study, with the codes firstCode, firstCode + 1, ...
template <typename Add>
void forEachFreeRow(long long firstCode, Add add)
{
    for (const form::Page &s : form::builtIn().pages) {
        const size_t pages = size_t(s.freeSubPageCount());
        if (pages == 0) continue;
        const std::vector<int> forms = splitByFormOfStudy(s.section) ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0};
        for (size_t i = 0; i < 200; ++i)
            add(forms[(i / pages) % forms.size()], s.section, s.subPages[i % pages].row, firstCode + (long long)i);
    }
}

// Writes the rows of organisation `org` in form 670; returns how many.
inline int fillOrganisation(db::Connection &conn, long long org, FilledValues values)
{
    QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
    sql += QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?%1").arg(k + 4);
    sql += QStringLiteral(")");
    db::Transaction t(conn);
    db::Statement insert = conn.prepare(sql);
    int rows = 0;
    auto add = [&](int vo, int section, int row, long long dic) {
        insert.bind(1, org).bind(2, form::builtIn().id).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
        const bool varying = values == FilledValues::Varying && (dic == 0 || dic % 10 == 0);
        for (int k = 3; k <= 30; ++k)
            insert.bind(k + 4, varying ? double((section * 31 + row * 7 + k * 3 + vo + dic) % 40) / 2 : 0.0);
        insert.exec();
        ++rows;
    };
    const auto formRows = conn.select(
        QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670 ORDER BY ID_SECTION, ID_ROW_NUM"));
    for (const db::Row &r : formRows) {
        const int section = r[0].toInt(), row = r[1].toInt();
        for (int vo : splitByFormOfStudy(section) ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0}) add(vo, section, row, 0);
    }
    forEachFreeRow(1000, [&](int vo, int section, int row, long long dic) { add(vo, section, row, dic); });
    t.commit();
    return rows;
}

// Adds 200 free rows of zeros to each dictionary section of organisation `org` (codes from
// 900000 up); returns how many.
inline int addZeroFreeRows(db::Connection &conn, long long org)
{
    QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
    sql += QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6") + QStringLiteral(", 0").repeated(28) + QStringLiteral(")");
    db::Transaction t(conn);
    db::Statement insert = conn.prepare(sql);
    int rows = 0;
    forEachFreeRow(900000, [&](int vo, int section, int row, long long dic) {
        insert.bind(1, org).bind(2, form::builtIn().id).bind(3, vo).bind(4, section).bind(5, row).bind(6, dic);
        insert.exec();
        ++rows;
    });
    t.commit();
    return rows;
}

// Adds the fixed rows of the form that organisation `org` lacks (in the forms of study of the
// section), holding `value` in every column; returns how many.
inline int addMissingFixedRows(db::Connection &conn, long long org, double value)
{
    QString sql = QStringLiteral("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
    sql += QStringLiteral(") SELECT ?1, ?2, ?3, ?4, ?5, 0") + QStringLiteral(", ?6").repeated(28) +
           QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM T_DATA WHERE ID = ?1 AND ID_FORM = ?2 AND ID_VO = ?3 AND "
                          "ID_SECTION = ?4 AND ID_ROW = ?5 AND DIC_VAL = 0)");
    db::Transaction t(conn);
    db::Statement insert = conn.prepare(sql);
    int rows = 0;
    for (const db::Row &r : conn.select(QStringLiteral("SELECT ID_SECTION, ID_ROW_NUM FROM T_Form_Row WHERE ID_FORM = 670"))) {
        const int section = r[0].toInt(), row = r[1].toInt();
        for (int vo : splitByFormOfStudy(section) ? std::vector<int>{1, 3, 5, 7} : std::vector<int>{0}) {
            insert.bind(1, org).bind(2, form::builtIn().id).bind(3, vo).bind(4, section).bind(5, row).bind(6, value);
            rows += insert.exec();
        }
    }
    t.commit();
    return rows;
}

}  // namespace kv::test
