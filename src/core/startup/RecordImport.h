#pragma once
// Import of a record file: the document element is the table, each of its children a new
// record, each grandchild a column value named after the column (any case). Empty values
// keep the column's default; a name that is no column of the table, a text that does
// not convert to the column's type, a value element holding elements, or a record
// without a key column of the table (one of its primary key that has no default) is an
// error naming the line.

#include "platform/Db.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kv {

// Appends the records to the table and returns how many were stored.
int importRecords(db::Connection &conn, const QString &table, QIODevice &xml);
int importRecords(db::Connection &conn, const QString &table, const QByteArray &xml);

}  // namespace kv
