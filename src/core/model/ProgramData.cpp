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

void ProgramData::disconnect()
{
    for (DataSet *d : m_closeOnDisconnect) d->close();
    m_conn.close();
}

void ProgramData::connect()
{
    disconnect();
    m_conn.setBusyTimeout(m_settings.databaseWaitMs());
    m_conn.open(databasePath(), m_settings.databaseKey());
}

}  // namespace kv
