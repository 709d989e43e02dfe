/*
 * Reads organisations: the whole list from the saved query Q_INSTITUTION, and one organisation's
 * T_INSTITUTION row into a dataset by its ID.
 */
#include "model/Institution.h"

namespace kv {

void openInstitutionRecord(DataSet &record, db::Connection &conn, long long id)
{
    record.open(conn, QStringLiteral("SELECT * FROM T_INSTITUTION WHERE ID = :ID"), {{QStringLiteral(":ID"), id}});
}

std::vector<Institution> loadInstitutions(db::Connection &conn)
{
    std::vector<Institution> list;
    for (const auto &row : conn.select(QStringLiteral("SELECT ID, PARENT_ID, NAME, OKOGU, P1, iii, TER FROM Q_INSTITUTION"))) {
        Institution inst;
        inst.id = row[0].toInt64();
        inst.parentId = row[1].toInt64();
        inst.name = row[2].toString();
        inst.okogu = row[3].toString();
        // P1 stays a raw value so a null differs from 0 when p1Protected reads it.
        inst.p1 = row[4];
        inst.imageIndex = row[5].toInt();
        inst.ter = row[6].toString();
        list.push_back(std::move(inst));
    }
    return list;
}

}  // namespace kv
