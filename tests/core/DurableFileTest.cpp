// A file written in place of another keeps what the user set up around the earlier one: a link
// to it stays a link, and a file the user may not write is not replaced.

#include "platform/DurableFile.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kv;

namespace {

// Reads the whole file, or returns an empty array when it cannot be opened, so a missing file
// compares unequal to any expected content.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file; a failed open ends only this helper through ASSERT_TRUE, not the
// calling test.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(DurableFile, WritingThroughALinkReplacesTheFileItNamesAndKeepsTheLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sent"));
    const QString file = dir.filePath("sent/kvarnetdbf.zip");
    const QString link = dir.filePath("kvarnetdbf.zip");
    put(file, "earlier");
    ASSERT_TRUE(QFile::link("sent/kvarnetdbf.zip", link));

    durable::writeFile(link, "new", "Не удалось записать файл");

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(bytesOf(file), "new");
    // Hidden and System also list dot-files and dangling links, so any temporary file left beside
    // the link would show; the link stays the only entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({"kvarnetdbf.zip"}));
    EXPECT_EQ(QDir(dir.filePath("sent")).entryList(QDir::Files | QDir::Hidden), QStringList({"kvarnetdbf.zip"}));
}

TEST(DurableFile, AFileTheUserMayNotWriteIsRefusedAndKept)
{
    // The superuser is not held back by the read-only mode, so the refusal could not be observed.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write every file";
    QTemporaryDir dir;
    const QString file = dir.filePath("kvarnetdbf.zip");
    put(file, "earlier");
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    try {
        durable::writeFile(file, "new", "Не удалось записать файл");
        // Reached only when writeFile returns without throwing.
        ADD_FAILURE() << "a file the user may not write was replaced";
    } catch (const FileError &e) {
        EXPECT_EQ(e.message(), "Не удалось записать файл: нет прав доступа.\r\nСообщение системы: Permission denied");
    }
    EXPECT_EQ(bytesOf(file), "earlier");
    // Hidden dot-files are listed too, so a leftover temporary file from the refused write would
    // show here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"kvarnetdbf.zip"}));
}
