#pragma once
// The report workspace: what the windows of an open report share. The session owns it and
// hands it to the windows that need it.

#include <QChar>
#include <QString>

namespace kv {

struct WorkspaceContext {
    // The report form and its values, 0 or empty until the main window is first shown.
    int formId = 0;
    QString reportTitle;
    QString codeTemplate;
    int typeDb = 0;     // installation kind, re-read at every reconnection
    int studyForm = 0;  // form of study of the visible page
    // The decimal separator of the numbers in grid texts and check findings: "," from the
    // main window's first showing on.
    QChar decimalSeparator = QLatin1Char('.');
};

// What an output command writes.
enum class OutputKind {
    BranchFile,             // the branch's file for its head organisation
    MinistryFile,           // the output file for the ministry
    MinistryFileAndUpload,  // a copy of the ministry file, sent to the collecting server
    Backup,                 // the backup of the database
};

}  // namespace kv
