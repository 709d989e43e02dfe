#include "platform/Archive.h"

#include "platform/Db.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDateTime>

#include <algorithm>

namespace kv::archive {

namespace {

[[noreturn]] void fail(const QString &zipPath, const QString &what)
{
    throw db::Error(QStringLiteral("Архив %1: %2").arg(zipPath, what));
}

const QString DamagedOrWrongPassword = QStringLiteral("неверный пароль архива или архив повреждён (код %1)");

// Reads the current entry into memory. Its size is checked against the limit before
// anything is read, and the reading stops at the limit whatever the entry claims; the
// error of the first failing step is the one reported.
Entry readCurrent(QuaZip &zip, const QString &zipPath, const QString &password, qint64 maxSize)
{
    const QString name = zip.getCurrentFileName();
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) fail(zipPath, DamagedOrWrongPassword.arg(zip.getZipError()));
    constexpr qint64 MB = 1024 * 1024;
    const QString tooLarge = QStringLiteral("файл %1 больше допустимого размера (%2)")
                                 .arg(name, maxSize % MB == 0 ? QStringLiteral("%1 МБ").arg(maxSize / MB)
                                                              : QStringLiteral("%1 байт").arg(maxSize));
    if (info.uncompressedSize > quint64(maxSize)) fail(zipPath, tooLarge);

    QuaZipFile file(&zip);
    const QByteArray pw = password.toUtf8();
    if (!file.open(QIODevice::ReadOnly, password.isEmpty() ? nullptr : pw.constData()))
        fail(zipPath, DamagedOrWrongPassword.arg(file.getZipError()));
    QByteArray data;
    data.reserve(qsizetype(info.uncompressedSize));
    constexpr qint64 Chunk = 1 << 16;
    for (;;) {
        const qint64 room = std::min(Chunk, maxSize + 1 - data.size());
        const qsizetype at = data.size();
        data.resize(at + room);
        const qint64 n = file.read(data.data() + at, room);
        if (n < 0) {
            const int error = file.getZipError();
            file.close();
            fail(zipPath, DamagedOrWrongPassword.arg(error));
        }
        data.resize(at + n);
        if (data.size() > maxSize) {
            file.close();
            fail(zipPath, tooLarge);
        }
        if (n == 0) break;
    }
    file.close();  // checks the entry's CRC
    if (file.getZipError() != UNZ_OK) fail(zipPath, DamagedOrWrongPassword.arg(file.getZipError()));
    return {name, data};
}

void openForReading(QuaZip &zip, const QString &zipPath)
{
    if (!zip.open(QuaZip::mdUnzip))
        fail(zipPath, QStringLiteral("не удалось открыть архив (код %1)").arg(zip.getZipError()));
}

}  // namespace

Entry readFirst(const QString &zipPath, const QString &password, qint64 maxSize)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    if (!zip.goToFirstFile()) fail(zipPath, QStringLiteral("архив пуст"));
    return readCurrent(zip, zipPath, password, maxSize);
}

Entry read(const QString &zipPath, const QString &name, const QString &password, qint64 maxSize)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive))
        fail(zipPath, QStringLiteral("нет файла %1").arg(name));
    return readCurrent(zip, zipPath, password, maxSize);
}

QList<QString> entryNames(const QString &zipPath)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    return zip.getFileNameList();
}

namespace {

void writeEntries(QuaZip &zip, const QString &zipPath, const QList<Entry> &entries, const QString &password)
{
    if (!zip.open(QuaZip::mdCreate))
        fail(zipPath, QStringLiteral("не удалось создать архив (код %1)").arg(zip.getZipError()));
    const QByteArray pw = password.toUtf8();
    for (const Entry &entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.name);
        info.dateTime = QDateTime::currentDateTime();
        if (!file.open(QIODevice::WriteOnly, info, password.isEmpty() ? nullptr : pw.constData()))
            fail(zipPath, QStringLiteral("не удалось записать %1 (код %2)").arg(entry.name).arg(file.getZipError()));
        if (file.write(entry.data) != entry.data.size())
            fail(zipPath, QStringLiteral("не удалось записать %1").arg(entry.name));
        file.close();
        if (file.getZipError() != ZIP_OK)
            fail(zipPath, QStringLiteral("не удалось записать %1 (код %2)").arg(entry.name).arg(file.getZipError()));
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        fail(zipPath, QStringLiteral("не удалось закрыть архив (код %1)").arg(zip.getZipError()));
}

}  // namespace

void write(const QString &zipPath, const QList<Entry> &entries, const QString &password)
{
    QuaZip zip(zipPath);
    writeEntries(zip, zipPath, entries, password);
}

QByteArray pack(const QList<Entry> &entries, const QString &password)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        QuaZip zip(&buffer);
        writeEntries(zip, QStringLiteral("(в памяти)"), entries, password);
    }
    return bytes;
}

}  // namespace kv::archive
