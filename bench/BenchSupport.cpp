/*
 * Starts benchmark child processes under the offscreen platform and fills T_DATA with numbered
 * free rows for one organisation, through one prepared insert rebound for each row.
 */
#include "BenchSupport.h"

#include <QProcessEnvironment>

#include <vector>

namespace kv::bench {

void prepareOffscreen(QProcess &process)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

void insertNumberedFreeRows(db::Connection &conn, long long org, int rows)
{
    std::vector<int> sections;
    for (const db::Row &r : conn.select("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM=670 AND ID_SECTION BETWEEN 6 AND 54 "
                                        "ORDER BY ID_SECTION"))
        sections.push_back(r[0].toInt());
    QString sql = "INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL";
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", GR%1").arg(k);
    sql += ") VALUES (?1, 670, 1, ?2, 1, ?3";
    // ?1 to ?3 hold ID, section and DIC_VAL, so column GRk binds to ?(k+1): GR3 to ?4, GR30 to
    // ?31.
    for (int k = 3; k <= 30; ++k) sql += QStringLiteral(", ?%1").arg(k + 1);
    sql += ")";
    db::Statement insert = conn.prepare(sql);
    for (int i = 0; i < rows; ++i) {
        insert.bind(1, org);
        // Rows take the sorted sections in turn, wrapping round once every section has one.
        insert.bind(2, sections[size_t(i) % sections.size()]);
        insert.bind(3, 1000 + i);
        // For example, i=0 and k=3 give 3 + 3*0.25 = 3.75.
        for (int k = 3; k <= 30; ++k) insert.bind(k + 1, double((i + k) % 97) + (k % 4) * 0.25);
        insert.exec();
    }
}

}  // namespace kv::bench
