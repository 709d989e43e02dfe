/*
 * Reads one details row per organisation with SQL built by detailsSql, runs the text and code
 * tests of appendFindings on it, and turns each failed test into a checks::Finding. The branch
 * file runs only the six text-field tests. The ministry file also tests INN, KPP, location code,
 * OKPO, OGRN and a second e-mail test for head organisations. detailsFindings queries one
 * organisation by its bound ID, and detailsFindingsOfAll queries all of them at once and groups
 * the findings by ID.
 */
#include "output/DetailsChecks.h"

#include "model/ReportRows.h"

#include <QStringList>

namespace kv::output {

namespace {

// Only ASCII '0' to '9' pass, and empty text returns true, so every caller also checks the length.
bool allDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Assumes an ASCII digit; every caller has run allDigits first.
int digit(QChar c) { return c.unicode() - '0'; }

// Each column keeps its own name as alias, so rows are read by name; ID comes first, which lets
// detailsFindingsOfAll read it as r[0].
const QString DetailColumns = [] {
    QStringList columns;
    for (const char *c : {"ID", "PARENT_ID", "OKPO", "INN", "KPP", "OGRN", "EMAIL", "KAT_OU", "Responsible_Position", "Responsible_Fio",
                          "Responsible_Tel", "Leader_Fio", "Leader_Position"})
        columns << QStringLiteral("T_INSTITUTION.%1 AS %1").arg(QLatin1String(c));
    return columns.join(QStringLiteral(", "));
}();

// The details rows: one per organisation whose region is known and that has report rows
// (any form); the ministry file also asks for a region sorted below 100 and for rows whose
// total is above 0 (report::RowsTotalAboveZeroSql). `which` picks the organisations
// ("T_INSTITUTION.ID=:ID AND " for one).
QString detailsSql(OutputKind kind, const QString &which)
{
    // `which` ends in "AND ", and the literal 1 completes it; an empty `which` gives "WHERE 1",
    // i.e. every organisation. GROUP BY folds the T_DATA join to one row per organisation.
    if (kind == OutputKind::BranchFile)
        return QStringLiteral("SELECT ") + DetailColumns +
               QStringLiteral(
                   "\nFROM T_REGION INNER JOIN (T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID) "
                   "ON T_REGION.TER = T_INSTITUTION.TER\n"
                   "WHERE ") +
               which + QStringLiteral("1\nGROUP BY T_INSTITUTION.ID");
    // Here the region condition closes the AND of `which` instead of 1.
    return QStringLiteral("SELECT ") + DetailColumns +
           QStringLiteral(
               "\nFROM T_REGION INNER JOIN (T_INSTITUTION INNER JOIN T_DATA ON T_INSTITUTION.ID = T_DATA.ID) "
               "ON T_REGION.TER = T_INSTITUTION.TER\n"
               "WHERE ") +
           which +
           QStringLiteral(
               "T_REGION.SortingAZ<100\n"
               "GROUP BY T_INSTITUTION.ID\n"
               "HAVING ") +
           report::RowsTotalAboveZeroSql;
}

// The trailing "AND " lets this be put straight before the fixed condition of detailsSql.
const QString OneOrganisation = QStringLiteral("T_INSTITUTION.ID=:ID AND ");

const QString Quote = QStringLiteral("\"");

// The whole label is wrapped in double quotes and appended to the incorrect or missing prefixes.
QString responsible(const char *what)
{
    return Quote + QStringLiteral("Лицо, ответственное за составление формы - ") + QString::fromUtf8(what) + Quote;
}

QString leader(const char *what) { return Quote + QStringLiteral("Руководитель организации - ") + QString::fromUtf8(what) + Quote; }

}  // namespace

QString trimDetails(const QString &text)
{
    // Every character up to U+0020 counts as blank; all-blank text trims to an empty string.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20) ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

bool checkINN(const QString &text)
{
    // The tenth weight is 0, so the check digit stays out of its own sum. For example,
    // "1000000002" gives sum 2, and 2 % 11 % 10 = 2 matches the last digit.
    if (text.size() != 10 || !allDigits(text)) return false;
    static constexpr int weights[10] = {2, 4, 10, 3, 5, 9, 4, 6, 8, 0};
    int sum = 0;
    for (int i = 0; i < 10; ++i) sum += digit(text[i]) * weights[i];
    return sum % 11 % 10 == digit(text[9]);
}

bool checkKPP(const QString &text) { return text.size() == 9; }

// The first pass weighs digits 1 to 7, and if its remainder is 10 a second pass weighs them 3 to
// 9, with a remainder of 10 becoming 0. For "00002003": s1 = 5·2 = 10, so s2 = 7·2 = 14, and 14 %
// 11 = 3 matches the last digit.
bool checkOKPO(const QString &text)
{
    if (text.size() != 8 || !allDigits(text)) return false;
    int s1 = 0, s2 = 0;
    for (int i = 0; i < 7; ++i) {
        s1 += (i + 1) * digit(text[i]);
        s2 += (i + 3) * digit(text[i]);
    }
    int c = s1 % 11;
    if (c > 9) c = s2 % 11 % 10;
    return c == digit(text[7]);
}

// Twelve digits always fit in long long. For "1000000000000", n = 10^11, 10^11 % 11 = 10, and 10 %
// 10 = 0 matches the last digit.
bool checkOGRN(const QString &text)
{
    if (text.size() != 13 || !allDigits(text)) return false;
    const long long n = text.left(12).toLongLong();
    return n % 11 % 10 == digit(text[12]);
}

namespace {

// Appends the findings of one details row, in test order.
void appendFindings(const db::Row &r, int formId, OutputKind kind, std::vector<checks::Finding> &out)
{
    // The strk numbers repeat across the text tests and the code tests (1 to 6 in each), so a
    // finding is told apart by its name and text as well.
    const long long id = r[QStringLiteral("ID")].toInt64();
    const auto add = [&](int strk, const QString &name, const QString &err) {
        out.push_back({id, formId, 0, 0, strk, 0, name, err});
    };
    // A text field: short (at most 5 characters after trimming) or missing (Null).
    const auto textField = [&](const char *field, int strk, const QString &incorrect, const QString &missingName,
                               const QString &missingErr) {
        // Null reports the missing name and text. Otherwise text of at most 5 characters after
        // trimming, an empty string included, is reported with its untrimmed text.
        const db::Value &v = r[QString::fromLatin1(field)];
        if (v.isNull())
            add(strk, missingName, missingErr);
        else if (trimDetails(v.toString()).size() <= 5)
            add(strk, incorrect, v.toString());
    };
    const QString incorrectField = QStringLiteral("Некорректное значение поля ");
    const QString notFilled = QStringLiteral("В разделе Реквизиты не заполнено поле ");
    const QString emailIncorrect = QStringLiteral("Некорректное значение поля Адрес электронной почты в реквизитах организации");

    textField("Responsible_Position", 1, incorrectField + responsible("должность"), QStringLiteral("Должность"),
              notFilled + responsible("должность"));
    textField("Responsible_Fio", 2, incorrectField + responsible("ФИО"), QStringLiteral("ФИО"), notFilled + responsible("ФИО"));
    textField("Responsible_Tel", 3, incorrectField + responsible("телефон"), QStringLiteral("телефон"),
              notFilled + responsible("телефон"));
    textField("EMAIL", 4, emailIncorrect, QStringLiteral("Эл.почта"),
              QStringLiteral("В разделе Реквизиты не заполнено поле Адрес электронной почты в реквизитах организации"));
    textField("Leader_Position", 5, incorrectField + leader("должность"), QStringLiteral("Должность"),
              notFilled + leader("должность"));
    textField("Leader_Fio", 6, incorrectField + leader("ФИО"), QStringLiteral("ФИО"),
              QStringLiteral("Не заполнено поле ") + leader("ФИО"));
    // The branch file stops after the six text tests.
    if (kind == OutputKind::BranchFile) return;

    // A code: incorrect when its untrimmed text fails the check, or missing.
    const auto codeField = [&](const char *field, int strk, bool (*valid)(const QString &), const QString &incorrect,
                               const QString &missingName, const QString &missingErr) {
        // The check gets the untrimmed text, so surrounding blanks make INN and OGRN fail on
        // length or digits.
        const db::Value &v = r[QString::fromLatin1(field)];
        if (v.isNull())
            add(strk, missingName, missingErr);
        else if (!valid(v.toString()))
            add(strk, incorrect, v.toString());
    };
    codeField("INN", 1, checkINN, QStringLiteral("Некорректное значение ИНН в реквизитах организации"), QStringLiteral("Код ИНН"),
              QStringLiteral("Не заполнено поле ИНН в реквизитах организации"));
    codeField("KPP", 2, checkKPP, QStringLiteral("Некорректное значение КПП в реквизитах организации"), QStringLiteral("Код КПП"),
              QStringLiteral("Не заполнено поле КПП в реквизитах организации"));

    const QString noLocation = QStringLiteral("Не указан локальный код месторасположения в реквизитах организации");
    const db::Value &kat = r[QStringLiteral("KAT_OU")];
    if (kat.isNull())
        add(5, QStringLiteral("Локальный код месторасположения"), noLocation);
    else if (kat.toDouble() == 0)
        add(5, noLocation, QStringLiteral("0"));

    // OKPO: fewer than 8 characters after trimming, or 8 after trimming that fail the
    // check of the untrimmed text; longer ones pass.
    const QString okpoIncorrect = QStringLiteral("Некорректное значение ОКПО в реквизитах организации");
    const db::Value &okpo = r[QStringLiteral("OKPO")];
    if (okpo.isNull()) {
        add(3, QStringLiteral("Код ОКПО"), QStringLiteral("Не заполнено поле ОКПО в реквизитах организации"));
    } else {
        // For example, " 1234567 " trims to 7 characters and is incorrect. Nine or more trimmed
        // characters pass without the check.
        const qsizetype trimmed = trimDetails(okpo.toString()).size();
        if (trimmed < 8 || (trimmed == 8 && !checkOKPO(okpo.toString()))) add(3, okpoIncorrect, okpo.toString());
    }

    // This one organisation gets no OGRN finding, whether the value is missing or invalid.
    if (id != ExemptOgrnInstitutionId)
        codeField("OGRN", 4, checkOGRN, QStringLiteral("Некорректное значение ОГРН в реквизитах организации"),
                  QStringLiteral("Код ОГРН"), QStringLiteral("Не заполнено поле ОГРН в реквизитах организации"));

    // A head organisation's e-mail address is tested a second time.
    if (id == r[QStringLiteral("PARENT_ID")].toInt64() && !r[QStringLiteral("PARENT_ID")].isNull())
        textField("EMAIL", 6, emailIncorrect, QStringLiteral("Эл.почта"),
                  QStringLiteral("Не заполнено поле Адрес электронной почты в реквизитах организации"));
}

}  // namespace

std::vector<checks::Finding> detailsFindings(db::Connection &conn, long long institutionId, int formId, OutputKind kind)
{
    std::vector<checks::Finding> out;
    // One organisation's row, or none when detailsSql filters it out.
    for (const db::Row &r : conn.select(detailsSql(kind, OneOrganisation), {{QStringLiteral(":ID"), institutionId}}))
        appendFindings(r, formId, kind, out);
    return out;
}

std::map<long long, std::vector<checks::Finding>> detailsFindingsOfAll(db::Connection &conn, int formId, OutputKind kind)
{
    std::map<long long, std::vector<checks::Finding>> found;
    // An empty `which` selects every organisation in one query; organisations without findings get
    // no map entry.
    for (const db::Row &r : conn.select(detailsSql(kind, QString()))) {
        std::vector<checks::Finding> out;
        appendFindings(r, formId, kind, out);
        if (!out.empty()) found[r[0].toInt64()] = std::move(out);
    }
    return found;
}


}  // namespace kv::output
