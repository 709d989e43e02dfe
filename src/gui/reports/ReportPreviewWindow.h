#pragma once
// The preview window of a printed report: the pages with page navigation and zoom, printing
// through the system's printers and export to PDF (searchable text), to RTF and to plain text.
// The window owns the report it shows; closing it discards it.

#include "gui/reports/ReportRenderer.h"
#include "platform/DurableFile.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QToolBar;
class QToolButton;

namespace kv {

class Dialogs;
class Printer;
class Shell;
struct WindowServices;

class ReportPreview;

class ReportPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // exportName: the file name offered by the exports, without extension. The export's file
    // is chosen through the services' dialogs, a text export opened in their shell, and the
    // report printed on their printers.
    ReportPreviewWindow(const QString &title, reports::RenderedReport report, const QString &exportName,
                        WindowServices &services, QWidget *parent = nullptr);
    ~ReportPreviewWindow() override;

    const reports::RenderedReport &report() const { return m_report; }
    ReportPreview *preview() const { return m_preview; }
    QToolButton *button(const QString &objectName) const;

    int currentPage() const;  // 0-based
    void showPage(int index);
    // A zoom chosen: the pages stop following the window's width.
    void setZoom(double zoom);
    double zoom() const;

    // Sizes and places the window in a screen's free area: centred, large enough for a page at
    // its printed size; where the area is too narrow for that, the window fills the screen and
    // its pages follow its width until a zoom is chosen. A new window is placed on the screen
    // of its parent.
    void placeOn(const QRect &available);
    // The pages follow the window's width.
    bool fitsPageWidth() const { return m_fitWidth; }

    // Writes the pages as a PDF file, as an RTF document resp. as Windows-1251 text, on the disk
    // when it returns (FileError naming the reason when the file cannot be written).
    void exportPdf(const QString &fileName, durable::FileCalls &calls = durable::systemCalls()) const;
    void exportText(const QString &fileName, durable::FileCalls &calls = durable::systemCalls()) const;
    void exportRtf(const QString &fileName, durable::FileCalls &calls = durable::systemCalls()) const;

    // The toolbar's commands.
    void printReport();
    void saveAs(const QString &title, const QString &suffix, const QString &filter,
                const std::function<void(const QString &)> &write);
    void saveAsPdf();
    void saveAsText();
    void saveAsRtf();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updatePageLabel();
    void applyZoom(double zoom);
    // The largest zoom up to 100% at which a page's width fits the preview.
    void fitPageWidth();

    reports::RenderedReport m_report;
    QString m_exportName;
    Dialogs &m_dialogs;
    Shell &m_shell;
    Printer &m_printer;
    QToolBar *m_bar;
    ReportPreview *m_preview;
    QLabel *m_pageLabel;
    QComboBox *m_zoomBox;
    bool m_fitWidth = false;
};

}  // namespace kv
