/*
 * Keeps the session state across reconnections: activate closes the edit session's datasets and
 * clears the organisation list before connecting, then reads the installation kind, strips tabs
 * and line breaks from names, reloads the list and reads the founders; the list keeps its current
 * organisation by id.
 */
#include "workspace/Session.h"

namespace kv {

void Session::activate(bool reopen)
{
    m_edits.closeAll();
    m_institutions.clear();
    m_current = -1;
    if (reopen || !m_dm.conn().isOpen()) m_dm.connect();
    db::Connection &conn = m_dm.conn();

    const db::Value typeDb = conn.scalar(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB"));
    // An empty T_TYPE_DB stops activation before any name is written.
    if (typeDb.isNull()) throw db::Error(QStringLiteral("Не задан тип базы данных (таблица T_TYPE_DB пуста)"));
    m_workspace.typeDb = typeDb.toInt();

    // Only names that hold such characters are written, and only when there are any: an
    // ordinary start writes nothing, so it opens the data also on a full disk.
    const QString untidy = QStringLiteral("instr(NAME, char(9)) > 0 OR instr(NAME, char(10)) > 0 OR instr(NAME, char(13)) > 0");
    // A one-row probe for a name holding a tab, line feed or carriage return decides whether the
    // UPDATE runs at all.
    if (!conn.scalar(QStringLiteral("SELECT 1 FROM T_INSTITUTION WHERE %1 LIMIT 1").arg(untidy)).isNull())
        conn.exec(QStringLiteral("UPDATE T_INSTITUTION SET NAME = replace(replace(replace(NAME, char(9), ''), char(10), ''), "
                                 "char(13), '') WHERE %1").arg(untidy));

    reloadInstitutions();
    m_current = m_institutions.empty() ? -1 : 0;
    m_edits.openFounders();
}

void Session::reloadInstitutions()
{
    // The id is taken before the list is replaced; when it is gone the first row stays current, or
    // none for an empty list.
    const Institution *was = current();
    const long long id = was ? was->id : 0;
    std::vector<Institution> list = loadInstitutions(m_dm.conn());
    m_institutions = std::move(list);
    m_current = m_institutions.empty() ? -1 : 0;
    if (was) selectInstitution(id);
}

const Institution *Session::current() const
{
    return m_current >= 0 && m_current < int(m_institutions.size()) ? &m_institutions[size_t(m_current)] : nullptr;
}

void Session::setCurrentIndex(int index)
{
    // An index outside the list is ignored and the current organisation kept.
    if (index >= 0 && index < int(m_institutions.size())) m_current = index;
}

bool Session::selectInstitution(long long id)
{
    for (size_t i = 0; i < m_institutions.size(); ++i)
        if (m_institutions[i].id == id) {
            m_current = int(i);
            return true;
        }
    // An unknown id leaves the current organisation as it was.
    return false;
}

}  // namespace kv
