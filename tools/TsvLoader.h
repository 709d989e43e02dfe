#pragma once
// Loading of the database's TSV sources (format: db/README.md).

#include "platform/Db.h"

#include <QString>

namespace kv::tools {

QString readText(const QString &path);
// Loads every *.tsv of the folder, in name order, into the table its name starts with.
void loadTsvDir(db::Connection &conn, const QString &dir);
void loadTsvFile(db::Connection &conn, const QString &path);

}  // namespace kv::tools
