#include "gui/reports/ProtocolPanel.h"

#include "gui/platform/CommandTable.h"
#include "model/Files.h"
#include "gui/platform/Dialogs.h"
#include "gui/platform/Printer.h"
#include "gui/platform/Shell.h"
#include "gui/platform/WindowServices.h"
#include "platform/SystemErrors.h"
#include "platform/Windows1251.h"
#include "reports/ProtocolQuery.h"

#include <QApplication>

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

constexpr int PageGap = 10;  // pixels around and between the pages of the preview
constexpr double TextScale = 10;  // pages are painted this many times larger, then shrunk

using PanelCommand = ProtocolPanel::Command;

// One button of the toolbar.
struct CommandItem {
    PanelCommand command;
    const char *name;     // object name of its button
    const char *caption;  // UTF-8; null: the button shows its picture only
    const char *hint;     // UTF-8
    const char *picture;  // the theme's icon name
    QStyle::StandardPixmap fallback;  // the picture when the theme has none
    void (ProtocolPanel::*run)();
};

// The toolbar, left to right; a row's place is its command's number. Export and close show
// their pictures only; their hints say what they do.
constexpr std::array<CommandItem, ProtocolPanel::CommandCount> Commands = {{
    {PanelCommand::Print, "ToolButton1", "Печать", "Печать", "document-print", QStyle::SP_FileIcon,
     &ProtocolPanel::printProtocol},
    {PanelCommand::SaveToFile, "ToolButton6", nullptr, "Сохранить в файл", "document-save-as", QStyle::SP_DialogSaveButton,
     &ProtocolPanel::saveProtocolToFile},
    {PanelCommand::Close, "ToolButton4", nullptr, "Закрыть", "window-close", QStyle::SP_DialogCloseButton,
     &ProtocolPanel::closeProtocol},
}};
static_assert(inCommandOrder(Commands), "the table lists every command once, in the order of the enumeration");

}  // namespace

// ---------------------------------------------------------------- preview

class ReportPreview::Pages : public QWidget {
public:
    explicit Pages(ReportPreview *owner) : QWidget(owner), m_owner(owner) { setAutoFillBackground(false); }

    void setReport(const reports::RenderedReport *report)
    {
        m_report = report && !report->pages.empty() ? report : nullptr;
        resize(sizeHint());
        update();
    }
    int pageCount() const { return m_report ? int(m_report->pages.size()) : 0; }
    void setZoom(double zoom)
    {
        m_zoom = std::clamp(zoom, 0.1, 8.0);
        resize(sizeHint());
        update();
    }
    double zoom() const { return m_zoom; }
    QSize pageRoom(double zoom) const
    {
        if (!m_report) return {};
        const double d = logicalDpiX() / 25.4 * zoom;
        return {qRound(m_report->pageSizeMm.width() * d) + 2 * PageGap, qRound(m_report->pageSizeMm.height() * d) + 2 * PageGap};
    }
    // The top of a page in the widget.
    int pageTop(int index) const { return m_report ? PageGap + index * (pageSize().height() + PageGap) : 0; }
    int pageAt(int y) const
    {
        if (!m_report) return 0;
        return std::clamp((y - PageGap / 2) / (pageSize().height() + PageGap), 0, pageCount() - 1);
    }

    QSize sizeHint() const override
    {
        if (!m_report) return {0, 0};
        const QSize page = pageSize();
        return {page.width() + 2 * PageGap, pageCount() * (page.height() + PageGap) + PageGap};
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), palette().color(QPalette::Dark));
        if (!m_report) return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QSize page = pageSize();
        const double d = dotsPerMm();
        for (int i = 0; i < pageCount(); ++i) {
            const QRect r(PageGap, PageGap + i * (page.height() + PageGap), page.width(), page.height());
            if (!r.intersects(event->rect())) continue;
            p.fillRect(r.translated(2, 2), Qt::gray);
            p.fillRect(r, Qt::white);
            p.save();
            p.setClipRect(r);
            p.translate(r.topLeft());
            // The page is painted at a tenfold scale and shrunk to the screen: text at the
            // screen's own size is set on whole pixels and comes out wider than the layout
            // measured it, so that a cell's last words would run into the next column.
            // Frames stay sharp: one thinner than a pixel is drawn one pixel wide (the bars of
            // a barcode are smoothed by the renderer).
            p.scale(1.0 / TextScale, 1.0 / TextScale);
            p.setRenderHint(QPainter::Antialiasing, false);
            reports::ReportRenderer::paintPage(p, m_report->pages[size_t(i)], d * TextScale);
            p.restore();
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // A click gives the preview the keyboard focus, so that the wheel scrolls it.
        m_owner->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }

private:
    double dotsPerMm() const { return logicalDpiX() / 25.4 * m_zoom; }
    QSize pageSize() const { return pageRoom(m_zoom) - QSize(2 * PageGap, 2 * PageGap); }

    ReportPreview *m_owner;
    const reports::RenderedReport *m_report = nullptr;
    double m_zoom = 1.0;
};

ReportPreview::ReportPreview(QWidget *parent) : QScrollArea(parent), m_pages(new Pages(this))
{
    setObjectName(QStringLiteral("frxPreview1"));
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Dark);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWidget(m_pages);
    setWidgetResizable(false);
}

void ReportPreview::setReport(const reports::RenderedReport *report)
{
    m_pages->setReport(report);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int ReportPreview::pageCount() const { return m_pages->pageCount(); }

void ReportPreview::setZoom(double zoom) { m_pages->setZoom(zoom); }

double ReportPreview::zoom() const { return m_pages->zoom(); }

QSize ReportPreview::pageRoom(double zoom) const { return m_pages->pageRoom(zoom); }

void ReportPreview::showPage(int index)
{
    if (pageCount() == 0) return;
    verticalScrollBar()->setValue(m_pages->pageTop(std::clamp(index, 0, pageCount() - 1)));
}

int ReportPreview::currentPage() const { return m_pages->pageAt(verticalScrollBar()->value() + PageGap); }

void ReportPreview::scrollByWheel(int wheelDelta)
{
    QScrollBar *bar = verticalScrollBar();
    const double lines = double(wheelDelta) / 120.0 * QApplication::wheelScrollLines();
    bar->setValue(bar->value() - qRound(lines * bar->singleStep()));
}

// ---------------------------------------------------------------- panel

const QString ProtocolPanel::NoFindingsText = QStringLiteral(
    "Ошибки в протоколе контроля отсутствуют.\r\nВажно! Отсутствие ошибок в протоколе контроля,\r\nв т.ч. \"нежесткого\" "
    "контроля не гарантирует\r\nполную корректность и достоверность данных\r\nформируемого отчета!");

ProtocolPanel::ProtocolPanel(WindowServices &services, QWidget *parent)
    : QFrame(parent), m_dialogs(services.dialogs), m_shell(services.shell), m_printer(services.printer)
{
    setObjectName(QStringLiteral("Panel_ReportVerification"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const CommandItem &c : Commands) {
        auto *b = new QToolButton(m_toolBar);
        b->setObjectName(QLatin1String(c.name));
        if (c.caption) b->setText(QString::fromUtf8(c.caption));
        b->setToolTip(QString::fromUtf8(c.hint));
        b->setIcon(QIcon::fromTheme(QLatin1String(c.picture), style()->standardIcon(c.fallback)));
        b->setToolButtonStyle(c.caption ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, c.run);
        m_toolBar->addSeparator();
        m_toolBar->addWidget(b);
        m_commands[size_t(c.command)] = b;
    }

    m_preview = new ReportPreview(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_preview, 1);

    hide();
}

QSize ProtocolPanel::sizeHint() const { return {QFrame::sizeHint().width(), 192}; }

QString ProtocolPanel::templatePath() const
{
    return m_programDir.isEmpty() ? files::ProtocolTemplate : files::beside(m_programDir, files::ProtocolTemplate);
}

bool ProtocolPanel::showProtocol(db::Connection &conn, const form::Form &form, long long institutionId, int formId)
{
    return showFindings(reports::findingsOfInstitution(conn, form, institutionId, formId));
}

bool ProtocolPanel::showAllInstitutions(db::Connection &conn, const form::Form &form, int formId)
{
    return showFindings(reports::findingsOfAllInstitutions(conn, form, formId));
}

bool ProtocolPanel::showFindings(const std::vector<db::Row> &rows)
{
    if (rows.empty()) {
        message(m_dialogs, QStringLiteral("Сообщение"), NoFindingsText, MsgIcon::Information, Ok);
        clearProtocol();
        return false;
    }
    try {
        const auto tpl = reports::ReportTemplate::load(templatePath());
        reports::RenderedReport report = reports::ReportRenderer::render(tpl, reports::protocolData(rows));
        m_preview->setReport(nullptr);
        m_rows = rows;
        m_report = std::move(report);
        m_preview->setReport(&m_report);
    } catch (...) {
        clearProtocol();
        throw;
    }
    show();
    makeRoomInSplitter();
    return true;
}

void ProtocolPanel::makeRoomInSplitter()
{
    // In the main window the panel shares a splitter with the section pages: neither can be
    // dragged away entirely. The panel first opens at its own height, which leaves the pages
    // the rest; later it opens at the height the user last gave it.
    auto *splitter = qobject_cast<QSplitter *>(parentWidget());
    if (!splitter) return;
    splitter->setChildrenCollapsible(false);
    if (m_placed) return;
    // The splitter takes the panel in first, so that nothing it does later moves the border.
    splitter->refresh();
    const int index = splitter->indexOf(this);
    QList<int> sizes = splitter->sizes();
    if (index < 0 || sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1];
    const int wanted = sizeHint().height();
    if (total <= wanted) return;
    sizes[index] = wanted;
    sizes[1 - index] = total - wanted;
    splitter->setSizes(sizes);
    m_placed = true;
}

void ProtocolPanel::clearProtocol()
{
    hide();
    m_preview->setReport(nullptr);
    m_rows.clear();
    m_report = {};
}

void ProtocolPanel::scrollPreview(int wheelDelta) { m_preview->scrollByWheel(wheelDelta); }

void ProtocolPanel::printProtocol()
{
    guarded(m_dialogs, [this] {
        if (m_report.pages.empty()) return;
        m_printer.print(m_report, this);
    });
}

void ProtocolPanel::saveProtocolToFile()
{
    guarded(m_dialogs, [this] {
        if (m_report.pages.empty()) return;
        const QString rtfFilter = QStringLiteral("Документ RTF (*.rtf)");
        QString chosenFilter;
        QString fileName = m_dialogs.saveFileName(QStringLiteral("Сохранить протокол"), QStringLiteral("RezultProverka.txt"),
                                                  QStringLiteral("Текстовый файл (*.txt);;%1;;Все файлы (*)").arg(rtfFilter),
                                                  &chosenFilter);
        if (fileName.isEmpty()) return;
        // A name without an extension gets the one of the chosen type (text unless RTF).
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += chosenFilter == rtfFilter ? QStringLiteral(".rtf") : QStringLiteral(".txt");
        // A name ending in ".rtf" gets the pages as an RTF document, which is not opened.
        if (QFileInfo(fileName).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0) {
            exportRtf(fileName);
            return;
        }
        exportText(fileName);
        openPath(m_shell, fileName);
    });
}

void ProtocolPanel::exportText(const QString &fileName, durable::FileCalls &calls) const
{
    durable::writeFile(fileName, encoding::toWindows1251(reports::ReportRenderer::plainText(m_report)),
                       QStringLiteral("Не удалось записать файл \"%1\"").arg(QDir::toNativeSeparators(fileName)), calls);
}

void ProtocolPanel::exportRtf(const QString &fileName, durable::FileCalls &calls) const
{
    durable::writeFile(fileName, reports::ReportRenderer::rtf(m_report),
                       QStringLiteral("Не удалось записать файл \"%1\"").arg(QDir::toNativeSeparators(fileName)), calls);
}

void ProtocolPanel::closeProtocol()
{
    clearProtocol();
    emit closed();
}

}  // namespace kv
