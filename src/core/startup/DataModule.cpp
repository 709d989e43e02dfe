#include "startup/DataModule.h"

#include "exchange/Backup.h"
#include "model/RecordImport.h"
#include "model/Files.h"
#include "model/Report.h"
#include "platform/CipherKey.h"
#include "platform/Errors.h"
#include "platform/Archive.h"
#include "platform/SystemErrors.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace kv {

DataModule::DataModule(const QString &programDir, const Settings &settings) : ProgramData(programDir, settings) {}

DataModule::~DataModule() = default;

void DataModule::disconnect()
{
    m_sections.reset();
    m_sectionsFailure = nullptr;
    ProgramData::disconnect();
}

void DataModule::beginOpening()
{
    if (m_opening.valid()) return;
    disconnect();
    m_conn.setBusyTimeout(m_settings.databaseWaitMs());
    // The connection is used by the opening thread alone until start takes it back; the
    // thread then reads the form description for the main window and leaves the connection.
    // The key's second block gets a thread made now: the program file goes on to load the
    // windows' libraries, and no thread starts until they are in.
    auto spare = std::make_shared<db::SpareThread>();
    m_opening = std::async(std::launch::async, [this, path = databasePath(), key = m_settings.databaseKey(), spare, formId = form().id] {
        m_conn.open(path, key, spare.get());
        try {
            m_sections = loadGenericSections(m_conn, formId);
        } catch (...) {
            m_sectionsFailure = std::current_exception();
        }
    });
}

void DataModule::setBusyWaitNotifier(std::function<void()> notify)
{
    if (m_opening.valid())
        m_busyWaitNotifier = std::move(notify);
    else
        m_conn.setBusyWaitNotifier(std::move(notify));
}

std::optional<std::vector<GenericSection>> DataModule::takeGenericSections(int formId)
{
    if (formId != form().id || m_opening.valid()) return std::nullopt;
    if (const std::exception_ptr failure = std::exchange(m_sectionsFailure, nullptr)) std::rethrow_exception(failure);
    return std::exchange(m_sections, std::nullopt);
}

DataModule::StartWindow DataModule::start(const std::function<void(StartWindow)> &createWindow,
                                          const std::function<void()> &meanwhile)
{
    StartWindow w = StartWindow::None;
    try {
        std::exception_ptr meanwhileFailure;
        w = decide(meanwhile, meanwhileFailure);
        if (w == StartWindow::Main && meanwhileFailure) std::rethrow_exception(meanwhileFailure);
        if (w != StartWindow::None) createWindow(w);
    } catch (...) {
        throw Failure(ConnectionErrorPrefix + errorMessage());
    }
    // The first start found no list of organisations to import.
    if (w == StartWindow::None)
        throw Failure(QStringLiteral("Не найден файл со списком образовательных организаций\r\n"
                                     "Обратитесь к разработчикам программного обеспечения."));
    return w;
}

DataModule::StartWindow DataModule::decide(const std::function<void()> &meanwhile, std::exception_ptr &meanwhileFailure)
{
    if (meanwhile && !m_opening.valid()) beginOpening();
    if (m_opening.valid()) {
        if (meanwhile) {
            try {
                meanwhile();
            } catch (...) {
                meanwhileFailure = std::current_exception();
            }
        }
        std::future<void> opening = std::move(m_opening);
        opening.wait();
        if (m_busyWaitNotifier) m_conn.setBusyWaitNotifier(*std::exchange(m_busyWaitNotifier, std::nullopt));
        opening.get();
    } else {
        connect();
    }
    // A restore that did not end (the program was killed) may have left its copy of the
    // backup's database with its log files, its journal and the lock file of its trial
    // connection, and a backup its archive begun, in whatever folder it was writing. While this
    // connection is open no other copy of the program can be restoring or backing up, so the
    // files are nobody's. The finished archive stays.
    QFile::remove(beside(files::RestoreTrial));
    QFile::remove(db::Connection::lockFilePath(beside(files::RestoreTrial)));
    for (const QString &log : db::Connection::logFiles(beside(files::RestoreTrial))) QFile::remove(log);
    QFile::remove(db::Connection::rollbackJournal(beside(files::RestoreTrial)));
    exchange::removeUnfinishedBackups(programDir());
    if (!m_conn.scalar(QStringLiteral("SELECT 1 FROM T_INSTITUTION LIMIT 1")).isNull()) return StartWindow::Main;

    const db::Value typeDb = m_conn.scalar(QStringLiteral("SELECT TYPE_DB FROM T_TYPE_DB"));
    if (!typeDb.isNull() && typeDb.toInt64() == 1) return StartWindow::BranchRegistration;

    // First start of a head installation: both imports and the marking are one unit, so a
    // failure leaves the organisation table empty and the next start tries again.
    db::Transaction tx(m_conn);
    if (!importInstitutionFromXml()) return StartWindow::None;
    if (!importDataFromXml()) {
        m_conn.close();
        return StartWindow::None;
    }
    markProtectedInstitutions();
    tx.commit();
    return StartWindow::Main;
}

bool DataModule::importInstitutionFromXml()
{
    QFile file(beside(files::InstitutionList));
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
        throw syserr::fileError(QStringLiteral("Не удалось открыть файл %1").arg(file.fileName()), file);
    // An empty list would open a workspace without organisations and leave the imported
    // data rows behind, so that every later first start failed on them.
    if (importRecords(m_conn, QStringLiteral("T_INSTITUTION"), file, files::InstitutionList) == 0)
        throw InputFileError(QStringLiteral("В файле %1 нет ни одной образовательной организации").arg(files::InstitutionList));
    return true;
}

bool DataModule::importDataFromXml()
{
    const QString path = beside(files::DataArchive);
    if (!QFileInfo::exists(path)) return true;
    // Only the first entry is read, in memory as it is unpacked; nothing of the archive reaches the disk.
    importArchiveRecords(m_conn, QStringLiteral("T_DATA"), path, m_settings.archivePassword(), m_settings.archiveEntryLimit(),
                         [](const QString &entry) {
                             return QStringLiteral("%1 из архива %2").arg(QFileInfo(entry).fileName(), files::DataArchive);
                         });
    // Every row must belong to an organisation of the list. The organisations of the rows are
    // taken from the smallest up, each by one step in the index of the rows' key (which starts
    // with it), not by reading every row.
    const db::Value stray = m_conn.scalar(QStringLiteral(
        "WITH RECURSIVE ids(ID) AS (SELECT min(ID) FROM T_DATA UNION ALL "
        "SELECT (SELECT min(ID) FROM T_DATA WHERE ID > ids.ID) FROM ids WHERE ids.ID IS NOT NULL) "
        "SELECT ID FROM ids WHERE ID IS NOT NULL AND ID NOT IN (SELECT ID FROM T_INSTITUTION) ORDER BY ID LIMIT 1"));
    if (!stray.isNull())
        throw InputFileError(QStringLiteral("В архиве %1 есть данные организации %2, которой нет в файле %3")
                                 .arg(files::DataArchive, stray.toString(), files::InstitutionList));
    return true;
}

void DataModule::markProtectedInstitutions()
{
    const form::Form &description = form();
    if (description.protectedSections.empty()) return;
    // The list is made of the description's numbers, nothing else.
    QStringList sections;
    for (int section : description.protectedSections) sections << QString::number(section);
    const auto rows = m_conn.select(QStringLiteral(
        "SELECT T_INSTITUTION.ID FROM T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID "
        "WHERE (((T_DATA.ID_Section) In (%1))) "
        "GROUP BY T_INSTITUTION.ID;").arg(sections.join(QLatin1Char(','))));
    db::Statement update(m_conn, QStringLiteral("UPDATE T_INSTITUTION SET P1 = :P1 WHERE T_INSTITUTION.ID = :ID"));
    const std::set<long long> &exempt = description.exemptOrganisations;
    for (const auto &row : rows) {
        const long long id = row[0].toInt64();
        update.bind(QStringLiteral(":P1"), exempt.count(id) ? 0 : 1);
        update.bind(QStringLiteral(":ID"), id);
        update.exec();
    }
}

}  // namespace kv
