#include "platform/Db.h"

#include "platform/CipherKey.h"
#include "platform/JournalVfs.h"
#include "platform/Settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include <sqlite3.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::db {

namespace {

// Waits for a locked database in growing steps up to the connection's timeout, as SQLite's
// own busy timeout does, and tells the connection's notifier once per wait.
int busyWait(void *connection, int count)
{
    static constexpr int delays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    static constexpr int totals[] = {0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228};
    constexpr int steps = int(std::size(delays));
    const auto *conn = static_cast<const Connection *>(connection);
    const int timeout = conn->busyTimeout();
    int delay = delays[std::min(count, steps - 1)];
    const long long prior =
        count < steps ? totals[count] : totals[steps - 1] + (long long)(count - (steps - 1)) * delays[steps - 1];
    if (prior + delay > timeout) {
        delay = int(timeout - prior);
        if (delay <= 0) return 0;
    }
    if (count == 0 && conn->busyWaitNotifier()) conn->busyWaitNotifier()();
    sqlite3_sleep(delay);
    return 1;
}

}  // namespace

Error::Error(const QString &message) : Failure(message) {}

Error::Error(const QString &message, int code) : Error(message) { m_code = code & 0xff; }

namespace {
QString engineMessage(const QString &what, const QString &reason, const QString &detail, int code,
                      const QString &ownAdvice = {})
{
    QString text = what + QStringLiteral(": ") + reason + QLatin1Char('.');
    QString advice = engineAdvice(code);
    if (!ownAdvice.isEmpty()) advice += (advice.isEmpty() ? QString() : QStringLiteral(" ")) + ownAdvice;
    if (!advice.isEmpty()) text += QStringLiteral("\r\n") + advice;
    if (!detail.isEmpty()) text += QStringLiteral("\r\nСообщение базы данных: ") + detail;
    return text;
}

const QString kOpening = QStringLiteral("Не удалось открыть базу данных");
const QString kQuerying = QStringLiteral("Не удалось выполнить запрос к базе данных");
}  // namespace

Error::Error(const QString &what, const QString &reason, const QString &detail, int code)
    : Failure(engineMessage(what, reason, detail, code)),
      m_reason(reason),
      m_detail(detail),
      m_code(code & 0xff)
{
}

Error::Error(const QString &what, const QString &reason, const QString &detail, int code, const QString &advice)
    : Failure(engineMessage(what, reason, detail, code, advice)),
      m_reason(reason),
      m_detail(detail),
      m_code(code & 0xff)
{
}

bool Error::fromEnvironment() const
{
    switch (m_code) {
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL: return true;
    default: return false;
    }
}

QString engineReason(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_CANTOPEN: return QStringLiteral("файл базы данных не найден или недоступен");
    case SQLITE_NOTADB: return QStringLiteral("файл не является базой данных программы, повреждён или ключ базы данных неверен");
    case SQLITE_CORRUPT: return QStringLiteral("файл базы данных повреждён");
    case SQLITE_CONSTRAINT: return QStringLiteral("значение не удовлетворяет ограничениям базы данных (например, длиннее допустимого)");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("база данных занята другой программой");
    case SQLITE_READONLY: return QStringLiteral("запись в базу данных запрещена");
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("нет прав доступа к базе данных");
    case SQLITE_FULL: return QStringLiteral("недостаточно места на диске");
    case SQLITE_IOERR: return QStringLiteral("ошибка чтения или записи файла базы данных");
    case SQLITE_NOMEM: return QStringLiteral("недостаточно памяти");
    case SQLITE_ERROR: return QStringLiteral("ошибка в запросе или в структуре базы данных");
    default: return QStringLiteral("ошибка базы данных (код %1)").arg(resultCode);
    }
}

QString engineAdvice(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("Освободите место на диске, на котором находится папка программы, и повторите действие.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("Проверьте, что файл базы данных и папка программы доступны для записи, и повторите "
                              "действие.");
    case SQLITE_IOERR:
        return QStringLiteral("Проверьте диск, на котором находится папка программы (место, подключение, ошибки), и "
                              "повторите действие.");
    case SQLITE_CORRUPT:
        return QStringLiteral("Восстановите базу данных из резервной копии (\"Восстановить резервную копию БД\").");
    case SQLITE_NOTADB:
        return QStringLiteral("Ключ базы данных, заданный в файле %1 (раздел [Security], параметр DatabaseKey=, а без него - "
                              "встроенный ключ программы), не подходит к этому файлу. Проверьте ключ в файле %1; если он "
                              "верен, восстановите базу данных из резервной копии.")
            .arg(Settings::fileName());
    default: return {};
    }
}

namespace {

// The error of a failed call: what failed, in Russian, with SQLite's own text as the detail;
// a database locked by another connection (after the wait) is said in the user's words alone.
Error engineError(const QString &what, sqlite3 *db, int rc)
{
    if ((rc & 0xff) == SQLITE_BUSY) return Error(BusyMessage, rc);
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // The engine tells a full disk as such only for a write into a file it has; one that fails
    // to make room for the map of its log or for a new file is an I/O error, and the system's
    // code says why.
    if ((code & 0xff) == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC) code = SQLITE_FULL;
    return Error(what, engineReason(code), msg, code);
}

}  // namespace

// ---------------------------------------------------------------- Value

int64_t Value::toInt64() const
{
    if (auto p = std::get_if<int64_t>(&m_v)) return *p;
    if (auto p = std::get_if<double>(&m_v)) return int64_t(*p);
    if (auto p = std::get_if<QString>(&m_v)) return p->trimmed().toLongLong();
    return 0;
}

double Value::toDouble() const
{
    if (auto p = std::get_if<double>(&m_v)) return *p;
    if (auto p = std::get_if<int64_t>(&m_v)) return double(*p);
    if (auto p = std::get_if<QString>(&m_v)) return p->trimmed().toDouble();
    return 0.0;
}

QString Value::toString() const
{
    if (auto p = std::get_if<QString>(&m_v)) return *p;
    if (auto p = std::get_if<int64_t>(&m_v)) return QString::number(*p);
    if (auto p = std::get_if<double>(&m_v)) return QString::number(*p, 'g', 17);
    if (auto p = std::get_if<QByteArray>(&m_v)) return QString::fromUtf8(*p);
    return {};
}

// ---------------------------------------------------------------- Row

const Value &Row::operator[](const QString &name) const
{
    for (int i = 0; i < m_names->size(); ++i)
        if (m_names->at(i).compare(name, Qt::CaseInsensitive) == 0) return m_values[size_t(i)];
    throw Error(QStringLiteral("Поле \"%1\" не найдено").arg(name));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection &conn, const QString &sql) : m_conn(&conn), m_sql(sql)
{
    if (!conn.isOpen()) throw Error(QStringLiteral("Нет подключения к базе данных"));
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(conn.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        const Error error = engineError(kQuerying, conn.handle(), rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw error;
    }
}

Statement::~Statement()
{
    if (m_stmt) sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement &&other) noexcept
    : m_conn(other.m_conn), m_stmt(other.m_stmt), m_sql(std::move(other.m_sql))
{
    other.m_stmt = nullptr;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK) m_conn->fail(rc);
}

Statement &Statement::bind(const QString &name, const Value &v)
{
    bool isNumber = false;
    const int pos = name.toInt(&isNumber);
    if (isNumber) return bind(pos, v);
    const QByteArray key = name.toUtf8();
    const int index = sqlite3_bind_parameter_index(m_stmt, key.constData());
    if (index == 0) throw Error(QStringLiteral("Параметр %1 не найден").arg(name));
    return bind(index, v);
}

Statement &Statement::bind(int index, const Value &v)
{
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt))
        throw Error(QStringLiteral("Параметр %1 не найден").arg(index));
    int rc = SQLITE_OK;
    if (auto p = std::get_if<int64_t>(&v.m_v)) {
        rc = sqlite3_bind_int64(m_stmt, index, *p);
    } else if (auto p = std::get_if<double>(&v.m_v)) {
        rc = sqlite3_bind_double(m_stmt, index, *p);
    } else if (auto p = std::get_if<QString>(&v.m_v)) {
        const QByteArray utf8 = p->toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (auto p = std::get_if<QByteArray>(&v.m_v)) {
        rc = sqlite3_bind_blob(m_stmt, index, p->constData(), int(p->size()), SQLITE_TRANSIENT);
    } else {
        rc = sqlite3_bind_null(m_stmt, index);
    }
    check(rc);
    return *this;
}

Statement &Statement::bindInt64(int index, int64_t v)
{
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) throw Error(QStringLiteral("Параметр %1 не найден").arg(index));
    check(sqlite3_bind_int64(m_stmt, index, v));
    return *this;
}

Statement &Statement::bindUtf8InPlace(int index, QByteArrayView utf8)
{
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) throw Error(QStringLiteral("Параметр %1 не найден").arg(index));
    // An empty text stays a text: no pointer would bind Null.
    check(sqlite3_bind_text(m_stmt, index, utf8.data() ? utf8.data() : "", int(utf8.size()), SQLITE_STATIC));
    return *this;
}

Statement &Statement::bindDouble(int index, double v)
{
    if (index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) throw Error(QStringLiteral("Параметр %1 не найден").arg(index));
    check(sqlite3_bind_double(m_stmt, index, v));
    return *this;
}

Statement &Statement::bindAll(std::initializer_list<Binding> values)
{
    for (const auto &[name, value] : values) bind(name, value);
    return *this;
}

bool Statement::next()
{
    m_conn->refuseWhileEnded();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(m_stmt);
    m_conn->fail(rc);
}

int Statement::exec()
{
    while (next()) {
    }
    const int changes = sqlite3_changes(m_conn->handle());
    sqlite3_reset(m_stmt);
    return changes;
}

void Statement::reset() { sqlite3_reset(m_stmt); }

void Statement::clearBindings() { sqlite3_clear_bindings(m_stmt); }

bool Statement::busy() const { return sqlite3_stmt_busy(m_stmt) != 0; }

int Statement::columnCount() const { return sqlite3_column_count(m_stmt); }

QString Statement::columnName(int i) const { return QString::fromUtf8(sqlite3_column_name(m_stmt, i)); }

int Statement::columnIndex(const QString &name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i)
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

Value Statement::value(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return Value(static_cast<long long>(sqlite3_column_int64(m_stmt, i)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(m_stmt, i));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
        return Value(QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, i)));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
        return Value(QByteArray(data, sqlite3_column_bytes(m_stmt, i)));
    }
    default:
        return Value();
    }
}

int64_t Statement::int64Value(int i) const { return sqlite3_column_int64(m_stmt, i); }

std::optional<double> Statement::number(int i, Storage *stored) const
{
    Storage ignored;
    Storage &s = stored ? *stored : ignored;
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: s = Storage::Integer; return double(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT: s = Storage::Real; return sqlite3_column_double(m_stmt, i);
    case SQLITE_NULL: s = Storage::Null; return std::nullopt;
    case SQLITE_TEXT: s = Storage::Text; return value(i).toDouble();
    default: s = Storage::Blob; return value(i).toDouble();
    }
}

QByteArrayView Statement::utf8(int i) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_stmt, i) : 0);
}

Statement::Storage Statement::storage(int i) const
{
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER: return Storage::Integer;
    case SQLITE_FLOAT: return Storage::Real;
    case SQLITE_TEXT: return Storage::Text;
    case SQLITE_BLOB: return Storage::Blob;
    default: return Storage::Null;
    }
}

Value Statement::value(const QString &name) const
{
    const int i = columnIndex(name);
    if (i < 0) throw Error(QStringLiteral("Поле \"%1\" не найдено").arg(name));
    return value(i);
}

PageCacheSize::PageCacheSize(Connection &conn, int kibibytes)
    : m_conn(conn), m_own(conn.scalar(QStringLiteral("PRAGMA cache_size")).toInt64())
{
    conn.exec(QStringLiteral("PRAGMA cache_size = %1").arg(-kibibytes));
}

PageCacheSize::~PageCacheSize()
{
    try {
        m_conn.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_own));
    } catch (...) {
    }
}

// ---------------------------------------------------------------- lock file

namespace {

bool sameFile(int fd, const QString &path)
{
    struct stat a {}, b {};
    if (fstat(fd, &a) != 0) return false;
    if (stat(QFile::encodeName(path).constData(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every connection holds a shared lock on the lock file; the last one to close
// (the only one able to take the exclusive lock) removes it.
int acquireLockFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return -1;
        }
        if (sameFile(fd, path)) return fd;
        ::close(fd);  // removed by a closing connection meanwhile: start again
    }
    return -1;
}

void releaseLockFile(int fd, const QString &path)
{
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
        ::unlink(QFile::encodeName(path).constData());
    ::close(fd);
}

// After an opening that failed, while the lock file (held through fd) shows that no other
// connection has the database open or is opening it, nor does a program that does not take the
// lock file: the log and its map that the failed opening made are removed, as the last
// connection to close removes them. A log that holds
// anything (a program that ended without closing the database left commits in it) stays for the
// next opening to apply, and so does its map.
// Whether a connection that does not take the lock file (another program on the database,
// such as the sqlcipher shell) holds a lock on the bytes of the file: every connection of the
// engine holds one on the database file's shared range while it has the database open in the
// log's mode, and one on the map's byte 128 while it has the map. A file that is not there is
// held by none.
bool lockedByAnother(const QString &path, off_t start, off_t length)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void removeEmptyLog(int fd, const QString &lockPath, const QString &dbPath)
{
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, lockPath)) return;
    const QStringList logs = Connection::logFiles(dbPath);
    // The engine's lock bytes: the shared range of the database file (past its first GiB) and
    // the map's "dead man switch".
    constexpr off_t SharedFirst = 0x40000002, SharedSize = 510, MapInUse = 128;
    if (lockedByAnother(dbPath, SharedFirst, SharedSize) || lockedByAnother(logs.back(), MapInUse, 1)) return;
    const QByteArray log = QFile::encodeName(logs.front());
    struct stat st {};
    if (::lstat(log.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_size != 0) return;
        ::unlink(log.constData());
    }
    ::unlink(QFile::encodeName(logs.back()).constData());
}

}  // namespace

// ---------------------------------------------------------------- Connection

// The statements of one text; more than one only while a use of the text is nested in another.
struct Connection::StatementCache {
    std::unordered_map<QString, std::vector<std::unique_ptr<Statement>>> byText;
};

Connection::Connection() = default;
Connection::~Connection() { close(); }

QString Connection::lockFilePath(const QString &dbPath)
{
    const QFileInfo info(dbPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".ldb");
}

int Connection::takeSoleUse(const QString &dbPath)
{
    const QString path = lockFilePath(dbPath);
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        // A lock file left by a process that ended holds no lock and does not count.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        if (sameFile(fd, path)) return fd;
        ::close(fd);
    }
    return -1;
}

void Connection::releaseSoleUse(int handle, const QString &dbPath) { releaseLockFile(handle, lockFilePath(dbPath)); }

QStringList Connection::logFiles(const QString &dbPath)
{
    return {dbPath + QStringLiteral("-wal"), dbPath + QStringLiteral("-shm")};
}

QString Connection::rollbackJournal(const QString &dbPath) { return dbPath + QStringLiteral("-journal"); }

void Connection::settleLog(const QString &dbPath, const QString &key)
{
    const QStringList logs = logFiles(dbPath);
    if (QFileInfo::exists(logs.front())) {
        Connection conn;
        conn.openHandle(dbPath, key, SQLITE_OPEN_READWRITE, nullptr, false);
        // Everything the log holds goes into the database file and the log is emptied; the
        // close of the only connection removes it.
        const auto result = conn.select(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!result.empty() && result.front()[0].toInt() != 0) throw Error(BusyMessage, SQLITE_BUSY);
        conn.close();
        if (QFileInfo::exists(logs.front()))
            throw Error(kQuerying, engineReason(SQLITE_IOERR), QString(), SQLITE_IOERR);
    }
    QFile::remove(logs.back());
}

void Connection::fail(int rc) { raise(engineError(kQuerying, m_db, rc)); }

void Connection::raise(const Error &error)
{
    if (m_depth > 0 && !m_endedBy && m_db && sqlite3_get_autocommit(m_db)) m_endedBy = error;
    throw error;
}

void Connection::openHandle(const QString &path, const QString &key, int flags, SpareThread *spare, bool lockFile)
{
    close();
    // The lock file is taken before the engine touches any file of the database, so that while
    // one connection holds it alone no other is opening the database either.
    const QString lockPath = lockFilePath(path);
    const int lockFd = (flags & SQLITE_OPEN_MEMORY) || !lockFile ? -1 : acquireLockFile(lockPath);
    // The engine's handle is closed on every way out but success, whatever fails; then the
    // lock file is let go, with what the failed opening left beside the database.
    struct CloseHandle {
        void operator()(sqlite3 *db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, CloseHandle> handle;
    auto letGo = qScopeGuard([&] {
        handle.reset();
        removeEmptyLog(lockFd, lockPath, path);
        releaseLockFile(lockFd, lockPath);
    });
    const QByteArray file = QFile::encodeName(path);
    // A connection is used by one thread at a time: the engine needs no mutex of its own.
    sqlite3 *opened = nullptr;
    int rc = sqlite3_open_v2(file.constData(), &opened, flags | SQLITE_OPEN_NOMUTEX, journalVfsName());
    handle.reset(opened);
    sqlite3 *db = handle.get();
    auto failWith = [&](int code) { throw engineError(kOpening, db, code); };
    if (rc != SQLITE_OK) failWith(rc);
    if (!key.isEmpty()) {
        QByteArray passphrase = key.toUtf8();
        std::optional<QByteArray> raw;
        const auto clear = qScopeGuard([&] {
            clearSecret(passphrase);
            if (raw) clearSecret(*raw);
        });
        // An existing file gets the key that the engine would derive from the passphrase,
        // derived by the program in a fraction of the engine's time.
        if (!(flags & SQLITE_OPEN_CREATE)) raw = rawFileKey(db, passphrase, spare);
        const QByteArray &k = raw ? *raw : passphrase;
        rc = sqlite3_key(db, k.constData(), int(k.size()));
        if (rc != SQLITE_OK) failWith(rc);
        // Pages of 4 KB: every page is encrypted and authenticated on its own, and the set-up
        // of each costs as much as the bytes of a small page. (A file made with another page
        // size does not open.)
        rc = sqlite3_exec(db, "PRAGMA cipher_page_size = 4096;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) failWith(rc);
    }
    sqlite3_busy_handler(db, busyWait, this);
    // Pages are kept decrypted in memory: 16 MB hold an organisation's rows and the findings
    // of a whole control run, so a run writes each page once, when it commits.
    sqlite3_exec(db, "PRAGMA cache_size = -16384;", nullptr, nullptr, nullptr);
    // Reading the schema proves the key; a wrong key or a foreign file fails here.
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) failWith(rc);
    if (!(flags & SQLITE_OPEN_MEMORY)) {
        // A transaction is appended to a log beside the database ("<file>-wal"), which is synced
        // once, at the commit; the log's pages are copied into the database file from time to
        // time, the log synced before and the database after. Each page of the log carries a
        // checksum that chains it to the ones before, and a commit counts only when all its
        // pages are whole, so a killed program or a power failure at any moment leaves the
        // database as the last commit whose sync ended left it. Several connections, of this
        // process or of others, share the log through a map in memory ("<file>-shm").
        rc = sqlite3_exec(db, "PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) failWith(rc);
        // A database still in the rollback journal of older copies of the program is switched
        // to the log, which needs it to itself for a moment: while another connection refuses
        // that, this one keeps the journal (as safe with FULL) and follows the switch when
        // another connection makes it.
        rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY) failWith(rc);
    }
    letGo.dismiss();
    m_path = path;
    m_lockFd = lockFd;
    m_db = handle.release();
    ++m_openings;
}

void Connection::open(const QString &path, const QString &key, SpareThread *spare)
{
    openHandle(path, key, SQLITE_OPEN_READWRITE, spare);
}

void Connection::create(const QString &path, const QString &key)
{
    openHandle(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Connection::openInMemory()
{
    openHandle(QStringLiteral(":memory:"), QString(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
}

Statement &Connection::cached(const QString &sql)
{
    if (!m_db) throw Error(QStringLiteral("Нет подключения к базе данных"));
    if (!m_cache) m_cache = std::make_unique<StatementCache>();
    auto &statements = m_cache->byText[sql];
    for (const auto &st : statements) {
        if (st->busy()) continue;
        st->reset();
        st->clearBindings();
        return *st;
    }
    statements.push_back(std::make_unique<Statement>(*this, sql));
    return *statements.back();
}

void Connection::close()
{
    if (!m_db) return;
    m_cache.reset();
    // A transaction still open is undone. The last connection of all to close copies the log
    // into the database and removes it with its map; while another one is open, both stay
    // for it.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_depth = 0;
    releaseLockFile(m_lockFd, lockFilePath(m_path));
    m_lockFd = -1;
}

int Connection::exec(const QString &sql, std::initializer_list<Binding> values)
{
    Statement &st = cached(sql);
    ResetOnExit done(st);
    st.bindAll(values);
    return st.exec();
}

std::vector<Row> Connection::select(const QString &sql, std::initializer_list<Binding> values)
{
    Statement &st = cached(sql);
    ResetOnExit done(st);
    st.bindAll(values);
    auto names = std::make_shared<QStringList>();
    for (int i = 0; i < st.columnCount(); ++i) names->append(st.columnName(i));
    std::vector<Row> rows;
    while (st.next()) {
        std::vector<Value> values;
        values.reserve(size_t(names->size()));
        for (int i = 0; i < names->size(); ++i) values.push_back(st.value(i));
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

Value Connection::scalar(const QString &sql, std::initializer_list<Binding> values)
{
    Statement &st = cached(sql);
    ResetOnExit done(st);
    st.bindAll(values);
    return st.next() ? st.value(0) : Value();
}

void Connection::execScript(const QString &sql)
{
    if (!m_db) throw Error(QStringLiteral("Нет подключения к базе данных"));
    refuseWhileEnded();
    char *err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        if ((rc & 0xff) == SQLITE_BUSY) raise(Error(BusyMessage, rc));
        raise(Error(kQuerying, engineReason(rc), msg, rc));
    }
}

int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

std::optional<Connection::RowsMark> Connection::rowsMark()
{
    if (!m_db || m_depth != 0 || !sqlite3_get_autocommit(m_db)) return std::nullopt;
    // A version that cannot be read now (another connection holds the database) gives no mark.
    try {
        Statement &version = cached(QStringLiteral("PRAGMA data_version"));
        const ResetOnExit done(version);
        if (!version.next()) return std::nullopt;
        return RowsMark{m_openings, sqlite3_total_changes(m_db), version.int64Value(0)};
    } catch (const Failure &) {
        return std::nullopt;
    }
}

std::vector<Connection::ColumnInfo> Connection::columns(const QString &table)
{
    std::vector<ColumnInfo> result;
    Statement st(*this, QStringLiteral("PRAGMA table_info(\"%1\")").arg(QString(table).replace('"', "\"\"")));
    // cid, name, type, notnull, dflt_value, pk
    while (st.next())
        result.push_back({st.value(1).toString(), st.value(2).toString().toUpper(), st.value(5).toInt() > 0,
                          !st.value(4).isNull()});
    if (result.empty()) throw Error(QStringLiteral("Таблица \"%1\" не найдена").arg(table));
    // The lengths of text columns are constraints of the table's definition.
    const QString definition =
        scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=:NAME COLLATE NOCASE"),
               {{QStringLiteral(":NAME"), table}})
            .toString();
    static const QRegularExpression lengthCheck(QStringLiteral("length\\s*\\(\\s*[\"`\\[]?(\\w+)[\"`\\]]?\\s*\\)\\s*<=\\s*(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    for (auto m = lengthCheck.globalMatch(definition); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        for (ColumnInfo &c : result)
            if (c.name.compare(match.captured(1), Qt::CaseInsensitive) == 0) c.maxLength = match.captured(2).toInt();
    }
    return result;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Connection &conn) : m_conn(conn)
{
    m_level = conn.m_depth + 1;
    if (m_level == 1) conn.m_endedBy.reset();
    m_name = QStringLiteral("kv_sp%1").arg(m_level);
    // The outermost level takes the database for writing at once, waiting (as long as the
    // connection waits) while another connection writes: with the log, one that has read first
    // could no longer wait for the other's commit, and would be refused.
    conn.execScript(m_level == 1 ? QStringLiteral("BEGIN IMMEDIATE;") : QStringLiteral("SAVEPOINT %1;").arg(m_name));
    conn.m_depth = m_level;
}

Transaction::~Transaction()
{
    if (m_done || !m_conn.isOpen()) return;
    try {
        rollback();
    } catch (...) {
    }
}

void Transaction::finish()
{
    m_done = true;
    if (m_conn.m_depth >= m_level) m_conn.m_depth = m_level - 1;
}

namespace {
// The engine ends a whole transaction by itself on some failures (a full disk, an I/O error):
// then no level of it is open any more.
bool transactionLost(const Connection &conn) { return conn.handle() && sqlite3_get_autocommit(conn.handle()); }
}  // namespace

void Transaction::commit()
{
    if (m_done) return;
    if (transactionLost(m_conn)) {
        finish();
        // The failure that ended it, with its kind: a full disk stays a full disk for every caller.
        if (m_conn.m_endedBy) throw *m_conn.m_endedBy;
        throw Error(kQuerying, QStringLiteral("изменения отменены базой данных после предыдущей ошибки"), QString());
    }
    // The level stays open until it has ended: when RELEASE, or for the outermost level the
    // COMMIT, fails, the destructor still rolls it back.
    m_conn.execScript(m_level == 1 ? QStringLiteral("COMMIT;") : QStringLiteral("RELEASE %1;").arg(m_name));
    finish();
}

void Transaction::rollback()
{
    if (m_done) return;
    if (transactionLost(m_conn)) {
        finish();
        return;
    }
    // The outermost level ends the whole transaction with ROLLBACK. An inner level whose
    // rollback fails stays open for its outer levels to end, unless the engine has ended the
    // whole transaction itself.
    if (m_level > 1) {
        try {
            m_conn.execScript(QStringLiteral("ROLLBACK TO %1; RELEASE %1;").arg(m_name));
            finish();
            return;
        } catch (const Error &) {
            if (!transactionLost(m_conn)) throw;
        }
    } else {
        try {
            m_conn.execScript(QStringLiteral("ROLLBACK;"));
        } catch (const Error &) {
            // Closed only once the engine agrees that no transaction is open.
            if (!transactionLost(m_conn)) throw;
        }
    }
    finish();
    m_conn.m_depth = 0;
}

}  // namespace kv::db
