#include "platform/Archive.h"

#include "platform/OnDemand.h"
#include "platform/Errors.h"
#include "platform/SystemErrors.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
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

// An entry open in the on-demand library.
struct EntryReader::Open {
    const OnDemandFunctions &library = onDemand<ArchiveError>();
    void *entry = nullptr;
    ~Open()
    {
        if (entry) library.closeEntry(entry);
    }
};

EntryReader::EntryReader(const QString &zipPath, const QString &password, qint64 maxSize) : d(std::make_unique<Open>())
{
    d->entry = d->library.openEntry(zipPath, nullptr, password, maxSize);
}

EntryReader::~EntryReader() = default;

const QString &EntryReader::name() const { return d->library.entryName(d->entry); }

qint64 EntryReader::size() const { return d->library.entrySize(d->entry); }

qsizetype EntryReader::read(char *to, qsizetype size) { return d->library.readEntry(d->entry, to, size); }

Entry readFirst(const QString &zipPath, const QString &password, qint64 maxSize)
{
    EntryReader::Open open;
    open.entry = open.library.openEntry(zipPath, nullptr, password, maxSize);
    return open.library.readWholeEntry(open.entry);
}

Entry read(const QString &zipPath, const QString &name, const QString &password, qint64 maxSize)
{
    EntryReader::Open open;
    open.entry = open.library.openEntry(zipPath, &name, password, maxSize);
    return open.library.readWholeEntry(open.entry);
}

QList<QString> entryNames(const QString &zipPath)
{
    return onDemand<ArchiveError>().entryNames(zipPath);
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

void write(const QString &zipPath, const QList<Entry> &entries, const QString &password, durable::FileCalls &calls)
{
    durable::writeFile(zipPath, pack(entries, password), QStringLiteral("Не удалось записать файл %1").arg(zipPath), calls);
}

QByteArray pack(const QList<Entry> &entries, const QString &password)
{
    std::vector<DeflatedEntry> deflated;
    for (const Entry &entry : entries) {
        EntryDeflater contents;
        contents.append(entry.data);
        deflated.push_back({entry.name, contents.finish()});
    }
    return onDemand<ArchiveError>().packDeflated(deflated, password);
}

QByteArray pack(const QString &entryName, EntryDeflater &contents, const QString &password)
{
    std::vector<DeflatedEntry> deflated;
    deflated.push_back({entryName, contents.finish()});
    return onDemand<ArchiveError>().packDeflated(deflated, password);
}

}  // namespace kv::archive
