#pragma once
// The table model of a section grid: the columns of a grid description over the rows of a
// dataset, with protected cells and the text-entry rules of the value fields.

#include "model/DataSet.h"
#include "model/FormDescription.h"
#include "workspace/SectionBinding.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace kv {

class SectionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SectionModel(GridDescription grid, QObject *parent = nullptr);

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
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row number of a grid row (the value of its ID_ROW field).
    int rowNumber(int row) const;
    // The row-number text the grid's second column shows.
    QString rowNumberText(int row) const;
    QString fieldOf(int column) const;
    // The stored value of a cell as its edit format writes it.
    QString editText(int row, int column) const;

private:
    QString displayText(int row, int column) const;

    GridDescription m_grid;
    QPointer<DataSet> m_data;
    std::vector<ReadOnlyCell> m_protected;
    bool m_p1Protected = false;
    std::vector<int> m_fieldIndex;  // per column, in the current dataset
};

}  // namespace kv
