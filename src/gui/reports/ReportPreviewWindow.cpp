/*
 * Builds a toolbar of print, export, zoom and page-navigation commands above a ReportPreview that
 * draws the report this window owns. Zoom changes go through setZoom, which ends width fitting, or
 * applyZoom, which keeps it; both keep the current page in view and update the zoom box and page
 * label. placeOn either sizes the window for a page at 100% or maximises it and sets m_fitWidth,
 * after which each resize refits the zoom. Each export renders the report to bytes and hands them
 * to durable::writeFile, and each toolbar command runs its work inside guarded with the dialogs.
 */
#include "gui/reports/ReportPreviewWindow.h"

#include "platform/Errors.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/Printer.h"
#include "platform/SystemErrors.h"
#include "gui/platform/Shell.h"
#include "gui/platform/WindowServices.h"
#include "platform/Windows1251.h"
#include "gui/reports/ProtocolPanel.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// Adds the suffix only when the name has none: "report" with "pdf" gives "report.pdf", but
// "report.txt" stays "report.txt".
QString withSuffix(QString fileName, const QString &suffix)
{
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += QLatin1Char('.') + suffix;
    return fileName;
}

}  // namespace

ReportPreviewWindow::ReportPreviewWindow(const QString &title, reports::RenderedReport report, const QString &exportName,
                                         WindowServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_report(std::move(report)),
      m_exportName(exportName),
      m_dialogs(services.dialogs),
      m_shell(services.shell),
      m_printer(services.printer)
{
    setObjectName(QStringLiteral("ReportPreviewWindow"));
    setWindowTitle(title);
    // The window deletes itself when closed, and the report it owns goes with it, so any pointer
    // to it is dangling after closed().
    setAttribute(Qt::WA_DeleteOnClose);

    // m_bar is kept so that placeOn can add the toolbar's size hint to the window's size.
    auto *bar = m_bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A button with a caption has it as its hint too; one with a picture only, its own hint.
    const auto addButton = [&](const QString &name, QStyle::StandardPixmap icon, const QString &text, auto slot,
                               const QString &hint = QString()) {
        QAction *a = bar->addAction(style()->standardIcon(icon), text);
        if (!hint.isEmpty()) a->setToolTip(hint);
        connect(a, &QAction::triggered, this, slot);
        // The object names are what button() looks tool buttons up by.
        bar->widgetForAction(a)->setObjectName(name);
        return a;
    };
    addButton(QStringLiteral("btnPrint"), QStyle::SP_DialogSaveButton, QStringLiteral("Печать"), &ReportPreviewWindow::printReport);
    addButton(QStringLiteral("btnPdf"), QStyle::SP_FileIcon, QStringLiteral("Экспорт в PDF"), &ReportPreviewWindow::saveAsPdf);
    addButton(QStringLiteral("btnRtf"), QStyle::SP_FileIcon, QStringLiteral("Экспорт в RTF"), &ReportPreviewWindow::saveAsRtf);
    addButton(QStringLiteral("btnText"), QStyle::SP_FileIcon, QStringLiteral("Экспорт в текст"), &ReportPreviewWindow::saveAsText);
    bar->addSeparator();
    addButton(QStringLiteral("btnZoomOut"), QStyle::SP_ArrowDown, QString(), [this] { setZoom(zoom() / 1.25); },
              QStringLiteral("Уменьшить масштаб"));
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomBox->setToolTip(QStringLiteral("Масштаб"));
    // Each entry carries its factor as data, for example "125%" carries 1.25, which applyZoom
    // matches with findData.
    for (int z : {25, 50, 75, 100, 125, 150, 200, 300}) m_zoomBox->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // Editable, so that a zoom between the listed ones shows too; a typed zoom is taken.
    m_zoomBox->setEditable(true);
    // A typed zoom is applied but never added to the list.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    bar->addWidget(m_zoomBox);
    addButton(QStringLiteral("btnZoomIn"), QStyle::SP_ArrowUp, QString(), [this] { setZoom(zoom() * 1.25); },
              QStringLiteral("Увеличить масштаб"));
    bar->addSeparator();
    addButton(QStringLiteral("btnFirst"), QStyle::SP_MediaSkipBackward, QString(), [this] { showPage(0); },
              QStringLiteral("Первая страница"));
    addButton(QStringLiteral("btnPrior"), QStyle::SP_MediaSeekBackward, QString(), [this] { showPage(currentPage() - 1); },
              QStringLiteral("Предыдущая страница"));
    m_pageLabel = new QLabel(bar);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    bar->addWidget(m_pageLabel);
    addButton(QStringLiteral("btnNext"), QStyle::SP_MediaSeekForward, QString(), [this] { showPage(currentPage() + 1); },
              QStringLiteral("Следующая страница"));
    addButton(QStringLiteral("btnLast"), QStyle::SP_MediaSkipForward, QString(),
              [this] { showPage(int(m_report.pages.size()) - 1); }, QStringLiteral("Последняя страница"));

    m_preview = new ReportPreview(this);
    // The preview keeps a pointer to m_report, which is valid because the report is a member and
    // lives as long as the window.
    m_preview->setReport(&m_report);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_preview, 1);

    // The window starts at 100%.
    m_zoomBox->setCurrentIndex(m_zoomBox->findData(1.0));
    connect(m_zoomBox, &QComboBox::activated, this, [this](int i) { setZoom(m_zoomBox->itemData(i).toDouble()); });
    // Parses a typed zoom. For example "150 %" is trimmed, loses its "%", and "150 " trimmed again
    // gives 1.5. Text that is not a number, or 0 or less, only restores the text of the zoom in
    // force.
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString typed = m_zoomBox->currentText().trimmed();
        if (typed.endsWith(QLatin1Char('%'))) typed.chop(1);
        bool ok = false;
        const int percent = typed.trimmed().toInt(&ok);
        if (ok && percent > 0) setZoom(percent / 100.0);
        else setZoom(zoom());  // shows the zoom in force again
    });
    // Scrolling can bring another page into view, so the label is refreshed on every scroll.
    connect(m_preview->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePageLabel(); });
    updatePageLabel();

    // Uses the screen of the parent's top-level window, else the primary screen. With no screen at
    // all the window is not placed.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) placeOn(screen->availableGeometry());
}

// The zoom's field loses the focus while the window's widgets are taken down, and would then
// set the zoom of a window that no longer is one.
ReportPreviewWindow::~ReportPreviewWindow() { m_zoomBox->lineEdit()->disconnect(this); }

// Returns nullptr when no tool button has that name.
QToolButton *ReportPreviewWindow::button(const QString &objectName) const { return findChild<QToolButton *>(objectName); }

int ReportPreviewWindow::currentPage() const { return m_preview->currentPage(); }

void ReportPreviewWindow::showPage(int index)
{
    m_preview->showPage(index);
    updatePageLabel();
}

void ReportPreviewWindow::setZoom(double zoom)
{
    // setZoom is for zooms the user chose, so it stops width fitting. fitPageWidth calls applyZoom
    // directly so that fitting stays on.
    m_fitWidth = false;
    applyZoom(zoom);
}

void ReportPreviewWindow::applyZoom(double zoom)
{
    // The page is taken before the zoom changes and shown again afterwards, so the same page stays
    // in view.
    const int page = currentPage();
    m_preview->setZoom(zoom);
    m_preview->showPage(page);
    // findData only finds listed zooms. A zoom out from 100% gives 0.8, which has no entry, so the
    // index stays and only the edit text reads "80%".
    const int i = m_zoomBox->findData(m_preview->zoom());
    if (i >= 0) m_zoomBox->setCurrentIndex(i);
    // The edit text is always set, because setCurrentIndex only covers listed zooms.
    m_zoomBox->setEditText(QStringLiteral("%1%").arg(qRound(m_preview->zoom() * 100)));
    updatePageLabel();
}

double ReportPreviewWindow::zoom() const { return m_preview->zoom(); }

void ReportPreviewWindow::placeOn(const QRect &available)
{
    // The room the window manager's frame takes around the window, its title bar on top.
    constexpr QMargins Frame(4, 30, 4, 4);
    // The frame margins are left out of the free area. For example, 1920×1040 available gives
    // 1912×1006 inside.
    const QRect inside = available.marginsRemoved(Frame);
    const QSize page = m_preview->pageRoom(1.0);
    const int border = 2 * m_preview->frameWidth();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_preview);
    // The width is the page plus the frame and a vertical scroll bar, but never less than the
    // toolbar. The height is the toolbar plus the page and frame.
    const QSize wanted(std::max(page.width() + border + scrollBar, m_bar->sizeHint().width()),
                       m_bar->sizeHint().height() + page.height() + border);
    // The window is unmaximised first so that the geometry set below takes effect.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    // A page fits at 100%: the window is centred, and its height is bounded by the screen, so a
    // tall page scrolls.
    if (wanted.width() <= inside.width()) {
        m_fitWidth = false;
        applyZoom(1.0);
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, wanted.boundedTo(inside.size()), inside));
        return;
    }
    // Too narrow for a page at 100%: the window fills the area and is maximised, and fitting stays
    // on until a zoom is chosen.
    m_fitWidth = true;
    setGeometry(inside);
    setWindowState(windowState() | Qt::WindowMaximized);
    // A shown window fits its pages now; a new one when it is shown and laid out.
    if (isVisible()) fitPageWidth();
}

void ReportPreviewWindow::fitPageWidth()
{
    const QSize page = m_preview->pageRoom(1.0);
    // A page with no size is not fitted, which also avoids dividing by a zero width.
    if (page.isEmpty()) return;
    // The room for the page is the preview's width less its frame and a vertical scroll bar.
    const int width = m_preview->width() - 2 * m_preview->frameWidth() -
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_preview);
    // A first guess a little small (the gaps around the page do not shrink), then up by whole
    // percents while the page still fits.
    int percent = std::clamp(100 * width / page.width(), 10, 100);
    while (percent < 100 && m_preview->pageRoom((percent + 1) / 100.0).width() <= width) ++percent;
    // The zoom is only applied when the percent differs, so a resize that keeps the same fit does
    // not lay the pages out again.
    if (qRound(zoom() * 100) != percent) applyZoom(percent / 100.0);
}

void ReportPreviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only while fitting is on; a chosen zoom survives resizing.
    if (m_fitWidth) fitPageWidth();
}

void ReportPreviewWindow::updatePageLabel()
{
    const int count = int(m_report.pages.size());
    // With no pages the label is empty; otherwise it shows the current page counted from 1, for
    // example "Страница 3 из 10".
    m_pageLabel->setText(count ? QStringLiteral(" Страница %1 из %2 ").arg(currentPage() + 1).arg(count) : QString());
}

namespace {

void writeExport(const QString &fileName, const QByteArray &bytes, durable::FileCalls &calls)
{
    // The failure message names the file that could not be written.
    durable::writeFile(fileName, bytes, QStringLiteral("Не удалось записать файл \"%1\"").arg(fileName), calls);
}

}  // namespace

void ReportPreviewWindow::exportPdf(const QString &fileName, durable::FileCalls &calls) const
{
    // The PDF is built in memory and then written to disk in one durable write.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The writer's scope ends before the buffer is read, so the writer is done with the buffer
        // by then.
        QPdfWriter writer(&pdf);
        // At 300 dpi, print lays out at 300 / 25.4 dots per millimetre.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Кварнет"));
        writer.setTitle(windowTitle());
        reports::ReportRenderer::print(writer, m_report);
    }
    writeExport(fileName, pdf.data(), calls);
}

void ReportPreviewWindow::exportText(const QString &fileName, durable::FileCalls &calls) const
{
    writeExport(fileName, encoding::toWindows1251(reports::ReportRenderer::plainText(m_report)), calls);
}

void ReportPreviewWindow::exportRtf(const QString &fileName, durable::FileCalls &calls) const
{
    writeExport(fileName, reports::ReportRenderer::rtf(m_report, windowTitle()), calls);
}

void ReportPreviewWindow::printReport()
{
    guarded(m_dialogs, [this] {
        // An empty report prints nothing.
        if (m_report.pages.empty()) return;
        m_printer.print(m_report, this);
    });
}

// Asks where to save an export (the report's name with the suffix proposed), adds the suffix
// when the name has none, and hands the file name to write.
void ReportPreviewWindow::saveAs(const QString &title, const QString &suffix, const QString &filter,
                                 const std::function<void(const QString &)> &write)
{
    guarded(m_dialogs, [&] {
        // The name offered is the export name plus the suffix. An empty result means the dialog
        // was cancelled and nothing is written.
        const QString fileName = m_dialogs.saveFileName(title, m_exportName + QLatin1Char('.') + suffix, filter);
        if (fileName.isEmpty()) return;
        write(withSuffix(fileName, suffix));
    });
}

void ReportPreviewWindow::saveAsPdf()
{
    saveAs(QStringLiteral("Экспорт в PDF"), QStringLiteral("pdf"), QStringLiteral("Документ PDF (*.pdf);;Все файлы (*)"),
           [this](const QString &name) { exportPdf(name); });
}

void ReportPreviewWindow::saveAsRtf()
{
    saveAs(QStringLiteral("Экспорт в RTF"), QStringLiteral("rtf"), QStringLiteral("Документ RTF (*.rtf);;Все файлы (*)"),
           [this](const QString &name) { exportRtf(name); });
}

void ReportPreviewWindow::saveAsText()
{
    saveAs(QStringLiteral("Экспорт в текстовый файл"), QStringLiteral("txt"),
           QStringLiteral("Текстовый файл (*.txt);;Все файлы (*)"), [this](const QString &name) {
               exportText(name);
               // Only the text export is opened in the shell after it is written.
               openPath(m_shell, name);
           });
}

void ReportPreviewWindow::closeEvent(QCloseEvent *event)
{
    // closed() is emitted before the base class handles the close, so receivers get it while the
    // window, which deletes itself on close, still exists.
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace kv
