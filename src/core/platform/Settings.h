#pragma once
// Secrets of the program: the database key and the archive password. Their built-in
// values can be overridden by the optional file "kvarnet.ini" beside the program:
//
//   [Security]
//   DatabaseKey=...
//   ArchivePassword=...
//
// Neither value is ever logged or shown.
//
// The collecting server and the updater; each is empty by default, and while it is empty no
// request is made and no updater is started:
//
//   [Update]
//   Address=https://host[:port]     (the update check posts to its "/update/CheckVersion.php")
//   UpdaterPath=/absolute/path/of/the/updater
//   [Upload]
//   Address=https://host[:port]     (the upload posts to its "/up.php")
//
// The same file may also give the contacts that the program shows (the defaults are
// placeholders of this project, not real addresses):
//
//   [Support]
//   Phone=...
//   Email=...
//   [About]
//   Website=...
//   Email=...
//
// and the largest entry of an input archive that the program reads, in megabytes:
//
//   [Import]
//   MaxArchiveEntryMB=512
//
// and how long the program waits for a database that another program holds locked, in
// milliseconds:
//
//   [Database]
//   LockWaitMs=30000

#include <QString>

namespace kv {

class Settings {
public:
    // The built-in values.
    Settings() = default;

    static QString defaultDatabaseKey();
    static QString defaultArchivePassword();
    static QString fileName() { return QStringLiteral("kvarnet.ini"); }

    // Reads the settings file in programDir, when there is one.
    static Settings load(const QString &programDir);

    QString databaseKey() const { return m_databaseKey; }
    QString archivePassword() const { return m_archivePassword; }

    // Contacts: the support telephone and e-mail (named when a branch is missing from the
    // list) and the web site and e-mail of the about box.
    static QString defaultSupportPhone() { return QStringLiteral("+7 (000) 000-00-00"); }
    static QString defaultSupportEmail() { return QStringLiteral("support@kvarnet.invalid"); }
    static QString defaultAboutWebsite() { return QStringLiteral("www.kvarnet.invalid"); }
    static QString defaultAboutEmail() { return QStringLiteral("support@kvarnet.invalid"); }
    QString supportPhone() const { return m_supportPhone; }
    QString supportEmail() const { return m_supportEmail; }
    QString aboutWebsite() const { return m_aboutWebsite; }
    QString aboutEmail() const { return m_aboutEmail; }

    QString updateAddress() const { return m_updateAddress; }
    QString updaterPath() const { return m_updaterPath; }
    QString uploadAddress() const { return m_uploadAddress; }

    // The largest entry of an input archive, in bytes; a larger one is refused unread.
    static constexpr qint64 defaultArchiveEntryLimit() { return qint64(512) * 1024 * 1024; }
    qint64 archiveEntryLimit() const { return m_archiveEntryLimit; }

    // How long the program waits, while the user waits, for a database that another
    // program holds locked.
    static constexpr int defaultDatabaseWaitMs() { return 30000; }
    int databaseWaitMs() const { return m_databaseWaitMs; }

private:
    QString m_updateAddress;
    QString m_updaterPath;
    QString m_uploadAddress;
    QString m_databaseKey = defaultDatabaseKey();
    QString m_archivePassword = defaultArchivePassword();
    QString m_supportPhone = defaultSupportPhone();
    QString m_supportEmail = defaultSupportEmail();
    QString m_aboutWebsite = defaultAboutWebsite();
    QString m_aboutEmail = defaultAboutEmail();
    qint64 m_archiveEntryLimit = defaultArchiveEntryLimit();
    int m_databaseWaitMs = defaultDatabaseWaitMs();
};

}  // namespace kv
