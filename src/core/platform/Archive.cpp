#include "platform/Archive.h"

#include "platform/Db.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QDateTime>

namespace kv::archive {

namespace {

[[noreturn]] void fail(const QString &zipPath, const QString &what)
{
    throw db::Error(QStringLiteral("Архив %1: %2").arg(zipPath, what));
}

Entry readCurrent(QuaZip &zip, const QString &zipPath, const QString &password)
{
    QuaZipFile file(&zip);
    const QByteArray pw = password.toUtf8();
    if (!file.open(QIODevice::ReadOnly, password.isEmpty() ? nullptr : pw.constData()))
        fail(zipPath, QStringLiteral("не удалось открыть файл архива (код %1)").arg(file.getZipError()));
    Entry entry{zip.getCurrentFileName(), file.readAll()};
    file.close();
    if (file.getZipError() != UNZ_OK)
        fail(zipPath, QStringLiteral("архив повреждён или неверный пароль (код %1)").arg(file.getZipError()));
    return entry;
}

void openForReading(QuaZip &zip, const QString &zipPath)
{
    if (!zip.open(QuaZip::mdUnzip))
        fail(zipPath, QStringLiteral("не удалось открыть архив (код %1)").arg(zip.getZipError()));
}

}  // namespace

Entry readFirst(const QString &zipPath, const QString &password)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    if (!zip.goToFirstFile()) fail(zipPath, QStringLiteral("архив пуст"));
    return readCurrent(zip, zipPath, password);
}

Entry read(const QString &zipPath, const QString &name, const QString &password)
{
    QuaZip zip(zipPath);
    openForReading(zip, zipPath);
    if (!zip.setCurrentFile(name, QuaZip::csInsensitive))
        fail(zipPath, QStringLiteral("нет файла %1").arg(name));
    return readCurrent(zip, zipPath, password);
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
