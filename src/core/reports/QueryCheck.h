#pragma once
// Checking a report query held as data when its file is read: it is prepared against an empty
// database of the program's schema, and an engine message is placed at the line of the file
// that holds the token it names.

#include "platform/Db.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kv::reports {

// An empty database of the program's schema (":/db/schema.sql"), in memory.
class SchemaDatabase {
public:
    SchemaDatabase();
    db::Connection &connection() { return m_db; }

private:
    db::Connection m_db;
};

// The token an engine message names ("no such column: GR31", "near \"FORM\": syntax error").
std::optional<QString> namedToken(const QString &message);

// The text with the contents of its SQL string literals blanked, of the same length.
QString withoutLiterals(QString text);

// The place of the piece of a query that holds the token an engine message names: the pieces
// are (offset in the query, place), by ascending offset; `fallback` when no piece holds it.
int placeOfMessage(const QString &sql, const std::vector<std::pair<qsizetype, int>> &starts, const QString &message, int fallback);

}  // namespace kv::reports
