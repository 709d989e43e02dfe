#pragma once
// The output files: the ministry output file of a head installation and the branch file that
// a branch writes for its head organisation. One writer, two layouts: an XML document in
// Windows-1251, packed as the only entry of a new ZIP archive encrypted with the archive
// password (traditional PKWARE encryption, deflated). The ministry file's data are deflated
// while the document is being written, so its text is never held whole; the archive is built
// in memory and written only when the whole document is done, and replaces an older one of
// the same name only when it is complete, so a failure leaves no partial archive behind.

#include "model/Form.h"
#include "output/PreOutputChecks.h"
#include "platform/Db.h"
#include "platform/DurableFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kv::output {

struct OutputSettings {
    // The form's description: its number (the rows written), its CodeTemplate and the year in
    // the ministry file's name.
    const form::Form &form;
    int typeDb = 0;           // installation kind, written as Type_DB
    QString archivePassword;  // never logged or shown
    QDateTime now;            // the time of writing (local): Service Date and the name's date
    // The system calls the file is written with; the system's own when none are given.
    durable::FileCalls *fileCalls = nullptr;
};

struct OutputDocument {
    QString baseName;  // the archive is baseName + ".zip", its entry baseName + ".xml"
    QByteArray xml;    // Windows-1251
};

// The base name of the branch file.
inline const QString BranchFileBaseName = QStringLiteral("kvarnetdbf");

// The ministry file of the head organisation headId: the head's record without data first when
// headWithoutOwnData, then every organisation of the database with data in the form.
// progress is called before each organisation and at the end, as by the checks.
OutputDocument ministryDocument(db::Connection &conn, const OutputSettings &settings, long long headId, bool headWithoutOwnData,
                                const CheckProgress &progress = {});

// The branch file of organisation currentId.
OutputDocument branchDocument(db::Connection &conn, const OutputSettings &settings, long long currentId);

// Writes baseName + ".zip" into the folder, on the disk when it returns (durable::writeFile);
// raises a Failure naming the file and the reason when it cannot.
void writeArchive(const QString &folder, const OutputDocument &document, const QString &password,
                  durable::FileCalls &calls = durable::systemCalls());

// Builds and writes the file; returns its base name. Raises a Failure (in Russian, naming the
// organisation and, where it applies, the section and row) and then writes nothing.
QString writeMinistryFile(db::Connection &conn, const OutputSettings &settings, const QString &folder, long long headId,
                          bool headWithoutOwnData, const CheckProgress &progress = {});
QString writeBranchFile(db::Connection &conn, const OutputSettings &settings, const QString &folder, long long currentId);

}  // namespace kv::output
