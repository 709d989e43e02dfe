#pragma once
// Process-wide values of the report workspace, 0 or empty until the main window sets them.

#include <QString>

#include <cstdint>

namespace kv {

extern int FormID;                  // the report form, set when the main window is first shown
extern QString ReportTitle;
extern QString CodeTemplateValue;
extern uint8_t TypeDB;              // installation kind, re-read at every reconnection
extern uint8_t StudyFormCode;       // form of study of the visible page
extern uint8_t OutputMode;          // the OutputKind of the running output command

// What an output command writes; its number is the output mode the folder chooser reads.
enum class OutputKind : uint8_t {
    BranchFile = 1,             // the branch's file for its head organisation
    MinistryFile = 2,           // the output file for the ministry
    MinistryFileAndUpload = 3,  // a copy of the ministry file, sent to the collecting server
    Backup = 4,                 // the backup of the database
};

}  // namespace kv
