#pragma once
// The control protocol panel of the main window: a toolbar (print, text export, close)
// over an embedded, scrollable preview of the protocol's pages. The panel shows whatever
// findings query it is given, laid out by the template "RezultProverka.fr3" from the
// program's folder.

#include "platform/Db.h"
#include "platform/DurableFile.h"
#include "gui/reports/ReportRenderer.h"

#include <QFrame>
#include <QScrollArea>

#include <array>
#include <vector>

class QToolBar;
class QToolButton;

namespace kv {

namespace form {
struct Form;
}

class Dialogs;
class Printer;
class Shell;
struct WindowServices;

// The embedded preview (`m_preview`): the pages one under the other at their printed
// size, scrolled vertically and horizontally; a click gives it the keyboard focus.
class ReportPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit ReportPreview(QWidget *parent = nullptr);
    // The pages shown (nullptr or an empty report: none). The report must outlive its display.
    void setReport(const reports::RenderedReport *report);
    int pageCount() const;
    // Scrolls vertically as a mouse-wheel turn of wheelDelta (120 per notch, positive up).
    void scrollByWheel(int wheelDelta);
    // The scale of the pages (1: their printed size on the screen).
    void setZoom(double zoom);
    double zoom() const;
    // The room a page takes at a zoom, the gaps around it included; empty without pages.
    QSize pageRoom(double zoom) const;
    // Scrolls to the top of a page (0-based); the page at the top of the view.
    void showPage(int index);
    int currentPage() const;

private:
    class Pages;
    Pages *m_pages;
};

class ProtocolPanel : public QFrame {
    Q_OBJECT
public:
    // The commands of the toolbar, in its order.
    enum class Command { Print, SaveToFile, Close };
    static constexpr int CommandCount = int(Command::Close) + 1;

    // A protocol is saved to the file chosen through the services' dialogs, a text export opened
    // in their shell, and the protocol printed on their printers.
    explicit ProtocolPanel(WindowServices &services, QWidget *parent = nullptr);

    // The text of the no-findings message.
    static const QString NoFindingsText;

    // Shows the findings of one organisation and form (findingsOfInstitution), named by the
    // books of the form's description.
    bool showProtocol(db::Connection &conn, const form::Form &form, long long institutionId, int formId);
    // Shows the findings of every organisation in one form (findingsOfAllInstitutions).
    bool showAllInstitutions(db::Connection &conn, const form::Form &form, int formId);
    // Shows a findings query result (rows with the protocol's columns). No row: the
    // no-findings message, the panel hidden and its preview cleared; false. Otherwise the
    // template is read anew, the pages replace the shown ones and the panel is shown; true.
    // A missing or faulty template raises a Failure (the panel is then hidden and cleared).
    bool showFindings(const std::vector<db::Row> &rows);

    // Scrolls the preview by a mouse-wheel delta, also while the panel is hidden.
    void scrollPreview(int wheelDelta);

    // The folder of the template (the program's folder, set by the window that holds the
    // panel); without it, the working folder.
    void setProgramDir(const QString &dir) { m_programDir = dir; }
    QString templatePath() const;

    const reports::RenderedReport &report() const { return m_report; }
    const std::vector<db::Row> &rows() const { return m_rows; }
    ReportPreview *preview() const { return m_preview; }
    QToolButton *command(Command c) const { return m_commands[size_t(c)]; }

    // Writes the shown pages as Windows-1251 text, on the disk when it returns (FileError naming
    // the reason when the file cannot be written).
    void exportText(const QString &fileName, durable::FileCalls &calls = durable::systemCalls()) const;
    // Writes the shown pages as an RTF document, the same way.
    void exportRtf(const QString &fileName, durable::FileCalls &calls = durable::systemCalls()) const;

    QSize sizeHint() const override;

    // The handlers of the toolbar's commands: print, export to a text file, close.
    void printProtocol();
    void saveProtocolToFile();
    void closeProtocol();

signals:
    // The panel was closed with its close button.
    void closed();

private:
    void clearProtocol();
    void makeRoomInSplitter();

    QToolBar *m_toolBar;
    std::array<QToolButton *, CommandCount> m_commands{};
    ReportPreview *m_preview;

    Dialogs &m_dialogs;
    Shell &m_shell;
    Printer &m_printer;
    QString m_programDir;
    std::vector<db::Row> m_rows;
    reports::RenderedReport m_report;
    bool m_placed = false;  // the panel was given its height in the splitter
};

}  // namespace kv
