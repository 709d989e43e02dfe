#pragma once
// The table model of a section grid: the columns of a grid description over the rows of a
// dataset, with protected cells and the text-entry rules of the value fields.

#include "model/DataSet.h"
#include "model/FormDescription.h"
#include "workspace/SectionBinding.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>

#include <functional>
#include <map>

namespace kv {

class SectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The most characters a cell's editor takes (an int; none: no limit).
    static constexpr int MaxLengthRole = Qt::UserRole + 1;

    // separator: the decimal separator of the value texts shown, edited and typed.
    SectionModel(GridDescription grid, QChar separator, QObject *parent = nullptr);

    // How a cell of an edit that could not be saved is shown.
    static inline const QColor UnsavedCellColour = QColor(255, 190, 190);
    static inline const QString UnsavedCellHint =
        QStringLiteral("Значение не сохранено в базе данных. Оно будет сохранено, когда причина ошибки будет устранена "
                       "и изменения будут сохранены ещё раз (например, при переходе на другую строку).");

    // The length of the database column behind a text field.
    void setMaxLength(const QString &field, int length) { m_maxLength[field.toUpper()] = length; }
    // Drops the pending changes of the edited row of the dataset.
    void cancelPendingRow();

    // The dataset shown; nullptr shows nothing (a disabled data source).
    void setDataSet(DataSet *data);
    DataSet *dataSet() const { return m_data; }
    const GridDescription &grid() const { return m_grid; }

    void setProtectedCells(std::vector<ReadOnlyCell> cells, bool p1Protected);
    // The protected cell at a grid position, if any.
    const ReadOnlyCell *protectedCell(int row, int column) const;
    bool isLoadedCell(const ReadOnlyCell &cell) const { return m_p1Protected && cell.status != 1; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Typed text a value cell refuses is not stored: textRefused says why.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A grid's own cell rules (the designed grids): the rule gives every cell its look and
    // whether it takes input; a filled cell shows its value, or "X" when crossed, on grey or
    // money green. The rule applies before the protected-cell list.
    struct CellStyle {
        enum Fill { NoFill, Grey, Green };
        Fill fill = NoFill;
        bool cross = false;
        bool readOnly = false;
    };
    using CellRule = std::function<CellStyle(int row, int column)>;
    void setCellRule(CellRule rule);

    // A footer line under the rows: per column a fixed text, or the sum of the column over
    // the shown rows in the field's display format. No cells: no footer.
    struct FooterCell {
        bool sum = false;
        QString text;
    };
    void setFooter(std::vector<FooterCell> cells);
    bool hasFooter() const { return !m_footer.empty(); }
    QString footerText(int column) const;

    // Row numbers (1, 2, ...) as the vertical titles.
    void setRowNumbersShown(bool shown) { m_rowNumbers = shown; }

    // The row number of a grid row (the value of its ID_ROW field).
    int rowNumber(int row) const;
    // The row-number text the grid's second column shows.
    QString rowNumberText(int row) const;
    QString fieldOf(int column) const;
    // The stored value of a cell as its edit format writes it.
    QString editText(int row, int column) const;

signals:
    // Typed text a value cell refused, with the reason ("Значение превышает предельно
    // допустимое."); the grid showing the model tells the user.
    void textRefused(const QString &reason);

private:
    QString displayText(int row, int column) const;

    GridDescription m_grid;
    QChar m_separator;
    QPointer<DataSet> m_data;
    std::vector<ReadOnlyCell> m_protected;
    bool m_p1Protected = false;
    std::vector<int> m_fieldIndex;  // per column, in the current dataset
    CellRule m_cellRule;
    std::vector<FooterCell> m_footer;
    bool m_rowNumbers = false;
    std::map<QString, int> m_maxLength;  // by upper-case field name
};

}  // namespace kv
