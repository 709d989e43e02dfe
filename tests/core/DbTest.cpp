/*
 * Exercises the encrypted SQLite connection layer against throwaway database files. It covers
 * opening and its failures, the Russian error texts built around the engine's own messages,
 * parameter binding and typed reads, nested transaction levels, the write-ahead log and lock file
 * kept beside the database, cached statements and the engine's memory setup. Every test but the
 * last uses the ScratchDb fixture, and each opens its own Connection objects on the fixture's
 * file. Tests of sharing between processes fork a child with its own connection. They pass one
 * byte at a time over two pipes, so each step of parent and child happens in a fixed order.
 */
#include "platform/Db.h"
#include "platform/Settings.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"
#include "support/WriteHookVfs.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <utility>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace kv;
using kv::db::Connection;
using kv::db::Value;

namespace {

// Every opening meant to succeed passes this key; the tests that expect a refusal pass some other
// text instead.
QString key() { return Settings::defaultDatabaseKey(); }

// Each test gets a fresh temporary folder, removed with the fixture, holding scratch.mdb with
// table T(ID, NAME, V). The creating connection is local to SetUp and goes out of scope there, so
// tests begin with no connection open and, as they check, with no log or lock file beside the
// database.
struct ScratchDb : testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("scratch.mdb"); }
    void SetUp() override
    {
        Connection c;
        c.create(path(), key());
        c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, V REAL);");
    }
};

// The engine's own text of an opening failure; the Russian message leads it.
QString openError(const QString &path, const QString &k)
{
    Connection c;
    // The connection is local, so an opening that succeeds is closed again when the function
    // returns.
    try {
        c.open(path, k);
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Не удалось открыть базу данных: ")) << e.message().toStdString();
        // The whole message is the fixed Russian lead, then CRLF, a second label and the engine's
        // own text, which detail() returns alone.
        EXPECT_TRUE(e.message().endsWith("\r\nСообщение базы данных: " + e.detail())) << e.message().toStdString();
        return e.detail();
    }
    // An opening that succeeds yields an empty text, so callers assert success with isEmpty().
    return {};
}

}  // namespace

TEST_F(ScratchDb, OpeningFailsWithSqliteMessageAndNeverCreatesAFile)
{
    const QString missing = dir.filePath("missing.mdb");
    // Opening a missing path fails rather than creating the file, so only create() makes a new
    // database.
    EXPECT_EQ(openError(missing, key()), "unable to open database file");
    EXPECT_FALSE(QFileInfo::exists(missing));
    // A wrong key on an existing file gives SQLite's "not a database" text, and the refused
    // opening must not leave the lock file behind.
    EXPECT_EQ(openError(path(), "wrong"), "file is encrypted or is not a database");
    EXPECT_FALSE(QFileInfo::exists(Connection::lockFilePath(path())));
    // The right key still opens the file, so the failed attempts left it intact.
    EXPECT_TRUE(openError(path(), key()).isEmpty());
}

TEST_F(ScratchDb, EngineErrorsSayInRussianWhatFailed)
{
    struct Case {
        std::function<void(Connection &)> run;
        QString message;
    };
    // Each case runs one failing call on a shared connection and compares the full message: a
    // Russian explanation chosen by the kind of failure (query or schema error, constraint,
    // read-only), then CRLF and the engine's text.
    const Case cases[] = {
        {[](Connection &c) { c.exec("SELECT * FROM MISSING"); },
         "Не удалось выполнить запрос к базе данных: ошибка в запросе или в структуре базы данных.\r\n"
         "Сообщение базы данных: no such table: MISSING"},
        {[](Connection &c) { c.exec("INSERT INTO T (ID) VALUES (1), (1)"); },
         "Не удалось выполнить запрос к базе данных: значение не удовлетворяет ограничениям базы данных (например, "
         "длиннее допустимого).\r\nСообщение базы данных: UNIQUE constraint failed: T.ID"},
        {[](Connection &c) { c.execScript("CREATE TABLE T (X);"); },
         "Не удалось выполнить запрос к базе данных: ошибка в запросе или в структуре базы данных.\r\n"
         "Сообщение базы данных: table T already exists"},
        {[](Connection &c) {
             // query_only makes the next write fail as read-only. The Back guard switches it off
             // again while the exception unwinds, so any case after this one still runs on a
             // writable connection.
             c.execScript("PRAGMA query_only = 1;");
             struct Back {
                 Connection &c;
                 ~Back() { c.execScript("PRAGMA query_only = 0;"); }
             } back{c};
             c.exec("INSERT INTO T (ID) VALUES (7)");
         },
         "Не удалось выполнить запрос к базе данных: запись в базу данных запрещена.\r\n"
         "Проверьте, что файл базы данных и папка программы доступны для записи, и повторите действие.\r\n"
         "Сообщение базы данных: attempt to write a readonly database"},
    };
    Connection c;
    c.open(path(), key());
    for (const Case &k : cases) {
        try {
            k.run(c);
            // Reaching this line means the call did not throw; the expected text is printed with
            // the failure.
            ADD_FAILURE() << k.message.toStdString();
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), k.message);
        }
    }
    // An opening failure still gets its own engine text after the query failures above on another
    // connection.
    EXPECT_EQ(openError(dir.filePath("missing.mdb"), key()), "unable to open database file");
}

TEST_F(ScratchDb, BuiltDatabaseIsUnreadableWithoutItsKey)
{
    test::ProgramDir program;
    const QString file = program.file("kvarnetdb.mdb");
    // Without a key the built database cannot be read, and with the default key it opens.
    EXPECT_EQ(openError(file, QString()), "file is encrypted or is not a database");
    EXPECT_TRUE(openError(file, key()).isEmpty());
    // When the plain sqlite3 client is on PATH it must also refuse the file, so the file is not
    // stored as a plain SQLite database; without a client the rest is skipped.
    const QString sqlite3 = QStandardPaths::findExecutable("sqlite3");
    if (sqlite3.isEmpty()) GTEST_SKIP() << "no sqlite3 client";
    QProcess p;
    p.start(sqlite3, {file, "SELECT count(*) FROM T_SECTION;"});
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("not a database"));
}

TEST_F(ScratchDb, NamedPositionalAndNullParameters)
{
    Connection c;
    c.open(path(), key());
    // Named parameters bind by their colon name, and Value converts from an integer, a text and a
    // double.
    c.exec("INSERT INTO T (ID, NAME, V) VALUES (:ID, :NAME, :V)", {{":ID", 1}, {":NAME", "Кварнет"}, {":V", 2.5}});
    // For ? placeholders the names are the positions as text, counted from 1; a default Value
    // binds NULL.
    c.exec("INSERT INTO T (ID, NAME, V) VALUES (?, ?, ?)", {{"1", 2}, {"2", Value()}, {"3", Value()}});
    const auto rows = c.select("SELECT ID, NAME, V FROM T ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    // Row lookup by column name ignores case ("name" finds NAME), and lookup by index works too.
    EXPECT_EQ(rows[0]["name"].toString(), "Кварнет");
    EXPECT_DOUBLE_EQ(rows[0]["V"].toDouble(), 2.5);
    EXPECT_TRUE(rows[1]["NAME"].isNull());
    EXPECT_TRUE(rows[1][2].isNull());
    // A text that looks like SQL stays a value.
    c.exec("INSERT INTO T (ID, NAME) VALUES (3, :N)", {{":N", "x'); DROP TABLE T; --"}});
    EXPECT_EQ(c.scalar("SELECT NAME FROM T WHERE ID = 3").toString(), "x'); DROP TABLE T; --");
    // Binding a name the statement does not have throws instead of being ignored.
    EXPECT_THROW(c.exec("INSERT INTO T (ID) VALUES (:ID)", {{":NOPE", 1}}), db::Error);
    // ID 1 was already inserted above.
    EXPECT_THROW(c.exec("INSERT INTO T (ID) VALUES (1)"), db::Error);  // unique key
}

TEST_F(ScratchDb, TypedBindsAndIntegerColumnsKeepTheirTypes)
{
    Connection c;
    c.open(path(), key());
    // typeof reports the storage class each bind gave, so the int64 must be stored as integer and
    // the double as real even though it holds the whole number 2.0.
    db::Statement st = c.prepare("SELECT typeof(?1), typeof(?2), ?1, ?2, NULL, '12abc'");
    // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold exactly; through a
    // double it would read back as 9007199254740992.
    st.bindInt64(1, 9007199254740993LL).bindDouble(2, 2.0);
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), "integer");
    EXPECT_EQ(st.value(1).toString(), "real");
    EXPECT_EQ(st.int64Value(2), 9007199254740993LL) << "no detour through a double";
    // The real 2.0 reads back as the integer 2.
    EXPECT_EQ(st.int64Value(3), 2);
    EXPECT_EQ(st.int64Value(4), 0) << "Null";
    EXPECT_EQ(st.int64Value(5), 12) << "a text converts as SQLite converts it";
    // The statement has two parameters, numbered from 1, so indices 3 and 0 are both out of range
    // and throw.
    EXPECT_THROW(st.bindInt64(3, 1), db::Error);
    EXPECT_THROW(st.bindDouble(0, 1), db::Error);
}

TEST_F(ScratchDb, TypedReadsAgreeWithValues)
{
    Connection c;
    c.open(path(), key());
    // The eight columns cover NULL, an integer, a negative and a large real, padded numeric text,
    // plain text, a blob and an integer above 2^53.
    db::Statement st = c.prepare("SELECT NULL, 7, -2.75, 12345678901.5, ' 12.5 ', 'abc', x'3132', 9007199254740993");
    ASSERT_TRUE(st.next());
    for (int i = 0; i < st.columnCount(); ++i) {
        const Value v = st.value(i);
        // int64Value must agree with Value only for NULL, integer and real columns. number() must
        // agree on every column and gives no value only for NULL.
        if (!v.isText() && !v.isBlob()) {
            EXPECT_EQ(st.int64Value(i), v.toInt64()) << i;
        }
        EXPECT_EQ(st.number(i), v.isNull() ? std::nullopt : std::optional<double>(v.toDouble())) << i;
    }
    // Column 7 must come back exact, not rounded through a double.
    EXPECT_EQ(st.int64Value(7), 9007199254740993LL);
}

TEST_F(ScratchDb, TransactionsNestAndRollBackTheirOwnLevel)
{
    Connection c;
    c.open(path(), key());
    {
        // Each Transaction is one nesting level, and transactionDepth counts the open ones.
        // Destroying a level without commit undoes only that level.
        db::Transaction outer(c);
        c.exec("INSERT INTO T (ID) VALUES (1)");
        {
            db::Transaction inner(c);
            c.exec("INSERT INTO T (ID) VALUES (2)");
            EXPECT_EQ(c.transactionDepth(), 2);
        }  // inner rolled back
        {
            db::Transaction inner(c);
            c.exec("INSERT INTO T (ID) VALUES (3)");
            inner.commit();
        }
        outer.commit();
    }
    // 1 and 3 remain: the first inner level was undone, the second committed into the outer one,
    // and the outer one then committed.
    EXPECT_EQ(c.scalar("SELECT group_concat(ID) FROM T").toString(), "1,3");
    {
        db::Transaction tx(c);
        c.exec("INSERT INTO T (ID) VALUES (4)");
        // The duplicate ID 4 fails only that statement. The level stays open and can still commit.
        try {
            c.exec("INSERT INTO T (ID) VALUES (4)");
        } catch (const db::Error &) {
            tx.commit();  // what was written before the error is kept
        }
    }
    // Rows 1, 3 and 4.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM T").toInt(), 3);
    {
        db::Transaction tx(c);
        // No commit: leaving the scope undoes the delete, so the count stays 3 and the depth
        // returns to 0.
        c.exec("DELETE FROM T");
    }
    EXPECT_EQ(c.scalar("SELECT count(*) FROM T").toInt(), 3);
    EXPECT_EQ(c.transactionDepth(), 0);
}

TEST_F(ScratchDb, AFailedCommitLeavesItsLevelOpenForTheRollback)
{
    Connection c;
    c.open(path(), key());
    // A deferred reference is checked when the outermost level is released: that RELEASE fails.
    c.execScript("PRAGMA foreign_keys = ON; CREATE TABLE P (ID INTEGER PRIMARY KEY);"
                 "CREATE TABLE C (P INTEGER REFERENCES P(ID) DEFERRABLE INITIALLY DEFERRED);");
    {
        db::Transaction tx(c);
        c.exec("INSERT INTO C (P) VALUES (5)");
        // commit throws because the deferred foreign key check fails, yet the level stays open, so
        // the destructor that follows can still roll it back.
        EXPECT_THROW(tx.commit(), db::Error);
        EXPECT_EQ(c.transactionDepth(), 1) << "the level is still open";
    }  // rolled back here
    EXPECT_EQ(c.transactionDepth(), 0);
    // The orphan row of C went with the rollback.
    EXPECT_EQ(c.scalar("SELECT count(*) FROM C").toInt(), 0);
    // A new level begins and commits normally after the failed commit.
    db::Transaction next(c);
    c.exec("INSERT INTO T (ID) VALUES (1)");
    next.commit();
    EXPECT_EQ(c.scalar("SELECT count(*) FROM T").toInt(), 1);
}

TEST_F(ScratchDb, AReadOfAnotherConnectionHoldsNoCommitBack)
{
    Connection c, reader;
    c.open(path(), key());
    reader.open(path(), key());
    // With a busy timeout of 0, any lock conflict would fail at once instead of waiting. The
    // commits below therefore show that the open read on the other connection does not block them.
    c.setBusyTimeout(0);
    c.exec("INSERT INTO T (ID) VALUES (1)");
    {
        db::Statement held = reader.prepare("SELECT ID FROM T ORDER BY ID");
        ASSERT_TRUE(held.next());  // the read stays open while the other connection commits
        {
            db::Transaction outer(c);
            c.exec("INSERT INTO T (ID) VALUES (2)");
            {
                db::Transaction inner(c);
                c.exec("INSERT INTO T (ID) VALUES (3)");
                inner.commit();
            }
            EXPECT_NO_THROW(outer.commit());
        }
        EXPECT_EQ(c.transactionDepth(), 0);
        // The held read began when only row 1 existed; it ends without returning 2 or 3.
        EXPECT_FALSE(held.next()) << "the read goes on in the state it began in";
    }
    EXPECT_EQ(reader.scalar("SELECT group_concat(ID) FROM T").toString(), "1,2,3") << "the next read sees the commit";
}

TEST_F(ScratchDb, AFullDiskEndsTheTransactionCleanlyAndSaysSoInRussian)
{
    test::FullDisk disk;
    Connection c;
    c.open(path(), key());
    c.exec("INSERT INTO T (ID, V) VALUES (1, 1)");
    disk.setFull(true);
    // The same writes are tried under one level and under two. After each round the depth must be
    // back to 0, so the full disk ends every level.
    for (int depth : {1, 2}) {
        SCOPED_TRACE(depth);
        {
            db::Transaction outer(c);
            std::optional<db::Transaction> inner;
            if (depth == 2) inner.emplace(c);
            // Any of the statements or commits may be the one that fails, and the catch accepts a
            // failure at any of these steps.
            try {
                c.exec("UPDATE T SET V = 2");
                c.exec("INSERT INTO T (ID, NAME) VALUES (2, :N)", {{":N", QString(20000, QLatin1Char('x'))}});
                if (inner) inner->commit();
                outer.commit();
                ADD_FAILURE() << "nothing is written to a full disk";
            } catch (const db::Error &e) {
                // The code is SQLITE_FULL, and fromEnvironment() must be set for it.
                EXPECT_EQ(e.code(), SQLITE_FULL);
                EXPECT_TRUE(e.fromEnvironment());
                EXPECT_TRUE(e.message().startsWith("Не удалось выполнить запрос к базе данных: недостаточно места на диске.\r\n"
                                                   "Освободите место на диске"))
                    << e.message().toStdString();
                EXPECT_FALSE(e.message().contains("savepoint")) << e.message().toStdString();
                EXPECT_FALSE(e.message().contains("Несохранённые")) << "whether edits stay is the poster's to say";
            }
        }
        EXPECT_EQ(c.transactionDepth(), 0);
    }
    disk.setFull(false);
    // V is still 1: the update to 2 was undone in both rounds.
    EXPECT_EQ(c.scalar("SELECT group_concat(V) FROM T").toString(), "1.0");
    // With space back, a new transaction commits as usual.
    db::Transaction tx(c);
    c.exec("UPDATE T SET V = 3");
    tx.commit();
    EXPECT_EQ(c.scalar("SELECT V FROM T").toDouble(), 3);
}

TEST_F(ScratchDb, ATransactionTheEngineEndedRaisesItsFailureForEverythingDoneInsideItUntilItEnds)
{
    // A write of the transaction fails with an I/O error (the pages that do not fit the small
    // cache reach the file before the commit, whatever the journal): the engine rolls the whole
    // transaction back. The caller catches the failure and goes on inside its levels.
    bool failNext = false;
    // The hook fails exactly one write after failNext is set. std::exchange clears the flag as it
    // reads it, so only the next write returns SQLITE_IOERR_WRITE.
    test::WriteHookVfs disk([&](bool) { return std::exchange(failNext, false) ? SQLITE_IOERR_WRITE : SQLITE_OK; });
    Connection c;
    c.open(path(), key());
    c.exec("PRAGMA cache_size = 10");
    c.exec("INSERT INTO T (ID, V) VALUES (1, 1)");
    // Each step must throw the I/O error. After the engine has ended the transaction, the
    // connection refuses all work until the caller's levels close, so no statement slips into
    // autocommit.
    const auto endedByTheIoError = [](const std::function<void()> &step) {
        try {
            step();
            ADD_FAILURE() << "nothing runs outside the transaction";
        } catch (const db::Error &e) {
            // code() gives the primary code SQLITE_IOERR, though the hook returns the extended
            // SQLITE_IOERR_WRITE.
            EXPECT_EQ(e.code(), SQLITE_IOERR);
            EXPECT_TRUE(e.fromEnvironment());
            EXPECT_TRUE(e.message().startsWith("Не удалось выполнить запрос к базе данных: ошибка чтения или записи файла "
                                               "базы данных.")) << e.message().toStdString();
        }
    };
    {
        db::Transaction outer(c);
        db::Transaction inner(c);
        c.exec("UPDATE T SET V = 2");
        failNext = true;
        endedByTheIoError([&] {
            // Up to 998 rows of 2000 characters each overflow the 10-page cache, so the armed
            // write is reached before any commit.
            for (int id = 2; id < 1000; ++id)
                c.exec("INSERT INTO T (ID, NAME) VALUES (:ID, :N)", {{":ID", id}, {":N", QString(2000, QLatin1Char('x'))}});
        });
        ASSERT_TRUE(sqlite3_get_autocommit(c.handle())) << "the engine ended the transaction";
        // Each of these would run on its own, outside the transaction, and be committed.
        endedByTheIoError([&] { c.exec("INSERT INTO T (ID, V) VALUES (2, 2)"); });
        // Opening another level, reading, and committing either of the old levels all raise the
        // same failure.
        endedByTheIoError([&] { db::Transaction another(c); });
        endedByTheIoError([&] { c.scalar("SELECT count(*) FROM T"); });
        endedByTheIoError([&] { inner.commit(); });
        endedByTheIoError([&] { outer.commit(); });
    }
    // Leaving the scope destroys inner and then outer, which ends both levels.
    EXPECT_EQ(c.transactionDepth(), 0);
    EXPECT_EQ(c.scalar("SELECT group_concat(ID || ':' || V) FROM T").toString(), "1:1.0") << "nothing of it is stored";
    // Once its levels have ended, the connection works as before.
    db::Transaction tx(c);
    c.exec("INSERT INTO T (ID, V) VALUES (3, 3)");
    tx.commit();
    EXPECT_EQ(c.scalar("SELECT group_concat(ID) FROM T").toString(), "1,3");
}

TEST_F(ScratchDb, TheLogLivesWhileAConnectionIsOpenAndGoesWithTheLast)
{
    const QStringList logs = Connection::logFiles(path());
    // The log files are the database path with -wal and -shm appended, in that order, and the
    // lambdas below index them 0 and 1.
    ASSERT_EQ(logs, (QStringList{path() + "-wal", path() + "-shm"}));
    const auto anyLog = [&] { return QFileInfo::exists(logs[0]) || QFileInfo::exists(logs[1]); };
    // rows() opens and closes a connection of its own, so each call also takes in a log it finds
    // and removes it on close.
    const auto rows = [&] {
        Connection c;
        c.open(path(), key());
        return c.scalar("SELECT group_concat(ID) FROM T").toString();
    };
    EXPECT_FALSE(anyLog()) << "nothing is left beside the database once it is closed";

    // Every commit is synced to the log; another connection reads it from there.
    Connection a, b;
    a.open(path(), key());
    EXPECT_EQ(a.scalar("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(a.scalar("PRAGMA synchronous").toInt(), 2) << "FULL";
    a.exec("INSERT INTO T (ID) VALUES (1)");
    // The first commit creates the -wal file.
    EXPECT_TRUE(QFileInfo::exists(logs[0]));
    b.open(path(), key());
    a.exec("INSERT INTO T (ID) VALUES (2)");
    EXPECT_EQ(b.scalar("SELECT group_concat(ID) FROM T").toString(), "1,2");
    a.close();
    EXPECT_TRUE(anyLog()) << "kept for the connection still open";
    b.close();
    EXPECT_FALSE(anyLog());

    // A log left by a killed program holds its commits, and not the transaction it had begun;
    // the next connection takes them, and its close removes the log.
    const pid_t pid = fork();
    if (pid == 0) {
        Connection killed;
        killed.open(path(), key());
        killed.exec("INSERT INTO T (ID) VALUES (3)");
        // The child commits row 3, then begins a transaction whose 100000-byte blob cannot stay in
        // a two-page cache, and kills itself before committing.
        killed.execScript("PRAGMA cache_size = 2; BEGIN; INSERT INTO T (ID, NAME) VALUES (4, zeroblob(100000));");
        std::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // SIGKILL skips every destructor, so the child's connection never closes and its log stays.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFileInfo::exists(logs[0]));
    // Row 3 was committed and is kept; row 4 was not.
    EXPECT_EQ(rows(), "1,2,3");
    EXPECT_FALSE(anyLog());

    // A transaction still open when its connection closes is undone, and the log goes too.
    a.open(path(), key());
    {
        db::Transaction tx(a);
        a.exec("INSERT INTO T (ID) VALUES (4)");
        // The connection closes while the Transaction object is still alive. The close undoes row
        // 4, and the object's destructor then runs on a closed connection.
        a.close();
    }
    EXPECT_FALSE(anyLog());
    EXPECT_EQ(rows(), "1,2,3");

    // A database still in a rollback journal is switched to the log.
    {
        Connection c;
        c.open(path(), key());
        // The file is switched to a rollback journal, and the next opening must switch it back to
        // the log.
        c.execScript("PRAGMA journal_mode = DELETE;");
    }
    EXPECT_EQ(rows(), "1,2,3");
    a.open(path(), key());
    EXPECT_EQ(a.scalar("PRAGMA journal_mode").toString(), "wal");
}

TEST_F(ScratchDb, TwoProcessesSeeEachOthersCommitsThroughTheLog)
{
    // One byte each way makes the processes take turns: the child inserts 1, the parent reads it
    // and inserts 2, and then the child reads again.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    char x = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        Connection c;
        c.open(path(), key());
        c.exec("INSERT INTO T (ID) VALUES (1)");
        (void)!write(toParent[1], &x, 1);
        (void)!read(toChild[0], &x, 1);
        const bool seen = c.scalar("SELECT group_concat(ID) FROM T").toString() == "1,2";
        c.close();
        // _exit ends the child without the parent's test-framework cleanup; its status tells the
        // parent whether it saw the commit.
        _exit(seen ? 0 : 1);
    }
    ASSERT_EQ(read(toParent[0], &x, 1), 1);
    Connection a;
    a.open(path(), key());
    EXPECT_EQ(a.scalar("SELECT group_concat(ID) FROM T").toString(), "1");
    a.exec("INSERT INTO T (ID) VALUES (2)");
    (void)!write(toChild[1], &x, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process sees the commit";
    a.close();
    // After both connections have closed, the last close has removed the log.
    EXPECT_FALSE(QFileInfo::exists(Connection::logFiles(path()).front()));
}

// A failed opening removes the empty log it made only when no connection has the database:
// another program that does not take the lock file (the sqlcipher shell) keeps its log and its
// map, and its commits are seen by the program's next connection.
TEST_F(ScratchDb, AFailedOpeningLeavesTheLogOfAProgramWithoutTheLockFile)
{
    const QStringList logs = Connection::logFiles(path());
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    char x = 0;
    const pid_t pid = fork();
    if (pid == 0) {
        sqlite3 *shell = nullptr;
        const QByteArray opening = "PRAGMA key = '" + key().replace("'", "''").toUtf8() +
                                   "'; PRAGMA cipher_page_size = 4096; SELECT count(*) FROM T;";
        bool ok = sqlite3_open_v2(QFile::encodeName(path()).constData(), &shell, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                  sqlite3_exec(shell, opening.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        (void)!write(toParent[1], &x, 1);
        (void)!read(toChild[0], &x, 1);
        ok = ok && sqlite3_exec(shell, "INSERT INTO T (ID) VALUES (7);", nullptr, nullptr, nullptr) == SQLITE_OK;
        (void)!write(toParent[1], &x, 1);
        (void)!read(toChild[0], &x, 1);
        // close runs even when an earlier step failed; ok then holds both results.
        ok = sqlite3_close(shell) == SQLITE_OK && ok;
        _exit(ok ? 0 : 1);
    }
    ASSERT_EQ(read(toParent[0], &x, 1), 1);
    ASSERT_TRUE(QFileInfo::exists(logs[0]));
    // The child has read but not written, so its log exists and is still empty.
    ASSERT_EQ(QFileInfo(logs[0]).size(), 0) << "the other program's log is empty";
    {
        Connection refused;
        // The refused opening must leave both log files in place, because the child still uses
        // them.
        EXPECT_THROW(refused.open(path(), "not the key"), db::Error);
    }
    EXPECT_TRUE(QFileInfo::exists(logs[0]));
    EXPECT_TRUE(QFileInfo::exists(logs[1]));
    (void)!write(toChild[1], &x, 1);
    ASSERT_EQ(read(toParent[0], &x, 1), 1);
    Connection a;
    a.open(path(), key());
    // The child's commit is still only in its log, and this connection reads it from there.
    EXPECT_EQ(a.scalar("SELECT count(*) FROM T WHERE ID = 7").toInt(), 1) << "the other program's commit is seen";
    (void)!write(toChild[1], &x, 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    a.close();
    EXPECT_FALSE(QFileInfo::exists(logs[0]));
}

TEST_F(ScratchDb, ALogLeftBesideTheDatabaseIsSettledIntoItsFile)
{
    // Nothing to do without a log.
    const QStringList logs = Connection::logFiles(path());
    // Settling with no log present must not create one.
    Connection::settleLog(path(), key());
    EXPECT_FALSE(QFileInfo::exists(logs[0]));

    const pid_t pid = fork();
    if (pid == 0) {
        Connection killed;
        killed.open(path(), key());
        killed.exec("INSERT INTO T (ID) VALUES (1)");
        std::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(QFileInfo::exists(logs[0]));

    // Under sole use, as a backup settles it before it takes the file alone.
    const int sole = Connection::takeSoleUse(path());
    ASSERT_GE(sole, 0);
    Connection::settleLog(path(), key());
    Connection::releaseSoleUse(sole, path());
    EXPECT_FALSE(QFileInfo::exists(logs[0]));
    EXPECT_FALSE(QFileInfo::exists(logs[1]));
    const QString alone = dir.filePath("alone.mdb");
    // A copy of the database file alone, without the log, holds row 1, so the commit was moved
    // into the file itself.
    ASSERT_TRUE(QFile::copy(path(), alone));
    Connection c;
    c.open(alone, key());
    EXPECT_EQ(c.scalar("SELECT group_concat(ID) FROM T").toString(), "1");
}

TEST_F(ScratchDb, LockFileLivesWhileAnyConnectionIsOpen)
{
    const QString lock = Connection::lockFilePath(path());
    // The lock file takes the database's base name with the .ldb suffix.
    EXPECT_EQ(QFileInfo(lock).fileName(), "scratch.ldb");
    Connection a, b;
    a.open(path(), key());
    EXPECT_TRUE(QFileInfo::exists(lock));
    b.open(path(), key());
    a.close();
    EXPECT_TRUE(QFileInfo::exists(lock));
    b.close();
    EXPECT_FALSE(QFileInfo::exists(lock));

    // A connection of another process keeps it too.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        Connection c;
        c.open(path(), key());
        char x = 1;
        (void)!write(toParent[1], &x, 1);
        (void)!read(toChild[0], &x, 1);
        c.close();
        _exit(0);
    }
    char x = 0;
    ASSERT_EQ(read(toParent[0], &x, 1), 1);
    // This process's own open and close must not remove the lock while the child is connected.
    a.open(path(), key());
    a.close();
    EXPECT_TRUE(QFileInfo::exists(lock)) << "the other process is still connected";
    (void)!write(toChild[1], &x, 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST_F(ScratchDb, CachedStatementsAreReusedWithoutStaleParametersOrLocks)
{
    Connection a, b;
    a.open(path(), key());
    b.open(path(), key());
    a.exec("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)", {{":ID", 1}, {":NAME", "первая"}});
    // The second run binds only :ID: the name of the first run does not linger.
    a.exec("INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)", {{":ID", 2}});
    // NAME is NULL, so the bindings of the earlier run were cleared before the cached statement
    // ran again.
    EXPECT_TRUE(a.scalar("SELECT NAME FROM T WHERE ID = 2").isNull());

    const QString sql = "SELECT ID FROM T ORDER BY ID";
    db::Statement &first = a.cached(sql);
    EXPECT_EQ(&a.cached(sql), &first) << "the same statement while it is not being stepped";
    ASSERT_TRUE(first.next());
    db::Statement &nested = a.cached(sql);
    // first is mid-step, so handing it out again would disturb its rows.
    EXPECT_NE(&nested, &first) << "a nested use gets a statement of its own";
    ASSERT_TRUE(nested.next());
    EXPECT_EQ(nested.value(0).toInt(), 1);
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.value(0).toInt(), 2);
    // Both are reset so that neither keeps a read open.
    first.reset();
    nested.reset();

    // Nothing a finished call keeps prepared holds the database: the other connection writes.
    a.scalar("SELECT count(*) FROM T");
    a.select("SELECT * FROM T");
    EXPECT_NO_THROW(b.exec("DELETE FROM T"));
    // a sees b's delete, so a's kept statements were not left on an old snapshot.
    EXPECT_EQ(a.scalar("SELECT count(*) FROM T").toInt(), 0);
    a.close();
    EXPECT_FALSE(a.isOpen());
}

// The program's first connection starts the engine without its tally of memory (no limit of the
// engine's memory is used). Only a process whose engine nothing else started can tell: ctest
// runs each test in a process of its own.
TEST(Engine, TheFirstConnectionStartsItWithoutATallyOfItsMemory)
{
    // sqlite3_config returns SQLITE_MISUSE once the engine has been initialised, so this call
    // tells whether anything started the engine before this test.
    sqlite3_mem_methods methods{};
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods) == SQLITE_MISUSE)
        GTEST_SKIP() << "the engine was started by an earlier test of this process";
    QTemporaryDir dir;
    Connection c;
    c.create(dir.filePath("scratch.mdb"), key());
    c.execScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT); INSERT INTO T (NAME) VALUES ('первая');");
    EXPECT_EQ(c.scalar("SELECT NAME FROM T").toString(), "первая");
    // With the memory tally off, the engine reports 0 bytes in use even after the work above.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}
