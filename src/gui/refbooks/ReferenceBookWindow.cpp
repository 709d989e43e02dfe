/*
 * A dialog that lists the entries of the reference book bound to the session's free-row sub-page,
 * loaded on first show into the m_entries vector. ClassifierModel reads that vector by reference
 * as code and name columns. ClassifierHeader reads the window's marker array by reference and
 * draws each column's arrow. Clicking a title flips that column's marker, stable-sorts the vector
 * in place, resets the model and puts the cursor back on the same entry by id. "Добавить" or a
 * double click appends the current entry as a free row; Ctrl+F opens a find dialog that searches
 * cyclically, and closing clears the entries.
 */
#include "gui/refbooks/ReferenceBookWindow.h"

#include "startup/DataModule.h"
#include "model/Workspace.h"
#include "gui/platform/Dialogs.h"
#include "workspace/Session.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

// T_Classifier as the grid shows it: code and name of every entry of the open book.
class ClassifierModel : public QAbstractTableModel {
public:
    // Only a reference to the window's vector is kept. Every change to the vector must therefore
    // be followed by reload() before the view reads it again.
    ClassifierModel(const std::vector<ReferenceBookWindow::Entry> &entries, QObject *parent)
        : QAbstractTableModel(parent), m_entries(entries)
    {
    }

    void setNameTitle(const QString &title)
    {
        m_nameTitle = title;
        emit headerDataChanged(Qt::Horizontal, 0, 1);
    }
    void reload()
    {
        // An empty reset bracket: nothing is copied. Views drop their indexes and re-read rowCount
        // and data from the already changed vector.
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row bound is checked so that an index taken before the vector shrank returns
        // nothing.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const auto &e = m_entries[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole: return index.column() == 0 ? e.code : e.name;
        // Only the name column has a tooltip, which gives the full name where the cell text is
        // elided.
        case Qt::ToolTipRole: return index.column() == 1 ? QVariant(e.name) : QVariant();
        case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignTop);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal) return {};
        // Column 0's title is fixed. Column 1's title comes from setNameTitle and stays empty
        // until the first show sets it.
        if (role == Qt::DisplayRole) return section == 0 ? QStringLiteral("Код") : m_nameTitle;
        if (role == Qt::TextAlignmentRole) return int(section == 1 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }

private:
    const std::vector<ReferenceBookWindow::Entry> &m_entries;
    QString m_nameTitle;
};

// Column titles that each keep a sort marker of their own.
class ClassifierHeader : public QHeaderView {
public:
    // The markers are the window's own array, read on every paint. A change there needs only a
    // repaint of the header.
    ClassifierHeader(const std::array<ReferenceBookWindow::Marker, 2> &markers, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_markers(markers)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

protected:
    // Titles wrap onto a second line rather than being cut.
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        // The header is at least two text lines plus 6 px high. For example, a line spacing of 13
        // gives 32.
        size.setHeight(std::max(size.height(), 2 * fontMetrics().lineSpacing() + 6));
        return size;
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid() || !model()) return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        // Every section is drawn as Middle, so the style gives no first or last section special
        // edges.
        opt.position = QStyleOptionHeader::Middle;
        painter->save();
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

        constexpr int arrow = 9;
        // The right arrow + 6 = 15 px are left free for the sort marker.
        const QRect text = rect.adjusted(3, 1, -(arrow + 6), -1);
        const auto align = Qt::Alignment(model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        painter->setPen(palette().color(QPalette::ButtonText));
        painter->drawText(text, int(align | Qt::TextWordWrap),
                          model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString());
        // Each of the two columns always shows an arrow; there is no unsorted state.
        if (logicalIndex >= 0 && logicalIndex < int(m_markers.size())) {
            QStyleOptionHeader marker = opt;
            marker.rect = QRect(rect.right() - arrow - 3, rect.center().y() - arrow / 2, arrow, arrow);
            marker.sortIndicator = m_markers[size_t(logicalIndex)] == ReferenceBookWindow::Marker::Up ? QStyleOptionHeader::SortUp
                                                                                              : QStyleOptionHeader::SortDown;
            style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &marker, painter, this);
        }
        painter->restore();
    }

private:
    const std::array<ReferenceBookWindow::Marker, 2> &m_markers;
};

ReferenceBookWindow::ReferenceBookWindow(Session &session, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_session(session),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("frmClassifier"));
    setWindowTitle(QStringLiteral("Классификатор"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    resize(478, 371);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGrid_Classifier"));
    // The model and the header are both given references into this window's members. They are
    // parented to the grid, which the destructor deletes before those members go away.
    m_model = new ClassifierModel(m_entries, m_grid);
    m_header = new ClassifierHeader(m_markers, m_grid);
    m_grid->setHorizontalHeader(m_header);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->setWordWrap(true);
    m_grid->setTextElideMode(Qt::ElideRight);
    // The code column keeps a fixed width and the name column takes the rest of the grid's width.
    m_header->setSectionResizeMode(0, QHeaderView::Fixed);
    m_header->setSectionResizeMode(1, QHeaderView::Stretch);
    m_grid->setColumnWidth(0, codeWidth());
    layout->addWidget(m_grid, 1);

    auto *panel = new QWidget(this);
    panel->setFixedHeight(54);
    auto *pl = new QHBoxLayout(panel);
    m_hint = new QLabel(QStringLiteral("Для поиска записи в таблице нажмите [Ctrl]+[F] "), panel);
    m_hint->setWordWrap(true);
    pl->addWidget(m_hint, 1);
    m_addButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("Добавить"), panel);
    m_addButton->setObjectName(QStringLiteral("btnAddRec"));
    m_addButton->setAutoDefault(false);
    m_closeButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Закрыть"), panel);
    m_closeButton->setObjectName(QStringLiteral("btnClose"));
    m_closeButton->setAutoDefault(false);
    pl->addWidget(m_addButton);
    pl->addWidget(m_closeButton);
    layout->addWidget(panel);

    // "Добавить" and a double click reach addChosenEntry through the same guarded wrapper.
    connect(m_addButton, &QPushButton::clicked, this, [this] { guarded(m_dialogs, [this] { addChosenEntry(); }); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { onCloseClicked(); });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { guarded(m_dialogs, [this] { addChosenEntry(); }); });
    // Sorting is done by reordering the vector in titleClicked, not by the view's own sorting.
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) { titleClicked(column); });
    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] { showFindDialog(); });
}

// For example, an advance of 30 px gives 50, and an advance of 56 px gives 66.
int ReferenceBookWindow::codeWidth() const
{
    // 50 pixels hold a code such as "05.02.01" in the window's font; a wider substitute
    // font gets the room it needs.
    return std::max(50, m_grid->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00")) + 10);
}

ReferenceBookWindow::~ReferenceBookWindow()
{
    // The grid and its model read the entries: they go first.
    delete m_grid;
}

void ReferenceBookWindow::showEvent(QShowEvent *event)
{
    // The centering and the load run only on the first show of this window object. Later shows go
    // straight to the base handler.
    if (!m_shown) {
        m_shown = true;
        // The dialog is centered on its parent's top-level window, and only when it has a parent.
        if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
            move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
        guarded(m_dialogs, [this] { onFirstShow(); });
    }
    QDialog::showEvent(event);
}

void ReferenceBookWindow::onFirstShow()
{
    const refbooks::FreeSubPage *page = m_session.edits().freeSubPage();
    if (!page) return;  // no book: the grid stays empty

    // Clearing resets the model to zero rows first, so the pushes below never change rows a view
    // still holds. The single reload after them publishes all of them.
    clearEntries();
    m_book = page->book;
    for (const auto &r : refbooks::loadBook(m_session.dm().conn(), m_book))
        m_entries.push_back({r[QStringLiteral("ID_DIC")].toInt64(), r[QStringLiteral("KOD")].toString(),
                             r[QStringLiteral("NAME")].toString(), r[QStringLiteral("KOD_NAME")].toString()});
    m_model->reload();

    const refbooks::BookInfo &info = refbooks::bookInfo(m_book);
    setWindowTitle(info.caption);
    m_model->setNameTitle(info.nameTitle);
    // A book of the events kind gets three-line rows and hides the code column. Otherwise the code
    // column is shown again and its width is restored, in case an earlier book had hidden it.
    if (info.eventsLayout) {
        m_grid->verticalHeader()->setDefaultSectionSize(3 * fontMetrics().lineSpacing() + 4);
        m_grid->setColumnHidden(0, true);
    } else {
        m_grid->setColumnHidden(0, false);
        m_grid->setColumnWidth(0, codeWidth());
    }
    // The cursor starts on the name cell of the first row.
    if (!m_entries.empty()) m_grid->setCurrentIndex(m_model->index(0, 1));
}

int ReferenceBookWindow::currentRow() const
{
    // With entries but no valid cursor, row 0 is used, so "Добавить" then picks the first entry.
    if (m_entries.empty()) return -1;
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : 0;
}

bool ReferenceBookWindow::selectEntry(long long id)
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) {
            m_grid->setCurrentIndex(m_model->index(int(i), 1));
            return true;
        }
    return false;
}

void ReferenceBookWindow::addChosenEntry()
{
    // For an empty book, a pick closes the window instead of adding.
    if (m_entries.empty()) {
        close();
        return;
    }
    EditSession &edits = m_session.edits();
    const refbooks::FreeSubPage *page = edits.freeSubPage();
    // Without a sub-page or an institution, a pick does nothing and gives no message.
    if (!page || !edits.hasInstitution()) return;

    // currentRow is at least 0 here, because the empty case returned above.
    const Entry &e = m_entries[size_t(currentRow())];
    // Only a Duplicate result produces a message; any other result is silent.
    if (edits.appendFreeRow(e.id) == refbooks::AppendResult::Duplicate)
        message(m_dialogs, QStringLiteral("Сообщение"), refbooks::duplicateMessage(e.codeName, page->row), MsgIcon::Warning);
}

void ReferenceBookWindow::onCloseClicked() { close(); }

void ReferenceBookWindow::closeEvent(QCloseEvent *event)
{
    // Closing empties the vector and the grid.
    clearEntries();
    QDialog::closeEvent(event);
}

void ReferenceBookWindow::clearEntries()
{
    m_entries.clear();
    m_model->reload();
}

void ReferenceBookWindow::titleClicked(int column)
{
    // Only the two model columns have markers.
    if (column < 0 || column > 1) return;
    Marker &marker = m_markers[size_t(column)];
    // Down sorts ascending and becomes Up; Up sorts descending and becomes Down. Both markers
    // start as Up, so the first click on a title sorts that column descending.
    const bool ascending = marker == Marker::Down;
    marker = ascending ? Marker::Up : Marker::Down;
    sortBy(column, ascending);
    m_header->viewport()->update();
}

void ReferenceBookWindow::sortBy(int column, bool ascending)
{
    // The current entry's id is kept across the sort, because the model reset drops the cursor.
    // The value 0 is used only when the book is empty, and then it is never read.
    const int row = currentRow();
    const long long current = row >= 0 ? m_entries[size_t(row)].id : 0;
    // The case-insensitive compare and the stable sort keep equal keys in their earlier order.
    // Sorting by name and then by code therefore leaves entries with equal codes in name order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [column, ascending](const Entry &a, const Entry &b) {
        const QString &x = column == 0 ? a.code : a.name;
        const QString &y = column == 0 ? b.code : b.name;
        const int c = QString::compare(x, y, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    m_model->reload();
    if (row >= 0) selectEntry(current);
}

bool ReferenceBookWindow::findNext(const QString &text)
{
    if (text.isEmpty() || m_entries.empty()) return false;
    const int n = int(m_entries.size());
    const QModelIndex current = m_grid->currentIndex();
    // The search starts one row after the cursor and wraps around. For example, with 5 rows and
    // the cursor on row 3, it checks rows 4, 0, 1, 2 and then 3, so the current row is tried last.
    const int start = current.isValid() ? current.row() + 1 : 0;
    for (int k = 0; k < n; ++k) {
        const Entry &e = m_entries[size_t((start + k) % n)];
        if (e.code.contains(text, Qt::CaseInsensitive) || e.name.contains(text, Qt::CaseInsensitive)) {
            const QModelIndex found = m_model->index((start + k) % n, 1);
            m_grid->setCurrentIndex(found);
            m_grid->scrollTo(found);
            return true;
        }
    }
    return false;
}

void ReferenceBookWindow::showFindDialog()
{
    // The dialog is built once and kept as a child, so later Ctrl+F presses reuse it with its text
    // intact. The captured edit lives as long as the dialog does.
    if (!m_find) {
        m_find = new QDialog(this, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_find->setObjectName(QStringLiteral("FindDialog"));
        m_find->setWindowTitle(QStringLiteral("Поиск"));
        auto *l = new QHBoxLayout(m_find);
        l->addWidget(new QLabel(QStringLiteral("Найти:"), m_find));
        auto *edit = new QLineEdit(m_find);
        edit->setObjectName(QStringLiteral("edtFind"));
        l->addWidget(edit, 1);
        auto *next = new QPushButton(QStringLiteral("Найти далее"), m_find);
        next->setDefault(true);
        l->addWidget(next);
        // Each click searches from the current cursor, so repeated clicks step through the matches
        // one by one.
        connect(next, &QPushButton::clicked, m_find, [this, edit] {
            if (!findNext(edit->text()))
                message(m_dialogs, QStringLiteral("Сообщение"), QStringLiteral("Запись \"%1\" не найдена.").arg(edit->text()),
                        MsgIcon::Information);
        });
    }
    // The dialog is not modal. Raising and activating it brings an existing instance to the front.
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

}  // namespace kv
