#pragma once
// Secrets of the program: the database key and the archive password. Their built-in
// values can be overridden by the optional file "kvarnet.ini" beside the program:
//
//   [Security]
//   DatabaseKey=...
//   ArchivePassword=...
//
// Neither value is ever logged or shown.

#include <QString>

namespace kv {

class Settings {
public:
    static QString defaultDatabaseKey();
    static QString defaultArchivePassword();
    static QString fileName() { return QStringLiteral("kvarnet.ini"); }

    // Reads the settings file in programDir, when there is one.
    static Settings load(const QString &programDir);

    QString databaseKey() const { return m_databaseKey; }
    QString archivePassword() const { return m_archivePassword; }
    void setDatabaseKey(const QString &key) { m_databaseKey = key; }
    void setArchivePassword(const QString &password) { m_archivePassword = password; }

private:
    QString m_databaseKey = defaultDatabaseKey();
    QString m_archivePassword = defaultArchivePassword();
};

}  // namespace kv
