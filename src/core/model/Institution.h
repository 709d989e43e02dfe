#pragma once
// The organisations of the database: the list the chooser shows and one organisation's details.

#include "model/DataSet.h"
#include "platform/Db.h"

#include <QString>

#include <vector>

namespace kv {

struct Institution {
    long long id = 0;
    long long parentId = 0;
    QString name;
    QString okogu;
    db::Value p1;
    int imageIndex = 0;  // iii: 0 head organisation, 1 branch
    QString ter;

    bool isHead() const { return parentId == id; }
    bool p1Protected() const { return !p1.isNull() && p1.toInt64() == 1; }
};

// The organisation list in the order of the saved query Q_INSTITUTION.
std::vector<Institution> loadInstitutions(db::Connection &conn);

// Opens the dataset of one organisation's details: its T_INSTITUTION row, every column.
void openInstitutionRecord(DataSet &record, db::Connection &conn, long long id);

}  // namespace kv
