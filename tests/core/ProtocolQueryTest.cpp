/*
 * Tests the control-protocol queries. `findingsOfInstitution` lists the `T_ERROR` findings of one
 * organisation and form, with the organisation, section and form-of-study names and a book text
 * for each finding's code; `findingsOfAllInstitutions` does the same for all organisations of a
 * form. Both take a form description that decides which book names a code. `protocolData` turns
 * the rows into the report dataset. The fixture adds a head, its branch and an unrelated head, and
 * `finding` inserts one `T_ERROR` row per call.
 */
#include "reports/ProtocolQuery.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace kv;

namespace {

// The same IDs as the organisations inserted in `SetUp`: 501's parent is 500, and 600 is its own
// parent.
constexpr long long kHead = 500, kBranch = 501, kOther = 600;
constexpr int kForm = 670;

struct ProtocolQuery : testing::Test {
    test::ProgramDir dir;
    std::unique_ptr<db::Connection> conn = test::openDatabase(dir);

    void SetUp() override
    {
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (500, 500, 'Колледж'), (501, 500, 'Филиал колледжа'), "
                   "(600, 600, 'Техникум')");
    }

    // `id` goes into `T_ERROR.ID`, the organisation of the finding; `err` defaults to "0".
    void finding(long long id, int form, int vo, int section, int strk, db::Value dic, const QString &name,
                 const QString &err = QStringLiteral("0"))
    {
        conn->exec("INSERT INTO T_ERROR (ID, Form_ID, VO_ID, Section_ID, STRK, DIC_VAL, Name, ERR) "
                   "VALUES (:ID, :F, :VO, :S, :R, :D, :N, :E)",
                   {{":ID", id}, {":F", form}, {":VO", vo}, {":S", section}, {":R", strk}, {":D", dic}, {":N", name}, {":E", err}});
    }

    // (Section, VO, strk, KOD_NAME1, err_name) of every row, in order.
    static std::vector<std::tuple<int, int, int, QString, QString>> keys(const std::vector<db::Row> &rows)
    {
        std::vector<std::tuple<int, int, int, QString, QString>> out;
        for (const db::Row &r : rows)
            out.emplace_back(r["Section"].toInt(), r["VO"].toInt(), r["strk"].toInt(), r["KOD_NAME1"].toString(),
                             r["err_name"].toString());
        return out;
    }
};

}  // namespace

// Six findings of the head in form 670 are listed; those of another form, of the branch and of
// another organisation are left out.
TEST_F(ProtocolQuery, ListsTheFindingsOfOneOrganisationAndFormInOrder)
{
    finding(kHead, kForm, 0, 5, 3, 0, "Графа 3 строка 03 >= Графа 4 строка 03", "1 >= 9");
    finding(kHead, kForm, 1, 6, 2, 31, "Б");
    finding(kHead, kForm, 1, 6, 2, 2050201, "Б");
    finding(kHead, kForm, 1, 6, 2, 2050201, "А");
    finding(kHead, kForm, 0, 1, 1, 0, "Cтрока 01: допустимый диапазон [1..10]", "Cтрока 01 = 0");
    finding(kHead, kForm, 3, 6, 1, 0, "ЗО");
    finding(kHead, 671, 0, 1, 1, 0, "другая форма");
    finding(kBranch, kForm, 0, 1, 1, 0, "филиал");
    finding(kOther, kForm, 0, 1, 1, 0, "другая организация");

    const auto rows = reports::findingsOfInstitution(*conn, form::builtIn(), kHead, kForm);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].names(), reports::ProtocolColumns);

    using K = std::tuple<int, int, int, QString, QString>;
    // Rows are ordered by section, then form of study, then row, then book text, then finding
    // name; so under section 6, form 1, row 2, "05.02.01 …" comes before "31.00.00 …", and "А"
    // before "Б".
    const std::vector<K> expected = {
        {1, 0, 1, "", "Cтрока 01: допустимый диапазон [1..10]"},
        {5, 0, 3, "", "Графа 3 строка 03 >= Графа 4 строка 03"},
        {6, 1, 2, "05.02.01 Картография", "А"},
        {6, 1, 2, "05.02.01 Картография", "Б"},
        {6, 1, 2, "31.00.00 Клиническая медицина", "Б"},
        {6, 3, 1, "", "ЗО"},
    };
    EXPECT_EQ(keys(rows), expected);

    // Every column of the first row.
    const db::Row &r = rows[0];
    EXPECT_EQ(r["PARENT_ID"].toInt(), kHead);
    EXPECT_EQ(r["ID"].toInt(), kHead);
    EXPECT_EQ(r["Form_ID"].toInt(), kForm);
    EXPECT_EQ(r["INSTITUTION"].toString(), "Колледж");
    // The section name has two spaces between the section number and its title.
    EXPECT_EQ(r["Section_name"].toString(),
              "Раздел 1.1  Сведения о профиле и целевой направленности образовательной организации");
    EXPECT_EQ(r["VO_NAME"].toString(), "Без разделения по формам обучения");
    EXPECT_EQ(r["err_value"].toString(), "Cтрока 01 = 0");
    // The last row, with form of study 3, gets its own form-of-study name.
    EXPECT_EQ(rows[5]["VO_NAME"].toString(), "Очно-заочная (вечерняя)");

    // The head has one finding in form 671, and an unknown organisation has none.
    EXPECT_TRUE(reports::findingsOfInstitution(*conn, form::builtIn(), kHead, 671).size() == 1);
    EXPECT_TRUE(reports::findingsOfInstitution(*conn, form::builtIn(), 999, kForm).empty());
}

// A finding is still listed when its section, form of study or code matches nothing. The section
// name then falls back to "Раздел" and its number, while the form-of-study name and book text stay
// empty.
TEST_F(ProtocolQuery, FindingsWithoutPartnersStayVisible)
{
    // A section, a form of study and a book code that no table knows.
    finding(kHead, kForm, 9, 999, 4, 987654, "неизвестное", "1 > 0");
    // A null code gives an empty book text, and this finding sorts first because section 1 comes
    // before 999.
    finding(kHead, kForm, 0, 1, 2, db::Value(), "без кода");

    const auto rows = reports::findingsOfInstitution(*conn, form::builtIn(), kHead, kForm);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["err_name"].toString(), "без кода");
    EXPECT_EQ(rows[0]["KOD_NAME1"].toString(), "");
    const db::Row &r = rows[1];
    EXPECT_EQ(r["Section"].toInt(), 999);
    EXPECT_EQ(r["Section_name"].toString(), "Раздел 999");
    EXPECT_EQ(r["VO"].toInt(), 9);
    EXPECT_EQ(r["VO_NAME"].toString(), "");
    EXPECT_EQ(r["KOD_NAME1"].toString(), "");
    EXPECT_EQ(r["err_value"].toString(), "1 > 0");
}

// Each code gives exactly one row, even code 31, which two books know. Section 8's findings take
// the enlarged group's text for it. Names are two-digit indexes, so each row maps back to its
// case.
TEST_F(ProtocolQuery, EveryBookCodeGivesOneRowWithItsText)
{
    struct Case {
        db::Value code;
        QString text;
    };
    const std::vector<Case> cases = {
        {0, ""},
        {2050201, "05.02.01 Картография"},                                  // specialties
        {5, "05.00.00 Науки о земле"},                                      // enlarged groups
        {4, "004 Афганистан"},                                              // foreign states
        {33005, "Чемпионат по профессиональному мастерству «Профессионалы» (финал)"},  // events: the name
        {10047, "10047 Аккумуляторщик"},                                    // professions
        {79000, "Республика Адыгея (Адыгея)"},                              // regions by TER: the name
        {31, "31.00.00 Клиническая медицина"},  // also a foreign state: the enlarged group wins
        {51, "51.00.00 Культуроведение и социокультурные проекты"},
        {987654, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) finding(kHead, kForm, 1, 8, 2, cases[i].code, QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));

    const auto rows = reports::findingsOfInstitution(*conn, form::builtIn(), kHead, kForm);
    ASSERT_EQ(rows.size(), cases.size()) << "a code in two books must not list its finding twice";
    std::map<QString, QString> byName;
    for (const db::Row &r : rows) byName[r["err_name"].toString()] = r["KOD_NAME1"].toString();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(byName[QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'))], cases[i].text) << "code " << cases[i].code.toString().toStdString();
}

// When a code is in two books, the finding's section decides which book names it. Section 19 uses
// the foreign states, and sections 38 and 54 use the enlarged groups. In section 19, a code only
// the enlarged groups know still gets their text.
TEST_F(ProtocolQuery, ACodeInTwoBooksIsNamedByTheBookOfTheFindingsSection)
{
    struct Case {
        int section;
        int code;
        QString text;
    };
    const std::vector<Case> cases = {
        {19, 31, "031 Азербайджан"},                                      // foreign states
        {19, 51, "051 Армения"},
        {38, 31, "31.00.00 Клиническая медицина"},                        // enlarged groups
        {54, 51, "51.00.00 Культуроведение и социокультурные проекты"},
        {19, 5, "05.00.00 Науки о земле"},                                // only an enlarged group
        {6, 31, "31.00.00 Клиническая медицина"},                         // neither book: the union's order
    };
    for (size_t i = 0; i < cases.size(); ++i) finding(kHead, kForm, 1, cases[i].section, 3, cases[i].code, QString::number(i));

    const auto rows = reports::findingsOfInstitution(*conn, form::builtIn(), kHead, kForm);
    ASSERT_EQ(rows.size(), cases.size());
    std::map<QString, QString> byName;
    for (const db::Row &r : rows) byName[r["err_name"].toString()] = r["KOD_NAME1"].toString();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(byName[QString::number(i)], cases[i].text) << "section " << cases[i].section << ", code " << cases[i].code;
}

// The book that names a finding's free row is the one of the form's description handed in.
TEST_F(ProtocolQuery, TheBookOfAFindingIsThatOfTheDescriptionHandedIn)
{
    finding(kHead, kForm, 1, 6, 3, 31, "с");
    // Giving every section-6 subpage that has a book the foreign-states book changes the text for
    // code 31, in both queries.
    form::Form description = form::builtIn();
    for (form::Page &page : description.pages)
        for (form::SubPage &sub : page.subPages)
            if (page.section == 6 && sub.book != form::Book::None) sub.book = form::Book::ForeignStates;
    const auto name = [&](const form::Form &f) { return reports::findingsOfInstitution(*conn, f, kHead, kForm).at(0)["KOD_NAME1"].toString(); };
    EXPECT_EQ(name(description), "031 Азербайджан");
    EXPECT_EQ(name(form::builtIn()), "31.00.00 Клиническая медицина");
    EXPECT_EQ(reports::findingsOfAllInstitutions(*conn, description, kForm).at(0)["KOD_NAME1"].toString(), "031 Азербайджан");
}

// Rows are ordered by head, then organisation. A finding of organisation 777, which is not in
// `T_INSTITUTION`, has a null head and comes first. Then come the head's own findings by section,
// then the branch's, then those of organisation 600. The finding in form 671 is left out.
TEST_F(ProtocolQuery, AllInstitutionsOfOneFormByHeadAndOrganisation)
{
    finding(kOther, kForm, 0, 2, 0, 0, "т");
    finding(kBranch, kForm, 0, 1, 1, 0, "ф");
    finding(kHead, kForm, 0, 5, 3, 0, "к2");
    finding(kHead, kForm, 0, 1, 1, 0, "к1");
    finding(kHead, 671, 0, 1, 1, 0, "другая форма");
    finding(777, kForm, 0, 1, 1, 0, "удаленная организация");

    const auto rows = reports::findingsOfAllInstitutions(*conn, form::builtIn(), kForm);
    QStringList order;
    for (const db::Row &r : rows) order << r["err_name"].toString();
    // An organisation missing from the list has no head (Null sorts first) and no name.
    EXPECT_EQ(order, QStringList({"удаленная организация", "к1", "к2", "ф", "т"}));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_TRUE(rows[0]["PARENT_ID"].isNull());
    EXPECT_EQ(rows[0]["ID"].toInt(), 777);
    EXPECT_EQ(rows[0]["INSTITUTION"].toString(), "");
    EXPECT_EQ(rows[3]["PARENT_ID"].toInt(), kHead);
    EXPECT_EQ(rows[3]["INSTITUTION"].toString(), "Филиал колледжа");
    EXPECT_EQ(rows[0].names(), reports::ProtocolColumns);
}

// `protocolData` names the dataset `T_Control`, exposes the book text as `KOD_NAME` instead of
// `KOD_NAME1`, and holds every value as text.
TEST_F(ProtocolQuery, ReportDatasetSeesTheBookTextAsKodName)
{
    finding(kHead, kForm, 1, 6, 2, 31, "Б", "5 >= 7");
    const reports::ReportData data = reports::protocolData(reports::findingsOfInstitution(*conn, form::builtIn(), kHead, kForm));
    EXPECT_EQ(data.name, "T_Control");
    EXPECT_EQ(data.fieldIndex("KOD_NAME1"), -1);
    ASSERT_EQ(data.rows.size(), 1u);
    EXPECT_EQ(data.rows[0][data.fieldIndex("KOD_NAME")], "31.00.00 Клиническая медицина");
    EXPECT_EQ(data.rows[0][data.fieldIndex("strk")], "2");
    EXPECT_EQ(data.rows[0][data.fieldIndex("err_value")], "5 >= 7");
}
