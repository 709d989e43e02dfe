/*
 * Defines the program-wide globals, each starting at 0 or empty.
 */
#include "model/Workspace.h"

namespace kv {

int FormID = 0;
QString ReportTitle;
QString CodeTemplateValue;
uint8_t TypeDB = 0;
uint8_t StudyFormCode = 0;
uint8_t OutputMode = 0;

}  // namespace kv
