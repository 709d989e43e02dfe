#pragma once
// The program's data: its folder, its settings, the one database connection and the data
// sets every part shares (the free rows under one fixed row, and the founders).

#include "model/DataSet.h"
#include "platform/Db.h"
#include "platform/Settings.h"

#include <QString>

namespace kv {

class ProgramData {
public:
    ProgramData(const QString &programDir, const Settings &settings);
    virtual ~ProgramData();
    ProgramData(const ProgramData &) = delete;
    ProgramData &operator=(const ProgramData &) = delete;

    QString programDir() const { return m_programDir; }
    const Settings &settings() const { return m_settings; }
    QString databasePath() const;
    QString beside(const QString &name) const;

    db::Connection &conn() { return m_conn; }

    // Shared datasets: the free rows under one fixed row, and the founders.
    DataSet freeRows;
    DataSet founders;
    // Disconnects when connected, then connects to the database beside the program.
    void connect();
    // Closes the connection and every dataset on it, and forgets what was read on it.
    virtual void disconnect();

protected:
    QString m_programDir;
    Settings m_settings;
    db::Connection m_conn;
};

}  // namespace kv
