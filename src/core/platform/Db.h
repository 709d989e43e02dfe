#pragma once
// Thin data-access layer over SQLCipher: a keyed connection, prepared statements with
// named (:ID) and positional (?) parameters, NULL-aware values, nested transactions.

#include "platform/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kv::db {

// A failure of the database: of the engine, or of what the database holds.
class Error : public Failure {
public:
    explicit Error(const QString &message);
    // A failure told in the user's words alone, of the engine's result code.
    Error(const QString &message, int code);
    // An error of the database engine: what failed and why, in Russian, with the engine's
    // own text as a detail ("what: reason.", what the user can do about it when there is
    // something, then the detail on a line of its own). code: the engine's result code.
    Error(const QString &what, const QString &reason, const QString &detail, int code = 0);
    // The same with the caller's own advice after the engine's.
    Error(const QString &what, const QString &reason, const QString &detail, int code, const QString &advice);
    QString reason() const { return m_reason; }
    QString detail() const { return m_detail; }
    // The engine's primary result code (SQLITE_FULL ...); 0 for an error of the program.
    int code() const { return m_code; }
    // The database cannot be written now for a passing cause (full disk, locked by another
    // connection, an I/O failure, out of memory): nothing is wrong with the values, and what
    // was to be written can be written once the cause is removed. A lasting cause (a damaged
    // or foreign file, no access, read-only) is not one.
    bool fromEnvironment() const override;

private:
    QString m_reason;
    QString m_detail;
    int m_code = 0;
};

// The reason of an engine result code, in Russian ("файл базы данных повреждён").
QString engineReason(int resultCode);
// What the user can do about an engine result code, in Russian; empty when there is nothing
// to add to the reason.
QString engineAdvice(int resultCode);

// A column or parameter value; Null when default-constructed.
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : m_v(int64_t(v)) {}
    Value(unsigned v) : m_v(int64_t(v)) {}
    Value(long v) : m_v(int64_t(v)) {}
    Value(long long v) : m_v(int64_t(v)) {}
    Value(double v) : m_v(v) {}
    Value(bool v) : m_v(int64_t(v ? 1 : 0)) {}
    Value(const QString &v) : m_v(v) {}
    Value(const char *v) : m_v(QString::fromUtf8(v)) {}
    Value(const QByteArray &v) : m_v(v) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool isInteger() const { return std::holds_alternative<int64_t>(m_v); }
    bool isReal() const { return std::holds_alternative<double>(m_v); }
    bool isText() const { return std::holds_alternative<QString>(m_v); }
    bool isBlob() const { return std::holds_alternative<QByteArray>(m_v); }

    // Conversions follow SQLite's own: Null gives 0 or an empty text.
    int64_t toInt64() const;
    int toInt() const { return int(toInt64()); }
    double toDouble() const;
    QString toString() const;

    bool operator==(const Value &o) const { return m_v == o.m_v; }

private:
    friend class Statement;
    std::variant<std::monostate, int64_t, double, QString, QByteArray> m_v;
};

using Binding = std::pair<QString, Value>;  // ":NAME" or "1", "2", ... for positional

class Connection;
class SpareThread;

class Statement {
public:
    Statement(Connection &conn, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(const QString &name, const Value &v);  // ":ID"
    Statement &bind(int index, const Value &v);            // 1-based
    Statement &bindAll(std::initializer_list<Binding> values);
    // Typed binds for statements run many times over: no Value in between.
    Statement &bindInt64(int index, int64_t v);  // 1-based
    Statement &bindDouble(int index, double v);  // 1-based
    // Text already in UTF-8 that the engine reads where it lies, without a copy: the caller
    // keeps the bytes unchanged until the statement has run and this binding is cleared or
    // replaced.
    Statement &bindUtf8InPlace(int index, QByteArrayView utf8);  // 1-based

    bool next();      // steps to the next row; false at the end
    int exec();       // runs to completion; the number of rows changed
    void reset();     // ready to run again with the same bindings
    void clearBindings();  // every parameter back to Null
    bool busy() const;     // stepped and not yet run to its end or reset

    int columnCount() const;
    QString columnName(int i) const;
    int columnIndex(const QString &name) const;  // case-insensitive; -1 when absent
    Value value(int i) const;
    Value value(const QString &name) const;
    // The column as an integer, converted as SQLite converts (Null gives 0).
    int64_t int64Value(int i) const;
    // How a column's value is stored in this row.
    enum class Storage { Integer, Real, Text, Blob, Null };
    Storage storage(int i) const;
    // The column as a number without building a Value, for rows read in bulk: none when the
    // column is Null, else value(i).toDouble(); `stored`, when given, receives storage(i).
    std::optional<double> number(int i, Storage *stored = nullptr) const;
    // The column's text in UTF-8 where the engine holds it, without a copy: valid until the
    // statement steps again or is reset. A column of another storage is read as SQLite
    // converts it to text (Null gives an empty view).
    QByteArrayView utf8(int i) const;

private:
    void check(int rc) const;
    Connection *m_conn;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
};

// Leaves a statement reset when the scope ends, however it ends (a cached statement then
// holds no lock).
class ResetOnExit {
public:
    explicit ResetOnExit(Statement &st) : m_st(st) {}
    ~ResetOnExit() { m_st.reset(); }
    ResetOnExit(const ResetOnExit &) = delete;
    ResetOnExit &operator=(const ResetOnExit &) = delete;

private:
    Statement &m_st;
};

// The connection's page cache at a size of its own, `kibibytes`, while the object lives; the
// connection's own size comes back at the end (a failure then is dropped).
class PageCacheSize {
public:
    PageCacheSize(Connection &conn, int kibibytes);
    ~PageCacheSize();
    PageCacheSize(const PageCacheSize &) = delete;
    PageCacheSize &operator=(const PageCacheSize &) = delete;

private:
    Connection &m_conn;
    long long m_own;
};

// One row of a result, addressable by position and by name (case-insensitive).
class Row {
public:
    Row(std::shared_ptr<const QStringList> names, std::vector<Value> values)
        : m_names(std::move(names)), m_values(std::move(values)) {}
    const Value &operator[](int i) const { return m_values.at(size_t(i)); }
    const Value &operator[](const QString &name) const;
    int size() const { return int(m_values.size()); }
    const QStringList &names() const { return *m_names; }

private:
    std::shared_ptr<const QStringList> m_names;
    std::vector<Value> m_values;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing database file with its key. A missing file or a wrong key is an
    // Error carrying SQLite's message. While open, the lock file beside the database
    // ("<name>.ldb") exists.
    void open(const QString &path, const QString &key, SpareThread *spare = nullptr);
    // How long a statement waits for a database that another connection holds locked
    // before it fails with BusyMessage.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }
    int busyTimeout() const { return m_busyTimeoutMs; }
    static constexpr int DefaultBusyTimeoutMs = 2000;
    // Called at the start of each such wait, on the thread that waits (the window layer shows
    // that the program waits); empty for none. Kept while the connection closes and opens again.
    void setBusyWaitNotifier(std::function<void()> notify) { m_busyWaitNotifier = std::move(notify); }
    const std::function<void()> &busyWaitNotifier() const { return m_busyWaitNotifier; }
    // Creates a new database file (build tools only).
    void create(const QString &path, const QString &key);
    // A new, empty database in memory, without key or lock file, gone when closed (to check
    // statements against a schema).
    void openInMemory();
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    Statement prepare(const QString &sql) { return Statement(*this, sql); }
    // A prepared statement kept for reuse while the connection is open, handed out reset
    // and with its parameters cleared. A text whose statement is still being stepped gets
    // a second one. The reference stays valid until the connection closes; the caller
    // runs it to its end or resets it when done, so that it holds no lock.
    Statement &cached(const QString &sql);
    int exec(const QString &sql, std::initializer_list<Binding> values = {});
    std::vector<Row> select(const QString &sql, std::initializer_list<Binding> values = {});
    // First column of the first row; Null when there is no row.
    Value scalar(const QString &sql, std::initializer_list<Binding> values = {});
    void execScript(const QString &sql);  // several statements, no parameters

    int64_t lastInsertId() const;
    int transactionDepth() const { return m_depth; }

    // The rows of the database as this connection sees them: two equal marks mean that no row
    // was inserted, changed or deleted in between, by this connection (its count of rows
    // written, rolled back or not) or by another one (the engine's data version), and that the
    // connection was not opened again. Taken between transactions only: none inside one, nor
    // when the version cannot be read (another connection holds the database).
    struct RowsMark {
        uint64_t opening = 0;
        int64_t ownWrites = 0;
        int64_t dataVersion = 0;
        bool operator==(const RowsMark &) const = default;
    };
    std::optional<RowsMark> rowsMark();

    // Column names and declared types of a table, in table order.
    struct ColumnInfo {
        QString name;
        QString type;  // upper-case declared type: INTEGER, REAL, TEXT, BOOLEAN, DATETIME ...
        bool primaryKey = false;  // part of the table's primary key
        bool hasDefault = false;  // declared with a DEFAULT value
        // The most characters the column takes: its CHECK (length(column) <= n) constraint;
        // 0 when it has none.
        int maxLength = 0;
    };
    std::vector<ColumnInfo> columns(const QString &table);

    sqlite3 *handle() const { return m_db; }
    [[noreturn]] void fail(int rc);

    // The lock file that marks a database as in use.
    static QString lockFilePath(const QString &dbPath);
    // Takes the database for sole use: succeeds only while no connection (of this process
    // or another) has it open, and keeps new connections from opening it until released.
    // The handle is released by releaseSoleUse; -1 when the database is in use.
    static int takeSoleUse(const QString &dbPath);
    static void releaseSoleUse(int handle, const QString &dbPath);
    // The files that the engine keeps beside an open database: the log of its transactions
    // ("<file>-wal") and the log's map in memory ("<file>-shm"). The last connection to close
    // removes them.
    static QStringList logFiles(const QString &dbPath);
    // The rollback journal ("<file>-journal") that the engine writes beside a database while it
    // switches a file of an older copy of the program to the log. One that a killed program
    // left is played back into whatever file next opens under that name.
    static QString rollbackJournal(const QString &dbPath);
    // For the holder of the database's sole use: the commits that a log left beside the
    // database holds (its program ended without closing it) are copied into the database file
    // and the log files removed, so that the file alone holds the database. Raises Error when
    // the log cannot be copied; it then stays.
    static void settleLog(const QString &dbPath, const QString &key);

private:
    friend class Transaction;
    // lockFile: the lock file is taken as every connection takes it, rather than held already
    // by the caller's sole use.
    void openHandle(const QString &path, const QString &key, int flags, SpareThread *spare = nullptr, bool lockFile = true);
    friend class Statement;
    // Throws an error of the engine; one on which the engine ended the open transaction is kept
    // for the transaction's levels first.
    [[noreturn]] void raise(const Error &error);
    // Nothing more runs inside a transaction that the engine has ended while levels of it are
    // still open: it would run outside any transaction, each change committed on its own.
    void refuseWhileEnded() const
    {
        if (m_endedBy && m_depth > 0) throw *m_endedBy;
    }
    struct StatementCache;
    std::unique_ptr<StatementCache> m_cache;
    sqlite3 *m_db = nullptr;
    QString m_path;
    int m_depth = 0;
    // The error on which the engine ended the open transaction by itself (a full disk, an I/O
    // error can roll it back whole): its levels still open raise it when they end, and so does
    // whatever is run or begun inside them meanwhile.
    std::optional<Error> m_endedBy;
    uint64_t m_openings = 0;
    int m_lockFd = -1;
    int m_busyTimeoutMs = DefaultBusyTimeoutMs;
    std::function<void()> m_busyWaitNotifier;
};

// The error text of a database that another connection holds locked.
inline const QString BusyMessage = QStringLiteral("База данных используется другой программой");

// A transaction that nests: the outermost level begins a transaction that writes, inner levels
// are savepoints. Destroyed without commit() it rolls back its own level. When the engine ends
// the whole transaction by itself on a failure (a full disk, an I/O error), that failure is what
// every level still open raises: its commit, and every statement run and level begun inside it
// until its outermost level has ended, whoever caught the failure meanwhile.
class Transaction {
public:
    explicit Transaction(Connection &conn);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();

private:
    // Ends this level: the depth goes back to what it was before it began.
    void finish();
    Connection &m_conn;
    QString m_name;
    int m_level = 0;
    bool m_done = false;
};

}  // namespace kv::db
