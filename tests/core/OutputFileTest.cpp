// The ministry file and the branch file of a head organisation with two branches, compared
// byte for byte with golden files and read back with the standard tools (unzip, iconv,
// xmllint). KV_UPDATE_GOLDEN=1 in the environment writes the golden files anew.

#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/Windows1251.h"

#include "OutputTestData.h"
#include "support/SqlDigest.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace kv;
using namespace kv::output;

namespace {

const QString Password = QStringLiteral("Test-Pass#1");

// KV_GOLDEN_DIR is a string-literal macro, so it joins the literal "/" at compile time; the golden
// files are looked up and rewritten under that folder.
QString goldenPath(const char *name) { return QStringLiteral(KV_GOLDEN_DIR "/") + QLatin1String(name); }

// Returns an empty array when the file cannot be opened, which compareWithGolden reports as a
// missing golden file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// exitCode stays -1 unless the tool ends normally, so a crash never passes as success.
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

// The input is written to the tool's standard input and the channel is closed, so tools reading
// "-" or stdin see the end of their input. Waiting is capped at 30 seconds.
ToolRun run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// The document as text (decoded from Windows-1251 by our own table).
QString decode(const QByteArray &bytes)
{
    QString s;
    // The cast to unsigned char keeps bytes from 0x80 up as the values 128–255 rather than
    // negative values.
    for (const char b : bytes) s += QChar(encoding::windows1251Char(static_cast<unsigned char>(b)));
    return s;
}

// The fixture gives the suite its name and adds to OutputData's head 500, branch 501 and other
// organisation 600.
struct OutputFile : test::OutputData {
    // Matches the ID that SetUp gives organisation 600 once it becomes the head's second branch.
    static constexpr long long Branch2 = 502;
    QTemporaryDir out;
    // The fixed moment supplies the "20230315" ending of the ministry file's name. The second
    // value, typeDb, is 0 here; BranchFile and the later tests use 1.
    OutputSettings settings{form::builtIn(), 0, Password, QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};

    void SetUp() override
    {
        // The base SetUp must run first: it inserts the organisations and mandatory rows that the
        // UPDATEs below change.
        OutputData::SetUp();
        // The other organisation becomes the head's second branch.
        conn->exec("UPDATE T_INSTITUTION SET ID=502, PARENT_ID=500 WHERE ID=600");
        // The data rows are renumbered with their organisation, so 600's own row becomes branch
        // 502's.
        conn->exec("UPDATE T_DATA SET ID=502 WHERE ID=600");
        conn->exec("UPDATE T_INSTITUTION SET NAME='ГАПОУ \"Колледж\" & <Ко>', NAME_FULL='Ёлкинский колледж им. Müller — №1', "
                   "POST=' 420021, г. Казань ', OKATO='', Data='2022-10-05', ZamLeader_Check=1, ZamLeader_Fio='Сидорова\tИ.И.', "
                   "ORG_TYPE='СПО', P1=0, VID_OU=2, STATUS_OU=NULL WHERE ID=500");
        // Branch 502's date carries a time part, unlike the head's plain date.
        conn->exec("UPDATE T_INSTITUTION SET Data='2022-10-05T09:30:00', ZamLeader_Check=0, OKPO='51123454' WHERE ID=502");
        // Two founder records, one with ID 777, which is not one of the organisations.
        conn->exec("INSERT INTO T_LIST_UCH (ID, Name, POST, KOD_TEL, TEL, EMAIL) VALUES "
                   "(500, 'Министерство образования', 'Министр', '843', '231-00-00', NULL), "
                   "(777, 'Учредитель другой ОО', NULL, '', '1', 'u@example.org')");
        // Values are given as {column number, value} pairs. Calls without an organisation argument
        // are given no explicit owner.
        row(0, 1, 2, {{3, 12.75}});
        row(0, 5, 3, {});                                                   // a row of zeros is written
        row(1, 6, 1, {{3, 2.5}, {4, -1}}, 2090207);                         // a free row
        row(1, 22, 1, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}});    // the appendix column 8 again
        // Very large, very small and half-fractional values, which the golden file shows as the
        // writer formats them.
        row(0, 5, 2, {{3, 1e15}, {4, 1.5e-10}, {5, 0.00001}, {6, 100000000000002.5}}, 0, Branch);
        row(0, 2, 1, {{3, -2.5}, {4, 10}}, 0, Branch2);
        // Section 99 is not in form 670, so this row must not show among the form's sections.
        row(0, 99, 1, {{3, 1}}, 0, Branch2);                                // a section outside the form
        // A row of form 671, which the form-670 files leave out.
        test::insertDataRow(*conn, Head, 671, 0, 1, 1, 0, {{3, 5}});       // another form
    }

    // Checks the archive with the tools and returns the entry's bytes.
    QByteArray checkedEntry(const QString &zip, const QString &entry)
    {
        // unzip -Z1 prints one name per line; comparing the trimmed list with the entry name
        // proves there is exactly one entry.
        const ToolRun list = run("unzip", {"-Z1", zip});
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(list.out).trimmed(), entry) << "exactly one entry";
        const ToolRun extract = run("unzip", {"-P", Password, "-p", zip, entry});
        EXPECT_EQ(extract.exitCode, 0) << extract.err.toStdString();
        // Extraction with a wrong password must fail, which shows the entry is encrypted.
        const ToolRun wrong = run("unzip", {"-P", "wrong", "-p", zip, entry});
        EXPECT_NE(wrong.exitCode, 0) << "encrypted";
        const QByteArray bytes = readAll(zip);
        // A ZIP local file header: the signature comes first, bit 0 of byte 6 is the encryption
        // flag, and byte 8 is the compression method, where 8 means deflate.
        EXPECT_EQ(bytes.left(4), QByteArray("PK\x03\x04", 4));
        EXPECT_EQ(bytes[6] & 1, 1) << "traditional encryption flag";
        EXPECT_EQ(int(bytes[8]), 8) << "deflated";
        // iconv exits with an error on bytes it cannot convert, so success means the entry is
        // valid Windows-1251.
        const ToolRun utf8 = run("iconv", {"-f", "windows-1251", "-t", "utf-8"}, extract.out);
        EXPECT_EQ(utf8.exitCode, 0) << utf8.err.toStdString();
        // With "-", xmllint reads the document from standard input and checks only that it is well
        // formed.
        const ToolRun lint = run("xmllint", {"--noout", "-"}, extract.out);
        EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
        return extract.out;
    }

    void compareWithGolden(const QByteArray &xml, const char *golden)
    {
        // With the variable set, the golden file is first overwritten with this output, so the
        // comparison below then passes.
        if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
            QFile f(goldenPath(golden));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(xml);
        }
        const QByteArray expected = readAll(goldenPath(golden));
        ASSERT_FALSE(expected.isEmpty()) << goldenPath(golden).toStdString();
        // On a mismatch, the first 3000 decoded characters of the output are printed.
        EXPECT_TRUE(xml == expected) << "differs from " << golden << ":\n" << decode(xml).left(3000).toStdString();
    }

    QDomDocument dom(const QByteArray &xml)
    {
        QDomDocument d;
        QString error;
        // The parser gets the text decoded by our own table, not the raw bytes; a parse error
        // fails the test with its message.
        EXPECT_TRUE(d.setContent(decode(xml), &error)) << error.toStdString();
        return d;
    }

    // Hidden files are listed too, so any stray hidden file left beside the archive makes the
    // comparison fail.
    QStringList files() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden); }
};

}  // namespace

TEST_F(OutputFile, MinistryFileOfAHeadWithTwoBranches)
{
    const QString name = writeMinistryFile(*conn, settings, out.path(), Head, false);
    // The name is made from the form's year 2022, the head's INN from OutputData and the date of
    // settings.now.
    EXPECT_EQ(name, "SPO_Kvarnet_za2022_1655012344_20230315");
    EXPECT_EQ(files(), QStringList{name + ".zip"});
    const QByteArray xml = checkedEntry(out.filePath(name + ".zip"), name + ".xml");
    compareWithGolden(xml, "ministry.xml");

    // Every section of the form in every organisation; section 22's rows carry 7 columns.
    const QDomDocument d = dom(xml);
    const QDomNodeList sections = d.elementsByTagName("Sections");
    // One Sections block for the head and one for each of its two branches.
    ASSERT_EQ(sections.size(), 3);
    const int formSections = conn->scalar("SELECT count(*) FROM T_SECTION WHERE ID_FORM=670").toInt();
    // Each block holds every section of form 670, empty ones included.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sections.at(i).childNodes().size(), formSections);
    const QDomNodeList rows = d.elementsByTagName("Row");
    int checked = 0;
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).parentNode().toElement().attribute("ID") == "22") {
            EXPECT_EQ(rows.at(i).childNodes().size(), 7);
            EXPECT_EQ(rows.at(i).lastChild().toElement().attribute("Field"), "GR8");
            EXPECT_EQ(rows.at(i).lastChild().toElement().text(), "6");
            ++checked;
        }
    // Exactly one row of section 22 exists across all three organisations, the one SetUp filled.
    EXPECT_EQ(checked, 1);
    // The digests are those of the database's own rows: summed over the head organisation and
    // its branches in the service block, each organisation's own in its record.
    EXPECT_EQ(d.documentElement().firstChildElement("Service").firstChildElement("Hash").text(),
              test::sqlDigest(*conn, Head, Form, DigestScope::HeadWithBranches));
    const QDomNodeList institutions = d.elementsByTagName("Institution");
    // Organisation 600, renumbered to 502 under head 500, now counts among the head's records.
    ASSERT_EQ(institutions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QDomElement inst = institutions.at(i).toElement();
        const long long id = inst.firstChildElement("ID").text().toLongLong();
        EXPECT_EQ(inst.firstChildElement("Hash").text(), test::sqlDigest(*conn, id, Form, DigestScope::Organisation)) << id;
    }
    // Texts are kept exactly, whatever characters they hold.
    const QDomElement head = d.elementsByTagName("Institution").at(0).toElement();
    EXPECT_EQ(head.firstChildElement("NAME").text(), "ГАПОУ \"Колледж\" & <Ко>");
    EXPECT_EQ(head.firstChildElement("NAME_FULL").text(), "Ёлкинский колледж им. Müller — №1");
    EXPECT_EQ(head.firstChildElement("ZamLeader_Fio").text(), "Сидорова\tИ.И.");
    EXPECT_EQ(head.firstChildElement("POST").text(), " 420021, г. Казань ");
}

TEST_F(OutputFile, BranchFile)
{
    settings.typeDb = 1;
    // The branch file's base name is fixed, whatever the organisation.
    EXPECT_EQ(writeBranchFile(*conn, settings, out.path(), Branch), "kvarnetdbf");
    EXPECT_EQ(files(), QStringList{"kvarnetdbf.zip"});
    compareWithGolden(checkedEntry(out.filePath("kvarnetdbf.zip"), "kvarnetdbf.xml"), "branch.xml");

    // A second file replaces the first; an organisation without data gives empty blocks.
    conn->exec("UPDATE T_DATA SET GR3=0, GR4=0, GR5=0, GR6=0 WHERE ID=501");
    writeBranchFile(*conn, settings, out.path(), Branch);
    // Writing again overwrites the archive, leaving one entry rather than two.
    EXPECT_EQ(archive::entryNames(out.filePath("kvarnetdbf.zip")), QList<QString>{"kvarnetdbf.xml"});
    const QDomDocument d = dom(archive::readFirst(out.filePath("kvarnetdbf.zip"), Password).data);
    EXPECT_TRUE(d.documentElement().firstChildElement("Institutions").childNodes().isEmpty());
    EXPECT_TRUE(d.documentElement().firstChildElement("Data").childNodes().isEmpty());
}

// The files follow the form's description they are handed: another year and code name the
// ministry file and stand as the CodeTemplate of both files.
TEST_F(OutputFile, YearAndCodeAreThoseOfTheDescriptionHandedIn)
{
    form::Form next = form::builtIn();
    next.year = 2031;
    next.code = QStringLiteral("5555670");
    const OutputSettings nextYear{next, 1, Password, settings.now};
    const auto codeTemplate = [this](const QByteArray &xml) {
        return dom(xml).documentElement().firstChildElement("Service").firstChildElement("CodeTemplate").text();
    };

    const QString name = writeMinistryFile(*conn, nextYear, out.path(), Head, false);
    EXPECT_EQ(name, "SPO_Kvarnet_za2031_1655012344_20230315");
    // CodeTemplate joins the code and the year: "5555670" and 2031 give "5555670_2031".
    EXPECT_EQ(codeTemplate(archive::readFirst(out.filePath(name + ".zip"), Password).data), "5555670_2031");
    writeBranchFile(*conn, nextYear, out.path(), Branch);
    EXPECT_EQ(codeTemplate(archive::readFirst(out.filePath("kvarnetdbf.zip"), Password).data), "5555670_2031");

    // The program's own description, for comparison.
    EXPECT_EQ(ministryDocument(*conn, settings, Head, false).baseName, "SPO_Kvarnet_za2022_1655012344_20230315");
    EXPECT_EQ(codeTemplate(branchDocument(*conn, settings, Branch).xml), "6666670_2022");
}

// The appendix columns the files carry after a section's own are those the description names.
TEST_F(OutputFile, AppendixColumnsAreThoseOfTheDescriptionHandedIn)
{
    const auto lastFieldsOf22 = [this](const form::Form &description) {
        const OutputSettings handed{description, 1, Password, settings.now};
        const QDomDocument d = dom(branchDocument(*conn, handed, Head).xml);
        QStringList fields;
        const QDomNodeList rows = d.elementsByTagName("Row");
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).parentNode().toElement().attribute("ID") == "22")
                fields << QString::number(rows.at(i).childNodes().size()) + " " + rows.at(i).lastChild().toElement().attribute("Field");
        return fields;
    };
    // Section 22's six columns end with GR8, and the appendix repeats GR8, giving 7 children. With
    // no appendix columns, 6 remain.
    EXPECT_EQ(lastFieldsOf22(form::builtIn()), QStringList{"7 GR8"});
    form::Form without = form::builtIn();
    without.outputAppendixColumns.clear();
    EXPECT_EQ(lastFieldsOf22(without), QStringList{"6 GR8"}) << "its own six columns only";
}

TEST_F(OutputFile, HeadWithoutOwnDataComesFirstWithoutHashOrData)
{
    conn->exec("DELETE FROM T_DATA WHERE ID=500");
    conn->exec("UPDATE T_INSTITUTION SET INN=NULL WHERE ID=500");
    const OutputDocument doc = ministryDocument(*conn, settings, Head, true);
    EXPECT_EQ(doc.baseName, "SPO_Kvarnet_za2022__20230315");
    const QDomElement report = dom(doc.xml).documentElement();
    const QDomNodeList institutions = report.firstChildElement("Institutions").childNodes();
    ASSERT_EQ(institutions.size(), 3);
    EXPECT_EQ(institutions.at(0).firstChildElement("ID").text(), "500");
    EXPECT_TRUE(institutions.at(0).firstChildElement("Hash").text().isEmpty());
    // A head without data still carries a record of 39 elements; only its digest is empty.
    EXPECT_EQ(institutions.at(0).childNodes().size(), 39);
    // A branch with data has a 32-character digest.
    EXPECT_EQ(institutions.at(1).firstChildElement("Hash").text().size(), 32);
    const QDomNodeList sections = report.firstChildElement("Data").childNodes();
    // Data holds blocks for the two branches only, starting with 501.
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections.at(0).toElement().attribute("INSTITUTION_ID"), "501");
    // The service digest covers the branches' summed rows.
    EXPECT_EQ(report.firstChildElement("Service").firstChildElement("Hash").text(),
              test::sqlDigest(*conn, Head, Form, DigestScope::HeadWithBranches));
    EXPECT_NE(report.firstChildElement("Service").firstChildElement("Hash").text(), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(OutputFile, FailuresWriteNothingAndNameTheirCause)
{
    // An older archive of the same name stays as it was when writing fails.
    const QString name = writeMinistryFile(*conn, settings, out.path(), Head, false);
    const QByteArray before = readAll(out.filePath(name + ".zip"));
    struct Case {
        const char *sql;
        QStringList inMessage;
    };
    // Each case changes one value. An empty message list means the document must still build;
    // otherwise every listed part must appear in the error.
    const Case cases[] = {
        // A value column that the section does not have may be empty.
        {"UPDATE T_DATA SET GR4=NULL WHERE ID=501 AND ID_SECTION=1", {}},
        {"UPDATE T_DATA SET GR14=NULL WHERE ID=501 AND ID_SECTION=5",
         {"501", "Филиал", "графа GR14", "раздел 2.1, строка 2"}},
        {"UPDATE T_DATA SET GR5=NULL WHERE ID=500 AND ID_SECTION=6 AND DIC_VAL<>0",
         {"500", "графа GR5", "раздел 2.2.1, строка 1, форма обучения 1, код справочника 2090207"}},
        {"UPDATE T_INSTITUTION SET INN='16/55' WHERE ID=500", {"ИНН \"16/55\"", "только буквы и цифры"}},
        {"UPDATE T_INSTITUTION SET INN='..' WHERE ID=500", {"ИНН \"..\""}},
        {"UPDATE T_INSTITUTION SET Town='a' || char(1) WHERE ID=502", {"реквизиты организации 502, поле Town", "кодом 1"}},
    };
    for (const Case &c : cases) {
        // Each case runs in its own transaction, rolled back at its end, so each starts from the
        // fixture's data.
        db::Transaction t(*conn);
        conn->exec(QString::fromUtf8(c.sql));
        if (c.inMessage.isEmpty()) {
            EXPECT_NO_THROW(ministryDocument(*conn, settings, Head, false)) << c.sql;
            continue;
        }
        try {
            writeMinistryFile(*conn, settings, out.path(), Head, false);
            ADD_FAILURE() << "no error: " << c.sql;
        } catch (const Failure &e) {
            // Every error message begins with the same prefix, followed by the cause.
            EXPECT_TRUE(e.message().startsWith("Выходной файл не сформирован: ")) << e.message().toStdString();
            for (const QString &part : c.inMessage) EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
        }
        // A failed write leaves only the older archive, byte for byte as it was.
        EXPECT_EQ(files(), QStringList{name + ".zip"}) << c.sql;
        EXPECT_TRUE(readAll(out.filePath(name + ".zip")) == before) << c.sql;
        t.rollback();
    }
    // The branch file names a character it cannot write as the ministry file does.
    {
        db::Transaction t(*conn);
        conn->exec("UPDATE T_INSTITUTION SET Town='a' || char(2) WHERE ID=501");
        try {
            writeBranchFile(*conn, settings, out.path(), Branch);
            ADD_FAILURE() << "no error";
        } catch (const Failure &e) {
            // The branch file reports the organisation, the field and the character code, with the
            // same prefix as the ministry file.
            EXPECT_EQ(e.message(), "Выходной файл не сформирован: реквизиты организации 501, поле Town: недопустимый в XML символ с кодом 2.");
        }
        EXPECT_EQ(files(), QStringList{name + ".zip"});
        t.rollback();
    }
    // A folder that does not exist.
    EXPECT_THROW(writeMinistryFile(*conn, settings, out.filePath("missing"), Head, false), FileError);
    EXPECT_FALSE(QFileInfo::exists(out.filePath("missing")));
}
