/*
 * Tests importRecords, which reads an XML document of records into a named table and returns how
 * many records it stored, and importArchiveRecords, which does the same for an XML entry of a
 * password-protected zip. Each fixture test writes into a fresh database opened in its own
 * temporary program directory. The tests check several rules: values are taken by element name,
 * empty or missing values fall back to defaults, and numbers may use a decimal comma or point.
 * Each record stores only its own values, and refused input raises an error that names the
 * offending value or XML line. The NumberValue test checks numberValue against
 * convert::parseNumber on fixed and generated texts.
 */
#include "platform/Convert.h"
#include "model/RecordImport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace kv;

namespace {

// Members are built in declaration order, so dir exists before openDatabase reads it, and conn is
// destroyed before dir goes away.
struct RecordImport : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);
};

}  // namespace

TEST_F(RecordImport, StoresGivenValuesAndKeepsDefaultsForEmptyOnes)
{
    // Element names are matched to columns without regard to case: id, status_bpoo and okogu reach
    // ID, STATUS_BPOO and OKOGU. The root, record and attribute names play no part.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<dataroot xmlns:od="urn:schemas-microsoft-com:officedata">
  <!-- names of the table and record elements do not matter -->
  <anything><id>10</id><NAME>Колледж</NAME><OKOGU/><STATUS_BPOO>1</STATUS_BPOO><status_bpoo>2</status_bpoo>
    <ZamLeader_Check>-1</ZamLeader_Check><Data>2023-04-01</Data></anything>
  <rec attr="x"><ID>11</ID><PARENT_ID>10</PARENT_ID><okogu></okogu></rec>
</dataroot>)";
    // The result counts records, so two records return 2 however many columns each gave.
    EXPECT_EQ(importRecords(*conn, "T_INSTITUTION", xml), 2);
    const auto rows = conn->select("SELECT ID, NAME, OKOGU, STATUS_BPOO, ZamLeader_Check, Data, PARENT_ID, STATUS_RUMC "
                                   "FROM T_INSTITUTION ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["NAME"].toString(), "Колледж");
    // An empty element such as <OKOGU/> stores NULL rather than an empty text.
    EXPECT_TRUE(rows[0]["OKOGU"].isNull());
    EXPECT_EQ(rows[0]["STATUS_BPOO"].toInt(), 2) << "a column named twice takes the later value";
    // A -1 in ZamLeader_Check is stored as 1.
    EXPECT_EQ(rows[0]["ZamLeader_Check"].toInt(), 1);
    EXPECT_EQ(rows[0]["Data"].toString(), "2023-04-01");
    EXPECT_EQ(rows[1]["PARENT_ID"].toInt(), 10);
    EXPECT_EQ(rows[1]["STATUS_RUMC"].toInt(), 0) << "column default";
    EXPECT_TRUE(rows[1]["NAME"].isNull()) << "nothing of the record before";
    // STATUS_RUMC holds its default 0 (checked just above), so this equality shows record 11 did
    // not inherit the 2 that record 10 gave STATUS_BPOO.
    EXPECT_EQ(rows[1]["STATUS_BPOO"], rows[1]["STATUS_RUMC"]) << "nothing of the record before";
}

TEST_F(RecordImport, DataRowsTakeDecimalCommaOrPointAndDefaultZeros)
{
    // GR3 uses a decimal comma and GR4 a point; GR5 and DIC_VAL are left out to show their
    // defaults.
    const QByteArray xml = "<T><R><ID>1</ID><ID_FORM>670</ID_FORM><ID_VO>1</ID_VO><ID_SECTION>6</ID_SECTION>"
                           "<ID_ROW>1</ID_ROW><GR3>1,5</GR3><GR4>2.25</GR4></R></T>";
    importRecords(*conn, "T_DATA", xml);
    const auto row = conn->select("SELECT GR3, GR4, GR5, DIC_VAL FROM T_DATA").at(0);
    EXPECT_DOUBLE_EQ(row["GR3"].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(row["GR4"].toDouble(), 2.25);
    EXPECT_DOUBLE_EQ(row["GR5"].toDouble(), 0.0);
    EXPECT_EQ(row["DIC_VAL"].toInt(), 0);
}

// Records one after another store their own values, whether they repeat those of the record
// before, change them or give other columns.
TEST_F(RecordImport, EachRecordStoresItsOwnValuesWhateverTheRecordsBeforeGave)
{
    // Consecutive rows repeat, change or drop GR3 and GR4, so a value carried over from the record
    // before would show up as a mismatch. ID_ROW differs per row so that each record has its own
    // key.
    const struct {
        int row;
        const char *gr3;
        const char *gr4;  // nullptr: not given
    } rows[] = {{1, "1", "7"}, {2, "1", "7"}, {3, "2,5", nullptr}, {4, "2,5", nullptr}, {5, "2,5", "7"},
                {6, "1", "7,5"}, {7, "-0", "7,5"}, {8, "0", nullptr}, {9, "1", "0"}};
    QByteArray xml = "<T>";
    for (const auto &r : rows) {
        // All records share ID, ID_FORM and ID_SECTION and leave out ID_VO, so only ID_ROW tells
        // them apart.
        xml += "<R><ID>1</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>" + QByteArray::number(r.row) +
               "</ID_ROW><GR3>" + r.gr3 + "</GR3>" + (r.gr4 ? "<GR4>" + QByteArray(r.gr4) + "</GR4>" : QByteArray()) + "</R>";
    }
    xml += "</T>";
    EXPECT_EQ(importRecords(*conn, "T_DATA", xml), int(std::size(rows)));
    const auto stored = conn->select("SELECT ID_ROW, GR3, GR4 FROM T_DATA ORDER BY ID_ROW");
    ASSERT_EQ(stored.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto &r = rows[i];
        EXPECT_EQ(stored[i]["ID_ROW"].toInt(), r.row);
        // The expected value comes from numberValue itself, so "2,5" is compared with 2.5. Because
        // EXPECT_EQ on doubles treats -0 and 0 as equal, the sign of "-0" is not checked here.
        EXPECT_EQ(stored[i]["GR3"].toDouble(), *numberValue(QString::fromLatin1(r.gr3))) << r.row;
        EXPECT_EQ(stored[i]["GR4"].toDouble(), r.gr4 ? *numberValue(QString::fromLatin1(r.gr4)) : 0.0) << r.row;
    }
    // Texts too, and records of other columns between them.
    const QByteArray institutions = "<T><R><ID>1</ID><NAME>А</NAME><STATUS_BPOO>1</STATUS_BPOO></R>"
                                    "<R><ID>2</ID><NAME>А</NAME><STATUS_BPOO>1</STATUS_BPOO></R>"
                                    "<R><ID>3</ID><PARENT_ID>1</PARENT_ID></R>"
                                    "<R><ID>4</ID><NAME>Б</NAME><STATUS_BPOO>1</STATUS_BPOO></R>"
                                    "<R><ID>5</ID><NAME>Б</NAME><STATUS_BPOO>2</STATUS_BPOO></R>"
                                    "<R><ID>6</ID><PARENT_ID>1</PARENT_ID></R></T>";
    EXPECT_EQ(importRecords(*conn, "T_INSTITUTION", institutions), 6);
    QStringList got;
    for (const auto &r : conn->select("SELECT ID, NAME, STATUS_BPOO, PARENT_ID FROM T_INSTITUTION ORDER BY ID"))
        got << QStringLiteral("%1 %2 %3 %4").arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString());
    // Records 3 and 6 give no NAME, so the NULL name prints as an empty text and leaves two
    // spaces. STATUS_BPOO falls to 0, while the named records keep PARENT_ID 0.
    EXPECT_EQ(got.join(" | ").toStdString(), "1 А 1 0 | 2 А 1 0 | 3  0 1 | 4 Б 1 0 | 5 Б 2 0 | 6  0 1");
}

// Records of one document store what each of them alone would store, whatever the records before
// them gave: columns left out, named twice or in another order, values repeated in another
// form (numbers written otherwise, 0 and -0, a number's text in a text column), long texts.
TEST_F(RecordImport, RecordsOfOneDocumentStoreWhatEachAloneWouldStore)
{
    // A column name with the texts a generated record may give it; one text is picked at random
    // for each occurrence.
    struct Column {
        const char *name;
        std::vector<const char *> values;
    };
    // 30 copies of an 8-character word make a 240-character text.
    const QByteArray longText = QByteArray("Колледж ").repeated(30);
    const std::vector<Column> dataColumns = {
        {"ID_VO", {"1", "01", "1,0", "2"}},
        {"DIC_VAL", {"0", "-0", "7", "7.0"}},
        {"GR3", {"0", "-0", "0,0", "-0,0", "1", "1,0", "1.0", "+1", "1e0", " 1", "2,5", "2.50"}},
        {"GR4", {"0,1", "0.1", "1e-1", "0,3", "12345678901234,5", "1234567890123456,5", "-7", "7"}},
        {"GR5", {"3", "3", "3,0", "-3"}},
    };
    const std::vector<Column> institutionColumns = {
        {"NAME", {"А", "а", "1", "1,0", "", longText.constData()}},
        {"OKPO", {"007", "7", "7,0", ""}},
        {"STATUS_BPOO", {"1", "01", "1,0", "-0", "2"}},
        {"PARENT_ID", {"1", "1", "0"}},
        {"Data", {"2023-04-01", "2023-04-01 10:00:00"}},
        {"ZamLeader_Check", {"1", "-1", "0"}},
    };
    // Fixed seed: the generated documents, and so any failure, are the same on every run.
    quint64 seed = 2026;
    const auto next = [&seed](quint64 n) {
        // A 64-bit linear congruential step. The result takes bits above 33, which are 31 bits,
        // reduced modulo n into the range 0 to n-1.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % n;
    };
    // Records with a few sets of columns, so that most follow one of the same columns.
    const auto records = [&](const std::vector<Column> &pool, const auto &key) {
        std::vector<QByteArray> out;
        for (int i = 1; i <= 300; ++i) {
            QByteArray r = "<R>";
            // set picks one of four column sets. Column c is left out when (set + c) % 4 == 0,
            // unless set is 3, which gives every column. With five data columns, set 0 leaves out
            // columns 0 and 4, set 1 leaves out column 3, and set 2 leaves out column 2.
            const int set = int(next(4));
            std::vector<const Column *> given;
            for (size_t c = 0; c < pool.size(); ++c)
                if ((set + c) % 4 != 0 || set == 3) given.push_back(&pool[c]);
            // One record in five swaps its first and last columns, so the same columns also come
            // in another order.
            if (next(5) == 0) std::swap(given.front(), given.back());
            // After any swap the first column is repeated at the end with a freshly picked value,
            // which is the value that must win.
            if (next(7) == 0) given.push_back(given.front());  // named twice: the later value
            // The key goes first, so the shuffled and repeated columns never include it.
            r += key(i);
            for (const Column *c : given) {
                const char *v = c->values[next(c->values.size())];
                r += "<" + QByteArray(c->name) + ">" + v + "</" + QByteArray(c->name) + ">";
            }
            out.push_back(r + "</R>");
        }
        return out;
    };
    // ID_ROW is the record's position, so every record has its own key and ordering by ID_ROW
    // gives document order.
    const auto dataKey = [](int i) {
        return "<ID>1</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>" + QByteArray::number(i) + "</ID_ROW>";
    };
    const auto institutionKey = [](int i) { return "<ID>" + QByteArray::number(i) + "</ID>"; };
    const struct {
        const char *table;
        std::vector<QByteArray> records;
        const char *key;
    } cases[] = {{"T_DATA", records(dataColumns, dataKey), "ID_ROW"}, {"T_INSTITUTION", records(institutionColumns, institutionKey), "ID"}};
    // Every column as stored: its storage class, its text, and a real's bits.
    const auto stored = [](db::Connection &c, const char *table, const char *key) {
        QStringList out;
        db::Statement st(c, QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, key));
        while (st.next()) {
            QStringList row;
            for (int i = 0; i < st.columnCount(); ++i) {
                const db::Value v = st.value(i);
                row << QString::number(int(st.storage(i))) + ":" + v.toString() +
                           (v.isReal() ? ":" + QString::number(std::bit_cast<quint64>(v.toDouble()), 16) : QString());
            }
            out << row.join('|');
        }
        return out;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        QByteArray all = "<T>\n";
        for (const QByteArray &r : c.records) all += r + "\n";
        // One document holding all 300 records goes into conn. The same records are then imported
        // one by one, each into a second, empty database.
        EXPECT_EQ(importRecords(*conn, c.table, all + "</T>"), int(c.records.size()));
        // A separate database keeps the single-record imports apart from the rows already in conn;
        // alone is destroyed before aloneDir.
        test::ProgramDir aloneDir;
        const auto alone = test::openDatabase(aloneDir);
        for (const QByteArray &r : c.records) importRecords(*alone, c.table, "<T>" + r + "</T>");
        const QStringList got = stored(*conn, c.table, c.key), expected = stored(*alone, c.table, c.key);
        ASSERT_EQ(got.size(), expected.size());
        // Since both row lists are ordered by the key and the key equals the record's position,
        // got[i] belongs to c.records[i], which is printed on a mismatch.
        for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].toStdString(), expected[i].toStdString()) << c.records[size_t(i)].toStdString();
    }
    // A refused record is told by its own values: the key columns of the record before are not its own.
    try {
        importRecords(*conn, "T_DATA",
                      QByteArray("<T>\n<R><ID>2</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>1</ID_ROW><GR3>1</GR3></R>\n"
                                 "<R><ID>2</ID><ID_FORM>670</ID_FORM><ID_ROW>2</ID_ROW><GR3>x</GR3></R>\n</T>"));
        ADD_FAILURE() << "no error";
    } catch (const InputFileError &e) {
        EXPECT_FALSE(e.message().contains("раздела")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("(строка 3)")) << e.message().toStdString();
    }
    try {
        // The missing key is reported whatever order the other key columns come in; here ID_ROW
        // precedes ID.
        importRecords(*conn, "T_DATA",
                      QByteArray("<T>\n<R><ID>3</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>1</ID_ROW></R>\n"
                                 "<R><ID_ROW>2</ID_ROW><ID>3</ID><ID_FORM>670</ID_FORM></R>\n</T>"));
        ADD_FAILURE() << "no error";
    } catch (const InputFileError &e) {
        EXPECT_TRUE(e.message().contains("(строка 3): в записи нет ключевого поля ID_SECTION")) << e.message().toStdString();
    }
}

TEST_F(RecordImport, EmptyDocumentAppendsNothing)
{
    // A root with no records returns 0 and appends nothing.
    EXPECT_EQ(importRecords(*conn, "T_INSTITUTION", QByteArray("<dataroot/>")), 0);
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);
}

TEST_F(RecordImport, BadInputIsAnError)
{
    // The cases are an unknown column, a non-numeric text in P1 (the message quotes the value), an
    // unclosed root (the message mentions XML), and ID 1 given twice in one file.
    const std::pair<const char *, const char *> cases[] = {
        {"<T><R><ID>1</ID><NO_SUCH_COLUMN>1</NO_SUCH_COLUMN></R></T>", "NO_SUCH_COLUMN"},
        {"<T><R><ID>1</ID><P1>один</P1></R></T>", "один"},
        {"<T><R><ID>1</ID><NAME>x</NAME></R>", "XML"},
        {"<T><R><ID>1</ID><NAME>x</NAME></R><R><ID>1</ID></R></T>", "организация 1 повторяется в файле"},
    };
    for (const auto &[xml, mention] : cases) {
        db::Transaction tx(*conn);
        try {
            importRecords(*conn, "T_INSTITUTION", QByteArray(xml));
            ADD_FAILURE() << "no error for " << xml;
        } catch (const Failure &e) {
            EXPECT_TRUE(e.message().contains(mention)) << e.message().toStdString();
        }
    }
    // None of the four failing imports left a row behind.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);
}

TEST_F(RecordImport, RecordsWithoutTheirKeyAreRefusedNamingTheLine)
{
    struct Case {
        const char *table;
        const char *xml;
        const char *mention;
    };
    const Case cases[] = {
        {"T_INSTITUTION", "<T>\n<R><ID>1</ID></R>\n<R><NAME>x</NAME></R>\n</T>", "(строка 3): в записи нет ключевого поля ID"},
        {"T_INSTITUTION", "<T>\n<R>\n<ID></ID><NAME>x</NAME></R></T>", "(строка 2): в записи нет ключевого поля ID"},
        {"T_INSTITUTION", "<T><R><ID/></R></T>", "(строка 1): в записи нет ключевого поля ID"},
        {"T_DATA", "<T>\n<R><ID>1</ID><ID_FORM>670</ID_FORM><ID_ROW>1</ID_ROW></R></T>",
         "(строка 2): в записи нет ключевого поля ID_SECTION"},
    };
    for (const auto &c : cases) {
        db::Transaction tx(*conn);
        try {
            importRecords(*conn, c.table, QByteArray(c.xml));
            ADD_FAILURE() << "no error for " << c.xml;
        } catch (const InputFileError &e) {
            EXPECT_TRUE(e.message().contains(c.mention)) << e.message().toStdString();
        }
    }
    // Key columns with a default (form of study, reference-book entry) may be left out.
    EXPECT_EQ(importRecords(*conn, "T_DATA",
                            QByteArray("<T><R><ID>1</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>1</ID_ROW></R></T>")),
              1);
}

TEST_F(RecordImport, NestedElementsInsteadOfAValueAreRefused)
{
    // 100000 nested <a> elements inside NAME, about 700000 bytes. The message names the outermost
    // nested element, a.
    const int depth = 100000;
    QByteArray deep = "<T><R><ID>1</ID><NAME>";
    for (int i = 0; i < depth; ++i) deep += "<a>";
    for (int i = 0; i < depth; ++i) deep += "</a>";
    deep += "</NAME></R></T>";
    const std::pair<QByteArray, const char *> cases[] = {
        {deep, "элемент NAME содержит вложенный элемент a"},
        {"<T><R><ID>1</ID><NAME>Кол<b>ледж</b></NAME></R></T>", "элемент NAME содержит вложенный элемент b"},
    };
    for (const auto &[xml, mention] : cases) {
        try {
            importRecords(*conn, "T_INSTITUTION", xml);
            ADD_FAILURE() << "no error";
        } catch (const InputFileError &e) {
            EXPECT_TRUE(e.message().contains(mention)) << e.message().toStdString();
        }
    }
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_INSTITUTION").toInt(), 0);
}

TEST(NumberValue, TakesTheTextsTheGeneralConversionTakes)
{
    // Fixed texts cover signs, exponents, both separators, blanks, non-ASCII digits, values too
    // large or too precise for a double, and malformed decimals.
    const char *texts[] = {"0",     "12,5",   " 12.5 ", "-3",   "+4",    "1e3",   "1,5E-2", ".5",      "5.",   "-0",
                           "1,2,3", "1,2.3",  "1.2.3",  "",     "  ",    "++1",   "+-1",  "-+1", "--1", "1e+5",    "1e",      "e5",   "0x10",
                           "inf",   "nan",    "1e400",  "12a",  "1 000", "١٢",    "9007199254740993",   "1e-5",
                           "123456789012345678901234567890123456789012345678901234567890123456789,5",
                           "007",   "+0",     "-12",    "+",    "-",     "999999999999999",   "1234567890123456",
                           "-1234567890123456789", " 7",   "7 ",    "7\t",
                           // decimals: exact digits up to the most a double holds, one more, signs, empty sides
                           "0,1", "0.3", "-0,0", "+2,675", "99999999999999,9", "0,000000000000001", "12345678901234,5",
                           "1234567890123,456", "000000000000001,5", "-,5", "5,", ",", "1,,5", "1,-5", "1,5-"};
    std::vector<QString> all;
    for (const char *t : texts) all.push_back(QString::fromUtf8(t));
    // Decimals of every length and place of the separator, whose rounding must be the general one.
    quint64 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // digits runs from 2 to 16, and one call in three gets a minus sign.
        const int digits = 2 + int((seed >> 33) % 15);
        const QString sign = (seed >> 20) % 3 == 0 ? QStringLiteral("-") : QString();
        // The number is zero-padded to digits and then cut to its rightmost digits. For example,
        // 123 with digits 4 gives "0123", and 9876543 with digits 3 gives "543".
        QString number = QString::number((seed >> 7) % 1000000000000000ULL).rightJustified(digits, u'0').right(digits);
        // The separator goes at position 1 to digits-1, so each side keeps at least one digit.
        // With "0123" at position 2 this gives "01,23" or "01.23".
        number.insert(1 + int((seed >> 50) % quint64(digits - 1)), (seed >> 60) % 2 ? u',' : u'.');
        all.push_back(sign + number);
    }
    for (const QString &text : all) {
        const QByteArray utf8 = text.toUtf8();
        const char *const t = utf8.constData();
        // Both results are optionals compared as a whole, so a text one side refuses and the other
        // accepts fails here.
        const auto v = numberValue(text), expected = convert::parseNumber(text);
        EXPECT_EQ(v, expected) << t;
        // The sign of a zero too: "-0" is stored as the general conversion reads it.
        if (v && expected) {
            // Optional equality sees -0 and 0 as equal, so the sign bit is compared on its own.
            EXPECT_EQ(std::signbit(*v), std::signbit(*expected)) << t;
        }
    }
}

// Data rows from an archive are stored in bulk: the table's own index is built after them, and
// a failed import leaves the table and its indexes as they were.
TEST_F(RecordImport, RowsFromAnArchiveKeepTheTablesIndexes)
{
    // Names and CREATE statements of T_DATA's indexes read from sqlite_master, so a dropped,
    // renamed or altered index changes the list.
    const auto indexes = [&] {
        QStringList out;
        for (const auto &r : conn->select("SELECT name, sql FROM sqlite_master WHERE tbl_name='T_DATA' AND type='index' ORDER BY name"))
            out << r[0].toString() + ": " + r[1].toString();
        return out;
    };
    const QStringList before = indexes();
    ASSERT_TRUE(before.join(' ').contains("IX_DATA_SECTION"));
    QByteArray rows = "<T>";
    // ID_ROW runs 1 to 3000, so every key is distinct. ID (i % 5) and ID_SECTION (i % 59 + 1) are
    // spread so that the section index has many rows to cover.
    for (int i = 1; i <= 3000; ++i)
        rows += "<R><ID>" + QByteArray::number(i % 5) + "</ID><ID_FORM>670</ID_FORM><ID_SECTION>" + QByteArray::number(i % 59 + 1) +
                "</ID_SECTION><ID_ROW>" + QByteArray::number(i) + "</ID_ROW><GR3>" + QByteArray::number(i) + "</GR3></R>\n";
    const QString zip = dir.file("rows.zip");
    const auto name = [](const QString &entry) { return entry; };

    // The bad record comes last, with GR3 "x". Its key (ID 1, section 6, row 1) differs from
    // record 1's (section 2), so the refusal comes from the value after all 3000 rows were read.
    archive::write(zip, {{"rows.xml", rows + "<R><ID>1</ID><ID_FORM>670</ID_FORM><ID_SECTION>6</ID_SECTION><ID_ROW>1</ID_ROW>"
                                             "<GR3>x</GR3></R></T>"}},
                   "pw");
    // The entry name passes through unchanged.
    EXPECT_THROW(importArchiveRecords(*conn, "T_DATA", zip, "pw", 1 << 20, name), InputFileError);
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_DATA").toInt(), 0);
    EXPECT_EQ(indexes(), before);

    archive::write(zip, {{"rows.xml", rows + "</T>"}}, "pw");
    EXPECT_EQ(importArchiveRecords(*conn, "T_DATA", zip, "pw", 1 << 20, name), 3000);
    EXPECT_EQ(indexes(), before);
    // The count read through IX_DATA_SECTION must match a full scan, which shows the index was
    // built over the bulk-loaded rows.
    EXPECT_EQ(conn->scalar("SELECT count(*) FROM T_DATA INDEXED BY IX_DATA_SECTION WHERE ID_SECTION=6").toInt(),
              conn->scalar("SELECT count(*) FROM T_DATA NOT INDEXED WHERE ID_SECTION=6").toInt());
    EXPECT_EQ(conn->scalar("PRAGMA integrity_check").toString(), "ok");
}
