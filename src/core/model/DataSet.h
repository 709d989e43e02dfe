#pragma once
// An editable in-memory dataset over the rows of a query, the stand-in of the platform's
// query components: rows are read when it is opened; a grid edits one row at a time and the
// pending row is written back (UPDATE by the table's key) when it is posted, or when another
// row is edited. A row filter narrows what is shown without re-reading.

#include "platform/Db.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace kv {

struct FieldFormat {
    QString display;
    QString edit;
};

// Cells a post finds changed by another connection since they were read, each with what was
// read, what is stored now and the value being posted.
struct PostConflict {
    QStringList cells;  // "строка 2, графа 3: было «4», теперь «5», ваше значение «6»"
    // The question that puts the choice to the user.
    QString question() const;
};

// Decides a conflict: true writes the edit over the other connection's values; false keeps
// them (the dataset's other edited cells are written and its rows read again).
using ConflictResolver = std::function<bool(const PostConflict &)>;

class DataSet : public QObject {
    Q_OBJECT
public:
    // table: the table posted to; keyFields: the columns naming one row of it.
    DataSet(QString table, QStringList keyFields, QObject *parent = nullptr);

    void open(db::Connection &conn, const QString &sql, const std::vector<db::Binding> &params = {});
    // Opens with the query of `source` and the rows it has just read: two datasets showing
    // parts of the same rows read them once.
    void openSame(const DataSet &source);
    // Reads the rows again with the last SQL and parameters.
    void refresh();
    void close();
    bool isOpen() const { return m_conn != nullptr; }

    int fieldCount() const { return int(m_fields.size()); }
    int fieldIndex(const QString &name) const;  // case-insensitive; -1 when absent
    // Fields that are shown but never written back (lookups).
    void setCalculatedFields(const QStringList &names) { m_calculated = names; }
    // The names the user knows the fields by, for messages; a field without one is named as is.
    void setFieldCaptions(std::map<QString, QString> captions);

    // Rows as filtered.
    int rowCount() const { return int(m_visible.size()); }
    db::Value value(int row, int field) const;
    db::Value value(int row, const QString &field) const;
    void setFilter(std::function<bool(const DataSet &, int sourceRow)> filter);
    // A value of a row before filtering (for filters).
    db::Value sourceValue(int sourceRow, int field) const;
    void clearFilter() { setFilter({}); }

    // Editing: the edited row becomes the pending one; editing another row posts it first.
    void setValue(int row, int field, const db::Value &v);
    bool isModified() const { return m_pendingRow >= 0; }
    int pendingRow() const;
    // Writes the cells of the pending row that were edited (an UPDATE of those columns, keyed
    // by the row's original key), so values another connection wrote meanwhile stay. No-op
    // without a pending row. When the database refuses the row, nothing of it is written, it
    // stays pending and the error names the refused fields; when the database cannot be
    // written (a full disk, a lock), the row stays pending too and a later post writes it.
    // A cell that another connection changed since the rows were read is not overwritten
    // unasked: the resolver is told which cells and either keeps the other values (the rows
    // are read again, the edit dropped) or writes this edit; without a resolver the other
    // values stay. A row that another connection deleted is reported as an error, and the
    // rows are read again.
    // alongside, when given, runs after the row is written and before it is committed, in the
    // same transaction: what it writes is saved with the row or not at all. It is not run
    // when nothing is written.
    void post(const ConflictResolver &resolve, const std::function<void()> &alongside = {});
    // Posts with the dataset's own resolver, as editing another row, inserting and deleting do.
    void post() { post(m_resolve); }
    void postWith(const std::function<void()> &alongside) { post(m_resolve, alongside); }
    void setConflictResolver(ConflictResolver resolve) { m_resolve = std::move(resolve); }
    void cancel();  // drops the pending changes
    // The last post of the pending row failed: its edited cells are not saved.
    bool postFailed() const { return m_pendingRow >= 0 && m_postFailed; }
    // A cell of the pending row whose value differs from the one read.
    bool isCellModified(int row, int field) const;

    // Appends a row to the table (INSERT) and to the dataset.
    void insertRow(const std::vector<db::Binding> &values);
    // Deletes the row from the table and the dataset; a row another connection deleted
    // already is reported as an error (the rows are read again).
    void deleteRow(int row);

    // Formats of the value fields (display and edit).
    FieldFormat format(const QString &field) const;
    void setFormat(const QString &field, const FieldFormat &f);

    db::Connection *connection() const { return m_conn; }

signals:
    void reset();                // opened, closed, refreshed or filtered
    void rowChanged(int row);    // a value of the visible row changed

private:
    void rebuildVisible();
    // Takes rows just read: what was pending is dropped, the filter applied, the views told.
    void takeRows(std::vector<QString> fields, std::vector<std::vector<db::Value>> rows);
    QString captionOf(const QString &field) const;
    QString rowCaption(int sourceRow) const;
    // Runs the UPDATE of the given columns of the pending row; with `checked`, only while each
    // of them still holds the value read. The number of rows changed.
    int update(const std::vector<size_t> &columns, bool checked);
    // Writes the changed columns; cells changed meanwhile elsewhere go to the resolver.
    void write(const std::vector<size_t> &changed, const ConflictResolver &resolve);
    int sourceRow(int row) const { return m_visible.at(size_t(row)); }

    QString m_table;
    QStringList m_keyFields;
    QStringList m_calculated;
    db::Connection *m_conn = nullptr;
    QString m_sql;
    std::vector<db::Binding> m_params;
    std::vector<QString> m_fields;
    std::vector<std::vector<db::Value>> m_rows;
    std::vector<int> m_visible;
    std::function<bool(const DataSet &, int)> m_filter;

    int m_pendingRow = -1;                    // source row with pending changes
    std::vector<db::Value> m_original;        // its values before editing
    bool m_postFailed = false;                // the last post of the pending row failed
    std::map<QString, FieldFormat> m_formats; // by upper-case field name
    std::map<QString, QString> m_captions;    // by upper-case field name
    ConflictResolver m_resolve;
};

}  // namespace kv
