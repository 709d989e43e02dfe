#include "platform/Version.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Version, ReadsTheProgramFileVersion)
{
    EXPECT_EQ(kv::fileVersion(KV_PROGRAM_FILE), "9.4.18.0");
}

TEST(Version, FilesWithoutVersionGiveZeros)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("plain.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'K') + "KV_VERSION_INFO");
    f.close();
    EXPECT_EQ(kv::fileVersion(f.fileName()), "0.0.0.0");
    EXPECT_EQ(kv::fileVersion(dir.filePath("missing.exe")), "0.0.0.0");
    EXPECT_EQ(kv::fileVersion(QCoreApplication::applicationFilePath()), "0.0.0.0") << "the test program has none";
}
