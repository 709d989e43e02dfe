/*
 * Holds the program folder, settings and database connection. connect() always disconnects first,
 * which closes each registered dataset still alive before the connection, then reopens with the
 * configured busy wait and key. Datasets are held weakly, so their owners decide how long they
 * live.
 */
#include "model/ProgramData.h"

#include "model/Files.h"

namespace kv {

ProgramData::ProgramData(const QString &programDir, const Settings &settings)
    : m_programDir(programDir),
      m_settings(settings)
{
}

ProgramData::~ProgramData() = default;

QString ProgramData::beside(const QString &name) const { return files::beside(m_programDir, name); }

QString ProgramData::databasePath() const { return beside(files::Database); }

void ProgramData::closeOnDisconnect(const std::shared_ptr<DataSet> &d)
{
    // Expired entries are pruned on each registration, so the list does not grow with released
    // datasets.
    std::erase_if(m_closeOnDisconnect, [](const std::weak_ptr<DataSet> &kept) { return kept.expired(); });
    m_closeOnDisconnect.push_back(d);
}

void ProgramData::disconnect()
{
    for (const std::weak_ptr<DataSet> &kept : m_closeOnDisconnect)
        if (const std::shared_ptr<DataSet> d = kept.lock()) d->close();
    m_conn.close();
}

void ProgramData::connect()
{
    // Reconnecting drops every dataset's pending edit first.
    disconnect();
    m_conn.setBusyTimeout(m_settings.databaseWaitMs());
    m_conn.open(databasePath(), m_settings.databaseKey());
}

}  // namespace kv
