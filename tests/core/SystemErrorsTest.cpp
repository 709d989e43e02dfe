#include "platform/SystemErrors.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace kv;

// The reason of a failed file operation is found again from what Qt keeps of it (its text),
// and the system's text follows as the detail.
TEST(SystemErrors, FileFailuresGiveTheRussianReasonAndTheSystemTextAfterIt)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        std::function<FileError()> fail;
        QString text;
    };
    const std::vector<Case> cases = {
        {"missing file",
         [&] {
             QFile file(dir.filePath("absent.txt"));
             EXPECT_FALSE(file.open(QIODevice::ReadOnly));
             return syserr::fileError("Не удалось прочитать файл", file);
         },
         "Не удалось прочитать файл: файл или папка не найдены.\r\nСообщение системы: No such file or directory"},
        {"folder in the way",
         [&] {
             QFile file(dir.path());
             EXPECT_FALSE(file.open(QIODevice::WriteOnly));
             return syserr::fileError("Не удалось записать файл", file);
         },
         "Не удалось записать файл: по этому пути находится папка, а не файл.\r\nСообщение системы: Is a directory"},
        {"full disk",
         [&] {
             QFile file("/dev/full");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(100, 'x'));
             EXPECT_FALSE(file.flush());
             return syserr::fileError("Не удалось записать файл", file);
         },
         "Не удалось записать файл: недостаточно места на диске.\r\nСообщение системы: No space left on device"},
        {"errno of a system call", [] { return syserr::fileError("Не удалось заменить файл", EROFS); },
         "Не удалось заменить файл: диск доступен только для чтения.\r\nСообщение системы: Read-only file system"},
    };
    for (const Case &c : cases) EXPECT_EQ(c.fail().message(), c.text) << c.name;
}

// With Qt's own Russian translations installed (as the program does), Qt reports a full disk in
// Russian; the reason is found all the same.
TEST(SystemErrors, AFullDiskIsRecognisedInQtsTranslatedText)
{
    QTranslator translator;
    if (!translator.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        GTEST_SKIP() << "no Russian translations of Qt";
    QCoreApplication::installTranslator(&translator);
    QFile file("/dev/full");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(100, 'x'));
    EXPECT_FALSE(file.flush());
    const QString message = syserr::fileError("Не удалось записать файл", file).message();
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(message, "Не удалось записать файл: недостаточно места на диске.\r\nСообщение системы: " + file.errorString());
    EXPECT_NE(file.errorString(), "No space left on device") << "the text is translated";
}

