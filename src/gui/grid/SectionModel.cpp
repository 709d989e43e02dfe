/*
 * Maps a grid description's columns onto the rows of a dataset for a Qt table view. setDataSet
 * resolves each column's field to a dataset field index, kept in m_fieldIndex and rebuilt on every
 * dataset reset; data, flags, setData and footerText all read that index, so it must match the
 * bound dataset. A cell's look is chosen in order: an unsaved failed edit first, then the cell
 * rule, then the protected-cell list. Fields whose names start with "GR" are value fields,
 * formatted through decimal::format for display and editing and parsed by convertTypedText when
 * typed.
 */
#include "gui/grid/SectionModel.h"

#include "platform/Decimal.h"
#include "workspace/CellRules.h"

#include <QApplication>
#include <QBrush>
#include <QPalette>
#include <QSize>

namespace kv {

SectionModel::SectionModel(GridDescription grid, QChar separator, QObject *parent)
    : QAbstractTableModel(parent), m_grid(std::move(grid)), m_separator(separator)
{
}

void SectionModel::setDataSet(DataSet *data)
{
    // The same dataset again (a page left disabled, as every page but the bound one is) changes
    // nothing the view shows.
    if (data == m_data) return;
    // The reset brackets the swap so attached views drop everything read from the old dataset
    // before rowCount and m_fieldIndex change.
    beginResetModel();
    // Cuts every connection from the old dataset to this model, so its reset and rowChanged no
    // longer reach it.
    if (m_data) disconnect(m_data, nullptr, this, nullptr);
    m_data = data;
    m_fieldIndex.clear();
    if (m_data) {
        // One entry per grid column, in column order; flags and footerText treat a negative entry
        // as a field the dataset lacks.
        auto remap = [this] {
            m_fieldIndex.clear();
            for (const auto &c : m_grid.columns) m_fieldIndex.push_back(m_data->fieldIndex(c.field));
        };
        remap();
        // A dataset reset re-resolves the columns inside a model reset of its own, so the indexes
        // follow whatever fields the reset dataset has.
        connect(m_data, &DataSet::reset, this, [this, remap] {
            beginResetModel();
            remap();
            endResetModel();
        });
        // A changed row repaints every column, 0 through columnCount() - 1.
        connect(m_data, &DataSet::rowChanged, this,
                [this](int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); });
    }
    endResetModel();
}

void SectionModel::cancelPendingRow()
{
    // With no dataset or nothing pending, nothing is cancelled.
    if (m_data && m_data->isModified()) m_data->cancel();
}

void SectionModel::setProtectedCells(std::vector<ReadOnlyCell> cells, bool p1Protected)
{
    m_protected = std::move(cells);
    m_p1Protected = p1Protected;
    // With no rows no range is emitted, which keeps index(-1, ...) out of the signal; otherwise
    // the whole table refreshes, since protection changes flags and looks anywhere.
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void SectionModel::setCellRule(CellRule rule)
{
    m_cellRule = std::move(rule);
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void SectionModel::setFooter(std::vector<FooterCell> cells) { m_footer = std::move(cells); }

QString SectionModel::footerText(int column) const
{
    // Columns past the footer cells have empty footer text.
    if (column < 0 || column >= int(m_footer.size())) return {};
    const FooterCell &f = m_footer[size_t(column)];
    // A fixed text needs no dataset.
    if (!f.sum) return f.text;
    if (!m_data || column >= columnCount()) return {};
    const int field = m_fieldIndex[size_t(column)];
    // A column whose field the dataset lacks sums to nothing.
    if (field < 0) return {};
    double total = 0;
    for (int r = 0; r < m_data->rowCount(); ++r) total += m_data->value(r, field).toDouble();
    // The format is looked up by the column's field name, not by its field index.
    return decimal::format(total, m_data->format(fieldOf(column)).display, m_separator);
}

const ReadOnlyCell *SectionModel::protectedCell(int row, int column) const
{
    if (m_protected.empty()) return nullptr;
    // Protected cells match by the row's ID_ROW value and a 1-based column: grid row 4 with ID_ROW
    // 12, grid column 2 matches a cell {row 12, column 3}. The first match wins.
    const int number = rowNumber(row);
    for (const auto &c : m_protected)
        if (c.row == number && c.column == column + 1) return &c;
    return nullptr;
}

int SectionModel::rowCount(const QModelIndex &parent) const
{
    // No child rows under any valid index; no dataset gives no rows.
    return parent.isValid() || !m_data ? 0 : m_data->rowCount();
}

int SectionModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_grid.columns.size()); }

QString SectionModel::fieldOf(int column) const
{
    return column >= 0 && column < int(m_grid.columns.size()) ? m_grid.columns[size_t(column)].field : QString();
}

int SectionModel::rowNumber(int row) const { return m_data ? m_data->value(row, QStringLiteral("ID_ROW")).toInt() : 0; }

QString SectionModel::rowNumberText(int row) const
{
    // When ID_ROW is a shown column its display text (a pick-list caption, if any) is used;
    // otherwise the bare number.
    for (int c = 0; c < columnCount(); ++c)
        if (m_grid.columns[size_t(c)].field == QLatin1String("ID_ROW")) return displayText(row, c);
    return QString::number(rowNumber(row));
}

QString SectionModel::displayText(int row, int column) const
{
    if (!m_data) return {};
    const GridColumn &c = m_grid.columns[size_t(column)];
    const int field = m_fieldIndex[size_t(column)];
    const db::Value v = m_data->value(row, field);
    // Checked before the null test, so an ID_ROW column with a pick list always shows the caption
    // paired with the number, or empty text when no pair matches.
    if (c.field == QLatin1String("ID_ROW") && !c.pickList.empty()) {
        for (const auto &[number, text] : c.pickList)
            if (number == v.toInt()) return text;
        return {};
    }
    if (v.isNull()) return {};
    // Reals always take the display format, integers only in GR fields; any other value shows its
    // own text.
    if (v.isReal() || (v.isInteger() && c.field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive)))
        return decimal::format(v.toDouble(), m_data->format(c.field).display, m_separator);
    return v.toString();
}

QString SectionModel::editText(int row, int column) const
{
    if (!m_data) return {};
    const GridColumn &c = m_grid.columns[size_t(column)];
    const db::Value v = m_data->value(row, m_fieldIndex[size_t(column)]);
    if (v.isNull()) return {};
    // Every non-null GR value, integer or real, is written in the edit format, the same one
    // setData parses typed text with.
    if (c.field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive))
        return decimal::format(v.toDouble(), m_data->format(c.field).edit, m_separator);
    return v.toString();
}

QVariant SectionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_data) return {};
    const int row = index.row(), column = index.column();
    const GridColumn &c = m_grid.columns[size_t(column)];
    // An edit the database could not take is shown as not saved until it is written.
    if ((role == Qt::BackgroundRole || role == Qt::ToolTipRole) && m_data->postFailed() &&
        m_data->isCellModified(row, m_fieldIndex[size_t(column)]))
        return role == Qt::BackgroundRole ? QVariant(QBrush(UnsavedCellColour)) : QVariant(UnsavedCellHint);
    // A filled style overrides display, background, foreground and alignment only; other roles,
    // and every role under NoFill, fall through to the protected-cell handling below.
    if (m_cellRule) {
        const CellStyle style = m_cellRule(row, column);
        if (style.fill != CellStyle::NoFill) {
            switch (role) {
            case Qt::DisplayRole:
                return style.cross ? QStringLiteral("X") : displayText(row, column);
            case Qt::BackgroundRole:
                if (style.fill == CellStyle::Green) return QBrush(QColor(192, 220, 192));
                return QBrush(QApplication::palette().color(QPalette::Button));
            case Qt::ForegroundRole:
                return QBrush(Qt::black);
            case Qt::TextAlignmentRole:
                return int(Qt::AlignRight | Qt::AlignTop);
            default:
                break;
            }
        }
    }
    const ReadOnlyCell *cell = protectedCell(row, column);
    switch (role) {
    case Qt::DisplayRole:
        // A protected cell that isLoadedCell rejects (p1Protected off, or status 1) shows "X"
        // instead of its value.
        if (cell && !isLoadedCell(*cell)) return QStringLiteral("X");
        return displayText(row, column);
    case Qt::EditRole:
        return editText(row, column);
    case MaxLengthRole: {
        // Keyed by upper-case field name, as setMaxLength stores it.
        const auto it = m_maxLength.find(c.field.toUpper());
        return it == m_maxLength.end() ? QVariant() : QVariant(it->second);
    }
    case Qt::ToolTipRole:
        // Only type 1 columns, which flags never makes editable, carry their display text as a
        // tool tip.
        return c.type == 1 ? QVariant(displayText(row, column)) : QVariant();
    case Qt::BackgroundRole:
        if (!cell) return {};
        if (isLoadedCell(*cell)) return QBrush(QColor(192, 220, 192));
        return QBrush(QApplication::palette().color(QPalette::Button));
    case Qt::ForegroundRole:
        return cell ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::TextAlignmentRole:
        if (cell) return int(Qt::AlignRight | Qt::AlignTop);
        // Codes "1", "2" and "3" give left, centre and right; any other leaves the view's default
        // alignment.
        if (c.alignment == QLatin1String("1")) return int(Qt::AlignLeft | Qt::AlignVCenter);
        if (c.alignment == QLatin1String("2")) return int(Qt::AlignHCenter | Qt::AlignVCenter);
        if (c.alignment == QLatin1String("3")) return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags SectionModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const GridColumn &c = m_grid.columns[size_t(index.column())];
    // Every cell is enabled and selectable; editable needs all five: column type not 1, a dataset,
    // a resolved field, no protected entry and no read-only rule.
    if (c.type != 1 && m_data && m_fieldIndex[size_t(index.column())] >= 0 && !protectedCell(index.row(), index.column()) &&
        !(m_cellRule && m_cellRule(index.row(), index.column()).readOnly))
        f |= Qt::ItemIsEditable;
    return f;
}

bool SectionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Going through flags keeps read-only cells unwritable even when setData is called directly.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
    const GridColumn &c = m_grid.columns[size_t(index.column())];
    const int field = m_fieldIndex[size_t(index.column())];
    // Text fields store the typed string unchecked.
    if (!c.field.startsWith(QLatin1String("GR"), Qt::CaseInsensitive)) {
        m_data->setValue(index.row(), field, db::Value(value.toString()));
        return true;
    }
    const SetTextResult r = convertTypedText(value.toString(), m_data->format(c.field).edit, m_separator);
    if (!r.accepted) {
        // The reason goes out through textRefused and nothing is stored, so the cell keeps its
        // value.
        emit textRefused(r.message);
        return false;
    }
    m_data->setValue(index.row(), field, r.value);
    return true;
}

QVariant SectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical titles are 1-based: section 0 shows 1.
    if (orientation == Qt::Vertical && m_rowNumbers && role == Qt::DisplayRole && section >= 0 && section < rowCount())
        return section + 1;
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const GridColumn &c = m_grid.columns[size_t(section)];
    if (role == Qt::DisplayRole) return c.title;
    // The width comes from the column description; the height is fixed at 20.
    if (role == Qt::SizeHintRole) return QSize(c.width, 20);
    return {};
}

}  // namespace kv
