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
extern uint8_t OutputMode;          // 1 branch file, 2 ministry file, 4 database backup

}  // namespace kv
