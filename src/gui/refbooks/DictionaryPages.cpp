/*
 * Builds and serves the grids of the designed dictionary pages of the main window. build records
 * each page's sub-page control as the page is made, while the grids of a section are made by
 * ensureBuilt, which every lookup (entry, gridCount, prepareSection) triggers, asking makePage for
 * a page not yet made. Each grid's columns come from the stored description and the designed grid,
 * and its cell rule paints and protects value cells by their fixed row. The edit session's data
 * sets reach the models through bind and leave through unbindAll. The row menu and the founders'
 * buttons run their commands through guarded.
 */
#include "gui/refbooks/DictionaryPages.h"

#include "startup/DataModule.h"
#include "model/Workspace.h"
#include "gui/platform/Dialogs.h"
#include "refbooks/RefBooks.h"
#include "gui/refbooks/ReferenceBookWindow.h"
#include "workspace/EditSession.h"
#include "workspace/SectionBinding.h"
#include "workspace/Session.h"
#include "gui/grid/GridSplitter.h"
#include "gui/grid/SectionGrid.h"
#include "gui/grid/SectionModel.h"
#include "gui/refbooks/NameButtonDelegate.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

using designed::DesignedGrid;
using designed::GridKind;

namespace {

// The question both deletions ask before they go on.
const QString kAskDelete = QStringLiteral("Удалить запись?");

// The number of a value field named GR<n>, in any case: "GR12" and "gr12" give 12. Any other
// field, or a suffix that is not a number, gives 0, which the callers read as not a value column.
int fieldNumber(const QString &field)
{
    return field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive) ? field.mid(2).toInt() : 0;
}

// Builds one column from its parts; the callers set its position.
GridColumn column(const QString &title, int width, const QString &field, int type, const QString &alignment)
{
    GridColumn c;
    c.type = type;
    c.title = title;
    c.width = width;
    c.field = field;
    c.alignment = alignment;
    return c;
}

// The columns of a designed grid: what comes before the values, then the value columns of
// the form's description from the grid's first field on.
GridDescription describe(db::Connection &conn, const form::Form &description, int form, const DesignedGrid &g)
{
    // The stored column description of the grid's section for the form; it supplies the titles,
    // widths and alignments of the row columns and every value column.
    const GridDescription d = loadGrid(conn, form, g.section, g.appendixColumns);
    GridDescription out;
    // A free-row grid leads with one lookup column titled by its classifier's row title; with no
    // free sub-page described, the title of Book::None is used.
    if (g.kind == GridKind::FreeRows) {
        const refbooks::FreeSubPage *page = description.freeSubPage(g.section, g.subPage);
        const QString title = refbooks::bookInfo(page ? page->book : refbooks::Book::None).rowTitle;
        out.columns.push_back(column(title, 280, refbooks::LookupField, 1, QStringLiteral("1")));
    } else {
        // Defaults for the row name and number columns, replaced below by the stored titles,
        // widths and alignments of ID_ROW_NAME and ID_ROW while keeping these fields: the number
        // column shows ID_ROW_NUM_Display, not ID_ROW.
        GridColumn name = column(QStringLiteral("Наименование строки|1"), 280, QStringLiteral("ID_ROW_NAME"), 1, QStringLiteral("1"));
        GridColumn number = column(QStringLiteral("№ строки|2"), 45, QStringLiteral("ID_ROW_NUM_Display"), 1, QStringLiteral("2"));
        for (const GridColumn &c : d.columns) {
            if (c.field == QLatin1String("ID_ROW_NAME")) name = column(c.title, c.width, name.field, 1, c.alignment);
            if (c.field == QLatin1String("ID_ROW")) number = column(c.title, c.width, number.field, 1, c.alignment);
        }
        out.columns.push_back(name);
        out.columns.push_back(number);
    }
    // Only value columns (type 2) from the grid's first field on: with firstField 4, GR3 is left
    // out and GR4 onward kept; fields that are not GR<n> give 0 and are left out whenever
    // firstField is above 0.
    for (const GridColumn &c : d.columns)
        if (c.type == 2 && fieldNumber(c.field) >= g.firstField) out.columns.push_back(c);
    // Positions are 1-based in the final order: a free-row grid with GR4 and GR5 gets 1 for the
    // lookup column, then 2 and 3 for the values.
    for (size_t i = 0; i < out.columns.size(); ++i) out.columns[i].position = int(i) + 1;
    out.frozenColumns = g.frozenColumns();
    return out;
}

// Any fill other than green or grey becomes no fill.
SectionModel::CellStyle styleOf(const designed::CellLook &look)
{
    SectionModel::CellStyle s;
    s.fill = look.fill == designed::Fill::Green  ? SectionModel::CellStyle::Green
           : look.fill == designed::Fill::Grey ? SectionModel::CellStyle::Grey
                                               : SectionModel::CellStyle::NoFill;
    s.cross = look.cross;
    s.readOnly = look.readOnly;
    return s;
}

// A value cell takes digits and the decimal separator only.
QChar numericKey(const QModelIndex &, QChar key)
{
    // A point that is not the decimal separator reaches the conversion, which refuses it.
    return key.isDigit() || key == QLatin1Char(',') || key == QLatin1Char('.') ? key : QChar();
}

}  // namespace

// The row menu belongs to the window and is shared by every free-row grid; popupAt opens it where
// a grid asks.
DictionaryPages::DictionaryPages(Session &session, Dialogs &dialogs, QWidget *window, std::function<void(int)> makePage)
    : QObject(window), m_session(session), m_dialogs(dialogs), m_window(window), m_makePage(std::move(makePage)),
      m_designed(session.dm().form())
{
    setObjectName(QStringLiteral("DictionaryPages"));
    m_rowMenu = new QMenu(window);
    m_rowMenu->setObjectName(QStringLiteral("EditButtonPopup"));
    m_addRowAction = m_rowMenu->addAction(QStringLiteral("Добавить запись"));
    m_addRowAction->setObjectName(QStringLiteral("AddNewRec"));
    m_deleteRowAction = m_rowMenu->addAction(QStringLiteral("Удалить запись"));
    m_deleteRowAction->setObjectName(QStringLiteral("DelRec"));
    // Both menu commands act on the sub-page the edit session has bound, not on the grid that
    // opened the menu.
    connect(m_addRowAction, &QAction::triggered, this, [this] { guarded(m_dialogs, [this] { addFreeRow(); }); });
    connect(m_deleteRowAction, &QAction::triggered, this, [this] { guarded(m_dialogs, [this] { confirmAndDeleteFreeRow(); }); });
}

void DictionaryPages::build(int tag, QTabWidget *subPages)
{
    // Recorded before anything else, so that ensureBuilt and addFounder find the control; the
    // QPointer turns null if the control is destroyed.
    m_subPages[tag] = subPages;
    const form::Form &form = m_session.dm().form();
    // Only pages that save on leaving get the filter: their tab bar losing the focus posts the
    // pending edit through eventFilter.
    if (const form::Page *page = form.page(tag); page && page->savesOnLeaving) subPages->tabBar()->installEventFilter(this);
    // The founders' page is filled at once; its list is bound straight to the founders' data set
    // and needs no designed grid.
    if (tag == form.foundersSection) {
        buildFounders(subPages);
        return;
    }
    // The grids are made when the page is first bound (or asked for), so that the window
    // opens without building the pages nobody has looked at yet.
}

int DictionaryPages::gridCount() const
{
    // Builds every page's grids for the workspace form before counting; sections that are not
    // dictionary sections, or all of them without an open connection or a form, stay unbuilt and
    // add nothing. The const method casts const away to build.
    for (const form::Page &d : m_session.dm().form().pages) const_cast<DictionaryPages *>(this)->ensureBuilt(d.section, workspaceForm());
    return int(m_grids.size());
}

bool DictionaryPages::eventFilter(QObject *watched, QEvent *event)
{
    // Any focus loss of a watched tab bar asks for a post; the event is not consumed and still
    // reaches its target.
    if (event->type() == QEvent::FocusOut) emit postRequested();
    return QObject::eventFilter(watched, event);
}

int DictionaryPages::foundersSection() const { return m_session.dm().form().foundersSection; }

int DictionaryPages::workspaceForm() const { return m_session.workspace().formId; }

EditSession &DictionaryPages::edits() const { return m_session.edits(); }

// A section is marked built only after its sub-pages were filled; the early returns leave it
// unmarked so a later call tries again. Example: called with form 0 nothing is made, and the first
// call with the workspace's form makes the grids.
void DictionaryPages::ensureBuilt(int section, int form)
{
    // Without a connection, or before the window knows its form, the grids are made when the
    // page is first bound.
    if (m_built.count(section) || !m_session.dm().form().dictionarySection(section) || !m_session.dm().conn().isOpen() || form == 0) return;
    // The designed page itself is made first when nobody has looked at it yet.
    if (!m_subPages.count(section)) m_makePage(section);
    const auto it = m_subPages.find(section);
    // makePage may not have registered a control for the section, or the control may be gone:
    // nothing is made and the section stays unbuilt.
    if (it == m_subPages.end() || !it->second) return;
    QTabWidget *pc = it->second;
    // The tab index i is matched against the designed grids' sub-page number, so the control's tab
    // order must follow the designed numbering.
    for (int i = 0; i < pc->count(); ++i) {
        QWidget *page = pc->widget(i);
        const DesignedGrid *totals = m_designed.find(section, i, GridKind::Totals);
        const DesignedGrid *appendix = m_designed.find(section, i, GridKind::Appendix);
        // A sub-page with both a totals and an appendix grid splits them; any other sub-page
        // stacks its free-row grid, then its totals grid, in the page's own layout.
        if (totals && appendix) {
            // Fixed rows above, appendix rows below.
            auto *splitter = new GridSplitter(page);
            splitter->setObjectName(QStringLiteral("cxSplitter_%1_%2").arg(section).arg(i));
            page->layout()->addWidget(splitter);
            auto *top = new QWidget(splitter);
            top->setLayout(new QVBoxLayout);
            top->layout()->setContentsMargins(0, 0, 0, 0);
            auto *bottom = new QWidget(splitter);
            bottom->setLayout(new QVBoxLayout);
            bottom->layout()->setContentsMargins(0, 0, 0, 0);
            buildGrid(*totals, form, top);
            buildGrid(*appendix, form, bottom);
            // Initial sizes of 300 and 200 for the totals and appendix parts.
            splitter->setSizes({300, 200});
            continue;
        }
        for (GridKind kind : {GridKind::FreeRows, GridKind::Totals})
            if (const DesignedGrid *g = m_designed.find(section, i, kind)) buildGrid(*g, form, page);
    }
    m_built.insert(section);
}

// def must outlive the grid: the cell rule and the stored entry keep its address, which points
// into m_designed.
void DictionaryPages::buildGrid(const DesignedGrid &def, int form, QWidget *page)
{
    const GridDescription description = describe(m_session.dm().conn(), m_session.dm().form(), form, def);
    auto *view = new SectionGrid(m_dialogs, page);
    view->setObjectName(def.name);
    // The model reads and writes numbers with the workspace's decimal separator.
    auto *model = new SectionModel(description, m_session.workspace().decimalSeparator, view);
    view->setModel(model);
    view->setFrozenColumnCount(def.frozenColumns());
    // The hint columns are the leading row columns that describe puts first: the lookup column of
    // a free-row grid, the name and number of the others.
    view->setHintColumns(def.kind == GridKind::FreeRows ? QSet<int>{0} : QSet<int>{0, 1});
    view->setKeyFilter(numericKey);
    connect(view, &SectionGrid::leftGrid, this, &DictionaryPages::gridLeft);
    // Leaving a row posts only when the bound data set holds unsaved changes; an unbound model
    // asks for nothing.
    connect(view, &SectionGrid::rowLeft, this, [this, model] {
        if (model->dataSet() && model->dataSet()->isModified()) emit postRequested();
    });

    // The fixed rules of the grid: painted and protected value cells.
    model->setCellRule([this, def = &def, model](int row, int column) {
        // Row columns (field 0) take no style. The look depends on the fixed row: a free-row
        // grid's designed row, otherwise the number the row displays, or its ID_ROW when that is
        // empty. Example: display "12" gives 12; display empty with ID_ROW 5 gives 5; no data set
        // gives 0.
        const int field = fieldNumber(model->fieldOf(column));
        if (field == 0) return SectionModel::CellStyle{};
        int fixedRow = def->row;
        if (def->kind != GridKind::FreeRows) {
            const DataSet *d = model->dataSet();
            const QString shown = d ? d->value(row, QStringLiteral("ID_ROW_NUM_Display")).toString() : QString();
            fixedRow = shown.isEmpty() && d ? d->value(row, QStringLiteral("ID_ROW")).toInt() : shown.toInt();
        }
        // Protection reads the edit session's P1 state at each call, so cells change between
        // read-only and editable without rebuilding the grid.
        return styleOf(designed::cellLook(*def, fixedRow, p1Protected(), field));
    });

    // Footer and empty button start null; only free-row grids get them below.
    Entry e{&def, view, model, nullptr, nullptr};
    page->layout()->addWidget(view);
    if (def.kind == GridKind::FreeRows) {
        auto *delegate = new NameButtonDelegate(view);
        // The delegate is set on the frozen view too, which draws the leading columns; its button
        // makes the clicked cell current before the row menu opens.
        view->setItemDelegateForColumn(0, delegate);
        view->frozenView()->setItemDelegateForColumn(0, delegate);
        connect(delegate, &NameButtonDelegate::buttonClicked, this, [this, view](const QModelIndex &index, const QPoint &at) {
            view->setCurrentIndex(index);
            popupAt(view, at);
        });
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { popupAt(view, view->viewport()->mapToGlobal(pos)); });

        // An empty grid still shows the name column's button, where its first row would be.
        auto *button = new QToolButton(view->frozenView()->viewport());
        // The button lives on the frozen view's viewport, where the first row's name cell would
        // be; placeEmptyButton keeps it there and shows it only while the grid is empty.
        button->setObjectName(def.name + QStringLiteral("_Button"));
        button->setText(QStringLiteral("…"));
        connect(button, &QToolButton::clicked, this, [this, view, button] {
            popupAt(view, button->mapToGlobal(QPoint(0, button->height())));
        });
        e.emptyButton = button;

        // One footer cell per model column: "Итого" under the lookup column, "X" under fields
        // crossed in the design, and the others marked true with no text.
        if (def.footer) {
            std::vector<SectionModel::FooterCell> cells;
            for (int c = 0; c < model->columnCount(); ++c) {
                const int field = fieldNumber(model->fieldOf(c));
                if (c == 0)
                    cells.push_back({false, QStringLiteral("Итого")});
                else if (designed::has(def.footerCrossed, field))
                    cells.push_back({false, QStringLiteral("X")});
                else
                    cells.push_back({true, QString()});
            }
            model->setFooter(std::move(cells));
            // The footer bar sits in the page layout right below the grid.
            e.footer = new FooterBar(view, model, page);
            page->layout()->addWidget(e.footer);
        }
    }
    // A deque keeps the stored entry's address across later push_back calls, so the placing lambda
    // and m_bound may point into it.
    m_grids.push_back(e);
    if (e.emptyButton) {
        const Entry *stored = &m_grids.back();
        auto place = [this, stored] { placeEmptyButton(*stored); };
        // The button is placed again whenever rows come or go or a header section is resized,
        // since its visibility follows the row count and its position the width of column 0.
        connect(model, &QAbstractItemModel::modelReset, this, place);
        connect(model, &QAbstractItemModel::rowsInserted, this, place);
        connect(model, &QAbstractItemModel::rowsRemoved, this, place);
        connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, place);
        place();
    }
}

void DictionaryPages::placeEmptyButton(const Entry &e)
{
    if (!e.emptyButton) return;
    // The button is 18 pixels wide at the right edge of column 0 and one default row high: with
    // column 0 at 280 it starts at 262; a column narrower than 18 puts it at 0.
    const int rowHeight = e.grid->verticalHeader()->defaultSectionSize();
    const int w = 18;
    e.emptyButton->setGeometry(std::max(0, e.grid->columnWidth(0) - w), 0, w, rowHeight);
    e.emptyButton->setVisible(e.model->rowCount() == 0);
}

void DictionaryPages::popupAt(SectionGrid *grid, const QPoint &globalPos)
{
    // The grid that opened the menu is kept for as long as it lives.
    m_popupGrid = grid;
    m_rowMenu->popup(globalPos);
}

void DictionaryPages::buildFounders(QTabWidget *subPages)
{
    // Only the first sub-page gets the list; its layout must be a QVBoxLayout, since the buttons
    // row is added through a static cast.
    QWidget *page = subPages->widget(0);
    if (!page) return;
    auto *buttons = new QHBoxLayout;
    m_addFounderButton = new QPushButton(QStringLiteral("Добавить"), page);
    m_addFounderButton->setObjectName(QStringLiteral("Button5"));
    m_deleteFounderButton = new QPushButton(QStringLiteral("Удалить"), page);
    m_deleteFounderButton->setObjectName(QStringLiteral("Button6"));
    buttons->addWidget(m_addFounderButton);
    buttons->addWidget(m_deleteFounderButton);
    buttons->addStretch(1);
    static_cast<QVBoxLayout *>(page->layout())->addLayout(buttons);

    GridDescription d;
    // Each column: its title with a '|' order suffix, then its width and field.
    const std::pair<const char *, std::pair<int, const char *>> columns[] = {
        {"Для юридических лиц - полное наименование учредителя по Уставу; для физических лиц - фамилия, имя, отчество "
         "учредителя|1",
         {247, "Name"}},
        {"Адрес|2", {235, "POST"}},
        {"Междугородний телефонный код|3", {97, "KOD_TEL"}},
        {"Контактный телефон|4", {98, "TEL"}},
        {"Адрес электронной почты|5", {100, "EMAIL"}},
    };
    for (const auto &[title, size] : columns) {
        // Text columns of type 2, numbered in table order from 1 to 5.
        GridColumn c = column(QString::fromUtf8(title), size.first, QString::fromLatin1(size.second), 2, QStringLiteral("1"));
        c.position = int(d.columns.size()) + 1;
        d.columns.push_back(c);
    }
    m_founders = new SectionGrid(m_dialogs, page);
    m_founders->setObjectName(QStringLiteral("DBGrid_UCH"));
    m_foundersModel = new SectionModel(d, m_session.workspace().decimalSeparator, m_founders);
    m_foundersModel->setRowNumbersShown(true);
    m_founders->setModel(m_foundersModel);
    m_founders->setWordWrap(true);
    m_founders->verticalHeader()->show();
    // Rows are two text lines plus 6 pixels high, room for wrapped text.
    m_founders->verticalHeader()->setDefaultSectionSize(2 * m_founders->fontMetrics().lineSpacing() + 6);
    // The list is bound to the founders' data set at once, unlike the designed grids, which wait
    // for bind.
    m_foundersModel->setDataSet(&edits().founders());
    // The lengths of the text columns of T_LIST_UCH; the names of the fields in messages.
    const std::pair<const char *, int> lengths[] = {{"POST", 255}, {"KOD_TEL", 50}, {"TEL", 50}, {"EMAIL", 255}};
    for (const auto &[field, length] : lengths) m_foundersModel->setMaxLength(QString::fromLatin1(field), length);
    std::map<QString, QString> captions;
    // Captions are the titles without the '|' suffix: "Адрес|2" becomes "Адрес".
    for (const GridColumn &c : d.columns) captions[c.field] = c.title.section(QLatin1Char('|'), 0, 0);
    edits().founders().setFieldCaptions(std::move(captions));
    page->layout()->addWidget(m_founders);

    connect(m_addFounderButton, &QPushButton::clicked, this, [this] { guarded(m_dialogs, [this] { addFounder(); }); });
    connect(m_deleteFounderButton, &QPushButton::clicked, this, [this] { guarded(m_dialogs, [this] { deleteFounder(); }); });
    // Switching the founders' sub-page posts their pending edit.
    connect(subPages, &QTabWidget::currentChanged, this, [this] { guarded(m_dialogs, [this] { foundersPageChanged(); }); });
    connect(m_founders, &SectionGrid::leftGrid, this, &DictionaryPages::gridLeft);
    connect(m_founders, &SectionGrid::rowLeft, this, [this] {
        if (edits().founders().isModified()) emit postRequested();
    });
}

const DictionaryPages::Entry *DictionaryPages::entry(int section, int subPage, GridKind kind) const
{
    // Any lookup by position makes the section's grids first, then searches every made grid in
    // turn.
    const_cast<DictionaryPages *>(this)->ensureBuilt(section, workspaceForm());
    for (const Entry &e : m_grids)
        if (e.def->section == section && e.def->subPage == subPage && e.def->kind == kind) return &e;
    return nullptr;
}

const DictionaryPages::Entry *DictionaryPages::entry(const QString &name) const
{
    for (const Entry &e : m_grids)
        if (e.def->name == name) return &e;
    // A name not yet made is looked up in the design and its section built; a name whose section
    // is already built but has no such grid gives null.
    for (const DesignedGrid &g : m_designed.all())
        if (g.name == name && !m_built.count(g.section)) return entry(g.section, g.subPage, g.kind);
    return nullptr;
}

SectionGrid *DictionaryPages::foundersGrid() const
{
    // Each founders' accessor makes the founders' page first; the members stay null when that page
    // has no first sub-page.
    m_makePage(foundersSection());
    return m_founders;
}

SectionModel *DictionaryPages::foundersModel() const
{
    m_makePage(foundersSection());
    return m_foundersModel;
}

QPushButton *DictionaryPages::addFounderButton() const
{
    m_makePage(foundersSection());
    return m_addFounderButton;
}

QPushButton *DictionaryPages::deleteFounderButton() const
{
    m_makePage(foundersSection());
    return m_deleteFounderButton;
}

SectionGrid *DictionaryPages::grid(const QString &name) const
{
    const Entry *e = entry(name);
    return e ? e->grid : nullptr;
}

SectionGrid *DictionaryPages::grid(int section, int subPage, GridKind kind) const
{
    const Entry *e = entry(section, subPage, kind);
    return e ? e->grid : nullptr;
}

SectionModel *DictionaryPages::model(const QString &name) const
{
    const Entry *e = entry(name);
    return e ? e->model : nullptr;
}

SectionModel *DictionaryPages::model(int section, int subPage, GridKind kind) const
{
    const Entry *e = entry(section, subPage, kind);
    return e ? e->model : nullptr;
}

FooterBar *DictionaryPages::footer(const QString &name) const
{
    const Entry *e = entry(name);
    return e ? e->footer : nullptr;
}

bool DictionaryPages::p1Protected() const { return edits().p1Protected(); }

// A null entry (no grid designed for that place) binds nothing; each binding is remembered so
// unbindAll can undo it.
void DictionaryPages::bind(const Entry *e, DataSet *data)
{
    if (!e) return;
    e->model->setDataSet(data);
    m_bound.push_back(e);
}

void DictionaryPages::unbindAll()
{
    for (const Entry *e : m_bound) e->model->setDataSet(nullptr);
    m_bound.clear();
}

void DictionaryPages::prepareSection(int section)
{
    // Building comes before unbinding, so the section's grids exist, all without rows, before the
    // edit session binds its rows.
    ensureBuilt(section, workspaceForm());
    unbindAll();
}

void DictionaryPages::showBoundRows()
{
    EditSession &e = edits();
    const int section = e.section(), index = e.subPage();
    // Only totals and free-row sub-pages have designed grids to bind; a missing grid of either
    // kind is skipped by bind.
    switch (e.rows()) {
    case PageRows::Totals:
        bind(entry(section, index, GridKind::Totals), &e.fixedRows());
        bind(entry(section, index, GridKind::Appendix), &e.appendixRows());
        return;
    case PageRows::FreeRows:
        bind(entry(section, index, GridKind::FreeRows), &e.freeRows());
        return;
    case PageRows::None:
    case PageRows::Fixed:
    case PageRows::Founders:
        return;
    }
}

const DictionaryPages::Entry *DictionaryPages::boundFreeRows() const
{
    // A section of 0 or below means nothing is bound; otherwise the lookup may build the section.
    return edits().section() > 0 ? entry(edits().section(), edits().subPage(), GridKind::FreeRows) : nullptr;
}

int DictionaryPages::currentFreeRow() const
{
    const Entry *e = boundFreeRows();
    if (!e || e->model->rowCount() == 0) return -1;
    const QModelIndex current = e->grid->currentIndex();
    // A grid with rows but no current cell counts its first row as current.
    return current.isValid() ? current.row() : 0;
}

void DictionaryPages::addFreeRow()
{
    const Institution *inst = m_session.current();
    // Nothing happens without a current institution.
    if (!inst) return;
    const int tag = edits().section();
    const int subPage = edits().subPage();
    switch (refbooks::freeRowVerdict(m_session.dm().form(), tag, subPage, inst->p1Protected(), refbooks::FreeRowCommand::Add)) {
    case refbooks::Verdict::Refuse:
        message(m_dialogs, QStringLiteral("Сообщение"), refbooks::MsgLoadedData, MsgIcon::Warning);
        return;
    case refbooks::Verdict::Allow:
    // RefuseWhenValues only restricts deletion; an addition goes on to the classifier as when
    // allowed.
    case refbooks::Verdict::RefuseWhenValues:
        openClassifier();
        return;
    case refbooks::Verdict::Ignore:
        return;
    }
}

void DictionaryPages::openClassifier()
{
    const DataSet &free = edits().freeRows();
    // The classifier keys (DIC_VAL) of the free rows, read before and after the classifier window
    // to find what it added.
    auto entries = [&free] {
        std::set<long long> keys;
        for (int r = 0; r < free.rowCount(); ++r) keys.insert(free.value(r, QStringLiteral("DIC_VAL")).toInt64());
        return keys;
    };
    const std::set<long long> before = entries();
    auto *window = new ReferenceBookWindow(m_session, m_dialogs, m_window);
    // The window deletes itself when closed, so it is not touched after exec returns.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->exec();
    // The row added last is the one to fill in: its first editable cell takes the focus.
    const Entry *e = boundFreeRows();
    if (!e) return;
    // Searching from the last row, the first row whose key was not there before gets the focus; if
    // no new key appears, the focus stays where it was.
    for (int r = free.rowCount() - 1; r >= 0; --r)
        if (!before.count(free.value(r, QStringLiteral("DIC_VAL")).toInt64())) {
            e->grid->focusRow(r);
            return;
        }
}

void DictionaryPages::confirmAndDeleteFreeRow()
{
    const Institution *inst = m_session.current();
    if (!inst) return;
    const int tag = edits().section();
    const int subPage = edits().subPage();
    switch (refbooks::freeRowVerdict(m_session.dm().form(), tag, subPage, inst->p1Protected(), refbooks::FreeRowCommand::Delete)) {
    case refbooks::Verdict::Ignore:
        return;
    case refbooks::Verdict::Refuse:
        message(m_dialogs, QStringLiteral("Сообщение"), refbooks::MsgLoadedData, MsgIcon::Warning);
        return;
    case refbooks::Verdict::RefuseWhenValues: {
        // Without a current row the check is skipped and the question follows.
        const int row = currentFreeRow();
        if (row < 0) break;
        const DataSet &free = edits().freeRows();
        double sum = 0;
        // Columns GR4 through GR23, twenty in all, are added up; a null one stops the command with
        // a Failure, and a sum above 0 refuses the deletion. Example: all zero gives 0 and the
        // question follows.
        for (int k = 4; k <= 23; ++k) {
            const db::Value v = free.value(row, QStringLiteral("GR%1").arg(k));
            if (v.isNull()) throw Failure(QStringLiteral("Графа %1 строки не заполнена: значение не является числом").arg(k));
            sum += v.toDouble();
        }
        if (sum > 0) {
            message(m_dialogs, QStringLiteral("Сообщение"), refbooks::MsgLoadedData, MsgIcon::Warning);
            return;
        }
        break;
    }
    case refbooks::Verdict::Allow:
        break;
    }
    // Only Ok on the question deletes.
    if (message(m_dialogs, QStringLiteral("Сообщение"), kAskDelete, MsgIcon::Information, Ok | Cancel) == Ok) deleteCurrentFreeRow();
}

void DictionaryPages::deleteCurrentFreeRow()
{
    // A value being typed is an edit of the free rows as well: while one is open, as while
    // an edit waits to be saved, nothing is deleted.
    const Entry *e = boundFreeRows();
    // An editor with changed text stops the deletion without a message; an unchanged one is closed
    // without writing before the row goes.
    if (e && e->grid->isEditorChanged()) return;
    if (e) e->grid->discardEditor();
    edits().deleteFreeRow(currentFreeRow());
}

void DictionaryPages::addFounder()
{
    DataSet &founders = edits().founders();
    // The founders' data set is opened on demand before the page is made and a row inserted.
    if (!founders.isOpen()) edits().openFounders();
    m_makePage(foundersSection());
    const auto page = m_subPages.find(foundersSection());
    const QTabWidget *pc = page != m_subPages.end() ? page->second.data() : nullptr;
    const Institution *inst = m_session.current();
    // A row is added only with the founders' control on its first sub-page and a current
    // institution; the new row's ID is the institution's parentId.
    if (!pc || pc->currentIndex() != 0 || !inst) return;
    founders.insertRow({{QStringLiteral("ID"), inst->parentId}});
    // The connection's last insert id finds the new row by its REC, wherever the data set placed
    // it; that row gets the focus, and none does if no row matches.
    const long long rec = founders.connection()->lastInsertId();
    for (int r = 0; r < founders.rowCount(); ++r)
        if (founders.value(r, QStringLiteral("REC")).toInt64() == rec) {
            m_founders->focusRow(r);
            break;
        }
}

void DictionaryPages::deleteFounder()
{
    // The question comes before any check, so a confirmed deletion may still do nothing when the
    // list is closed, empty, being edited or has no current row.
    if (message(m_dialogs, QStringLiteral("Сообщение"), kAskDelete, MsgIcon::Information, Ok | Cancel) != Ok) return;
    DataSet &founders = edits().founders();
    if (!founders.isOpen() || founders.rowCount() == 0) return;
    m_makePage(foundersSection());
    // As with the free rows: a founder being typed or waiting to be saved is an edit of the
    // list, and while one is open nothing is deleted; nor is anything without a current row.
    if (m_founders->isEditorChanged() || founders.isModified()) return;
    const QModelIndex current = m_founders->currentIndex();
    if (!current.isValid()) return;
    m_founders->discardEditor();
    founders.deleteRow(current.row());
}

void DictionaryPages::foundersPageChanged()
{
    DataSet &founders = edits().founders();
    // Switching the sub-page saves any pending founder edit.
    if (founders.isModified()) founders.post();
}

}  // namespace kv
