#include "reports/SelfEvaluation.h"

#include "output/NumberText.h"
#include "reports/SqlText.h"

#include <QStringList>

#include <map>

namespace kv::reports {

namespace {

using sql::both;
constexpr auto S = &sql::sumWhen;

QString n(long long v) { return QString::number(v); }

QString at(std::initializer_list<int> sections, std::initializer_list<int> rows)
{
    return QStringLiteral("(ID_SECTION IN (") + sql::list(sections) + QStringLiteral(") AND ID_ROW IN (") + sql::list(rows) +
           QStringLiteral("))");
}

// The weights of the columns GR17..GR28 (W1) and GR3..GR14 (W2).
QString weighted(int first)
{
    static const char *weights[] = {"0.1", "0.2", "0.25", "0.3", "0.4", "0.5", "0.6", "0.7", "0.75", "0.8", "0.9", "1"};
    QStringList out;
    for (int i = 0; i < 12; ++i) out << QString::fromLatin1(weights[i]) + QStringLiteral("*GR") + n(first + i);
    return QStringLiteral("(") + out.join(QStringLiteral("+")) + QStringLiteral(")");
}

struct Sum {
    QString name;  // column of the base query
    QString expr;
};

std::vector<Sum> baseSums()
{
    std::vector<Sum> s;
    const QString e22_23 = QStringLiteral("(") + at({22}, {6}) + QStringLiteral(" OR ") + at({23}, {3}) + QStringLiteral(")");
    for (int row : {3, 4}) {
        const QString r = n(row - 2);
        s.push_back({"s1_" + r, S(at({5}, {row}), "GR6")});
        for (int k = 1; k <= 3; ++k) s.push_back({"s1_" + r + "_" + n(k), S(at({5}, {row}), "GR" + n(6 + k))});
    }
    s.push_back({"s1_3", S(at({5}, {3, 4}), "GR3")});
    s.push_back({"s1_4", S(both(at({6}, {8}), "ID_VO=1"), "GR6") + " + " + S(both(at({12}, {8}), "ID_VO=1"), "GR4")});
    s.push_back({"s1_5a", S(at({10}, {8}), "GR9")});
    s.push_back({"s1_5b", S(at({10}, {8}), "GR4")});
    s.push_back({"s1_6a", S(both(at({18}, {8}), "DIC_VAL=0"), "GR11+GR12+GR13+GR14+GR19")});
    s.push_back({"s1_6b", S(at({8, 13}, {8}), "GR11") + " + " + S(at({10, 14}, {8}), "GR4")});
    s.push_back({"s1_7a", S(at({38}, {20, 21}), "GR3")});
    s.push_back({"s1_7b", S(at({5}, {3, 4}), "GR7")});
    s.push_back({"s1_8a", S(e22_23, "GR3")});
    s.push_back({"s1_8b", S(at({22, 23}, {1}), "GR3")});
    s.push_back({"s1_9a", S(e22_23, "GR4")});
    s.push_back({"s1_10_1a", S(e22_23, "GR14")});
    s.push_back({"s1_10_2a", S(e22_23, "GR15")});
    s.push_back({"s1_11a", S(at({25}, {11}), "GR3")});
    s.push_back({"s1_11b", S(at({22}, {6}), "GR3")});
    s.push_back({"s1_12a", S(at({22}, {26}), "GR3")});
    s.push_back({"s1_12b", S(at({22}, {7, 12}), "GR3")});
    s.push_back({"s2_1", S(at({36}, {1}), "GR3")});
    s.push_back({"s2_2", S(at({36}, {1}), "GR3")});
    s.push_back({"s2_3", S(at({36}, {6}), "GR3")});
    s.push_back({"sPR", S(at({22}, {7, 12}), weighted(17)) + " + " + S(at({23}, {4, 5}), weighted(17)) + " + " +
                            S(at({22}, {27, 28}), weighted(3))});
    s.push_back({"sp2_4", S(at({39}, {4, 5}), "GR5+GR7")});
    s.push_back({"sd2_4", S(at({39}, {4, 5}), "GR3+GR4")});
    s.push_back({"s3_1a", S(at({30}, {2}), "GR3")});
    s.push_back({"s3_1b", S(at({5}, {3, 4, 5, 6, 7}), "GR6")});
    s.push_back({"s3_2a", S(at({34}, {16}), "GR3")});
    s.push_back({"s3_2b", S(at({5}, {3, 4, 5, 6, 7}), "GR6")});
    s.push_back({"s3_3a", S(at({30}, {17}), "GR3")});
    s.push_back({"s3_3b", S(at({30}, {16}), "GR3")});
    s.push_back({"s4_1a", S(at({9}, {8}), "GR4")});
    s.push_back({"s4_2", S(at({5}, {19}), "GR3")});
    for (int k = 1; k <= 5; ++k) s.push_back({"s4_2_" + n(k), S(at({5}, {19 + k}), "GR3")});
    // [4-3] and [4-5]: rows 7 and 4 of section 9 with GR4 and GR8+k; [4-4] and [4-6] with GR16 and GR16+k.
    for (const auto &[name, row, col] : {std::tuple{QStringLiteral("4_3"), 7, 4}, std::tuple{QStringLiteral("4_4"), 7, 16},
                                         std::tuple{QStringLiteral("4_5"), 4, 4}, std::tuple{QStringLiteral("4_6"), 4, 16}}) {
        const int base = col == 4 ? 8 : 16;
        s.push_back({"s" + name, S(at({9}, {row}), "GR" + n(col))});
        for (int f = 1; f <= 3; ++f) {
            const QString vo = "ID_VO=" + n(2 * f - 1);
            s.push_back({"s" + name + "_" + n(f), S(both(at({9}, {row}), vo), "GR" + n(col))});
            for (int k = 1; k <= 5; ++k)
                s.push_back({"s" + name + "_" + n(f) + "_" + n(k), S(both(at({9}, {row}), vo), "GR" + n(base + k))});
        }
    }
    s.push_back({"s4_7a", S(at({25}, {1}), "GR4")});
    s.push_back({"s4_7b", S(at({22}, {1}), "GR3")});
    return s;
}

QString R(const QString &a, const QString &b)
{
    return "(CASE WHEN (" + b + ") = 0 THEN 0 ELSE ROUND((" + a + ") * 1.0 / (" + b + ") * 100, 2) END)";
}
QString Q(const QString &a, const QString &b)
{
    return "(CASE WHEN (" + b + ") = 0 THEN 0 ELSE ROUND((" + a + ") * 1.0 / (" + b + "), 2) END)";
}

QString buildSql()
{
    const std::vector<Sum> sums = baseSums();
    QStringList baseColumns, zeros;
    for (const Sum &s : sums) {
        baseColumns << s.expr + " AS " + s.name;
        zeros << "0 AS " + s.name;
    }
    QStringList out = {
        "CASE WHEN i.ID = i.PARENT_ID THEN 1 ELSE 0 END AS pzk", "i.NAME AS Name", "r.Name AS Region", "i.POST AS POST",
        "COALESCE(fil.NAME, '-') AS fil_name"};
    for (const char *name : {"1_1", "1_1_1", "1_1_2", "1_1_3", "1_2", "1_2_1", "1_2_2", "1_2_3", "1_3", "1_4"}) {
        const QString c = QString::fromLatin1(name);
        out << "b.s" + c + " AS p" + c;
    }
    for (const QString c : {"1_5", "1_6", "1_7", "1_8"})
        out << "b.s" + c + "a AS p" + c + "a" << R("b.s" + c + "a", "b.s" + c + "b") + " AS p" + c + "b";
    out << "b.s1_9a AS p1_9a" << R("b.s1_9a", "b.s1_8a") + " AS p1_9b";
    out << "b.s1_10_1a + b.s1_10_2a AS p1_10a" << R("b.s1_10_1a + b.s1_10_2a", "b.s1_8a") + " AS p1_10b";
    for (const QString c : {"1_10_1", "1_10_2"}) out << "b.s" + c + "a AS p" + c + "a" << R("b.s" + c + "a", "b.s1_8a") + " AS p" + c + "b";
    for (const QString c : {"1_11", "1_12"})
        out << "b.s" + c + "a AS p" + c + "a" << R("b.s" + c + "a", "b.s" + c + "b") + " AS p" + c + "b";
    out << "CASE WHEN fil.ID IS NULL THEN '-' ELSE COALESCE(fil.f1, 0) END AS p1_13";
    out << "b.s2_1 AS p2_1" << Q("b.s2_2", "b.sPR") + " AS p2_2" << Q("b.s2_3", "b.sPR") + " AS p2_3";
    out << "(CASE WHEN b.sd2_4 = 0 THEN 0 ELSE ROUND(b.sp2_4 * 1.0 / b.sd2_4 / 12 * 100 * 1000, 2) END) AS p2_4";
    out << Q("b.s3_1a", "b.s3_1b") + " AS p3_1" << Q("b.s3_2a", "b.s3_2b") + " AS p3_2" << "b.s3_3a AS p3_3a"
        << R("b.s3_3a", "b.s3_3b") + " AS p3_3b";
    out << "b.s4_1a AS p4_1a" << R("b.s4_1a", "b.s1_1 + b.s1_2") + " AS p4_1b";
    for (const Sum &s : sums)
        if (s.name.startsWith("s4_") && !s.name.startsWith("s4_1") && !s.name.startsWith("s4_7"))
            out << "b." + s.name + " AS p" + s.name.mid(1);
    out << "b.s4_7a AS p4_7a" << R("b.s4_7a", "b.s4_7b") + " AS p4_7b";

    return "SELECT " + out.join(",\n  ") +
           "\nFROM T_INSTITUTION i\n"
           "JOIN (SELECT ID_FORM, " + baseColumns.join(", ") + " FROM T_DATA WHERE ID = :p_id GROUP BY ID_FORM\n"
           "      UNION ALL SELECT NULL, " + zeros.join(", ") + " WHERE NOT EXISTS (SELECT 1 FROM T_DATA WHERE ID = :p_id)) b\n"
           "LEFT JOIN (SELECT fi.ID, fi.NAME, fi.PARENT_ID, d.ID_FORM, " + S(at({5}, {3, 4}), "d.GR6").replace("ID_SECTION", "d.ID_SECTION").replace("ID_ROW", "d.ID_ROW") +
           " AS f1 FROM T_INSTITUTION fi LEFT JOIN T_DATA d ON d.ID = fi.ID\n"
           "      WHERE fi.ID <> fi.PARENT_ID GROUP BY fi.ID, d.ID_FORM) fil ON fil.PARENT_ID = i.ID\n"
           "LEFT JOIN T_REGION r ON r.TER = i.TER\n"
           "WHERE i.ID = :p_id\n"
           "ORDER BY b.ID_FORM, fil.ID, fil.ID_FORM";
}

}  // namespace

const QString &selfEvaluationSql()
{
    static const QString sql = buildSql();
    return sql;
}

std::vector<db::Row> selfEvaluationRows(db::Connection &conn, long long institutionId)
{
    return conn.select(selfEvaluationSql(), {{QStringLiteral(":p_id"), institutionId}});
}

double regionAmount(const QString &ter)
{
    static const std::map<int, double> amounts = {
        {10101, 42105}, {10102, 33559}, {10103, 36575}, {10104, 46609}, {10105, 54781}, {10106, 83881}, {10201, 54244},
        {10202, 39280}, {10204, 28232}, {10205, 25502}, {10301, 72331}, {10302, 46417}, {10303, 24989}, {10304, 27957},
        {10305, 22924}, {10306, 27979}, {10307, 34495}, {10308, 26572}, {10309, 26080}, {10310, 29054}, {10311, 27425},
        {10312, 31469}, {10313, 30863}, {10401, 30677}, {10402, 25582}, {10403, 25516}, {10404, 23386}, {10405, 25451},
        {10501, 30094}, {10502, 28263}, {10503, 27815}, {10504, 29214}, {10505, 24714}, {10601, 28237}, {10602, 26709},
        {10603, 30503}, {10604, 26096}, {10605, 25836}, {10606, 25835}, {10607, 23419}, {10608, 32234}, {10701, 29922},
        {10702, 25180}, {10703, 27556}, {10704, 21225}, {10705, 21032}, {10706, 22257}, {10708, 21603}, {10709, 22795},
        {10710, 21947}, {10711, 25699}, {10801, 27148}, {10802, 29570}, {10803, 32883}, {10804, 36181}, {10805, 31168},
        {10806, 31588}, {10807, 29230}, {10901, 23123}, {10902, 35300}, {10903, 33663}, {10904, 29587}, {10905, 37692},
        {10906, 42482}, {10907, 28831}, {10908, 64622}, {10909, 90791}, {11001, 42107}, {11002, 39774}, {11003, 35832},
        {11004, 33307}, {11005, 33870}, {11006, 33453}, {11101, 39300}, {11102, 45055}, {11103, 40687}, {11104, 69614},
        {11105, 81106}, {11106, 71680}, {11107, 64437}, {11108, 97125}, {11109, 37350}, {11200, 30883}, {11301, 26962},
        {11302, 28481}};
    bool ok = false;
    const int code = ter.trimmed().toInt(&ok);
    if (!ok) return 0;
    const auto it = amounts.find(code);
    return it == amounts.end() ? 0 : it->second;
}

ReportData selfEvaluationData(db::Connection &conn, long long institutionId)
{
    const auto rows = selfEvaluationRows(conn, institutionId);
    ReportData data;
    data.name = SelfEvaluationDataset;
    const QString ter =
        conn.scalar(QStringLiteral("SELECT TER FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), institutionId}}).toString();
    const QString zp = output::numberText(regionAmount(ter));
    if (!rows.empty()) data.fields = rows.front().names();
    else {
        // The columns of the query without a row.
        db::Statement st = conn.prepare(selfEvaluationSql());
        for (int i = 0; i < st.columnCount(); ++i) data.fields << st.columnName(i);
    }
    data.fields << QStringLiteral("ZP_REGION");
    for (const db::Row &r : rows) {
        QStringList values;
        for (int i = 0; i < r.size(); ++i) {
            const db::Value &v = r[i];
            values << (v.isReal() || v.isInteger() ? output::numberText(v.toDouble()) : v.toString());
        }
        values << zp;
        data.rows.push_back(values);
    }
    return data;
}

}  // namespace kv::reports
