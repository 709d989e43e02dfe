/*
 * Gives the built-in secrets and lets an optional INI file beside the program override either one.
 */
#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

namespace kv {

QString Settings::defaultDatabaseKey() { return QStringLiteral("kvrtn"); }

QString Settings::defaultArchivePassword() { return QStringLiteral("Kv4rNet#Arch1ve-2023!"); }

Settings Settings::load(const QString &programDir)
{
    Settings s;
    const QString path = programDir + QLatin1Char('/') + fileName();
    // Without the file, both built-in values stay.
    if (!QFileInfo::exists(path)) return s;
    QSettings ini(path, QSettings::IniFormat);
    const QString key = ini.value(QStringLiteral("Security/DatabaseKey")).toString();
    const QString password = ini.value(QStringLiteral("Security/ArchivePassword")).toString();
    // An empty or absent entry keeps its built-in value, so the file may override only one of the
    // two.
    if (!key.isEmpty()) s.m_databaseKey = key;
    if (!password.isEmpty()) s.m_archivePassword = password;
    return s;
}

}  // namespace kv
