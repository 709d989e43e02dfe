// Archives written by this program read back exactly, by its own reader and by Info-ZIP's
// unzip, whatever the size of the entries (large ones are deflated in slices).

#include "platform/Archive.h"
#include "platform/Errors.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/quazipfileinfo.h>

#include <QFileInfo>
#include <QtEndian>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <functional>
#include <vector>

using namespace kv;

namespace {

// Text that compresses well, with stretches of random bytes that do not.
QByteArray sampleData(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray data;
    data.reserve(size);
    while (data.size() < size) {
        if (random.bounded(8) == 0) {
            for (int i = 0; i < 3000; ++i) data.append(char(random.bounded(256)));
        } else {
            data.append("          <Column Field=\"GR" + QByteArray::number(random.bounded(3, 31)) + "\">" +
                        QByteArray::number(random.bounded(100000)) + "</Column>\r\n");
        }
    }
    data.truncate(size);
    return data;
}

}  // namespace

TEST(Archive, EntriesOfAnySizeReadBackExactly)
{
    constexpr qsizetype MiB = qsizetype(1) << 20;
    QTemporaryDir dir;
    const bool haveUnzip = !QStandardPaths::findExecutable("unzip").isEmpty();
    for (const QString &password : {QString(), QStringLiteral("пароль 7")}) {
        for (const qsizetype size : {qsizetype(0), qsizetype(5), MiB, MiB + 1, 3 * MiB + 12345}) {
            const QByteArray data = sampleData(size, quint32(size));
            const QString zip = dir.filePath(QStringLiteral("a%1%2.zip").arg(size).arg(password.size()));
            archive::write(zip, {{"first.xml", data}, {"second.txt", "второй"}}, password);
            SCOPED_TRACE(QStringLiteral("%1 bytes, password \"%2\"").arg(size).arg(password).toStdString());

            EXPECT_EQ(archive::entryNames(zip), (QList<QString>{"first.xml", "second.txt"}));
            const archive::Entry first = archive::readFirst(zip, password);
            EXPECT_EQ(first.name, "first.xml");
            EXPECT_TRUE(first.data == data);
            EXPECT_EQ(archive::read(zip, "second.txt", password).data, QByteArray("второй"));
            // Read in pieces as it is unpacked: the same bytes, then the end.
            archive::EntryReader pieces(zip, password);
            EXPECT_EQ(pieces.name(), "first.xml");
            EXPECT_EQ(pieces.size(), size);
            QByteArray read;
            char piece[7000];
            for (qsizetype n; (n = pieces.read(piece, qsizetype(sizeof piece))) > 0;) read.append(piece, n);
            EXPECT_TRUE(read == data);
            if (!password.isEmpty() && size > 0) {
                EXPECT_THROW(archive::readFirst(zip, "wrong"), std::runtime_error);
            }

            if (!haveUnzip) continue;
            QProcess unzip;
            unzip.start("unzip", {"-P", password, "-p", zip, "first.xml"});
            ASSERT_TRUE(unzip.waitForFinished(30000));
            EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
            EXPECT_TRUE(unzip.readAllStandardOutput() == data);
            if (!password.isEmpty()) {
                unzip.start("unzip", {"-P", "wrong", "-p", zip, "first.xml"});
                ASSERT_TRUE(unzip.waitForFinished(30000));
                EXPECT_NE(unzip.exitCode(), 0) << "the wrong password is refused";
            }
        }
    }
    // An archive built in memory is the same kind of archive.
    const QByteArray data = sampleData(2 * MiB + 1, 2);
    QFile file(dir.filePath("m.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive::pack({{"m.xml", data}}, "p"));
    file.close();
    EXPECT_TRUE(archive::readFirst(file.fileName(), "p").data == data);
}

// An entry deflated while it is written reads back as its pieces joined, whatever their sizes
// and however they fall on the slices; a beginning given last takes its reserved place.
TEST(Archive, AnEntryGivenInPiecesReadsBackAsTheirJoin)
{
    constexpr qsizetype MiB = qsizetype(1) << 20;
    const bool haveUnzip = !QStandardPaths::findExecutable("unzip").isEmpty();
    QTemporaryDir dir;
    struct Case {
        const char *what;
        qsizetype beginning;             // -1: no reserved beginning
        std::vector<qsizetype> pieces;
    };
    const Case cases[] = {
        {"nothing at all", -1, {}},
        {"empty pieces only", 0, {0, 0}},
        {"one small piece", -1, {5}},
        {"a beginning and pieces across slices", 3000, {MiB - 1, 1, MiB, 0, 2 * MiB + 7, 12}},
        {"a large beginning", 2 * MiB + 3, {MiB, 100}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray whole;
        archive::EntryDeflater contents;
        const int place = c.beginning >= 0 ? contents.reserve() : -1;
        quint32 seed = 1;
        for (const qsizetype size : c.pieces) {
            const QByteArray piece = sampleData(size, seed++);
            contents.append(piece);
            whole += piece;
        }
        if (place >= 0) {
            const QByteArray beginning = sampleData(c.beginning, 99);
            contents.put(place, beginning);
            whole.prepend(beginning);
        }
        const QString zip = dir.filePath(QStringLiteral("p%1.zip").arg(n++));
        QFile file(zip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(archive::pack("m.xml", contents, "пароль"));
        file.close();
        const archive::Entry entry = archive::readFirst(zip, "пароль");
        EXPECT_EQ(entry.name, "m.xml");
        EXPECT_TRUE(entry.data == whole);
        if (!haveUnzip) continue;
        QProcess unzip;
        unzip.start("unzip", {"-P", "пароль", "-p", zip, "m.xml"});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
        EXPECT_TRUE(unzip.readAllStandardOutput() == whole);
    }

    // A place left empty is a fault of the caller; a deflater dropped before the end (the
    // document failed) lets its work go.
    archive::EntryDeflater unfinished;
    unfinished.reserve();
    unfinished.append(sampleData(3 * MiB, 5));
    EXPECT_THROW(archive::pack("m.xml", unfinished, "p"), std::logic_error);
    {
        archive::EntryDeflater dropped;
        for (int i = 0; i < 8; ++i) dropped.append(sampleData(MiB, quint32(i)));
    }
}

// Every entry is an ordinary file, read and write for its owner and read for others, marked as
// made on Unix so that unzip gives the extracted file that mode (not "----------").
TEST(Archive, EntriesAreOrdinaryReadableFiles)
{
    QTemporaryDir dir;
    const QString written = dir.filePath("written.zip"), packed = dir.filePath("packed.zip");
    archive::write(written, {{"kvarnetdbf.xml", "<Report/>"}, {"second.txt", "2"}}, "pw");
    QFile file(packed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive::pack({{"kvarnetdb.mdb", "data"}}, "pw"));
    file.close();

    for (const QString &zipPath : {written, packed}) {
        SCOPED_TRACE(zipPath.toStdString());
        QuaZip zip(zipPath);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
        ASSERT_FALSE(entries.isEmpty());
        for (const QuaZipFileInfo64 &e : entries) {
            EXPECT_EQ(e.versionCreated >> 8, 3) << "made on Unix";
            EXPECT_EQ(e.externalAttr >> 16, quint32(S_IFREG | 0644)) << e.name.toStdString();
        }
        zip.close();

        if (QStandardPaths::findExecutable("unzip").isEmpty()) continue;
        const QString out = dir.filePath(QFileInfo(zipPath).baseName());
        QProcess unzip;
        unzip.start("unzip", {"-P", "pw", "-o", zipPath, "-d", out});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        ASSERT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
        for (const QuaZipFileInfo64 &e : entries) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(out + "/" + e.name).constData(), &st), 0) << e.name.toStdString();
            EXPECT_EQ(st.st_mode & 0777, 0644u) << e.name.toStdString();
        }
    }
}

// An archive that cannot be read at all is told with the reason; one that is no archive, as
// damaged.
TEST(Archive, AnArchiveThatCannotBeOpenedIsToldWithTheReason)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("absent.zip");
    try {
        archive::readFirst(missing, "pw");
        ADD_FAILURE() << "a missing archive was read";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "Архив " + missing +
                                                        ": не удалось открыть архив: файл или папка не найдены.\r\n"
                                                        "Сообщение системы: No such file or directory");
    }
    QFile junk(dir.filePath("junk.zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an archive");
    junk.close();
    try {
        archive::readFirst(junk.fileName(), "pw");
        ADD_FAILURE() << "junk was read";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "Архив " + junk.fileName() + ": файл не является архивом ZIP или повреждён.\r\n"
                                                    "Сообщение системы: ошибка ZIP -1000 (UNZ_OPENERROR)");
    }
}

// A deflate stream that ends before the entry's declared size is a damaged entry (or a wrong
// password that got past the one-byte check of the encryption header), never a shorter file.
TEST(Archive, AnEntryEndingBeforeItsDeclaredSizeIsDamaged)
{
    QByteArray bytes = archive::pack({{"kvarnetdbf.xml", "<Report/>"}}, QString());
    // The uncompressed size, one more than written, in the local header and the central one.
    const auto setSize = [&bytes](qsizetype at) {
        ASSERT_EQ(qFromLittleEndian<quint32>(bytes.constData() + at), 9u);
        qToLittleEndian<quint32>(10, bytes.data() + at);
    };
    ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
    setSize(22);
    const qsizetype central = bytes.indexOf("PK\x01\x02");
    ASSERT_GT(central, 0);
    setSize(central + 24);

    QTemporaryDir dir;
    QFile file(dir.filePath("short.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    try {
        archive::readFirst(file.fileName(), QString());
        ADD_FAILURE() << "a short entry was read";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromStdString(e.what()), "Архив " + file.fileName() + ": неверный пароль архива или архив повреждён.\r\n"
                                                    "Сообщение системы: ошибка ZIP -105 (UNZ_CRCERROR)");
    }
    // Read in pieces, the entry is refused the same way at its end.
    try {
        archive::EntryReader pieces(file.fileName(), QString());
        char piece[4];
        while (pieces.read(piece, qsizetype(sizeof piece)) > 0) {
        }
        ADD_FAILURE() << "a short entry was read in pieces";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).endsWith("(UNZ_CRCERROR)")) << e.what();
    }
}

// An entry of the declared size whose bytes are not those its CRC stands for is damaged, read
// whole or in pieces, with a password or without.
TEST(Archive, AnEntryWhoseBytesDoNotMatchItsCrcIsDamaged)
{
    QTemporaryDir dir;
    const QByteArray text = "<Report>" + QByteArray(3000, 'x') + "</Report>";
    const struct {
        const char *file;
        QByteArray bytes;
    } cases[] = {{"deflated.zip", archive::pack({{"kvarnetdbf.xml", text}}, QString())},
                 {"encrypted.zip", archive::pack({{"kvarnetdbf.xml", text}}, "pw")}};
    for (const auto &c : cases) {
        QByteArray bytes = c.bytes;
        // The CRC, one bit changed, in the local header and the central one.
        const auto flip = [&bytes](qsizetype at) { bytes[at] = char(bytes[at] ^ 1); };
        ASSERT_TRUE(bytes.startsWith("PK\x03\x04"));
        flip(14);
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        ASSERT_GT(central, 0);
        flip(central + 16);
        QFile file(dir.filePath(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const QString password = QString::fromLatin1(c.file) == "encrypted.zip" ? QStringLiteral("pw") : QString();
        try {
            archive::readFirst(file.fileName(), password);
            ADD_FAILURE() << c.file << ": read";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromStdString(e.what()), "Архив " + file.fileName() + ": неверный пароль архива или архив повреждён.\r\n"
                                                        "Сообщение системы: ошибка ZIP -105 (UNZ_CRCERROR)");
        }
        try {
            archive::EntryReader pieces(file.fileName(), password);
            char piece[100];
            while (pieces.read(piece, qsizetype(sizeof piece)) > 0) {
            }
            ADD_FAILURE() << c.file << ": read in pieces";
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).endsWith("(UNZ_CRCERROR)")) << e.what();
        }
    }
}

// A wrong password decrypts an entry to noise (the one-byte check of the encryption header lets
// one wrong password in 256 through, and the unpacker does not even make it): noise of the
// entry's size, as a stored entry gives, or a deflate stream that fails, ends early or runs on,
// is refused, read whole or in pieces, never read as the entry.
TEST(Archive, AWrongPasswordNeverReadsNoiseAsTheEntry)
{
    QTemporaryDir dir;
    const QByteArray text = "<Report>" + QByteArray("<Row ID=\"1\"><Column Field=\"GR3\">12,5</Column></Row>").repeated(200) + "</Report>";
    const QString damaged = QStringLiteral("неверный пароль архива или архив повреждён.\r\nСообщение системы: ошибка ZIP ");
    for (const int method : {0, Z_DEFLATED}) {
        SCOPED_TRACE(method == 0 ? "stored" : "deflated");
        const QString path = dir.filePath(QStringLiteral("m%1.zip").arg(method));
        {
            QuaZip zip(path);
            ASSERT_TRUE(zip.open(QuaZip::mdCreate));
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo("kvarnetdbf.xml"), "right",
                                  quint32(crc32(0, reinterpret_cast<const Bytef *>(text.constData()), uInt(text.size()))), method,
                                  Z_DEFAULT_COMPRESSION));
            ASSERT_EQ(file.write(text), text.size());
            file.close();
            ASSERT_EQ(file.getZipError(), ZIP_OK);
            zip.close();
        }
        EXPECT_TRUE(archive::readFirst(path, "right").data == text);
        for (int i = 0; i < 64; ++i) {
            const QString password = QStringLiteral("wrong%1").arg(i);
            QString whole, pieces;
            try {
                archive::readFirst(path, password);
                ADD_FAILURE() << password.toStdString() << ": read";
            } catch (const std::runtime_error &e) {
                whole = QString::fromStdString(e.what());
            }
            try {
                archive::EntryReader reader(path, password);
                char piece[1000];
                while (reader.read(piece, qsizetype(sizeof piece)) > 0) {
                }
                ADD_FAILURE() << password.toStdString() << ": read in pieces";
            } catch (const std::runtime_error &e) {
                pieces = QString::fromStdString(e.what());
            }
            EXPECT_TRUE(whole.startsWith("Архив " + path + ": " + damaged)) << whole.toStdString();
            EXPECT_EQ(pieces.toStdString(), whole.toStdString());
            // Noise of the entry's own size is told by its CRC.
            if (method == 0) {
                EXPECT_TRUE(whole.endsWith("-105 (UNZ_CRCERROR)")) << whole.toStdString();
            }
        }
    }
}

// An entry read by its name is refused, like the first entry, when the archive holds two of it.
TEST(Archive, AnEntryOfARepeatedNameIsNotReadByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("twice.zip");
    archive::write(path, {{"kvarnetdb.mdb", "first"}, {"Kvarnetdb.mdb", "second"}}, "pw");
    try {
        archive::read(path, "kvarnetdb.mdb", "pw");
        ADD_FAILURE() << "read";
    } catch (const ArchiveError &e) {
        EXPECT_EQ(e.message(), "Архив " + path + ": в архиве несколько файлов с именем Kvarnetdb.mdb, и неизвестно, какой из них читать");
    }
}

// Every way an archive is refused keeps its own kind of failure and its text, whether the entry
// is read whole, by its name or in pieces: a file the system does not let the program read is a
// FileError, anything else an ArchiveError.
TEST(Archive, EachRefusalIsOfItsOwnKind)
{
    QTemporaryDir dir;
    const auto put = [&dir](const char *name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString missing = dir.filePath("absent.zip");
    const QString junk = put("junk.zip", "not an archive");
    const QString empty = put("empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const QString good = put("good.zip", archive::pack({{"kvarnetdbf.xml", QByteArray(3000, 'x')}}, "pw"));
    const QString twice = put("twice.zip", archive::pack({{"a/m.xml", "1"}, {"b/M.XML", "2"}}, QString()));
    enum Kind { File, Archive };
    // A text that ends with "ошибка ZIP " is followed by the library's code.
    const QString damaged = "неверный пароль архива или архив повреждён.\r\nСообщение системы: ошибка ZIP ";
    const struct {
        QString path;
        const char *entry;  // read by this name; null: the first entry, then in pieces
        QString password;
        qint64 maxSize;
        Kind kind;
        QString text;  // after "Архив <path>: "
    } cases[] = {
        {missing, nullptr, "pw", 1 << 20, File, "не удалось открыть архив: файл или папка не найдены.\r\nСообщение системы: No such file or directory"},
        {missing, "kvarnetdbf.xml", "pw", 1 << 20, File, "не удалось открыть архив: файл или папка не найдены.\r\nСообщение системы: No such file or directory"},
        {junk, nullptr, "pw", 1 << 20, Archive, "файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP -1000 (UNZ_OPENERROR)"},
        {junk, "kvarnetdbf.xml", "pw", 1 << 20, Archive, "файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP -1000 (UNZ_OPENERROR)"},
        // An archive without entries (its directory's end alone) does not open.
        {empty, nullptr, "pw", 1 << 20, Archive, "файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP -1000 (UNZ_OPENERROR)"},
        {empty, "kvarnetdbf.xml", "pw", 1 << 20, Archive, "файл не является архивом ZIP или повреждён.\r\nСообщение системы: ошибка ZIP -1000 (UNZ_OPENERROR)"},
        {good, nullptr, "wrong", 1 << 20, Archive, damaged},
        {good, "KVARNETDBF.XML", "wrong", 1 << 20, Archive, damaged},
        {good, nullptr, "pw", 2999, Archive, "файл kvarnetdbf.xml больше допустимого размера (2999 байт)"},
        {good, "kvarnetdbf.xml", "pw", 1024, Archive, "файл kvarnetdbf.xml больше допустимого размера (1024 байт)"},
        {good, "other.xml", "pw", 1 << 20, Archive, "в архиве нет файла other.xml"},
        {twice, nullptr, QString(), 1 << 20, Archive, "в архиве несколько файлов с именем M.XML, и неизвестно, какой из них читать"},
        {twice, "m.xml", QString(), 1 << 20, Archive, "в архиве несколько файлов с именем M.XML, и неизвестно, какой из них читать"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.path + " " + (c.entry ? c.entry : "(first)")).toStdString());
        const auto check = [&c](const std::function<void()> &step) {
            QString told;
            Kind kind = File;
            try {
                step();
                ADD_FAILURE() << "read";
            } catch (const FileError &e) {
                told = e.message();
            } catch (const ArchiveError &e) {
                told = e.message();
                kind = Archive;
            }
            EXPECT_EQ(kind, c.kind) << told.toStdString();
            const QString expected = "Архив " + c.path + ": " + c.text;
            if (c.text.endsWith("ошибка ZIP "))
                EXPECT_TRUE(told.startsWith(expected)) << told.toStdString();
            else
                EXPECT_EQ(told.toStdString(), expected.toStdString());
        };
        if (c.entry) {
            check([&c] { archive::read(c.path, QString::fromUtf8(c.entry), c.password, c.maxSize); });
            continue;
        }
        check([&c] { archive::readFirst(c.path, c.password, c.maxSize); });
        check([&c] {
            archive::EntryReader reader(c.path, c.password, c.maxSize);
            char piece[100];
            while (reader.read(piece, qsizetype(sizeof piece)) > 0) {
            }
        });
        if (c.path == missing || c.path == junk) check([&c] { archive::entryNames(c.path); });
    }
}
