// A program killed while it adds free rows and posts their values leaves a database that opens
// whole, with every edit there entirely, its total rows included, or not at all.

#include "model/Form.h"
#include "model/Report.h"
#include "startup/DataModule.h"
#include "support/TestSupport.h"
#include "workspace/Totals.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

using namespace kv;

namespace {

constexpr long long kOrg = 101502;
constexpr int kSection = 26;  // section 2.4.1; its sub-page 0 holds the free rows under row 1

// Every stored row of the organisation, one a line.
std::string organisationRows(db::Connection &conn)
{
    QStringList rows;
    for (const db::Row &r : conn.select("SELECT * FROM T_DATA WHERE ID = :ID ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL",
                                        {{":ID", kOrg}})) {
        QStringList cells;
        for (int i = 0; i < r.size(); ++i) cells << (r[i].isNull() ? QStringLiteral("-") : r[i].toString());
        rows << cells.join(QLatin1Char(' '));
    }
    return rows.join(QLatin1Char('\n')).toStdString();
}

// The free rows of the section under row 1: entry -> GR3 and GR4 (unset when empty).
std::map<long long, std::pair<std::optional<double>, std::optional<double>>> freeRows(db::Connection &conn)
{
    std::map<long long, std::pair<std::optional<double>, std::optional<double>>> rows;
    const auto number = [](const db::Value &v) { return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()); };
    for (const db::Row &r : conn.select("SELECT DIC_VAL, GR3, GR4 FROM T_DATA WHERE ID = :ID AND ID_FORM = 670 AND ID_VO = 0 AND "
                                        "ID_SECTION = 26 AND ID_ROW = 1 AND DIC_VAL <> 0",
                                        {{":ID", kOrg}}))
        rows[r[0].toInt64()] = {number(r[1]), number(r[2])};
    return rows;
}

}  // namespace

TEST(InterruptedEdits, AKilledProgramLeavesEachEditWholeOrNotAtAllWithItsTotals)
{
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    for (int kill = 0; kill < 6; ++kill) {
        SCOPED_TRACE(kill);
        test::ProgramDir dir;
        dir.addSamples();
        std::map<long long, std::pair<std::optional<double>, std::optional<double>>> before;
        {
            // The first start's import, and totals that hold their sums to begin with.
            auto dm = dir.dataModule();
            ASSERT_EQ(dm->start([](DataModule::StartWindow) {}), DataModule::StartWindow::Main);
            db::Transaction tx(dm->conn());
            recomputeTotalRows(dm->conn(), form::builtIn(), kOrg, form::builtIn().id, 0);
            tx.commit();
            before = freeRows(dm->conn());
        }

        // Killed from outside after a random number of committed edits and a random moment
        // more, or by itself at a random write to the database file or its log, in the middle
        // of a commit.
        const bool fromOutside = kill % 2 == 0;
        QStringList args = {dir.path(), QString::number(kOrg), QString::number(kSection), "0", "25"};
        if (!fromOutside) args << QString::number(std::uniform_int_distribution<int>(1, 120)(random));
        QProcess writer;
        writer.start(KV_EDIT_WRITER, args);
        ASSERT_TRUE(writer.waitForStarted());
        QByteArray said;
        if (fromOutside) {
            const int edits = std::uniform_int_distribution<int>(1, 45)(random);
            while (said.count('\n') < edits && writer.state() == QProcess::Running && writer.waitForReadyRead(20000))
                said += writer.readAllStandardOutput();
            ASSERT_EQ(writer.state(), QProcess::Running) << writer.readAllStandardError().toStdString();
            QThread::usleep(std::uniform_int_distribution<unsigned>(0, 8000)(random));
            writer.kill();
        }
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        said += writer.readAllStandardOutput();

        // What the writer said it committed: entry -> its last values (none: added, still empty).
        std::map<long long, std::optional<double>> committed;
        for (const QByteArray &line : said.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "A") committed[words[1].toLongLong()] = std::nullopt;
            if (words.size() == 3 && words[0] == "P") committed[words[1].toLongLong()] = words[2].toDouble();
        }

        auto conn = test::openDatabase(dir);
        ASSERT_EQ(conn->scalar("PRAGMA integrity_check").toString().toStdString(), "ok");

        // Each total row holds the sum of its rows: recomputing them changes nothing.
        const std::string stored = organisationRows(*conn);
        {
            db::Transaction tx(*conn);
            recomputeTotalRows(*conn, form::builtIn(), kOrg, form::builtIn().id, 0);
            EXPECT_EQ(organisationRows(*conn), stored) << "a total row differs from the sum of its rows";
            tx.rollback();
        }

        // Every row is in the state the writer last committed, except at most the one being
        // written when it was killed, which is in that state or the next, never between: a
        // row just added holds no values of its own (GR3 = GR4), a posted one GR3 = v and
        // GR4 = v + 1.
        int inFlight = 0;
        const auto after = freeRows(*conn);
        for (const auto &[entry, values] : after) {
            SCOPED_TRACE(entry);
            if (before.count(entry)) {
                EXPECT_EQ(before.at(entry), values) << "a row the writer did not touch";
                continue;
            }
            const auto &[gr3, gr4] = values;
            const bool empty = gr3 == gr4 && (!gr3 || *gr3 == 0);
            const bool posted = gr3 && gr4 && *gr4 == *gr3 + 1;
            EXPECT_TRUE(empty || posted) << "the row is half written";
            const auto said = committed.find(entry);
            const bool asSaid = said != committed.end() && (said->second ? posted && *gr3 == *said->second : empty);
            if (!asSaid) ++inFlight;
        }
        for (const auto &[entry, value] : committed) EXPECT_TRUE(after.count(entry)) << "committed row " << entry << " lost";
        EXPECT_LE(inFlight, 1);
        conn->close();
        for (const QString &log : db::Connection::logFiles(dir.file(QStringLiteral("kvarnetdb.mdb"))))
            EXPECT_FALSE(QFileInfo::exists(log)) << log.toStdString();
    }
}
