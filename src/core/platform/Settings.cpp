/*
 * Builds a Settings from its built-in values, then lets the optional INI file beside the program
 * override each one for which it gives a usable value; an empty, non-numeric or out-of-range entry
 * leaves the built-in value in place.
 */
#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

#include <limits>

namespace kv {

QString Settings::defaultDatabaseKey() { return QStringLiteral("kvrtn"); }

QString Settings::defaultArchivePassword() { return QStringLiteral("Kv4rNet#Arch1ve-2023!"); }

Settings Settings::load(const QString &programDir)
{
    Settings s;
    const QString path = programDir + QLatin1Char('/') + fileName();
    // Without the file, every built-in value stands.
    if (!QFileInfo::exists(path)) return s;
    QSettings ini(path, QSettings::IniFormat);
    const QString key = ini.value(QStringLiteral("Security/DatabaseKey")).toString();
    const QString password = ini.value(QStringLiteral("Security/ArchivePassword")).toString();
    if (!key.isEmpty()) s.m_databaseKey = key;
    if (!password.isEmpty()) s.m_archivePassword = password;
    // Trims the text and takes it only when something is left, so a blank entry never clears a
    // default.
    const auto text = [&ini](const char *key, QString &target) {
        // A value with commas (several addresses) comes back as a list.
        const QVariant v = ini.value(QLatin1String(key));
        const QString t = (v.typeId() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", ")) : v.toString()).trimmed();
        if (!t.isEmpty()) target = t;
    };
    text("Update/Address", s.m_updateAddress);
    text("Update/UpdaterPath", s.m_updaterPath);
    text("Upload/Address", s.m_uploadAddress);
    text("Support/Phone", s.m_supportPhone);
    text("Support/Email", s.m_supportEmail);
    text("About/Website", s.m_aboutWebsite);
    text("About/Email", s.m_aboutEmail);
    bool ok = false;
    const qint64 megabytes = ini.value(QStringLiteral("Import/MaxArchiveEntryMB")).toLongLong(&ok);
    // The upper bound keeps megabytes * 1024 * 1024 within qint64; zero or a negative size is
    // ignored.
    if (ok && megabytes > 0 && megabytes <= std::numeric_limits<qint64>::max() / (1024 * 1024))
        s.m_archiveEntryLimit = megabytes * 1024 * 1024;
    const int waitMs = ini.value(QStringLiteral("Database/LockWaitMs")).toInt(&ok);
    // A wait of zero or less keeps the default of 30000 ms.
    if (ok && waitMs > 0) s.m_databaseWaitMs = waitMs;
    return s;
}

}  // namespace kv
