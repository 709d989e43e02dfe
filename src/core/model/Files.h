#pragma once
// Files the program finds in its own folder.

#include <QString>

namespace kv::files {

inline const QString Database = QStringLiteral("kvarnetdb.mdb");
// A database taken from a backup while a restore tests it; one left by a restore that did
// not end is removed at the next start.
inline const QString RestoreTrial = QStringLiteral("kvarnetdb.restore.mdb");
// The working folders in the program's folder, made when first needed: the backups, the
// branch files and the ministry files go there unless the user chooses another folder; the
// upload always writes its copy of the ministry file into UploadFolder.
inline const QString BackupFolder = QStringLiteral("Copy");
inline const QString BranchFileFolder = QStringLiteral("SubmitData");
inline const QString MinistryFileFolder = QStringLiteral("Outputdata");
inline const QString UploadFolder = QStringLiteral("SendData");
// A backup's archive while it is written and read back, before it takes the place of the
// finished "kvarnetdb.zip" beside it.
inline const QString UnfinishedBackup = QStringLiteral("kvarnetdb.zip.new");
// The record of the backup archives begun and not yet finished, wherever they are written, so
// that one left by a backup that did not end is removed at the next start or backup.
inline const QString UnfinishedBackupRecord = QStringLiteral("kvarnetdb.zip.unfinished");
inline const QString InstitutionList = QStringLiteral("InfoScriptGenerate.xml");
inline const QString DataArchive = QStringLiteral("Export_Data.zip");
inline const QString HelpFile = QStringLiteral("help_kvarnet.CHM");
// The same guide as a web page, for desktops without a viewer of HTML help.
inline const QString HelpPage = QStringLiteral("help_kvarnet.html");
inline const QString ProtocolTemplate = QStringLiteral("RezultProverka.fr3");
inline const QString PrintedReportTemplate = QStringLiteral("kvarnet.fr3");
inline const QString SoftControlTemplate = QStringLiteral("dopcontrol.fr3");
inline const QString SelfEvaluationTemplate = QStringLiteral("spo_self.fr3");

// A file beside the program: the folder and the name joined by "/".
inline QString beside(const QString &programDir, const QString &name)
{
    return programDir.endsWith(QLatin1Char('/')) ? programDir + name : programDir + QLatin1Char('/') + name;
}

}  // namespace kv::files
