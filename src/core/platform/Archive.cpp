#include "platform/Archive.h"

#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QSet>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace kv::archive {

namespace {

[[noreturn]] void fail(const QString &zipPath, const QString &what)
{
    throw ArchiveError(QStringLiteral("Архив %1: %2").arg(zipPath, what));
}

// The ZIP library's name of one of its codes.
QString zipCodeName(int code)
{
    switch (code) {
    case UNZ_ERRNO: return QStringLiteral("Z_ERRNO");
    case Z_STREAM_ERROR: return QStringLiteral("Z_STREAM_ERROR");
    case Z_DATA_ERROR: return QStringLiteral("Z_DATA_ERROR");
    case Z_MEM_ERROR: return QStringLiteral("Z_MEM_ERROR");
    case Z_BUF_ERROR: return QStringLiteral("Z_BUF_ERROR");
    case UNZ_END_OF_LIST_OF_FILE: return QStringLiteral("UNZ_END_OF_LIST_OF_FILE");
    case UNZ_PARAMERROR: return QStringLiteral("UNZ_PARAMERROR");
    case UNZ_BADZIPFILE: return QStringLiteral("UNZ_BADZIPFILE");
    case UNZ_INTERNALERROR: return QStringLiteral("UNZ_INTERNALERROR");
    case UNZ_CRCERROR: return QStringLiteral("UNZ_CRCERROR");
    case UNZ_OPENERROR: return QStringLiteral("UNZ_OPENERROR");
    default: return {};
    }
}

// A failure told in words; the library's code follows as a detail.
[[noreturn]] void fail(const QString &zipPath, const QString &what, int code)
{
    const QString name = zipCodeName(code);
    fail(zipPath, what + QStringLiteral(".\r\nСообщение системы: ошибка ZIP %1").arg(code) +
                      (name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name)));
}

const QString DamagedOrWrongPassword = QStringLiteral("неверный пароль архива или архив повреждён");

void openForReading(QuaZip &zip, const QString &zipPath)
{
    if (zip.open(QuaZip::mdUnzip)) return;
    // A file that cannot be read at all (missing, no access) is told with the reason; else the
    // file is no archive or a damaged one.
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadOnly))
        throw syserr::fileError(QStringLiteral("Архив %1: не удалось открыть архив").arg(zipPath), file);
    fail(zipPath, QStringLiteral("файл не является архивом ZIP или повреждён"), zip.getZipError());
}

// Refuses an archive in which two entries have the same file name (their folders ignored,
// letters of either case alike): unpacked into one folder they would be one file, and which of
// them is meant cannot be told.
void refuseRepeatedNames(QuaZip &zip, const QString &zipPath)
{
    QSet<QString> seen;
    for (const QString &name : zip.getFileNameList()) {
        const QString file = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
        if (file.isEmpty()) continue;  // a folder
        const QString key = file.toLower();
        if (seen.contains(key))
            fail(zipPath, QStringLiteral("в архиве несколько файлов с именем %1, и неизвестно, какой из них читать").arg(file));
        seen.insert(key);
    }
}

}  // namespace

// The archive open on one of its entries. Its size is checked against the limit before
// anything is read, and the reading stops at the limit whatever the entry claims; the error
// of the first failing step is the one reported.
struct EntryReader::Open {
    QString zipPath;
    qint64 maxSize;
    QuaZip zip;
    std::unique_ptr<QuaZipFile> file;
    QString name;
    QuaZipFileInfo64 info;
    qint64 got = 0;
    bool done = false;

    Open(const QString &path, qint64 limit) : zipPath(path), maxSize(limit), zip(path)
    {
        openForReading(zip, zipPath);
        refuseRepeatedNames(zip, zipPath);
    }

    QString tooLarge() const
    {
        constexpr qint64 MB = 1024 * 1024;
        return QStringLiteral("файл %1 больше допустимого размера (%2)")
            .arg(name, maxSize % MB == 0 ? QStringLiteral("%1 МБ").arg(maxSize / MB) : QStringLiteral("%1 байт").arg(maxSize));
    }

    // Opens the current entry.
    void begin(const QString &password)
    {
        name = zip.getCurrentFileName();
        if (!zip.getCurrentFileInfo(&info)) fail(zipPath, DamagedOrWrongPassword, zip.getZipError());
        if (info.uncompressedSize > quint64(maxSize)) fail(zipPath, tooLarge());
        file = std::make_unique<QuaZipFile>(&zip);
        const QByteArray pw = password.toUtf8();
        if (!file->open(QIODevice::ReadOnly, password.isEmpty() ? nullptr : pw.constData()))
            fail(zipPath, DamagedOrWrongPassword, file->getZipError());
    }

    qsizetype read(char *to, qsizetype size)
    {
        if (done || size <= 0) return 0;
        // At most a step at a time: the unpacker counts a call's bytes in an int.
        constexpr qint64 Step = qint64(1) << 20;
        const qint64 n = file->read(to, std::min({qint64(size), maxSize + 1 - got, Step}));
        if (n < 0) {
            const int error = file->getZipError();
            file->close();
            fail(zipPath, DamagedOrWrongPassword, error);
        }
        got += n;
        if (got > maxSize) {
            file->close();
            fail(zipPath, tooLarge());
        }
        if (n == 0) end();
        return qsizetype(n);
    }

    void end()
    {
        done = true;
        file->close();
        if (file->getZipError() != UNZ_OK) fail(zipPath, DamagedOrWrongPassword, file->getZipError());
        // The unpacker checks the CRC of what it gave (and has refused it above) when the stream
        // ends exactly at the declared size, but a deflate stream may end early: a damaged
        // entry, or a wrong password that got past the one-byte check of the encryption header.
        // The data counts only when its size is the entry's too.
        if (quint64(got) != info.uncompressedSize) fail(zipPath, DamagedOrWrongPassword, UNZ_CRCERROR);
    }

    // The whole entry, in a buffer of the size the archive declares.
    Entry readAll()
    {
        QByteArray data(qsizetype(info.uncompressedSize), Qt::Uninitialized);
        qsizetype at = 0;
        while (at < data.size()) {
            const qsizetype n = read(data.data() + at, data.size() - at);
            if (n == 0) break;  // fewer bytes than declared: refused by the check at the end
            at += n;
        }
        // Normally nothing more: the end is checked. Bytes beyond the declared size are read up to
        // the limit, and refused.
        char rest[4096];
        while (read(rest, qsizetype(sizeof rest)) > 0) {
        }
        return {name, data};
    }
};

EntryReader::EntryReader(const QString &zipPath, const QString &password, qint64 maxSize)
    : d(std::make_unique<Open>(zipPath, maxSize))
{
    if (!d->zip.goToFirstFile()) fail(zipPath, QStringLiteral("архив пуст"));
    d->begin(password);
}

EntryReader::~EntryReader() = default;

const QString &EntryReader::name() const { return d->name; }

qint64 EntryReader::size() const { return qint64(d->info.uncompressedSize); }

qsizetype EntryReader::read(char *to, qsizetype size) { return d->read(to, size); }

Entry readFirst(const QString &zipPath, const QString &password, qint64 maxSize)
{
    EntryReader::Open open(zipPath, maxSize);
    if (!open.zip.goToFirstFile()) fail(zipPath, QStringLiteral("архив пуст"));
    open.begin(password);
    return open.readAll();
}

Entry read(const QString &zipPath, const QString &name, const QString &password, qint64 maxSize)
{
    EntryReader::Open open(zipPath, maxSize);
    if (!open.zip.setCurrentFile(name, QuaZip::csInsensitive))
        fail(zipPath, QStringLiteral("в архиве нет файла %1").arg(name));
    open.begin(password);
    return open.readAll();
}

QList<QString> entryNames(const QString &zipPath)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    return zip.getFileNameList();
}

namespace {

constexpr qsizetype Slice = qsizetype(1) << 20;
constexpr qsizetype Window = qsizetype(1) << MAX_WBITS;

// One slice of a piece, deflated on its own and ended on a byte boundary (a sync flush), primed
// with up to 32 KiB of what comes before it, so that the slices joined and ended by an empty
// final block are one deflate stream, decompressed like any other.
struct SliceOut {
    QByteArray bytes;
    uLong crc = 0;
    qsizetype length = 0;
    bool ok = false;
};

struct SliceJob {
    const char *in = nullptr;  // in a piece that stays until its last slice is deflated
    const char *primer = nullptr;
    qsizetype primerLength = 0;
    int piece = 0;
    SliceOut *out = nullptr;
};

// A deflate stream kept by one thread for all the slices it deflates, with the room its
// output needs.
class SliceDeflater {
public:
    SliceDeflater() = default;
    SliceDeflater(const SliceDeflater &) = delete;
    SliceDeflater &operator=(const SliceDeflater &) = delete;
    ~SliceDeflater()
    {
        if (m_ready) deflateEnd(&m_z);
    }

    // The bytes deflated with the flush given; false when they cannot be.
    bool run(const Bytef *in, qsizetype length, const Bytef *primer, qsizetype primerLength, int flush, QByteArray &out)
    {
        if (!m_ready) {
            if (deflateInit2(&m_z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
            m_ready = true;
        } else if (deflateReset(&m_z) != Z_OK) {
            return false;
        }
        if (primerLength > 0 && deflateSetDictionary(&m_z, primer, uInt(primerLength)) != Z_OK) return false;
        const size_t bound = size_t(deflateBound(&m_z, uLong(length))) + 64;
        if (m_room.size() < bound) m_room.resize(bound);
        m_z.next_in = const_cast<Bytef *>(in);
        m_z.avail_in = uInt(length);
        // Done when the stream ends (Z_FINISH) or when all the input is taken and the flush left
        // room in the output; more room is given only when it ran out.
        for (;;) {
            m_z.next_out = m_room.data() + m_z.total_out;
            m_z.avail_out = uInt(m_room.size() - m_z.total_out);
            const int rc = deflate(&m_z, flush);
            if (flush == Z_FINISH ? rc == Z_STREAM_END : (rc != Z_STREAM_ERROR && m_z.avail_in == 0 && m_z.avail_out > 0)) break;
            if (rc == Z_STREAM_ERROR || m_z.avail_out > 0) return false;
            m_room.resize(m_room.size() * 2);
        }
        out = QByteArray(reinterpret_cast<const char *>(m_room.data()), qsizetype(m_z.total_out));
        return true;
    }

    void run(const SliceJob &job)
    {
        SliceOut &out = *job.out;
        const auto *in = reinterpret_cast<const Bytef *>(job.in);
        out.crc = crc32_z(crc32(0, nullptr, 0), in, size_t(out.length));
        out.ok = run(in, out.length, reinterpret_cast<const Bytef *>(job.primer), job.primerLength, Z_SYNC_FLUSH, out.bytes);
    }

private:
    z_stream m_z{};
    bool m_ready = false;
    std::vector<Bytef> m_room;
};

}  // namespace

struct EntryDeflater::State {
    // A piece given or reserved, with its slices in order.
    struct Piece {
        bool given = false;
        QByteArray bytes;              // kept until its last slice is deflated
        QByteArray tail;               // its last 32 KiB, for the slice after it
        std::vector<SliceOut> slices;  // sized when the piece is given, never after
        int waiting = 0;               // slices not yet deflated
    };

    std::deque<Piece> pieces;  // stable addresses for the slices' results
    std::mutex mutex;
    std::condition_variable work, done;
    std::deque<SliceJob> queue;
    int outstanding = 0;  // slices queued or being deflated
    bool closing = false;
    std::vector<std::jthread> helpers;
    size_t maxHelpers = 0;
    std::vector<QByteArray> spares;  // buffers of deflated pieces, for the writer to reuse

    State() : maxHelpers(size_t(std::clamp<int>(int(std::thread::hardware_concurrency()), 1, 8) - 1)) {}

    ~State() { stop(); }

    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            closing = true;
            outstanding -= int(queue.size());
            queue.clear();
        }
        work.notify_all();
        helpers.clear();  // joins
    }

    // Takes and deflates queued slices; a helper waits for more until the deflater closes, the
    // finishing thread returns when the queue is empty.
    void serve(bool helper)
    {
        SliceDeflater deflater;
        for (;;) {
            SliceJob job;
            {
                std::unique_lock lock(mutex);
                if (helper) work.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                job = queue.front();
                queue.pop_front();
            }
            try {
                deflater.run(job);
            } catch (...) {  // out of memory: reported as a failure to deflate
                job.out->ok = false;
            }
            QByteArray unused;
            {
                const std::lock_guard lock(mutex);
                --outstanding;
                Piece &piece = pieces[size_t(job.piece)];
                if (--piece.waiting == 0) {
                    // A buffer of a whole slice or more is kept for the writer's next piece, a
                    // few of them at most.
                    if (spares.size() < maxHelpers + 2 && piece.bytes.capacity() >= Slice)
                        spares.push_back(std::move(piece.bytes));
                    else
                        unused = std::move(piece.bytes);
                    piece.bytes = QByteArray();
                }
            }
            done.notify_all();
        }
    }

    void give(int index, const QByteArray &bytes)
    {
        Piece &piece = pieces[size_t(index)];
        const Piece *before = index > 0 ? &pieces[size_t(index) - 1] : nullptr;
        piece.given = true;
        piece.bytes = bytes;
        const qsizetype size = bytes.size();
        piece.tail = bytes.right(std::min(Window, size));
        piece.slices.resize(size_t((size + Slice - 1) / Slice));
        {
            const std::lock_guard lock(mutex);
            piece.waiting = int(piece.slices.size());
            for (size_t i = 0; i < piece.slices.size(); ++i) {
                SliceJob job;
                const qsizetype begin = qsizetype(i) * Slice;
                job.in = piece.bytes.constData() + begin;
                job.piece = index;
                job.out = &piece.slices[i];
                job.out->length = std::min(Slice, size - begin);
                if (i > 0) {
                    job.primer = job.in - Window;
                    job.primerLength = Window;
                } else if (before && before->given) {
                    job.primer = before->tail.constData();
                    job.primerLength = before->tail.size();
                }
                queue.push_back(job);
                ++outstanding;
            }
            // A helper for each slice waiting, as many as the processors allow.
            while (helpers.size() < maxHelpers && helpers.size() < size_t(outstanding)) {
                try {
                    helpers.emplace_back([this] { serve(true); });
                } catch (const std::system_error &) {
                    maxHelpers = helpers.size();  // no more threads to be had: the finishing thread does the rest
                }
            }
        }
        work.notify_all();
    }
};

EntryDeflater::EntryDeflater() : d(std::make_unique<State>()) {}

EntryDeflater::~EntryDeflater() = default;

// Pieces are added under the lock, as the helpers look theirs up; only this thread adds them.
int EntryDeflater::reserve()
{
    const std::lock_guard lock(d->mutex);
    d->pieces.emplace_back();
    return int(d->pieces.size()) - 1;
}

void EntryDeflater::put(int place, const QByteArray &piece)
{
    if (place < 0 || size_t(place) >= d->pieces.size() || d->pieces[size_t(place)].given)
        throw std::logic_error("Место в содержимом архива не отведено или уже занято.");
    d->give(place, piece);
}

void EntryDeflater::append(const QByteArray &piece)
{
    d->give(reserve(), piece);
}

QByteArray EntryDeflater::spare()
{
    const std::lock_guard lock(d->mutex);
    if (d->spares.empty()) return {};
    QByteArray buffer = std::move(d->spares.back());
    d->spares.pop_back();
    return buffer;
}

EntryDeflater::Result EntryDeflater::finish()
{
    for (const State::Piece &p : d->pieces)
        if (!p.given) throw std::logic_error("Содержимое архива не дописано: место осталось пустым.");
    {
        const std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->work.notify_all();
    d->serve(false);
    {
        std::unique_lock lock(d->mutex);
        d->done.wait(lock, [&] { return d->outstanding == 0; });
    }
    d->helpers.clear();

    Result result;
    qsizetype total = 2;
    for (const State::Piece &p : d->pieces)
        for (const SliceOut &s : p.slices) total += s.bytes.size();
    result.bytes.reserve(total);
    result.crc = uint32_t(crc32(0, nullptr, 0));
    for (State::Piece &p : d->pieces) {
        for (SliceOut &s : p.slices) {
            result.ok = result.ok && s.ok;
            result.bytes.append(s.bytes);
            result.crc = uint32_t(crc32_combine(result.crc, s.crc, z_off_t(s.length)));
            result.size += s.length;
            s.bytes = QByteArray();
        }
        p.tail = QByteArray();
    }
    d->spares.clear();
    // The final block, empty, ends the stream.
    QByteArray end;
    SliceDeflater last;
    const Bytef nothing = 0;
    result.ok = last.run(&nothing, 0, nullptr, 0, Z_FINISH, end) && result.ok;
    result.bytes.append(end);
    return result;
}

namespace {

struct DeflatedEntry {
    QString name;
    EntryDeflater::Result contents;
};

// Writes the entries, deflated and, with a password, encrypted. The entry is added the way a
// QuaZipFile would add it (same name encoding, attributes, flags and encryption header), but
// its data is deflated beforehand and written as is.
void writeEntries(QuaZip &zip, const QString &zipPath, const std::vector<DeflatedEntry> &entries, const QString &password)
{
    if (!zip.open(QuaZip::mdCreate))
        fail(zipPath, QStringLiteral("не удалось создать архив"), zip.getZipError());
    const QByteArray pw = password.toUtf8();
    zipFile file = zip.getZipFile();
    for (const DeflatedEntry &entry : entries) {
        const QString cannotWrite = QStringLiteral("не удалось записать %1").arg(entry.name);
        const EntryDeflater::Result &deflated = entry.contents;
        if (!deflated.ok) fail(zipPath, QStringLiteral("не удалось сжать %1").arg(entry.name));

        const QDateTime now = QDateTime::currentDateTime();
        zip_fileinfo info{};
        info.tmz_date.tm_year = uInt(now.date().year());
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_mday = uInt(now.date().day());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_sec = uInt(now.time().second());
        if (zip.isDataDescriptorWritingEnabled())
            zipSetFlags(file, ZIP_WRITE_DATA_DESCRIPTOR);
        else
            zipClearFlags(file, ZIP_WRITE_DATA_DESCRIPTOR);
        // An ordinary file readable by everyone and writable by its owner (0644), as "zip" gives
        // it: the mode is kept in the high half of the external attributes, which unzip and the
        // like honour only when the entry says it was made on Unix.
        info.external_fa = uLong(S_IFREG | 0644) << 16;
        const QByteArray name = zip.isUtf8Enabled() ? entry.name.toUtf8() : zip.getFileNameCodec()->fromUnicode(entry.name);
        constexpr uLong MadeOnUnix = 3 << 8, ZipVersion = 0x1E;
        int rc = zipOpenNewFileInZip4_64(file, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                         password.isEmpty() ? nullptr : pw.constData(), 0, MadeOnUnix | ZipVersion, 0,
                                         zip.isZip64Enabled());
        if (rc != ZIP_OK) fail(zipPath, cannotWrite, rc);
        constexpr qsizetype Piece = qsizetype(1) << 30;
        for (qsizetype at = 0; at < deflated.bytes.size() && rc == ZIP_OK; at += Piece)
            rc = zipWriteInFileInZip(file, deflated.bytes.constData() + at, unsigned(std::min(Piece, deflated.bytes.size() - at)));
        if (rc != ZIP_OK) fail(zipPath, QStringLiteral("не удалось записать %1").arg(entry.name));
        rc = zipCloseFileInZipRaw64(file, ZPOS64_T(deflated.size), uLong(deflated.crc));
        if (rc != ZIP_OK) fail(zipPath, cannotWrite, rc);
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        fail(zipPath, QStringLiteral("не удалось закрыть архив"), zip.getZipError());
}

QByteArray packDeflated(const std::vector<DeflatedEntry> &entries, const QString &password)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        writeEntries(zip, QStringLiteral("(в памяти)"), entries, password);
    }
    return bytes;
}

}  // namespace

void write(const QString &zipPath, const QList<Entry> &entries, const QString &password)
{
    // Built in memory and then written in one piece, so that a failure to write the file
    // (a full disk among others) names its reason.
    const QByteArray bytes = pack(entries, password);
    QSaveFile file(zipPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw syserr::fileError(QStringLiteral("Не удалось записать файл %1").arg(zipPath), file);
}

QByteArray pack(const QList<Entry> &entries, const QString &password)
{
    std::vector<DeflatedEntry> deflated;
    for (const Entry &entry : entries) {
        EntryDeflater contents;
        contents.append(entry.data);
        deflated.push_back({entry.name, contents.finish()});
    }
    return packDeflated(deflated, password);
}

QByteArray pack(const QString &entryName, EntryDeflater &contents, const QString &password)
{
    std::vector<DeflatedEntry> deflated;
    deflated.push_back({entryName, contents.finish()});
    return packDeflated(deflated, password);
}

}  // namespace kv::archive
