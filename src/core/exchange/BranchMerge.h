#pragma once
// The merge of a branch's file ("kvarnetdbf.zip" holding "kvarnetdbf.xml") into the head
// organisation's database: the file is read whole in memory, its organisation matched with a
// branch of the head organisation, and that branch's details and rows replaced in one
// transaction.

#include "model/ReportRows.h"
#include "platform/Db.h"
#include "model/RecordImport.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kv::exchange {

inline const QString BranchArchiveName = QStringLiteral("kvarnetdbf.zip");

// An organisation of the database that is not a head organisation.
struct BranchCandidate {
    long long id = 0;
    long long parentId = 0;
    QString name;
    bool hasData = false;  // it has a row of the form that holds data (report::holdsData)
};

// Every organisation whose PARENT_ID differs from its ID, in the database's order.
std::vector<BranchCandidate> branchList(db::Connection &conn, int formId);

// One organisation of the file: its details as T_INSTITUTION values.
struct BranchRecord {
    RecordValues values;
    long long id = 0;
    QString text(const QString &column) const;  // empty when not given
};

struct BranchFile {
    using Values = std::array<double, report::ValueColumnCount>;  // GR3 .. GR30

    // A report row of the file: the organisation it is given for, its key, the line of its Row
    // element and where its values are kept (values()).
    struct Row {
        struct Key {
            int vo = 0;
            int section = 0;
            int row = 0;
            long long dic = 0;
        };
        long long institution = 0;
        Key data;
        qint64 line = 0;
        size_t values = NoValues;
    };
    static constexpr size_t NoValues = size_t(-1);  // every value column 0

    std::vector<BranchRecord> institutions;
    std::vector<Row> rows;
    QString documentName;  // as messages name the file

    // The values of a row; a value column the file leaves out or leaves empty is 0.
    Values values(const Row &row) const;
    // Keeps the values for the row.
    void setValues(Row &row, const Values &values);

private:
    // The values of the rows, one after the other, each as a mask of the columns that are not 0
    // and of those that need a double, and those columns' values, as floats where a float holds
    // them exactly: a large file's rows take a fraction of the memory of their doubles.
    std::vector<QByteArray> m_valueBlocks;
};

// Reads the first entry of the archive as it is unpacked (its stored path is ignored; an entry larger
// than maxEntrySize is refused) and parses it. Raises ArchiveError, FileError or
// InputFileError naming what is wrong.
BranchFile readBranchArchive(db::Connection &conn, const QString &zipPath, const QString &password,
                             const QString &codeTemplate, qint64 maxEntrySize);
// The same with the columns of the organisation records read before (branchRecordColumns()):
// it touches no connection, so it can run on another thread than the connection's.
BranchFile readBranchArchive(const RecordColumns &columns, const QString &zipPath, const QString &password,
                             const QString &codeTemplate, qint64 maxEntrySize);

// Parses the document (Windows-1251 or UTF-8, as its declaration says). A file whose
// CodeTemplate is not codeTemplate is refused. Messages name the file by documentName.
BranchFile parseBranchXml(db::Connection &conn, const QByteArray &xml, const QString &codeTemplate,
                          const QString &documentName = QStringLiteral("kvarnetdbf.xml"));
BranchFile parseBranchXml(const RecordColumns &columns, const QByteArray &xml, const QString &codeTemplate,
                          const QString &documentName = QStringLiteral("kvarnetdbf.xml"));

// The columns of the organisation records that a branch file's records are read against.
RecordColumns branchRecordColumns(db::Connection &conn);

// Replaces the branch branchId by the file's organisation record and its rows, under the head
// organisation headId and the form formId, in one transaction: afterwards the branch has
// exactly the file's rows (its old rows that the file does not carry are deleted) and the
// file's details; the details the file does not carry (the responsible person's) keep their
// values. Only a branch of headId can be replaced; a row key the file gives twice is an error
// naming the file and the line.
void replaceBranch(db::Connection &conn, const BranchFile &file, const BranchRecord &record, long long branchId,
                   long long headId, int formId);

// The key of a data row: form, form of study, section, row, dictionary value.
struct RowKey {
    long long form, vo, section, row, dicVal;
    auto operator<=>(const RowKey &) const = default;
};

// A row the database holds for an organisation: its key (none when a key column is not a
// whole number) and its row id.
struct StoredRow {
    std::optional<RowKey> key;
    long long rowid = 0;
};

// What a replacement does to an organisation's stored rows, by their keys alone.
struct RowChanges {
    std::vector<std::pair<long long, size_t>> rewritten;  // a stored row id and the file's row of its key, by row id
    std::vector<size_t> added;                            // the file's rows of no stored key, in the file's order
    std::vector<long long> removed;                       // the stored rows the file does not carry
};

// Compares the stored rows of an organisation with the file's rows of it (in the form formId).
// A row key the file gives twice is an error naming the file and the line.
RowChanges compareRows(const BranchFile &file, long long institution, int formId, std::vector<StoredRow> stored);

}  // namespace kv::exchange
