#pragma once
// The program's data: its folder, its settings and the one database connection, with the data
// sets on it that are closed whenever it is disconnected.

#include "model/DataSet.h"
#include "model/Form.h"
#include "platform/Db.h"
#include "platform/Settings.h"

#include <QString>

#include <memory>
#include <vector>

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

    // The description of the form the program keeps: the program's own unless one was handed in.
    const form::Form &form() const { return m_form ? *m_form : form::builtIn(); }
    void setForm(std::shared_ptr<const form::Form> form) { m_form = std::move(form); }

    // A dataset on the connection, owned elsewhere, that is closed (its pending edit dropped)
    // whenever the connection is, for as long as its owner keeps it.
    void closeOnDisconnect(const std::shared_ptr<DataSet> &d);
    // Disconnects when connected, then connects to the database beside the program.
    void connect();
    // Closes the connection and every dataset on it, and forgets what was read on it.
    virtual void disconnect();

protected:
    QString m_programDir;
    Settings m_settings;
    db::Connection m_conn;

private:
    std::vector<std::weak_ptr<DataSet>> m_closeOnDisconnect;
    std::shared_ptr<const form::Form> m_form;
};

}  // namespace kv
