#include "platform/CipherKey.h"
#include "platform/Db.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

using namespace kv;

namespace {

QByteArray opensslPbkdf2(const QByteArray &password, const QByteArray &salt, int rounds, int length)
{
    QByteArray key(length, '\0');
    const int ok = PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                          rounds, length, reinterpret_cast<unsigned char *>(key.data()));
    EXPECT_EQ(ok, 1);
    return key;
}

struct Handle {
    sqlite3 *db = nullptr;
    explicit Handle(const QString &path)
    {
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    }
    ~Handle() { sqlite3_close(db); }
    // The first column of the first row; empty on any error.
    QByteArray text(const QByteArray &sql) const
    {
        sqlite3_stmt *st = nullptr;
        QByteArray result;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return result;
    }
    // Keys the connection as the program's connections are keyed.
    void key(const QByteArray &key) const
    {
        const QByteArray quoted = QByteArray(key).replace('"', "\"\"");
        ASSERT_EQ(sqlite3_exec(db, ("PRAGMA key = \"" + quoted + "\";").constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA cipher_page_size = 4096;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
};

}  // namespace

TEST(CipherKey, DerivationAgreesWithTheStandardAndWithOpenSsl)
{
    // The published test vectors of PBKDF2-HMAC-SHA1 (RFC 6070).
    EXPECT_EQ(db::pbkdf2HmacSha1("password", "salt", 1, 20).toHex(), "0c60c80f961f0e71f3a9b524af6012062fe037a6");
    EXPECT_EQ(db::pbkdf2HmacSha1("password", "salt", 4096, 20).toHex(), "4b007901b765489abead49d926f721d065a429c1");
    EXPECT_EQ(db::pbkdf2HmacSha1("passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25).toHex(),
              "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");

    const QByteArray salt = QByteArray::fromHex("00ff102030405060708090a0b0c0d0e0");
    struct Case {
        QByteArray password;
        int rounds;
        int length;
    };
    const Case cases[] = {
        {Settings::defaultDatabaseKey().toUtf8(), 64000, 32},  // the database key: two blocks
        {"k", 2, 1},
        {QByteArray(64, 'a'), 3, 41},  // a key of one whole block; three blocks, the last cut
        {QStringLiteral("пароль базы данных длиннее блока хеш-функции").toUtf8(), 1000, 32},  // hashed first
        {"", 5, 20},
    };
    for (const Case &c : cases) {
        const QByteArray expected = opensslPbkdf2(c.password, salt, c.rounds, c.length).toHex();
        EXPECT_EQ(db::pbkdf2HmacSha1(c.password, salt, c.rounds, c.length).toHex(), expected)
            << c.password.constData() << " " << c.rounds << " " << c.length;
        // The same with the second block on a thread made beforehand (a one-block key leaves it
        // without work, and it ends all the same).
        db::SpareThread spare;
        EXPECT_EQ(db::pbkdf2HmacSha1(c.password, salt, c.rounds, c.length, &spare).toHex(), expected)
            << "spare thread: " << c.password.constData() << " " << c.rounds << " " << c.length;
    }
}

TEST(CipherKey, RoundsAndLengthsBelowOneAreRefused)
{
    const struct {
        int rounds;
        int length;
    } cases[] = {{0, 20}, {-1, 20}, {1, 0}, {1, -20}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_THROW(db::pbkdf2HmacSha1("password", "salt", c.rounds, c.length), std::invalid_argument)
            << c.rounds << " " << c.length;
    // The smallest that is taken: one round, one byte.
    EXPECT_EQ(db::pbkdf2HmacSha1("password", "salt", 1, 1).toHex(), "0c");
}

TEST(CipherKey, TheDerivedKeyOpensTheFileTheEngineKeyedAndWritesTheSameFormat)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keyed.mdb");
    const QString passphrase = QStringLiteral("ключ \"базы\" данных, длиннее одного блока хеш-функции SHA-1 с запасом");
    {
        db::Connection c;
        c.create(path, passphrase);  // the engine derives this file's key from the passphrase
        c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);");
        c.exec("INSERT INTO T VALUES (1, 'made by the engine')");
    }
    {
        const Handle h(path);
        const std::optional<QByteArray> raw = db::rawFileKey(h.db, passphrase.toUtf8());
        ASSERT_TRUE(raw);
        EXPECT_TRUE(raw->startsWith("x'") && raw->endsWith("'") && raw->size() == 67) << raw->constData();
        h.key(*raw);
        EXPECT_EQ(h.text("SELECT NAME FROM T WHERE ID = 1"), "made by the engine");
    }
    {
        // The program's own connection takes that way; what it writes the engine reads with
        // the passphrase alone.
        db::Connection c;
        c.open(path, passphrase);
        c.exec("INSERT INTO T VALUES (2, 'written with the derived key')");
    }
    {
        const Handle h(path);
        h.key(passphrase.toUtf8());
        EXPECT_EQ(h.text("SELECT NAME FROM T WHERE ID = 2"), "written with the derived key");
    }
    // A wrong passphrase is refused as before.
    db::Connection c;
    try {
        c.open(path, QStringLiteral("другой ключ"));
        ADD_FAILURE() << "opened with a wrong key";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.detail(), "file is encrypted or is not a database");
    }
    EXPECT_FALSE(c.isOpen());
}

TEST(CipherKey, TheEngineDerivesTheKeyItselfWhereTheProgramCannot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keyed.mdb");
    const QString empty = dir.filePath("empty.mdb");
    {
        db::Connection c;
        c.create(path, Settings::defaultDatabaseKey());
        c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    }
    QFile(empty).open(QIODevice::WriteOnly);
    const Handle keyed(path);
    // A passphrase that is itself a raw key is the engine's to read.
    EXPECT_FALSE(db::rawFileKey(keyed.db, "x'" + QByteArray(64, 'a') + "'"));
    // A file without a salt yet (a new, empty database) gets one from the engine.
    const Handle fresh(empty);
    EXPECT_FALSE(db::rawFileKey(fresh.db, Settings::defaultDatabaseKey().toUtf8()));
}

namespace {

// The descriptors of this process open on path.
int descriptorsOf(const QString &path)
{
    int count = 0;
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target) ++count;
    return count;
}

}  // namespace

TEST(CipherKey, AFailedDerivationLeavesTheFileClosedAndTellsWhatFailed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keyed.mdb");
    {
        db::Connection c;
        c.create(path, Settings::defaultDatabaseKey());
        c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY);");
    }
    // The crypto library is made to find no SHA-1 in a process of its own, so that the tests
    // after this one keep theirs.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        QByteArray report;
        {
            db::Connection c;
            c.open(path, Settings::defaultDatabaseKey());  // the engine is asked for its derivation
        }
        EVP_set_default_properties(nullptr, "provider=none-such");
        db::Connection c;
        try {
            c.open(path, Settings::defaultDatabaseKey());
            report = "opened";
        } catch (const ExplainedError &e) {
            report = e.message().toUtf8() + "\n" + QByteArray::number(descriptorsOf(path)) + " " +
                     QByteArray::number(c.isOpen());
        } catch (...) {
            report = "another exception: " + errorMessage().toUtf8();
        }
        (void)!write(pipeFds[1], report.constData(), size_t(report.size()));
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray report;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const QList<QByteArray> lines = report.split('\n');
    ASSERT_EQ(lines.size(), 3) << report.constData();
    EXPECT_EQ(lines[0], "Не удалось вычислить ключ базы данных");
    EXPECT_TRUE(lines[1].startsWith("Сообщение системы: error:")) << lines[1].constData();
    EXPECT_EQ(lines[2], "0 0") << "no descriptor of the file is left open, nor the connection";
}
