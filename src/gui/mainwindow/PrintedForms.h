#pragma once
// The main window's commands of the printed reports: the report with its control sheet, the
// soft-control report and the self-evaluation indicators of the current organisation, each in
// its preview window.

#include <QObject>

#include <memory>

class QWidget;

namespace kv {

namespace reports {
class TextMeasure;
}
class Session;
struct WindowServices;

class PrintedForms final : public QObject {
    Q_OBJECT
public:
    // window: the parent of the preview windows.
    PrintedForms(Session &session, WindowServices &services, QWidget *window);
    ~PrintedForms() override;

    void showPrintedReport();
    void showSoftControl();
    void showSelfEvaluation();

private:
    Session &m_session;
    WindowServices &m_services;
    QWidget *m_window;
    // The text measurements of the printed reports, kept with the window, so that its next
    // report measures only texts that are new to it.
    std::unique_ptr<reports::TextMeasure> m_measure;
};

}  // namespace kv
