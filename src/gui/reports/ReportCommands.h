#pragma once
// The printed reports of the current organisation, each opened in its own preview window:
// the report with its control sheet, the soft-control report and the self-evaluation
// report. Each reads its template from the program's folder anew; a missing or faulty
// template or a failing query raises a Failure and opens no window.

#include "platform/Db.h"

#include <QString>

class QWidget;

namespace kv {

namespace form {
struct Form;
}
namespace reports {
class TextMeasure;
}
class ReportPreviewWindow;
struct WindowServices;

// The preview windows export, open and print through the services. The printed report
// measures its texts with `measure`, which keeps what it measured for the next report.
ReportPreviewWindow *openPrintedReport(QWidget *parent, WindowServices &services, db::Connection &conn, const form::Form &form,
                                       const QString &programDir, long long institutionId, int formId,
                                       reports::TextMeasure &measure);
ReportPreviewWindow *openSoftControlReport(QWidget *parent, WindowServices &services, db::Connection &conn,
                                           const QString &programDir, long long institutionId);
ReportPreviewWindow *openSelfEvaluationReport(QWidget *parent, WindowServices &services, db::Connection &conn,
                                              const QString &programDir, long long institutionId);

}  // namespace kv
