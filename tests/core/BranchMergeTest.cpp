#include "exchange/BranchMerge.h"
#include "model/ReportRows.h"
#include "OutputTestData.h"
#include "output/OutputFile.h"
#include "platform/Archive.h"
#include "platform/Settings.h"
#include "model/RecordImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::exchange;

namespace {

const QString Template = QStringLiteral("6666670_2022");

struct BranchMerge : test::OutputData {
    QTemporaryDir out;
    QString password = Settings::defaultArchivePassword();
    output::OutputSettings settings{form::builtIn(), 1, password, QDateTime(QDate(2023, 3, 15), QTime(9, 5, 7))};

    void SetUp() override
    {
        OutputData::SetUp();
        // The branch's details in every kind of column, and rows of several sections, forms of
        // study and reference-book entries with decimal and very small or large values.
        conn->exec("UPDATE T_INSTITUTION SET NAME='Филиал \"Север\" & <К>', NAME_FULL='Ёлкинский филиал — №1', "
                   "Data='2022-10-05T09:30:00', ZamLeader_Check=1, ZamLeader_Fio='Сидорова\tИ.И.', POST=' 420021 ', "
                   "STATUS_BPOO=1, VID_OU=3, P1=1, Responsible_Fio='Кузнецова' WHERE ID=501");
        row(1, 6, 1, {{3, 12.5}, {4, 1e15}, {5, 1.5e-10}}, 0, Branch);
        row(3, 6, 2, {{3, 7}, {5, 0.00001}}, 117, Branch);
        row(0, 22, 3, {{8, 4}}, 0, Branch);
    }

    QString archive() const { return out.filePath("kvarnetdbf.zip"); }
    QString writeBranchFile() { return output::writeBranchFile(*conn, settings, out.path(), Branch); }

    std::vector<QStringList> snapshot(const QString &sql)
    {
        std::vector<QStringList> rows;
        for (const db::Row &r : conn->select(sql)) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i) cells << (r[i].isNull() ? QStringLiteral("<null>") : r[i].toString());
            rows.push_back(cells);
        }
        return rows;
    }
    std::vector<QStringList> branchRows()
    {
        return snapshot("SELECT * FROM T_DATA WHERE ID=501 ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    }
    std::vector<QStringList> branchDetails() { return snapshot("SELECT * FROM T_INSTITUTION WHERE ID=501"); }
    std::vector<QStringList> everything()
    {
        auto all = snapshot("SELECT * FROM T_INSTITUTION ORDER BY ID");
        for (auto &r : snapshot("SELECT * FROM T_DATA ORDER BY ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL")) all.push_back(r);
        return all;
    }

    void merge(const BranchFile &file)
    {
        ASSERT_EQ(file.institutions.size(), 1u);
        replaceBranch(*conn, file, file.institutions.front(), Branch, Head, 670);
    }
    BranchFile read() { return readBranchArchive(*conn, archive(), password, Template, Settings::defaultArchiveEntryLimit()); }
};

TEST_F(BranchMerge, RoundTripReplacesDetailsAndRowsAndKeepsTheResponsiblePerson)
{
    writeBranchFile();
    const auto details = branchDetails();
    const auto rows = branchRows();
    const auto others = snapshot("SELECT * FROM T_DATA WHERE ID<>501 ORDER BY ID, ID_VO, ID_SECTION, ID_ROW");

    // The head's copy of the branch is older: other details, other and more rows.
    conn->exec("UPDATE T_INSTITUTION SET NAME='Старое имя', OKPO=NULL, Data=NULL, ZamLeader_Check=0, STATUS_BPOO=0, "
               "Responsible_Fio='Кузнецова' WHERE ID=501");
    conn->exec("UPDATE T_DATA SET GR3=99 WHERE ID=501");
    row(5, 7, 9, {{3, 1}}, 0, Branch);
    test::insertDataRow(*conn, Branch, 671, 0, 1, 1, 0, {{3, 5}});  // a row of another form goes too
    row(0, 1, 1, {{3, 1}}, 0, Branch + 1000);                         // rows of an unknown organisation stay

    const BranchFile file = read();
    ASSERT_EQ(file.institutions.size(), 1u);
    EXPECT_EQ(file.institutions[0].id, Branch);
    EXPECT_EQ(file.institutions[0].text("NAME"), "Филиал \"Север\" & <К>");
    merge(file);

    EXPECT_EQ(branchDetails(), details);
    const auto merged = branchRows();
    ASSERT_EQ(merged.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(merged[i].join(' '), rows[i].join(' '));
    EXPECT_EQ(conn->scalar("SELECT Responsible_Fio FROM T_INSTITUTION WHERE ID=501").toString(), "Кузнецова");
    EXPECT_EQ(conn->scalar("SELECT Data FROM T_INSTITUTION WHERE ID=501").toString(), "2022-10-05T09:30:00");
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_DATA WHERE ID=1501").toInt(), 1);

    // Merging the same file again gives the same database.
    const auto once = everything();
    merge(read());
    EXPECT_EQ(everything(), once);
}

TEST_F(BranchMerge, TheBranchTakesTheHeadOfTheDatabaseAndOnlyItsOwnRows)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>
<Institutions><Institution><ID>501</ID><PARENT_ID>777</PARENT_ID><NAME>Ф</NAME><inn>123</inn>
  <ZamLeader_Check>true</ZamLeader_Check><Data>01.04.2023</Data><STATUS_BPOO></STATUS_BPOO></Institution></Institutions>
<List_Konkurs/>
<Data>
 <Sections INSTITUTION_ID="501"><Section ID="6"><Row ID="1" VO="3" DIC_VAL="42"><Column Field="gr3">1,25</Column>
   <Column Field="GR30"></Column></Row></Section></Sections>
 <Sections INSTITUTION_ID="600"><Section ID="6"><Row ID="1" VO="3" DIC_VAL="42"><Column Field="GR3">5</Column></Row></Section></Sections>
</Data></Report>)";
    const BranchFile file = parseBranchXml(*conn, xml, Template);
    EXPECT_EQ(file.rows.size(), 2u);
    merge(file);
    const auto inst = conn->select("SELECT PARENT_ID, INN, ZamLeader_Check, Data, STATUS_BPOO, OKPO FROM T_INSTITUTION WHERE ID=501").at(0);
    EXPECT_EQ(inst["PARENT_ID"].toInt(), Head);
    EXPECT_EQ(inst["INN"].toString(), "123");
    EXPECT_EQ(inst["ZamLeader_Check"].toInt(), 1);
    EXPECT_EQ(inst["Data"].toString(), "2023-04-01");
    EXPECT_TRUE(inst["STATUS_BPOO"].isNull()) << "an empty detail is written empty";
    EXPECT_TRUE(inst["OKPO"].isNull());
    EXPECT_EQ(branchRows(), (std::vector<QStringList>{QStringList{"501", "670", "3", "6", "1", "42", "1.25"} +
                                                        QStringList(27, "0")}));
    EXPECT_EQ(conn->scalar("SELECT GR3 FROM T_DATA WHERE ID=600").toDouble(), 3.0) << "another organisation's rows";
}

// The branch file does not write the person responsible for the form; a file that gives them
// (as the ministry file's record does) has its details taken, one by one.
TEST_F(BranchMerge, TheResponsiblePersonIsTakenOnlyWhereTheFileGivesIt)
{
    conn->exec("UPDATE T_INSTITUTION SET Responsible_Position='Методист', Responsible_Tel='(843) 231-45-70' WHERE ID=501");
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>
<Institutions><Institution><ID>501</ID><PARENT_ID>501</PARENT_ID><NAME>Ф</NAME>
  <Responsible_Fio>Петрова</Responsible_Fio><Responsible_Position>Заместитель</Responsible_Position></Institution></Institutions>
<Data/></Report>)";
    merge(parseBranchXml(*conn, xml, Template));
    const auto inst = conn->select("SELECT PARENT_ID, NAME, Responsible_Fio, Responsible_Position, Responsible_Tel FROM T_INSTITUTION "
                                   "WHERE ID=501").at(0);
    EXPECT_EQ(inst["PARENT_ID"].toInt(), Head);
    EXPECT_EQ(inst["NAME"].toString(), "Ф");
    EXPECT_EQ(inst["Responsible_Fio"].toString(), "Петрова");
    EXPECT_EQ(inst["Responsible_Position"].toString(), "Заместитель");
    EXPECT_EQ(inst["Responsible_Tel"].toString(), "(843) 231-45-70") << "not given: kept";
}

TEST_F(BranchMerge, OnlyABranchOfTheCurrentHeadCanBeReplaced)
{
    writeBranchFile();
    const BranchFile file = read();
    const auto before = everything();
    for (const auto &[branch, head] : std::vector<std::pair<long long, long long>>{{Other, Head}, {Head, Head}, {Branch, Other}, {999, Head}}) {
        EXPECT_THROW(replaceBranch(*conn, file, file.institutions.front(), branch, head, 670), Failure) << branch << " " << head;
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(BranchMerge, AFailureInTheMiddleRollsBack)
{
    writeBranchFile();
    const BranchFile file = read();
    conn->exec("UPDATE T_DATA SET GR3=99 WHERE ID=501");
    const auto before = everything();
    // The database refuses the rows once the details are written.
    conn->exec("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON T_DATA BEGIN SELECT RAISE(ABORT, 'сбой'); END");
    EXPECT_THROW(merge(file), db::Error);
    conn->exec("DROP TRIGGER refuse");
    EXPECT_EQ(everything(), before);

    // A row that breaks a constraint half-way through the insertion.
    BranchFile twice = file;
    twice.rows.push_back(twice.rows.front());
    EXPECT_THROW(merge(twice), InputFileError);
    EXPECT_EQ(everything(), before);
}

// Rows whose values the file repeats are left as they are; a row holding an empty value or a
// text where the file has a number is rewritten like a row with another number.
TEST_F(BranchMerge, OnlyRowsThatDifferFromTheFileAreRewritten)
{
    writeBranchFile();
    const auto rows = branchRows();
    const auto rowids = snapshot("SELECT rowid FROM T_DATA WHERE ID=501 ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL");
    conn->exec("UPDATE T_DATA SET GR3=NULL WHERE ID=501 AND ID_SECTION=6 AND ID_ROW=1");
    conn->exec("UPDATE T_DATA SET GR4='x' WHERE ID=501 AND ID_SECTION=6 AND ID_ROW=2");
    conn->exec("UPDATE T_DATA SET GR8=-0.0, GR9=4.5 WHERE ID=501 AND ID_SECTION=22");
    conn->exec("UPDATE T_DATA SET GR3=GR3 WHERE ID=501 AND ID_SECTION=1");
    const int changes = conn->scalar("SELECT total_changes()").toInt();
    merge(read());
    EXPECT_EQ(branchRows(), rows);
    EXPECT_EQ(snapshot("SELECT rowid FROM T_DATA WHERE ID=501 ORDER BY ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL"), rowids)
        << "rewritten in place";
    // The details, then the three rows that differ; none of the others.
    EXPECT_EQ(conn->scalar("SELECT total_changes()").toInt() - changes, 1 + 3);
}

// A key column of an old row holding a fraction or a text is no key of the file's, even where
// it would read as one: such rows go, and the branch ends with the file's rows alone.
TEST_F(BranchMerge, OldRowsWhoseKeysAreNotWholeNumbersAreReplaced)
{
    writeBranchFile();
    const auto rows = branchRows();
    conn->exec("UPDATE T_DATA SET DIC_VAL=0.25 WHERE ID=501 AND ID_SECTION=6 AND ID_ROW=1");
    conn->exec("INSERT INTO T_DATA (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL, GR3) VALUES "
               "(501, 670, 3, 6, 2, 117.5, 1), (501, 670, 'x', 22, 3, 0, 2), (501, 670.5, 0, 22, 3, 0, 3)");
    merge(read());
    EXPECT_EQ(branchRows(), rows);
}

TEST_F(BranchMerge, AKeyGivenTwiceIsNamedByItsFirstRepetition)
{
    writeBranchFile();
    BranchFile file = read();
    ASSERT_GE(file.rows.size(), 3u);
    // Rows a b c become a b c c a: the repetition met first is that of c.
    file.rows.push_back(file.rows[2]);
    file.rows.push_back(file.rows[0]);
    const auto before = everything();
    try {
        merge(file);
        ADD_FAILURE() << "no error";
    } catch (const InputFileError &e) {
        const BranchFile::Row &c = file.rows[2];
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка в XML-файле kvarnetdbf.xml из архива kvarnetdbf.zip (строка %1): строка %2 "
                                              "раздела %3 организации 501 (форма обучения %4, код %5) повторяется в файле "
                                              "(впервые она встречается в строке %1)")
                                   .arg(c.line)
                                   .arg(c.data.row)
                                   .arg(c.data.section)
                                   .arg(c.data.vo)
                                   .arg(c.data.dic));
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(BranchMerge, BranchListHoldsEveryOrganisationThatIsNotAHead)
{
    const auto list = branchList(*conn, 670);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, Branch);
    EXPECT_EQ(list[0].parentId, Head);
    EXPECT_TRUE(list[0].hasData);
    EXPECT_TRUE(report::hasRowWithDataInAnyForm(*conn, Branch));
    conn->exec("UPDATE T_DATA SET GR3=0, GR4=0, GR5=0, GR8=0, GR30=0 WHERE ID=501");
    EXPECT_FALSE(branchList(*conn, 670)[0].hasData);
    EXPECT_FALSE(report::hasRowWithDataInAnyForm(*conn, Branch));
}

// Malformed and hostile files are refused with a message naming the fault; nothing is
// written to the disk and the database does not change.
TEST_F(BranchMerge, MalformedDocumentsAreRefusedWithTheirFault)
{
    const QByteArray head = "<?xml version=\"1.0\"?><Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>";
    const QByteArray inst = "<Institutions><Institution><ID>501</ID><NAME>Ф</NAME></Institution></Institutions>";
    auto data = [&](const QByteArray &rows) {
        return head + inst + "<Data><Sections INSTITUTION_ID=\"501\"><Section ID=\"6\">" + rows + "</Section></Sections></Data></Report>";
    };
    const std::vector<std::pair<QByteArray, QString>> cases = {
        {"<?xml version=\"1.0\"?><Report><Service><CodeTemplate>6666699_2021</CodeTemplate></Service></Report>", "6666699_2021"},
        {"<?xml version=\"1.0\"?><Report>" + inst + "</Report>", "Service"},
        {"<Other/>", "Report"},
        {"", "XML"},
        {head + "<Institutions><Institution><ID>501</ID>", "XML"},
        {head + "<Institutions><Institution><NAME>Ф</NAME></Institution></Institutions></Report>", "ID"},
        {head + "<Institutions><Institution><ID>5x</ID></Institution></Institutions></Report>", "5x"},
        {head + "<Institutions><Institution><ID>501</ID><Hash>1</Hash></Institution></Institutions></Report>", "Hash"},
        {head + "<Institutions><Institution><ID>501</ID><P1>один</P1></Institution></Institutions></Report>", "один"},
        {head + "<Institutions><Institution><ID>501</ID><Data>31.02.2023</Data></Institution></Institutions></Report>", "31.02.2023"},
        {data("<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">12a</Column></Row>"), "12a"},
        {data("<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR31\">1</Column></Row>"), "GR31"},
        {data("<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"ID\">1</Column></Row>"), "\"ID\""},
        {data("<Row ID=\"1\" DIC_VAL=\"0\"/>"), "VO"},
        {data("<Row ID=\"x1\" VO=\"0\" DIC_VAL=\"0\"/>"), "x1"},
        {head + inst + "<Data><Sections><Section ID=\"6\"/></Sections></Data></Report>", "INSTITUTION_ID"},
        {"<?xml version=\"1.0\"?><!DOCTYPE Report [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Report>&x;</Report>", "XML"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><Report>&d;&d;&d;</Report>",
         "XML"},
    };
    for (const auto &[xml, mention] : cases) {
        try {
            parseBranchXml(*conn, xml, Template);
            ADD_FAILURE() << "accepted: " << xml.toStdString();
        } catch (const InputFileError &e) {
            EXPECT_TRUE(e.message().contains(mention)) << e.message().toStdString();
            // Every message names the file it is about.
            EXPECT_TRUE(e.message().contains(QStringLiteral("kvarnetdbf.xml"))) << e.message().toStdString();
        }
    }
}

TEST_F(BranchMerge, HostileArchivesWriteNothingAndChangeNothing)
{
    writeBranchFile();
    const QByteArray good = archive::readFirst(archive(), password).data;
    const auto before = everything();
    const QStringList programFiles = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QStringList currentFiles = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QString absolute = out.filePath("abs/kvarnetdbf.xml");

    // Entry paths are ignored: the document is read from memory, whatever the entry's name.
    for (const QString &name : {QStringLiteral("../x"), absolute, QStringLiteral("../../kvarnetdbf.xml")}) {
        archive::write(archive(), {{name, good}}, password);
        const BranchFile file = read();
        EXPECT_EQ(file.institutions.size(), 1u);
    }
    // Only the first entry is read, whatever its name, as at the first start.
    archive::write(archive(), {{"kvarnetdbf.xml", good}, {"../y", "<Other/>"}}, password);
    EXPECT_EQ(read().institutions.size(), 1u);
    archive::write(archive(), {{"readme.xml", good}, {"kvarnetdbf.xml", "<Other/>"}}, password);
    EXPECT_EQ(read().institutions.size(), 1u);

    // Two entries of one name: which is meant cannot be told, so the archive is refused by name.
    const std::vector<std::pair<QList<archive::Entry>, QString>> twice = {
        {{{"kvarnetdbf.xml", good}, {"kvarnetdbf.xml", "<Other/>"}}, "kvarnetdbf.xml"},
        {{{"kvarnetdbf.xml", good}, {"old/KVARNETDBF.XML", "<Other/>"}}, "KVARNETDBF.XML"},
        {{{"kvarnetdbf.xml", good}, {"readme.txt", "1"}, {"readme.txt", "2"}}, "readme.txt"},
    };
    for (const auto &[entries, name] : twice) {
        SCOPED_TRACE(entries.back().name.toStdString());
        archive::write(archive(), entries, password);
        try {
            read();
            ADD_FAILURE() << "accepted";
        } catch (const ArchiveError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Архив %1: в архиве несколько файлов с именем %2, и неизвестно, какой из них читать")
                                       .arg(archive(), name));
        }
    }

    const QByteArray whole = archive::pack({{"kvarnetdbf.xml", good}}, password);
    const std::vector<std::pair<const char *, std::function<void()>>> refused = {
        {"wrong password", [&] { archive::write(archive(), {{"kvarnetdbf.xml", good}}, "wrong"); }},
        {"truncated", [&] {
             QFile f(archive());
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(whole.left(whole.size() * 2 / 3));
         }},
        {"not an archive", [&] {
             QFile f(archive());
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(good);
         }},
        {"empty archive", [&] { archive::write(archive(), {}, password); }},
        {"text in a number", [&] {
             QByteArray bad = good;
             bad.replace("<Column Field=\"GR3\">2</Column>", "<Column Field=\"GR3\">два</Column>");
             archive::write(archive(), {{"kvarnetdbf.xml", bad}}, password);
         }},
    };
    for (const auto &[name, make] : refused) {
        SCOPED_TRACE(name);
        make();
        EXPECT_THROW(read(), Failure);
    }
    EXPECT_EQ(everything(), before);
    EXPECT_FALSE(QFile::exists(out.filePath("x")));
    EXPECT_FALSE(QFile::exists(absolute));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), programFiles);
    EXPECT_EQ(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), currentFiles);
}

// A transfer that cut bytes out of a Row, or left text between rows, damages the file: the
// merge is refused with a message naming the file, the line and the text, and nothing changes.
TEST_F(BranchMerge, TextLeftAmongTheElementsOfTheDataIsRefused)
{
    writeBranchFile();
    const QByteArray good = archive::readFirst(archive(), password).data;
    // Bytes cut out from the end of one Column to the inside of the end tag of the next one.
    QByteArray cut;
    for (qsizetype at = good.indexOf("</Column>"); at >= 0 && cut.isEmpty(); at = good.indexOf("</Column>", at + 1)) {
        const qsizetype from = at + 9, next = good.indexOf("</Column>", from);
        if (next > 0 && next < good.indexOf("</Row>", from)) cut = good.left(from) + good.mid(next + 4);
    }
    ASSERT_FALSE(cut.isEmpty()) << "a Row with two columns";
    QByteArray between = good;
    between.replace(between.indexOf("</Row>") + 6, 0, "\r\n  x\r\n");
    QByteArray inData = good;
    inData.replace(inData.indexOf("<Sections"), 0, "<!-- c -->7");
    const std::vector<std::tuple<const char *, QByteArray, QString>> cases = {
        {"cut", cut, "текст \"lumn>\" внутри элемента Row"},
        {"between rows", between, "текст \"x\" внутри элемента Section"},
        {"in Data", inData, "текст \"7\" внутри элемента Data"},
    };
    const auto before = everything();
    for (const auto &[name, xml, what] : cases) {
        SCOPED_TRACE(name);
        archive::write(archive(), {{"kvarnetdbf.xml", xml}}, password);
        try {
            read();
            ADD_FAILURE() << "accepted";
        } catch (const InputFileError &e) {
            EXPECT_TRUE(e.message().startsWith("Ошибка в XML-файле kvarnetdbf.xml из архива kvarnetdbf.zip (строка "))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(what)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(everything(), before);

    // What the reading takes stays taken: a Column given twice (the later value counts) and
    // an element of another name with a Field.
    QByteArray taken = good;
    const qsizetype column = taken.indexOf("<Column Field=\"GR3\">");
    taken.replace(column, 0, "<Column Field=\"GR3\">77</Column><Other Field=\"GR4\">88</Other>");
    archive::write(archive(), {{"kvarnetdbf.xml", taken}}, password);
    EXPECT_EQ(read().rows.size(), parseBranchXml(*conn, good, Template).rows.size());
}

// The branch file's reader and the first-start reader share their rules: whatever damage the
// one refuses, the other refuses with the same words, quickly, also for a value of 64 MiB.
TEST_F(BranchMerge, TheBranchFileAndTheFirstStartInputsAreRefusedAlike)
{
    const QByteArray branch =
        "<?xml version=\"1.0\" encoding=\"%ENC%\"?>%PROLOG%\n<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>"
        "<Institutions><Institution><ID>501</ID><NAME>%VALUE%</NAME></Institution></Institutions><Data><Sections "
        "INSTITUTION_ID=\"501\"><Section ID=\"6\"><Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">1</Column></Row>"
        "%BETWEEN%<Row ID=\"2\" VO=\"0\" DIC_VAL=\"0\"/></Section></Sections></Data></Report>";
    const QByteArray records = "<?xml version=\"1.0\" encoding=\"%ENC%\"?>%PROLOG%\n<Section><T_INSTITUTION><ID>900</ID>"
                               "<NAME>%VALUE%</NAME></T_INSTITUTION>%BETWEEN%<T_INSTITUTION><ID>901</ID></T_INSTITUTION></Section>";
    struct Damage {
        const char *name;
        QByteArray encoding = "UTF-8", prolog, value = "F", between = "\n";
        QString what;
    };
    const QByteArray manyAttributes = [] {
        QByteArray e = "<E";
        for (int i = 0; i < 100000; ++i) e += " a" + QByteArray::number(i, 36) + "=\"1\"";
        return e + "/>";
    }();
    const Damage damages[] = {
        {"none", "UTF-8", "", "F", "\n", ""},
        {"text between records", "UTF-8", "", "F", "lumn>", "текст \"lumn>\" внутри элемента"},
        {"NUL", "UTF-8", "", QByteArray("a\0b", 3), "\n", "недопустимый в XML символ U+0000"},
        {"UTF-8 bytes declared windows-1251", "windows-1251", "", "\xd0\x98\xd0\xb2", "\n",
         "байт 0x98 не является символом кодировки windows-1251"},
        {"bytes that are no UTF-8", "UTF-8", "", "\xc8\xe2", "\n", "не являются символом в кодировке UTF-8"},
        {"external entity", "UTF-8", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>", "&x;", "\n",
         "объявлена внешняя сущность x"},
        {"value of 64 MiB", "windows-1251", "", QByteArray(64 << 20, 'a'), "\n", "атрибут или текст больше допустимого размера"},
        {"100000 attributes", "UTF-8", "", "F", manyAttributes, "у элемента E больше 16 атрибутов (их 100000)"},
        {"100000 attributes, general reader", "windows-1251", "<!DOCTYPE r>", "F", manyAttributes,
         "у элемента E больше 16 атрибутов (их 100000)"},
    };
    auto make = [](QByteArray xml, const Damage &d) {
        xml.replace("%ENC%", d.encoding).replace("%PROLOG%", d.prolog).replace("%BETWEEN%", d.between);
        const qsizetype at = xml.indexOf("%VALUE%");
        return xml.replace(at, 7, d.value);
    };
    auto outcome = [](const std::function<void()> &read) {
        try {
            read();
        } catch (const InputFileError &e) {
            return e.message();
        }
        return QStringLiteral("accepted");
    };
    const auto before = everything();
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        QElapsedTimer timer;
        timer.start();
        const QString fromBranch = outcome([&] { parseBranchXml(*conn, make(branch, d), Template, "b.xml"); });
        const QString fromRecords = outcome([&] { importRecords(*conn, "T_INSTITUTION", make(records, d), "r.xml"); });
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // A sanitizer's build runs several times slower: the bound is the plain build's.
        if (d.between == manyAttributes) {
            EXPECT_LT(timer.elapsed(), 1000) << "both answered within a second";
        }
#endif
        if (d.what.isEmpty()) {
            EXPECT_EQ(fromBranch, "accepted");
            EXPECT_EQ(fromRecords, "accepted");
            conn->exec("DELETE FROM T_INSTITUTION WHERE ID IN (900, 901)");
            continue;
        }
        EXPECT_TRUE(fromBranch.startsWith("Ошибка в XML-файле b.xml (строка ") && fromBranch.contains(d.what))
            << fromBranch.left(300).toStdString();
        EXPECT_TRUE(fromRecords.startsWith("Ошибка в XML-файле r.xml (строка ") && fromRecords.contains(d.what))
            << fromRecords.left(300).toStdString();
        // The same words, the record each reader was reading aside.
        const auto fault = [](const QString &message) {
            static const QRegularExpression record(QStringLiteral("^\\): организация \\d+: "));
            return message.mid(message.indexOf(')')).replace(record, QStringLiteral("): "));
        };
        EXPECT_EQ(fault(fromBranch), fault(fromRecords));
    }
    EXPECT_EQ(everything(), before);
}

// Every refusal of an input file, at the first start or in a merge, names the file, the line,
// the record (organisation or data row) and, in words, the field and what is wrong with it;
// nothing is stored.
TEST_F(BranchMerge, RefusedInputFilesNameTheRecordTheFieldAndWhy)
{
    enum Reader { List, Rows, Merge };
    const QByteArray okpo = "<OKPO>" + QByteArray(300, '1') + "</OKPO>";
    const QByteArray row = "<r><ID>501</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>1</ID_ROW>";
    // Line 4 holds the organisation's values, line 7 on the rows.
    const auto branch = [](const QByteArray &institution, const QByteArray &rows) -> QByteArray {
        return "<?xml version=\"1.0\"?>\n<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>\n"
               "<Institutions><Institution>\n" +
               institution + "\n</Institution></Institutions>\n<Data><Sections INSTITUTION_ID=\"501\"><Section ID=\"6\">\n" +
               rows + "\n</Section></Sections></Data></Report>";
    };
    const QByteArray rowOne = "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">1</Column></Row>";
    const QString list = "Ошибка в XML-файле InfoScriptGenerate.xml ";
    const QString rows = "Ошибка в XML-файле Export_Data.xml из архива Export_Data.zip ";
    const QString merged = "Ошибка в XML-файле kvarnetdbf.xml из архива kvarnetdbf.zip ";
    const QString dataRow = "строка 1 раздела 6 организации 501 (форма обучения 0, код 0)";
    const QByteArray longRun((1 << 20) + 1, '7');
    // The run's element or attribute is named, with the attributes that tell a value element
    // among its like.
    const auto tooLong = [](const QString &place) {
        return "атрибут или текст больше допустимого размера: " + place + " более 1048576 байт подряд без знака \"<\"";
    };
    const struct {
        const char *name;
        Reader reader;
        QByteArray xml;
        QString message;
    } cases[] = {
        {"repeated organisation", List, "<dataroot>\n<o><ID>900</ID></o>\n<o><NAME>Б</NAME><ID>900</ID></o>\n</dataroot>",
         list + "(строка 3): организация 900 повторяется в файле: запись с тем же ключом встречается в нём раньше"},
        {"long value before the key", List, "<dataroot>\n<o>" + okpo + "\n<ID>900</ID></o>\n</dataroot>",
         list + "(строка 2): организация 900: значение поля OKPO длиннее допустимого (длина значения — 300, длина поля — 15)"},
        {"no integer", List, "<dataroot>\n<o><ID>900</ID>\n<VID_OU>три</VID_OU></o>\n</dataroot>",
         list + "(строка 3): организация 900: значение \"три\" не подходит для поля VID_OU: ожидается целое число"},
        {"no column", List, "<dataroot>\n<o><ID>900</ID><Hash>1</Hash></o>\n</dataroot>",
         list + "(строка 2): организация 900: поле \"Hash\" отсутствует в таблице T_INSTITUTION"},
        {"repeated data row", Rows, "<T>\n" + row + "<GR3>1</GR3></r>\n" + row + "<GR3>2</GR3></r>\n</T>",
         rows + "(строка 3): " + dataRow + " повторяется в файле: запись с тем же ключом встречается в нём раньше"},
        {"no number", Rows, "<T>\n" + row + "\n<GR3>x</GR3></r>\n</T>",
         rows + "(строка 3): " + dataRow + ": значение \"x\" не подходит для поля GR3: ожидается число"},
        // A number written with a no-break space between its digits names the space.
        {"no-break space in a number", Rows, "<T>\n" + row + "\n<GR3>1\u00A0000</GR3></r>\n</T>",
         rows + "(строка 3): " + dataRow + ": значение \"1«неразрывный пробел»000\" не подходит для поля GR3: ожидается число"},
        {"long value in a merge", Merge, branch(okpo + "<ID>501</ID><NAME>Ф</NAME>", rowOne),
         merged + "(строка 4): организация 501: значение поля OKPO длиннее допустимого (длина значения — 300, длина поля — 15)"},
        {"no date", Merge, branch("<ID>501</ID><Data>31.02.2023</Data>", rowOne),
         merged + "(строка 4): организация 501: значение \"31.02.2023\" не подходит для поля Data: ожидается дата"},
        {"no number in a merge", Merge, branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">12a</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": значение \"12a\" графы GR3 не является числом"},
        {"no-break space in a number in a merge", Merge,
         branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">1\u00A0000</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": значение \"1«неразрывный пробел»000\" графы GR3 не является числом"},
        {"repeated row in a merge", Merge, branch("<ID>501</ID>", rowOne + "\n<Row ID=\"2\" VO=\"0\" DIC_VAL=\"0\"/>\n" + rowOne),
         merged + "(строка 9): " + dataRow + " повторяется в файле (впервые она встречается в строке 7)"},
        // A tab inside a value is named, as the other characters that show as a blank are.
        {"tab in a number", Rows, "<T>\n" + row + "\n<GR3>1\t000</GR3></r>\n</T>",
         rows + "(строка 3): " + dataRow + ": значение \"1«табуляция»000\" не подходит для поля GR3: ожидается число"},
        {"tab in a number in a merge", Merge,
         branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">1\t000</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": значение \"1«табуляция»000\" графы GR3 не является числом"},
        // A row whose own number cannot be read is named by its section and organisation.
        {"tab in the row's number", Rows, "<T>\n<r><ID>501</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION>\n<ID_ROW>1\t2</ID_ROW></r>\n</T>",
         rows + "(строка 3): раздел 6 организации 501: значение \"1«табуляция»2\" не подходит для поля ID_ROW: ожидается целое число"},
        {"zero-width space in the row's number", Rows,
         "<T>\n<r><ID_ROW>\u200B1</ID_ROW>\n<ID>501</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><GR3>1</GR3></r>\n</T>",
         rows + "(строка 2): раздел 6 организации 501: значение \"«пробел нулевой ширины»1\" не подходит для поля ID_ROW: ожидается "
                "целое число"},
        {"no section", Rows, "<T>\n<r><ID>501</ID><ID_FORM>670</ID_FORM>\n<ID_SECTION>шесть</ID_SECTION><ID_ROW>1</ID_ROW></r>\n</T>",
         rows + "(строка 3): организация 501: значение \"шесть\" не подходит для поля ID_SECTION: ожидается целое число"},
        {"tab in the row's number in a merge", Merge, branch("<ID>501</ID>", "<Row ID=\"1&#9;2\" VO=\"0\" DIC_VAL=\"0\"/>"),
         merged + "(строка 7): раздел 6 организации 501: атрибут ID элемента Row не является целым числом: \"1«табуляция»2\""},
        {"zero-width space in the row's number in a merge", Merge, branch("<ID>501</ID>", "<Row ID=\"\u200B1\" VO=\"0\" DIC_VAL=\"0\"/>"),
         merged + "(строка 7): раздел 6 организации 501: атрибут ID элемента Row не является целым числом: "
                  "\"«пробел нулевой ширины»1\""},
        {"no form of study in a merge", Merge, branch("<ID>501</ID>", "<Row ID=\"1\" DIC_VAL=\"0\"/>"),
         merged + "(строка 7): раздел 6 организации 501: у элемента Row нет атрибута VO"},
        {"no section number in a merge", Merge,
         "<?xml version=\"1.0\"?>\n<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>\n<Institutions><Institution>"
         "<ID>501</ID></Institution></Institutions>\n<Data><Sections INSTITUTION_ID=\"501\">\n<Section ID=\"6a\"/></Sections></Data></Report>",
         merged + "(строка 5): организация 501: атрибут ID элемента Section не является целым числом: \"6a\""},
        // An element of a row that is no column, and a column the table does not have, are
        // named with the row.
        {"stray element in a row", Merge, branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\">\n<Hash>1</Hash></Row>"),
         merged + "(строка 8): " + dataRow + ": элемент Hash не является графой: у него нет атрибута Field"},
        // A run of more than 1 MiB without a "<" is refused naming what was being read there.
        {"long value", List, "<dataroot>\n<o><ID>900</ID>\n<NAME>" + longRun + "</NAME></o>\n</dataroot>",
         list + "(строка 3): организация 900: " + tooLong("в значении элемента NAME")},
        {"long value of a data row", Rows, "<T>\n" + row + "\n<GR3>" + longRun + "</GR3></r>\n</T>",
         rows + "(строка 3): " + dataRow + ": " + tooLong("в значении элемента GR3")},
        {"long value in a merge", Merge,
         branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3\">" + longRun + "</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": " + tooLong("в значении элемента Column (Field=\"GR3\")")},
        {"long attribute of a row in a merge", Merge, branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\" X=\"" + longRun + "\"/>"),
         merged + "(строка 7): раздел 6 организации 501: " + tooLong("в атрибуте X элемента Row")},
        {"long organisation value in a merge", Merge, branch("<ID>501</ID><NAME>" + longRun + "</NAME>", rowOne),
         merged + "(строка 4): организация 501: " + tooLong("в значении элемента NAME")},
        {"long blank after a row in a merge", Merge,
         branch("<ID>501</ID>", rowOne + "\n<Row ID=\"2\" VO=\"0\" DIC_VAL=\"0\"/>" + QByteArray((1 << 20) + 1, ' ')),
         merged + "(строка 8): раздел 6 организации 501: " + tooLong("в тексте после элемента Row")},
        {"unknown column", Merge, branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR99\">1</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": графа \"GR99\" (элемент Column) отсутствует в таблице T_DATA"},
        // A column's name is shown whole: a tab after "GR3" is not hidden as if GR3 were refused.
        {"tab after a column's name", Merge,
         branch("<ID>501</ID>", "<Row ID=\"1\" VO=\"0\" DIC_VAL=\"0\"><Column Field=\"GR3&#9;\">1</Column></Row>"),
         merged + "(строка 7): " + dataRow + ": графа \"GR3«табуляция»\" (элемент Column) отсутствует в таблице T_DATA"},
    };
    const auto before = everything();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            if (c.reader == Merge) {
                archive::write(archive(), {{"kvarnetdbf.xml", c.xml}}, password);
                merge(read());
            } else {
                // The first start fills empty tables.
                db::Transaction tx(*conn);
                conn->exec("DELETE FROM T_DATA");
                conn->exec("DELETE FROM T_INSTITUTION");
                if (c.reader == List)
                    importRecords(*conn, "T_INSTITUTION", c.xml, "InfoScriptGenerate.xml");
                else
                    importRecords(*conn, "T_DATA", c.xml, "Export_Data.xml из архива Export_Data.zip");
            }
            ADD_FAILURE() << "accepted";
        } catch (const InputFileError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
    EXPECT_EQ(everything(), before);
}

// A number attribute holds its digits and nothing else: a blank, a tab, a line break or a
// character that shows as nothing or as a blank is refused before or after the digits as it is
// among them, and named in the message.
TEST_F(BranchMerge, ANumberAttributeWithAnythingAroundItsDigitsIsRefusedNamingIt)
{
    const auto branch = [](const QByteArray &institution, const QByteArray &section, const QByteArray &row) -> QByteArray {
        return "<?xml version=\"1.0\"?>\n<Report><Service><CodeTemplate>6666670_2022</CodeTemplate></Service>\n"
               "<Institutions><Institution><ID>501</ID></Institution></Institutions>\n<Data><Sections INSTITUTION_ID=\"" +
               institution + "\">\n<Section ID=\"" + section + "\">\n" + row + "\n</Section></Sections></Data></Report>";
    };
    const auto rowWith = [](const QByteArray &id, const QByteArray &vo = "0", const QByteArray &dic = "0") {
        return "<Row ID=\"" + id + "\" VO=\"" + vo + "\" DIC_VAL=\"" + dic + "\"><Column Field=\"GR3\">1</Column></Row>";
    };
    const QString merged = "Ошибка в XML-файле kvarnetdbf.xml из архива kvarnetdbf.zip ";
    const QString inSection = merged + "(строка 6): раздел 6 организации 501: ";
    const QString notWhole = "атрибут ID элемента Row не является целым числом: ";
    const struct {
        const char *name;
        QByteArray xml;
        QString message;
    } cases[] = {
        {"tab after", branch("501", "6", rowWith("1&#9;")), inSection + notWhole + "\"1«табуляция»\""},
        {"tab before", branch("501", "6", rowWith("&#9;1")), inSection + notWhole + "\"«табуляция»1\""},
        {"tab inside", branch("501", "6", rowWith("1&#9;2")), inSection + notWhole + "\"1«табуляция»2\""},
        {"blank after", branch("501", "6", rowWith("1 ")), inSection + notWhole + "\"1 \""},
        {"blank before", branch("501", "6", rowWith(" 1")), inSection + notWhole + "\" 1\""},
        {"blank inside", branch("501", "6", rowWith("1 2")), inSection + notWhole + "\"1 2\""},
        {"line feed after", branch("501", "6", rowWith("1&#10;")), inSection + notWhole + "\"1«перевод строки»\""},
        {"no-break space after", branch("501", "6", rowWith("1\u00A0")), inSection + notWhole + "\"1«неразрывный пробел»\""},
        {"no-break space before", branch("501", "6", rowWith("&#xA0;1")), inSection + notWhole + "\"«неразрывный пробел»1\""},
        {"zero-width space after", branch("501", "6", rowWith("1&#x200B;")), inSection + notWhole + "\"1«пробел нулевой ширины»\""},
        {"zero-width space before", branch("501", "6", rowWith("\u200B1")), inSection + notWhole + "\"«пробел нулевой ширины»1\""},
        {"narrow no-break space after the form of study", branch("501", "6", rowWith("1", "0\u202F")),
         inSection + "атрибут VO элемента Row не является целым числом: \"0«узкий неразрывный пробел»\""},
        {"blank after the book entry", branch("501", "6", rowWith("1", "0", "42 ")),
         inSection + "атрибут DIC_VAL элемента Row не является целым числом: \"42 \""},
        {"tab after the section", branch("501", "6&#9;", rowWith("1")),
         merged + "(строка 5): организация 501: атрибут ID элемента Section не является целым числом: \"6«табуляция»\""},
        {"blank before the organisation", branch(" 501", "6", rowWith("1")),
         merged + "(строка 4): атрибут INSTITUTION_ID элемента Sections не является целым числом: \" 501\""},
        {"sign alone", branch("501", "6", rowWith("-")), inSection + notWhole + "\"-\""},
        // A row's number that the row's field cannot hold is not cut to another row's.
        {"row number beyond the field", branch("501", "6", rowWith("4294967297")),
         inSection + "атрибут ID элемента Row не является целым числом от -2147483648 до 2147483647: \"4294967297\""},
    };
    const auto before = everything();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        archive::write(archive(), {{"kvarnetdbf.xml", c.xml}}, password);
        try {
            read();
            ADD_FAILURE() << "accepted";
        } catch (const InputFileError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message.toStdString());
        }
    }
    EXPECT_EQ(everything(), before);

    // Digits with a sign are a number.
    archive::write(archive(), {{"kvarnetdbf.xml", branch("+501", "6", rowWith("-1", "+0", "-42"))}}, password);
    const BranchFile file = read();
    ASSERT_EQ(file.rows.size(), 1u);
    EXPECT_EQ(file.rows[0].institution, 501);
    EXPECT_EQ(file.rows[0].data.row, -1);
    EXPECT_EQ(file.rows[0].data.dic, -42);
}

TEST_F(BranchMerge, AnEntryLargerThanTheLimitIsRefused)
{
    writeBranchFile();
    const qint64 size = archive::readFirst(archive(), password).data.size();
    EXPECT_NO_THROW(readBranchArchive(*conn, archive(), password, Template, size));
    try {
        readBranchArchive(*conn, archive(), password, Template, size - 1);
        ADD_FAILURE() << "no error";
    } catch (const ArchiveError &e) {
        EXPECT_TRUE(e.message().contains("больше допустимого размера")) << e.message().toStdString();
    }
}

}  // namespace

namespace {

// The rows of a replacement by their keys alone: which stored rows are rewritten, which of
// the file's rows are added and which stored rows go, with no database.
constexpr int RowsForm = 670;

TEST(BranchRows, StoredRowsAreComparedWithTheFilesByKey)
{
    constexpr long long Branch = 501, Other = 502;
    constexpr int Form = RowsForm;
    const auto fileRow = [](long long institution, int section, int row, long long dic = 0, int vo = 0) {
        BranchFile::Row r;
        r.institution = institution;
        r.data.vo = vo;
        r.data.section = section;
        r.data.row = row;
        r.data.dic = dic;
        return r;
    };
    const auto stored = [](long long rowid, int section, int row, long long dic = 0, long long form = RowsForm) {
        return StoredRow{RowKey{form, 0, section, row, dic}, rowid};
    };
    BranchFile file;
    file.rows = {fileRow(Branch, 2, 1), fileRow(Other, 2, 2), fileRow(Branch, 1, 1), fileRow(Branch, 3, 1, 7),
                 fileRow(Branch, 1, 2)};
    const RowChanges c = compareRows(file, Branch, Form,
                                     {stored(40, 1, 1), stored(10, 2, 1), stored(20, 2, 2), stored(30, 3, 1, 8),
                                      stored(50, 1, 1, 0, 671), StoredRow{std::nullopt, 60}});
    // Rewritten in the table's order; added in the file's; the other organisation's row is
    // neither; a row of another form, of another dictionary value or of no whole key goes.
    EXPECT_EQ(c.rewritten, (std::vector<std::pair<long long, size_t>>{{10, 0}, {40, 2}}));
    EXPECT_EQ(c.added, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(c.removed, (std::vector<long long>{60, 20, 30, 50}));

    // Nothing stored: every row of the organisation is added; nothing of it in the file: every
    // stored row goes.
    EXPECT_EQ(compareRows(file, Branch, Form, {}).added, (std::vector<size_t>{0, 2, 3, 4}));
    EXPECT_EQ(compareRows(file, 999, Form, {stored(1, 1, 1)}).removed, (std::vector<long long>{1}));

    // A key given twice is named by its first repetition and the line of its first row.
    file.documentName = "kvarnetdbf.xml";
    file.rows.push_back(fileRow(Branch, 2, 1));
    file.rows.back().line = 9;
    file.rows.front().line = 4;
    try {
        compareRows(file, Branch, Form, {});
        ADD_FAILURE() << "a key given twice was taken";
    } catch (const InputFileError &e) {
        EXPECT_TRUE(e.message().contains("(строка 9)")) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith("повторяется в файле (впервые она встречается в строке 4)")) << e.message().toStdString();
    }
}

}  // namespace

// The values of the file's rows are kept compactly and come back exactly as read, bit for bit.
TEST(BranchRows, ValuesComeBackExactly)
{
    const double values[] = {0.0, -0.0, 1.0, 0.25, 0.1, -7.5, 1e300, -123456789.123, 16777217.0, 3.4028234663852886e38,
                             1e-45, 5e-324, 123456789012345.0};
    BranchFile file;
    std::vector<BranchFile::Values> given;
    // Enough rows for the store to go on to further blocks, each with other values in other columns.
    for (size_t r = 0; r < 12000; ++r) {
        BranchFile::Values v{};
        for (size_t c = 0; c < v.size(); ++c)
            if ((r + c) % 3 != 0) v[c] = values[(r * 7 + c) % std::size(values)];
        given.push_back(v);
        file.rows.emplace_back();
        file.setValues(file.rows.back(), v);
    }
    for (size_t r = 0; r < given.size(); ++r) {
        const BranchFile::Values back = file.values(file.rows[r]);
        ASSERT_EQ(std::memcmp(back.data(), given[r].data(), sizeof back), 0) << "row " << r;
    }
    // A row whose values were never given has none.
    EXPECT_EQ(file.values(BranchFile::Row{}), BranchFile::Values{});
    // A copy of the file keeps them.
    const BranchFile copy = file;
    EXPECT_EQ(copy.values(copy.rows[11999]), given[11999]);
}
