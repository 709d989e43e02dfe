// ZIP archives through QuaZip (platform/OnDemand.h): entries read, archives built.

#include "ondemand/Functions.h"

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

namespace kv::ondemand {

using archive::DeflatedEntry;
using archive::Entry;
using archive::EntryDeflater;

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

// The archive open on one of its entries. Its size is checked against the limit before
// anything is read, and the reading stops at the limit whatever the entry claims; the error
// of the first failing step is the one reported.
struct ZipEntry {
    QString zipPath;
    qint64 maxSize;
    QuaZip zip;
    std::unique_ptr<QuaZipFile> file;
    QString name;
    QuaZipFileInfo64 info;
    qint64 got = 0;
    bool done = false;

    ZipEntry(const QString &path, qint64 limit) : zipPath(path), maxSize(limit), zip(path)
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

}  // namespace

void *openEntry(const QString &zipPath, const QString *name, const QString &password, qint64 maxSize)
{
    auto entry = std::make_unique<ZipEntry>(zipPath, maxSize);
    if (!name) {
        if (!entry->zip.goToFirstFile()) fail(zipPath, QStringLiteral("архив пуст"));
    } else if (!entry->zip.setCurrentFile(*name, QuaZip::csInsensitive)) {
        fail(zipPath, QStringLiteral("в архиве нет файла %1").arg(*name));
    }
    entry->begin(password);
    return entry.release();
}

void closeEntry(void *entry)
{
    delete static_cast<ZipEntry *>(entry);
}

const QString &entryName(const void *entry)
{
    return static_cast<const ZipEntry *>(entry)->name;
}

qint64 entrySize(const void *entry)
{
    return qint64(static_cast<const ZipEntry *>(entry)->info.uncompressedSize);
}

qsizetype readEntry(void *entry, char *to, qsizetype size)
{
    return static_cast<ZipEntry *>(entry)->read(to, size);
}

Entry readWholeEntry(void *entry)
{
    return static_cast<ZipEntry *>(entry)->readAll();
}

QList<QString> entryNames(const QString &zipPath)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    return zip.getFileNameList();
}

namespace {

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

}  // namespace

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

}  // namespace kv::ondemand
