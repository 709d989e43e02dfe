/*
 * Tests the checks an output file applies to an organisation's details: contact people, e-mail and
 * the codes INN, KPP, OKPO, OGRN and KAT_OU. The code checkers are first tried alone on tables of
 * valid and invalid strings. The Details fixture then gives one organisation of the CheckData
 * database a complete valid set; each test spoils fields through set() and compares what
 * detailsFindings reports for the ministry file and for the branch file. The last test requires
 * detailsFindingsOfAll to give, for each organisation, the same findings in the same order as a
 * call for that organisation alone.
 */
#include "output/DetailsChecks.h"

#include "CheckTestData.h"

using namespace kv;
using namespace kv::output;
using kv::test::Found;

TEST(CodeChecks, ValidAndInvalidCodes)
{
    struct Case {
        bool (*check)(const QString &);
        const char *code;
        bool valid;
    };
    // checkINN passes only 10 digits, checkKPP looks only at the length of 9, checkOKPO needs
    // exactly 8 digits and checkOGRN exactly 13. Codes valid at other lengths therefore fail.
    const Case cases[] = {
        {checkINN, "1234567894", true},
        {checkINN, "1655012344", true},
        {checkINN, "7707083893", true},
        {checkINN, "1234567890", false},
        {checkINN, "123456789", false},     // 9 characters
        {checkINN, "123456789012", false},  // 12 digits
        {checkINN, "500100732259", false},  // a valid personal (12-digit) number is not one of a legal entity
        {checkINN, "12345678a4", false},
        {checkINN, " 1234567894", false},
        {checkINN, "", false},
        {checkKPP, "165501001", true},
        {checkKPP, "АБВГДЕЁЖЗ", true},  // any 9 characters
        {checkKPP, "16550100", false},
        {checkKPP, "1655010011", false},
        {checkOKPO, "12345678", true},  // first weights: 140 mod 11 = 8
        {checkOKPO, "10000062", true},  // second weights: 43 mod 11 = 10, 57 mod 11 = 2
        {checkOKPO, "02681234", true},
        {checkOKPO, "12345679", false},
        {checkOKPO, "10000060", false},
        {checkOKPO, "1234567", false},
        {checkOKPO, "1234567a", false},
        {checkOKPO, "1234567890", false},  // a valid 10-digit code is not 8 digits
        {checkOGRN, "1000000000000", true},  // remainder 10 counts as 0
        {checkOGRN, "1021600001235", true},
        {checkOGRN, "1000000000001", false},
        {checkOGRN, "10000000000a0", false},
        {checkOGRN, "102160000123", false},
        {checkOGRN, "304500116000157", false},  // a valid 15-digit number is not 13 digits
    };
    // fromUtf8 is needed because one KPP case holds Cyrillic letters.
    for (const Case &c : cases) EXPECT_EQ(c.check(QString::fromUtf8(c.code)), c.valid) << c.code;
}

TEST(CodeChecks, TrimRemovesBlanksAndControlCharacters)
{
    // Leading and trailing tab, blanks, CR, LF and U+0001 go, while the inner blank stays.
    EXPECT_EQ(trimDetails(QStringLiteral("\t  ab c \r\n\x01")), "ab c");
    EXPECT_EQ(trimDetails(QStringLiteral("\u00A0x\u00A0")), "\u00A0x\u00A0");  // above U+0020: kept
}

namespace {

struct Details : test::CheckData {
    void SetUp() override
    {
        CheckData::SetUp();
        // A complete, valid set of details in a region sorted below 100, with data.
        conn->exec("UPDATE T_INSTITUTION SET TER='01000', Responsible_Position='Заместитель', Responsible_Fio='Иванова А.А.', "
                   "Responsible_Tel='(843) 231-45-70', EMAIL='info@college.example', Leader_Position='Директор', "
                   "Leader_Fio='Петров П.П.', INN='1655012344', KPP='165501001', KAT_OU=1, OKPO='02681234', "
                   "OGRN='1021600001235' WHERE ID=:ID",
                   {{":ID", Org}});
        // The organisation is also given a report row, so that the tests depend on its details
        // alone.
        row(0, 1, 1, {{3, 1}});
    }
    // The field name is pasted into the SQL text, so it must be a real column name, while the
    // value and the organisation are bound.
    void set(const char *field, const db::Value &v, long long org = Org)
    {
        conn->exec(QStringLiteral("UPDATE T_INSTITUTION SET %1=:V WHERE ID=:ID").arg(QLatin1String(field)), {{":V", v}, {":ID", org}});
    }
    // Each finding is checked to belong to the organisation and form asked for, then reduced to a
    // Found record. The tests then compare only the parts that vary.
    std::vector<Found> found(OutputKind kind, long long org = Org)
    {
        std::vector<Found> out;
        for (const checks::Finding &f : detailsFindings(*conn, org, Form, kind)) {
            EXPECT_EQ(f.id, org);
            EXPECT_EQ(f.formId, Form);
            out.push_back({f.vo, f.section, f.strk, f.name, f.err, f.dicVal});
        }
        return out;
    }
};

// The quoted leads of the person fields in messages; the tests append the field and a closing
// quote.
const QString Resp = QStringLiteral("\"Лицо, ответственное за составление формы - ");
const QString Lead = QStringLiteral("\"Руководитель организации - ");

}  // namespace

TEST_F(Details, ValidDetailsGiveNoFinding)
{
    EXPECT_TRUE(found(OutputKind::MinistryFile).empty());
    EXPECT_TRUE(found(OutputKind::BranchFile).empty());
}

TEST_F(Details, MissingFieldsOfBothOutputs)
{
    for (const char *f : {"Responsible_Position", "Responsible_Fio", "Responsible_Tel", "EMAIL", "Leader_Position", "Leader_Fio"})
        set(f, db::Value());
    // Each missing field gives one finding numbered 1 to 6 in field order, carrying the field's
    // short name and then the "not filled" message. The leader's FIO message lacks the section
    // prefix.
    const std::vector<Found> expected = {
        {0, 0, 1, "Должность", "В разделе Реквизиты не заполнено поле " + Resp + "должность\""},
        {0, 0, 2, "ФИО", "В разделе Реквизиты не заполнено поле " + Resp + "ФИО\""},
        {0, 0, 3, "телефон", "В разделе Реквизиты не заполнено поле " + Resp + "телефон\""},
        {0, 0, 4, "Эл.почта", "В разделе Реквизиты не заполнено поле Адрес электронной почты в реквизитах организации"},
        {0, 0, 5, "Должность", "В разделе Реквизиты не заполнено поле " + Lead + "должность\""},
        {0, 0, 6, "ФИО", "Не заполнено поле " + Lead + "ФИО\""},
    };
    EXPECT_EQ(found(OutputKind::BranchFile), expected);
    // The ministry file adds the head organisation's second e-mail test.
    std::vector<Found> ministry = expected;
    // This e-mail finding takes number 6, the same as the leader's FIO.
    ministry.push_back({0, 0, 6, "Эл.почта", "Не заполнено поле Адрес электронной почты в реквизитах организации"});
    EXPECT_EQ(found(OutputKind::MinistryFile), ministry);
}

TEST_F(Details, ShortTextsKeepTheirStoredValue)
{
    set("Responsible_Position", " Зам  \t");  // 3 characters after trimming
    set("Responsible_Fio", "Ив.АА");          // exactly 5
    set("Responsible_Tel", "123456");         // 6: passes
    set("EMAIL", "");                         // empty, not Null: short
    set("Leader_Position", "\r\n");
    set("Leader_Fio", "Петров");
    const QString incorrect = QStringLiteral("Некорректное значение поля ");
    const QString email = QStringLiteral("Некорректное значение поля Адрес электронной почты в реквизитах организации");
    // The 6-character telephone and Leader_Fio pass, leaving four findings. For a bad value the
    // message comes first and the stored text follows, blanks and line breaks included.
    EXPECT_EQ(found(OutputKind::BranchFile), (std::vector<Found>{
                                                 {0, 0, 1, incorrect + Resp + "должность\"", " Зам  \t"},
                                                 {0, 0, 2, incorrect + Resp + "ФИО\"", "Ив.АА"},
                                                 {0, 0, 4, email, ""},
                                                 {0, 0, 5, incorrect + Lead + "должность\"", "\r\n"},
                                             }));
    // A branch (ID other than PARENT_ID) gets the e-mail test once in the ministry file too.
    conn->exec("UPDATE T_INSTITUTION SET PARENT_ID=1 WHERE ID=:ID", {{":ID", Org}});
    // Still 4, as in the branch file, so no second e-mail finding.
    EXPECT_EQ(found(OutputKind::MinistryFile).size(), 4u);
    conn->exec("UPDATE T_INSTITUTION SET PARENT_ID=:ID WHERE ID=:ID", {{":ID", Org}});
    const auto head = found(OutputKind::MinistryFile);
    ASSERT_EQ(head.size(), 5u);
    // As its own head (PARENT_ID equal to ID), the organisation gets a fifth finding, the e-mail
    // test at number 6.
    EXPECT_EQ(head.back(), (Found{0, 0, 6, email, ""}));
}

TEST_F(Details, CodesOfTheMinistryFile)
{
    struct Case {
        const char *field;
        db::Value value;
        std::vector<Found> findings;
    };
    const QString innBad = QStringLiteral("Некорректное значение ИНН в реквизитах организации");
    const QString okpoBad = QStringLiteral("Некорректное значение ОКПО в реквизитах организации");
    const QString noLocation = QStringLiteral("Не указан локальный код месторасположения в реквизитах организации");
    // INN, KPP, OKPO, OGRN and KAT_OU take numbers 1, 2, 3, 4 and 5. NULL gives the code's name
    // and a "not filled" message; a bad value gives the message and the value as stored, so KAT_OU
    // 0 reports "0".
    const Case cases[] = {
        {"INN", "1234567890", {{0, 0, 1, innBad, "1234567890"}}},
        {"INN", " 1655012344", {{0, 0, 1, innBad, " 1655012344"}}},  // untrimmed text is checked
        {"INN", db::Value(), {{0, 0, 1, "Код ИНН", "Не заполнено поле ИНН в реквизитах организации"}}},
        {"KPP", "16550100", {{0, 0, 2, "Некорректное значение КПП в реквизитах организации", "16550100"}}},
        {"KPP", db::Value(), {{0, 0, 2, "Код КПП", "Не заполнено поле КПП в реквизитах организации"}}},
        {"KAT_OU", 0, {{0, 0, 5, noLocation, "0"}}},
        {"KAT_OU", db::Value(), {{0, 0, 5, "Локальный код месторасположения", noLocation}}},
        {"OKPO", "1234567", {{0, 0, 3, okpoBad, "1234567"}}},
        {"OKPO", "12345679", {{0, 0, 3, okpoBad, "12345679"}}},
        {"OKPO", " 12345678 ", {{0, 0, 3, okpoBad, " 12345678 "}}},  // 8 after trimming, untrimmed longer
        {"OKPO", "123456789", {}},                                     // more than 8: no test
        {"OKPO", "1234567890", {}},
        {"OKPO", db::Value(), {{0, 0, 3, "Код ОКПО", "Не заполнено поле ОКПО в реквизитах организации"}}},
        {"OGRN", "1000000000001", {{0, 0, 4, "Некорректное значение ОГРН в реквизитах организации", "1000000000001"}}},
        {"OGRN", db::Value(), {{0, 0, 4, "Код ОГРН", "Не заполнено поле ОГРН в реквизитах организации"}}},
    };
    // Each case restores the earlier value afterwards, so the cases do not add up. The branch file
    // never tests these codes.
    for (const Case &c : cases) {
        const db::Value before = conn->scalar(QStringLiteral("SELECT %1 FROM T_INSTITUTION WHERE ID=500").arg(QLatin1String(c.field)));
        set(c.field, c.value);
        EXPECT_EQ(found(OutputKind::MinistryFile), c.findings) << c.field << " " << c.value.toString().toStdString();
        EXPECT_TRUE(found(OutputKind::BranchFile).empty()) << c.field;
        set(c.field, before);
    }
}

TEST_F(Details, ExemptOrganisationHasNoOgrnTest)
{
    // The organisation moves to the exempt ID as its own head, and its report rows follow so that
    // it still has data. Neither an invalid nor a missing OGRN then gives a finding.
    conn->exec("UPDATE T_INSTITUTION SET ID=:E, PARENT_ID=:E, OGRN='x' WHERE ID=:ID", {{":E", ExemptOgrnInstitutionId}, {":ID", Org}});
    conn->exec("UPDATE T_DATA SET ID=:E", {{":E", ExemptOgrnInstitutionId}});
    EXPECT_TRUE(found(OutputKind::MinistryFile, ExemptOgrnInstitutionId).empty());
    set("OGRN", db::Value(), ExemptOgrnInstitutionId);
    EXPECT_TRUE(found(OutputKind::MinistryFile, ExemptOgrnInstitutionId).empty());
}

TEST_F(Details, OrganisationsWithoutADetailsRowAreNotTested)
{
    set("Leader_Fio", db::Value());
    // A region sorted at 100 or more: no test for the ministry file, tested for the branch file.
    set("TER", "55000");
    EXPECT_TRUE(found(OutputKind::MinistryFile).empty());
    // Only the missing Leader_Fio.
    EXPECT_EQ(found(OutputKind::BranchFile).size(), 1u);
    // A region code without a region row: no test at all.
    set("TER", "00000");
    EXPECT_TRUE(found(OutputKind::MinistryFile).empty());
    EXPECT_TRUE(found(OutputKind::BranchFile).empty());
    // No positive sum over all rows: no test for the ministry file only.
    set("TER", "01000");
    conn->exec("UPDATE T_DATA SET GR3=0");
    EXPECT_TRUE(found(OutputKind::MinistryFile).empty());
    EXPECT_EQ(found(OutputKind::BranchFile).size(), 1u);
    // No report row at all.
    conn->exec("DELETE FROM T_DATA");
    // Without any report row, the branch file does not test the organisation either.
    EXPECT_TRUE(found(OutputKind::BranchFile).empty());
}

TEST_F(Details, AllOrganisationsAtOnceGiveTheFindingsOfEach)
{
    set("Leader_Fio", db::Value());
    // Each copy Org + n takes Org as its PARENT_ID, so every copy is a branch of the original.
    for (long long n = 1; n <= 8; ++n)  // copies of the organisation's details
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME, TER, Responsible_Position, Responsible_Fio, Responsible_Tel, "
                   "EMAIL, Leader_Position, Leader_Fio, INN, KPP, KAT_OU, OKPO, OGRN) "
                   "SELECT :NEW, ID, NAME, TER, Responsible_Position, Responsible_Fio, Responsible_Tel, EMAIL, Leader_Position, "
                   "Leader_Fio, INN, KPP, KAT_OU, OKPO, OGRN FROM T_INSTITUTION WHERE ID=:ID",
                   {{":NEW", Org + n}, {":ID", Org}});
    set("INN", "bad", Org + 1);
    row(0, 1, 1, {{3, 2}}, 0, Org + 1);
    set("TER", "55000", Org + 2);  // a region sorted at 100: branch file only
    row(0, 1, 1, {{3, 2}}, 0, Org + 2);
    set("TER", "00000", Org + 3);  // no region row
    row(0, 1, 1, {{3, 2}}, 0, Org + 3);
    row(0, 1, 1, {{3, 0}}, 0, Org + 4);                               // a sum of 0: branch file only
    test::insertDataRow(*conn, Org + 5, 671, 0, 1, 1, 0, {{3, 1}});  // data in another form count
    // Org + 6: no report row
    // Org + 7: a negative row of another form outweighs a positive one, the rows of all forms
    // total below 0: branch file only. Org + 8: a positive row outweighs a negative one.
    row(0, 1, 1, {{3, 2}}, 0, Org + 7);
    test::insertDataRow(*conn, Org + 7, 671, 0, 1, 1, 0, {{3, -3}});
    row(0, 1, 1, {{3, 4}}, 0, Org + 8);
    row(0, 1, 2, {{3, -1}}, 0, Org + 8);
    // Every organisation's entry in the map must match a separate call for it, finding by finding;
    // organisations without findings are absent from the map.
    for (const OutputKind kind : {OutputKind::MinistryFile, OutputKind::BranchFile}) {
        const std::map<long long, std::vector<checks::Finding>> all = detailsFindingsOfAll(*conn, Form, kind);
        std::vector<long long> tested;
        for (long long id = Org; id <= Org + 8; ++id) {
            const std::vector<checks::Finding> one = detailsFindings(*conn, id, Form, kind);
            const auto it = all.find(id);
            ASSERT_EQ(it == all.end() ? 0u : it->second.size(), one.size()) << id;
            for (size_t i = 0; i < one.size(); ++i) {
                const checks::Finding &a = it->second[i], &b = one[i];
                EXPECT_TRUE(a.id == b.id && a.formId == b.formId && a.vo == b.vo && a.section == b.section && a.strk == b.strk &&
                            a.dicVal == b.dicVal && a.name == b.name && a.err == b.err)
                    << id << " " << i;
            }
            if (!one.empty()) tested.push_back(id);
        }
        // The map holds no empty entries.
        EXPECT_EQ(all.size(), tested.size());
        // The ministry file tests Org, Org + 1, the other-form data of Org + 5 and Org + 8. The
        // branch file adds the region at 100, the zero sum and the negative total; Org + 3 and Org
        // + 6 appear in neither.
        const std::vector<long long> expected = kind == OutputKind::MinistryFile
                                                    ? std::vector<long long>{Org, Org + 1, Org + 5, Org + 8}
                                                    : std::vector<long long>{Org, Org + 1, Org + 2, Org + 4, Org + 5, Org + 7, Org + 8};
        EXPECT_EQ(tested, expected);
    }
}
