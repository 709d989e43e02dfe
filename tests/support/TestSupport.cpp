/*
 * Records what a core command would show the user and plays back scripted answers, and prepares
 * temporary program folders and databases for tests. Told collects notices and questions as
 * entries in the order they arrive, and answers questions and file requests from its queues. The
 * lambdas from confirm and chooseFile capture the Told itself, so it must outlive every call made
 * through them. ProgramDir copies the built database and the report templates into its temporary
 * folder, and the free helpers write T_DATA rows, open that folder's database and extract an RTF
 * file's text through unrtf.
 */
#include "support/TestSupport.h"

#include "model/Files.h"
#include "platform/Errors.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::test {

void Told::tell(const Notices &notices)
{
    // Entries from tell keep question false, which is how a test tells a notice apart from a
    // question recorded by confirm.
    for (const Notice &n : notices) messages.push_back({n.caption, n.text, n.icon});
}

Confirm Told::confirm()
{
    return [this](const Notice &question) {
        // The question is recorded before it is answered, so it appears in messages even when the
        // queue is empty.
        messages.push_back({question.caption, question.text, question.icon, true});
        if (answers.empty()) return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    };
}

ChooseFile Told::chooseFile()
{
    // The caption, folder and filter are ignored; an empty QString is what the caller sees as a
    // cancelled dialog.
    return [this](const QString &, const QString &, const QString &) {
        if (fileNames.empty()) return QString();
        QString f = fileNames.front();
        fileNames.pop_front();
        return f;
    };
}

bool Told::guarded(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (...) {
        messages.push_back({QStringLiteral("Ошибка"), errorMessage(), MsgIcon::Error});
        return false;
    }
}


ProgramDir::ProgramDir(bool withDatabase)
{
    if (withDatabase) {
        // QFile::copy does not overwrite, so the target must not already exist; EXPECT_TRUE marks
        // the test failed but lets the constructor go on.
        const bool copied = QFile::copy(QStringLiteral(KV_PRISTINE_DB), file(files::Database));
        EXPECT_TRUE(copied) << "database not built: " << KV_PRISTINE_DB;
        // QFile::copy carries the source's permissions over, so the copy is made readable and
        // writable for its owner before the program opens it.
        QFile::setPermissions(file(files::Database), QFile::ReadOwner | QFile::WriteOwner);
    }
    // The report templates lie beside the program as well.
    for (const QString &name : {files::ProtocolTemplate, files::PrintedReportTemplate, files::SoftControlTemplate,
                                files::SelfEvaluationTemplate})
        QFile::copy(QStringLiteral(KV_RES_DIR "/") + name, file(name));
}

void ProgramDir::writeFile(const QString &name, const QByteArray &data) const
{
    QFile f(file(name));
    // ASSERT_TRUE only leaves this helper on failure; the calling test goes on with the file
    // missing.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void RuleFolder::put(const QString &name, const QByteArray &text) const
{
    // The name's parent folders are created first, so a name with subfolders needs no separate
    // mkdir.
    QDir().mkpath(QFileInfo(m_dir.filePath(name)).path());
    QFile f(m_dir.filePath(name));
    // Truncate keeps a shorter rewrite from leaving a tail of the old text behind.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

void ProgramDir::addSamples() const
{
    // The samples take the program's own file names; a copy whose target already exists is
    // silently skipped.
    QFile::copy(QStringLiteral(KV_SAMPLES_DIR "/InfoScriptGenerate.xml"), file(files::InstitutionList));
    QFile::copy(QStringLiteral(KV_SAMPLE_ZIP), file(files::DataArchive));
}

std::unique_ptr<DataModule> ProgramDir::dataModule() const
{
    return std::make_unique<DataModule>(path(), Settings());
}

void insertDataRow(db::Connection &conn, long long org, int form, int vo, int section, int row, long long dic,
                   const std::map<int, db::Value> &values)
{
    // Placeholders are numbered explicitly, so the six key columns take ?1 to ?6 and each value
    // column the next number.
    QString columns = QStringLiteral("ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    QString marks = QStringLiteral("?1, ?2, ?3, ?4, ?5, ?6");
    std::vector<db::Value> args = {org, form, vo, section, row, dic};
    for (const auto &[k, v] : values) {
        columns += QStringLiteral(", GR%1").arg(k);
        args.push_back(v);
        // The number is taken after the push, so it is the value's 1-based position: values {3: a,
        // 7: b} give columns GR3, GR7 and marks ?7, ?8, in the map's ascending column order.
        marks += QStringLiteral(", ?%1").arg(args.size());
    }
    db::Statement st(conn, QStringLiteral("INSERT INTO T_DATA (%1) VALUES (%2)").arg(columns, marks));
    for (size_t i = 0; i < args.size(); ++i) st.bind(int(i) + 1, args[i]);
    st.exec();
}

std::unique_ptr<db::Connection> openDatabase(const ProgramDir &dir)
{
    auto conn = std::make_unique<db::Connection>();
    conn->open(dir.file(files::Database), Settings::defaultDatabaseKey());
    return conn;
}

QString rtfText(const QString &rtfFile)
{
    // A copy of unrtf's text output settings that also names how to write any character.
    QTemporaryDir config;
    // unrtf's shipped settings are copied into a temporary folder so text.conf can be extended
    // there, and -P points unrtf at that folder.
    const QDir shipped(QStringLiteral("/usr/share/unrtf"));
    for (const QString &name : shipped.entryList(QDir::Files)) QFile::copy(shipped.filePath(name), config.filePath(name));
    QFile text(config.filePath(QStringLiteral("text.conf")));
    // An empty string when text.conf cannot be opened for appending.
    if (!text.open(QIODevice::Append)) return {};
    text.write("unisymbol_print\n\t&#%;\n");
    text.close();
    QProcess unrtf;
    unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("-P"), config.path(), QStringLiteral("--text"), rtfFile});
    // Waits at most 60 seconds; a timeout or a non-zero exit code gives an empty result.
    if (!unrtf.waitForFinished(60000) || unrtf.exitCode() != 0) return {};
    QString out = QString::fromUtf8(unrtf.readAllStandardOutput());
    static const QRegularExpression entity(QStringLiteral("&#(\\d+);"));
    QString decoded;
    qsizetype at = 0;
    // Each entity is replaced by the character whose decimal code it carries, and the text between
    // matches is copied unchanged: "caf&#233;" becomes "café".
    for (auto it = entity.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        decoded += out.mid(at, m.capturedStart() - at);
        const char32_t c = m.captured(1).toUInt();
        decoded += QString::fromUcs4(&c, 1);
        at = m.capturedEnd();
    }
    // The text after the last entity is added before simplified() folds every run of white space
    // into one blank and trims the ends.
    return (decoded + out.mid(at)).simplified();
}

}  // namespace kv::test
