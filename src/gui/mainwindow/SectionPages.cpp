// The pages of the main window: the designed pages of the dictionary sections and the pages
// of the generic sections built from the form description.

#include "gui/mainwindow/SectionPages.h"

#include "model/Form.h"
#include "gui/platform/Dialogs.h"
#include "gui/refbooks/DictionaryPages.h"
#include "workspace/CellRules.h"
#include "gui/mainwindow/RadioGroup.h"
#include "gui/mainwindow/SectionTabs.h"
#include "startup/DataModule.h"
#include "workspace/Session.h"
#include "gui/grid/GridSplitter.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace kv {

namespace {

// The area of a section's page. What the page holds takes the area's width and its height,
// but no less than its parts need (each grid the height that shows its titles whole); where
// that is more than the area has (the protocol panel below takes some of its room), a scroll
// bar at its side moves the page up and down. A plain widget rather than a scroll area, so
// that a page change draws the page once.
class PageArea final : public QWidget {
public:
    explicit PageArea(QWidget *sheet) : QWidget(sheet), m_content(new QWidget(this)), m_bar(new QScrollBar(Qt::Vertical, this))
    {
        setObjectName(sheet->objectName() + QStringLiteral("_Scroll"));
        m_bar->setObjectName(sheet->objectName() + QStringLiteral("_ScrollBar"));
        m_bar->hide();
        m_content->installEventFilter(this);
        connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) { m_content->move(0, -value); });
    }
    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == m_content && event->type() == QEvent::LayoutRequest) fit();
        return QWidget::eventFilter(object, event);
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // A turn the page's parts leave moves the page while it scrolls; otherwise it goes on
        // to the window.
        if (m_bar->isVisible() && QApplication::sendEvent(m_bar, event) && event->isAccepted()) return;
        event->ignore();
    }

private:
    // The least height of the parts at a width (a wrapped heading takes its lines there).
    int leastHeight(int width) const
    {
        const QLayout *layout = m_content->layout();
        if (layout && layout->hasHeightForWidth()) return layout->totalMinimumHeightForWidth(width);
        return m_content->minimumSizeHint().height();
    }
    void fit()
    {
        // Until its page is laid out the area has no size to give.
        if (size().isEmpty()) return;
        int width = this->width();
        int least = leastHeight(width);
        const bool scrolls = least > height();
        if (scrolls) {
            width -= m_bar->sizeHint().width();
            least = leastHeight(width);
        }
        m_bar->setGeometry(width, 0, this->width() - width, height());
        m_bar->setRange(0, std::max(0, least - height()));
        m_bar->setPageStep(height());
        m_bar->setSingleStep(20);
        m_bar->setVisible(scrolls);
        m_content->setGeometry(0, -m_bar->value(), width, std::max(least, height()));
    }

    QWidget *m_content;
    QScrollBar *m_bar;
};

// The layout of a section's page, in its area.
QVBoxLayout *scrolledLayout(QWidget *sheet)
{
    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new PageArea(sheet);
    outer->addWidget(area);
    return new QVBoxLayout(area->content());
}

// Only the sub-page shown counts for the height its page needs: one whose grids need more
// does not make the page scroll while another is shown.
void sizeByShownSubPage(QTabWidget *subPages)
{
    const auto apply = [subPages] {
        for (int i = 0; i < subPages->count(); ++i) {
            const auto policy = i == subPages->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            subPages->widget(i)->setSizePolicy(policy, policy);
        }
    };
    QObject::connect(subPages, &QTabWidget::currentChanged, subPages, apply);
    apply();
}

// A page filled while it is on screen shows its parts at once: the scrolled area and what
// its layout holds.
void showParts(QWidget *sheet, const QVBoxLayout *layout)
{
    for (QWidget *parent : {sheet, layout->parentWidget()})
        for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) child->show();
}

}  // namespace

SectionPages::SectionPages(DataModule &dm, Session &session, Dialogs &dialogs, SectionTabs &tabs, QWidget *window)
    : QObject(window),
      m_dm(dm),
      m_session(session),
      m_dialogs(dialogs),
      m_sectionTabs(&tabs),
      m_window(window),
      m_fixedRows(session.edits().fixedRows()),
      m_appendixRows(session.edits().appendixRows())
{
    setObjectName(QStringLiteral("SectionPages"));
}

void SectionPages::buildDesignedPages()
{
    const QSignalBlocker block(m_sectionTabs);
    if (!m_dictionary) {
        m_dictionary = new DictionaryPages(m_session, m_dialogs, m_window, [this](int tag) { ensurePageBuilt(tag); });
        connect(m_dictionary, &DictionaryPages::gridLeft, this, &SectionPages::gridLeft);
        connect(m_dictionary, &DictionaryPages::postRequested, this, &SectionPages::postRequested);
    }
    // Every designed page has its tab at once; what the page holds is made when it is first
    // shown (or asked for).
    for (const form::Page &d : dm().form().pages) {
        Page p;
        p.sheet = new QWidget(m_sectionTabs);
        p.sheet->setObjectName(d.sheet);
        p.sheet->setProperty("Tag", d.section);
        // The caption is the section's name in the database, given with the generic ones'.
        m_sectionTabs->addTab(p.sheet, QString());
        m_pages[d.section] = p;
        m_unbuiltDesigned[d.section] = std::nullopt;
    }
}

void SectionPages::buildDesignedPage(const form::Page &d, const std::optional<QString> &headingText)
{
    Page &p = m_pages[d.section];
    QVBoxLayout *layout = scrolledLayout(p.sheet);
    QWidget *content = layout->parentWidget();
    layout->setContentsMargins(2, 2, 2, 2);
    auto *heading = new QLabel(content);
    heading->setObjectName(QStringLiteral("lblHeading_%1").arg(d.section));
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (!d.studyForms.isEmpty()) {
        p.radio = new RadioGroup(QStringLiteral("Выберите форму обучения"), d.studyForms, int(d.studyForms.size()), content);
        p.radio->setObjectName(QStringLiteral("RadioGroup_%1").arg(d.section));
        connect(p.radio, &RadioGroup::clicked, this, &SectionPages::bindRequested);
        layout->addWidget(p.radio);
    }
    p.subPages = new QTabWidget(content);
    p.subPages->setObjectName(d.subPageControl);
    for (size_t i = 0; i < d.subPages.size(); ++i) {
        auto *sub = new QWidget(p.subPages);
        sub->setObjectName(QStringLiteral("%1_%2").arg(d.subPageControl).arg(int(i)));
        new QVBoxLayout(sub);
        p.subPages->addTab(sub, d.subPages[i].title);
    }
    sizeByShownSubPage(p.subPages);
    if (d.section != dm().form().foundersSection)
        connect(p.subPages, &QTabWidget::currentChanged, this, [this] { emit bindRequested(); });
    layout->addWidget(p.subPages, 1);
    m_dictionary->build(d.section, p.subPages);
    // The form description's heading, read before the page was made, has the last word.
    if (headingText) heading->setText(*headingText);
    if (p.sheet->isVisible()) showParts(p.sheet, layout);
}

void SectionPages::addSectionKeys()
{
    // Window-wide, so that a grid or a sub-page control with the focus does not take them.
    auto add = [this](QKeySequence::StandardKey keys, int step) {
        auto *action = new QAction(m_window);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, step] {
            const int count = m_sectionTabs->count();
            if (count > 0) m_sectionTabs->setCurrentIndex((m_sectionTabs->currentIndex() + step + count) % count);
        });
        m_window->addAction(action);
    };
    add(QKeySequence::NextChild, 1);
    add(QKeySequence::PreviousChild, -1);
}

SectionGrid *SectionPages::buildGrid(QWidget *parent, const QString &name, const GridDescription &grid, int tag, SectionModel *&model)
{
    auto *view = new SectionGrid(m_dialogs, parent);
    view->setObjectName(name);
    model = new SectionModel(grid, m_session.workspace().decimalSeparator, view);
    view->setModel(model);
    view->setFrozenColumnCount(grid.frozenColumns);
    QSet<int> hints;
    for (const auto &c : grid.columns)
        if (c.type == 1) hints.insert(c.position - 1);
    view->setHintColumns(hints);
    SectionModel *m = model;
    view->setKeyFilter([this, view, m, tag](const QModelIndex &index, QChar key) -> QChar {
        KeyContext ctx{tag, m->fieldOf(index.column()), m->rowNumberText(index.row()), {}};
        auto *editor = qobject_cast<QLineEdit *>(view->cellEditor());
        const bool editing = editor != nullptr;
        if (needsPostBeforeKey(ctx) && m->dataSet()) m->dataSet()->post();
        ctx.cellText = editing ? editor->text() : m->editText(index.row(), index.column());
        QChar k = filterKey(ctx, key);
        // A typed character turned into Escape types nothing: the key is dropped and what
        // was typed before it stays in the editor (it does not cancel the edit).
        if (k == KeyEscape) return QChar();
        // A value cell takes digits and decimal points only; a point that is not the decimal
        // separator reaches the conversion, which refuses it with a message.
        if (ctx.field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive) && !k.isNull() && !k.isDigit() &&
            k != QLatin1Char(',') && k != QLatin1Char('.'))
            return QChar();
        return k;
    });
    connect(view, &SectionGrid::leftGrid, this, &SectionPages::gridLeft);
    connect(view, &SectionGrid::rowLeft, this, [this, m] {
        if (m->dataSet() && m->dataSet()->isModified()) emit postRequested();
    });
    return view;
}

void SectionPages::ensurePageBuilt(int tag)
{
    if (const auto designed = m_unbuiltDesigned.find(tag); designed != m_unbuiltDesigned.end()) {
        const std::optional<QString> heading = std::move(designed->second);
        m_unbuiltDesigned.erase(designed);
        if (const form::Page *d = dm().form().page(tag)) buildDesignedPage(*d, heading);
        return;
    }
    const auto it = m_unbuilt.find(tag);
    if (it == m_unbuilt.end()) return;
    const GenericSection s = std::move(it->second);
    m_unbuilt.erase(it);
    buildGenericPage(s);
}

void SectionPages::buildGenericPage(const GenericSection &s)
{
    const int n = s.id;
    Page &p = m_pages[n];
    QVBoxLayout *layout = scrolledLayout(p.sheet);
    QWidget *content = layout->parentWidget();
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    if (const QStringList items = dm().form().studyFormItems(n); !items.isEmpty()) {
        p.radio = new RadioGroup(QStringLiteral("Выберите форму обучения"), items, int(items.size()), content);
        p.radio->setObjectName(QStringLiteral("RadioGroup_%1").arg(n));
        p.radio->setFixedHeight(45);
        connect(p.radio, &RadioGroup::clicked, this, &SectionPages::bindRequested);
        layout->addWidget(p.radio);
    }

    auto headingPanel = [&](const QString &suffix, const QString &heading, const QString &okei, int height) {
        auto *panel = new QFrame(content);
        panel->setObjectName(QStringLiteral("Panel_%1%2").arg(n).arg(suffix));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setFixedHeight(height);
        auto *pl = new QVBoxLayout(panel);
        pl->setContentsMargins(4, 2, 4, 2);
        pl->setSpacing(0);
        auto *name = new QLabel(heading, panel);
        name->setObjectName(QStringLiteral("lblName_%1%2").arg(n).arg(suffix));
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setWordWrap(true);
        name->setAlignment(suffix.isEmpty() ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        auto *units = new QLabel(okei, panel);
        units->setObjectName(QStringLiteral("lblOKEI_%1%2").arg(n).arg(suffix));
        units->setTextFormat(Qt::PlainText);
        units->setWordWrap(true);
        pl->addWidget(name);
        pl->addWidget(units, 1);
        return panel;
    };
    layout->addWidget(headingPanel(QString(), s.heading, s.okei, 60));

    p.grid = buildGrid(content, QStringLiteral("DBGrid_%1").arg(n), s.grid, n, p.model);
    p.grid->setProperty("Tag", n);
    if (s.hasAppendix) {
        auto *splitter = new GridSplitter(content);
        splitter->setObjectName(QStringLiteral("cxSplitter_%1_Appendix").arg(n));
        splitter->addWidget(p.grid);
        auto *block = new QWidget(splitter);
        auto *bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(2);
        bl->addWidget(headingPanel(QStringLiteral("_Appendix"), s.appendixCaption, s.appendixOkei, 30));
        p.appendixGrid = buildGrid(block, QStringLiteral("DBGrid_%1_Appendix").arg(n), s.appendixGrid, n, p.appendixModel);
        bl->addWidget(p.appendixGrid, 1);
        splitter->addWidget(block);
        // Extra height goes to the appendix; the main grid keeps what its rows need.
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({300, 300});
        SectionGrid *main = p.grid;
        connect(p.model, &QAbstractItemModel::modelReset, splitter, [splitter, main] { splitter->fitUpperGrid(main); });
        layout->addWidget(splitter, 1);
    } else {
        layout->addWidget(p.grid, 1);
    }
    if (s.footer) {
        auto *footer = new QLabel(*s.footer, content);
        footer->setObjectName(QStringLiteral("lblFOOTER_%1").arg(n));
        footer->setTextFormat(Qt::PlainText);
        footer->setWordWrap(true);
        layout->addWidget(footer);
    }
    showParts(p.sheet, layout);
}

void SectionPages::buildGenericPages(int formId)
{
    {
        const QSignalBlocker block(m_sectionTabs);
        // Every section has its tab at once; what the page holds is made when it is first
        // shown (or asked for), so that the window opens without building 59 pages.
        std::optional<std::vector<GenericSection>> sections = dm().takeGenericSections(formId);
        if (!sections) sections = loadGenericSections(dm().conn(), formId);
        // The tabs go in as one batch, without their captions, which follow once all are in.
        {
            const SectionTabs::Batch batch(*m_sectionTabs);
            for (const GenericSection &s : *sections) {
                Page p;
                p.sheet = new QWidget(m_sectionTabs);
                p.sheet->setObjectName(QStringLiteral("cxTab%1").arg(s.id));
                p.sheet->setProperty("Tag", s.id);
                m_sectionTabs->insertTab(s.id - 1, p.sheet, QString());
                m_pages[s.id] = p;
            }
        }
        for (GenericSection &s : *sections) {
            m_sectionTabs->setTabText(m_sectionTabs->indexOf(m_pages[s.id].sheet), s.name);
            m_unbuilt[s.id] = std::move(s);
        }
        // Captions and headings of the designed pages come from the same description.
        for (const DesignedSection &d : loadDesignedSections(dm().conn(), dm().form(), formId)) {
            const auto it = m_pages.find(d.section);
            if (it == m_pages.end()) continue;
            m_sectionTabs->setTabText(m_sectionTabs->indexOf(it->second.sheet), d.name);
            if (const auto unbuilt = m_unbuiltDesigned.find(d.section); unbuilt != m_unbuiltDesigned.end()) {
                unbuilt->second = d.heading;
                continue;
            }
            if (auto *label = it->second.sheet->findChild<QLabel *>(QStringLiteral("lblHeading_%1").arg(d.section)))
                label->setText(d.heading);
        }
        for (int i = 0; i < m_sectionTabs->count(); ++i)
            if (m_sectionTabs->widget(i)->property("Tag").toInt() != i + 1)
                throw db::Error(QStringLiteral("Описание формы: нет страницы раздела %1").arg(i + 1));
        m_sectionTabs->setCurrentIndex(0);
    }
}

int SectionPages::activeTag() const
{
    QWidget *w = m_sectionTabs->currentWidget();
    return w ? w->property("Tag").toInt() : 0;
}

QWidget *SectionPages::page(int tag) const
{
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.sheet;
}

RadioGroup *SectionPages::radioGroup(int tag) const
{
    const_cast<SectionPages *>(this)->ensurePageBuilt(tag);
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.radio;
}

QTabWidget *SectionPages::subPages(int tag) const
{
    const_cast<SectionPages *>(this)->ensurePageBuilt(tag);
    const auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second.subPages;
}

SectionModel *SectionPages::model(int tag, bool appendix) const
{
    const_cast<SectionPages *>(this)->ensurePageBuilt(tag);
    const auto it = m_pages.find(tag);
    if (it == m_pages.end()) return nullptr;
    return appendix ? it->second.appendixModel : it->second.model;
}

void SectionPages::setDataSourcesEnabled(bool enabled)
{
    const int tag = activeTag();
    for (auto &[t, p] : m_pages) {
        const bool on = enabled && t == tag;
        if (p.model) p.model->setDataSet(on ? &m_fixedRows : nullptr);
        if (p.appendixModel) p.appendixModel->setDataSet(on ? &m_appendixRows : nullptr);
    }
}

void SectionPages::commitEditors()
{
    const auto it = m_pages.find(activeTag());
    if (it == m_pages.end()) return;
    if (it->second.grid) it->second.grid->commitEditor();
    if (it->second.appendixGrid) it->second.appendixGrid->commitEditor();
    if (it->second.subPages)
        for (SectionGrid *g : it->second.subPages->findChildren<SectionGrid *>()) g->commitEditor();
}

}  // namespace kv
