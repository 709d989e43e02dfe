// The soft rules. Each rule's SQL groups the organisation's rows that its filter keeps, sums
// what it compares in a subquery and reports the groups whose condition holds.

#include "reports/SoftControl.h"

#include <QStringList>

#include <initializer_list>

namespace kv::reports {

namespace {

QString n(long long v) { return QString::number(v); }

QString list(std::initializer_list<int> values)
{
    QStringList out;
    for (int v : values) out << n(v);
    return out.join(QStringLiteral(","));
}

QString codes(const std::vector<long long> &values)
{
    QStringList out;
    for (long long v : values) out << n(v);
    return out.join(QStringLiteral(","));
}

// Row filters.
QString sec(std::initializer_list<int> sections) { return QStringLiteral("ID_SECTION IN (") + list(sections) + QStringLiteral(")"); }
QString sec(int s) { return QStringLiteral("ID_SECTION=") + n(s); }
QString at(int s, int row) { return QStringLiteral("(ID_SECTION=") + n(s) + QStringLiteral(" AND ID_ROW=") + n(row) + QStringLiteral(")"); }
QString at(int s, std::initializer_list<int> rows)
{
    return QStringLiteral("(ID_SECTION=") + n(s) + QStringLiteral(" AND ID_ROW IN (") + list(rows) + QStringLiteral("))");
}
QString both(const QString &a, const QString &b) { return QStringLiteral("(") + a + QStringLiteral(" AND ") + b + QStringLiteral(")"); }
const QString Free = QStringLiteral("DIC_VAL<>0");
const QString Fixed = QStringLiteral("DIC_VAL=0");
QString vo(int v) { return QStringLiteral("ID_VO=") + n(v); }

// The sum of an expression over the rows that meet a condition.
QString S(const QString &where, const QString &expr)
{
    return QStringLiteral("SUM(CASE WHEN ") + where + QStringLiteral(" THEN ") + expr + QStringLiteral(" ELSE 0 END)");
}
// Columns GRfrom + ... + GRto.
QString grs(int from, int to)
{
    QStringList out;
    for (int k = from; k <= to; ++k) out << QStringLiteral("GR") + n(k);
    return out.join(QStringLiteral("+"));
}
QString mismatch(const QString &x, const QString &y)
{
    return QStringLiteral("((") + x + QStringLiteral("=0 AND ") + y + QStringLiteral(">0) OR (") + x + QStringLiteral(">0 AND ") + y +
           QStringLiteral("=0))");
}

// Texts of the group's keys.
const QString Form = QStringLiteral("(CASE ID_VO WHEN 1 THEN 'очная' WHEN 3 THEN 'очно-заочная' ELSE 'заочная' END)");
const QString Code = QStringLiteral(
    "(substr(printf('%06d', DIC_VAL % 1000000), 1, 2) || '.' || substr(printf('%06d', DIC_VAL % 1000000), 3, 2) || '.' || "
    "substr(printf('%06d', DIC_VAL % 1000000), 5, 2))");
const QString Ugs = QStringLiteral("((DIC_VAL / 10000) % 100)");
const QString Gt = QStringLiteral("substr(CAST(DIC_VAL AS TEXT), 2, 2)");
QString twoDigits(const QString &v) { return QStringLiteral("printf('%02d', ") + v + QStringLiteral(")"); }
// A number in a text: whole numbers without decimals, others with a decimal comma.
QString numberText(const QString &v)
{
    return QStringLiteral("(CASE WHEN ") + v + QStringLiteral(" = CAST(") + v + QStringLiteral(" AS INTEGER) THEN CAST(CAST(") + v +
           QStringLiteral(" AS INTEGER) AS TEXT) ELSE replace(CAST(") + v + QStringLiteral(" AS TEXT), '.', ',') END)");
}
const QString Head = QStringLiteral("(SELECT COUNT(*) FROM T_INSTITUTION WHERE ID = :p_id AND ID = PARENT_ID) > 0");
const QString HeadSuffix =
    QStringLiteral("(CASE WHEN ") + Head + QStringLiteral(" THEN ' - свод с учетом филиалов (при наличии) ' ELSE '' END)");

struct Sums {
    QString name;
    QString expr;
};

// SELECT adress[, comment] FROM (SELECT keys, sums FROM T_DATA WHERE ID = :p_id AND filter
// GROUP BY keys) WHERE condition. Keys are "expression AS name" or column names.
QString query(const QString &filter, const QStringList &keys, const std::vector<Sums> &sums, const QString &condition,
              const QString &adress, const QString &comment = QString())
{
    QStringList inner = keys;
    QStringList groups;
    for (const QString &k : keys) {
        const qsizetype as = k.lastIndexOf(QStringLiteral(" AS "));
        groups << (as < 0 ? k : k.mid(as + 4));
    }
    for (const Sums &s : sums) inner << s.expr + QStringLiteral(" AS ") + s.name;
    QString sql = QStringLiteral("SELECT ") + adress + QStringLiteral(" AS adress");
    if (!comment.isEmpty()) sql += QStringLiteral(", ") + comment + QStringLiteral(" AS comment");
    sql += QStringLiteral(" FROM (SELECT ") + inner.join(QStringLiteral(", ")) +
           QStringLiteral(" FROM T_DATA WHERE ID = :p_id AND (") + filter + QStringLiteral(") GROUP BY ") +
           groups.join(QStringLiteral(", ")) + QStringLiteral(") WHERE ") + condition;
    return sql;
}

const QString Integrity = QStringLiteral("Нарушение целостности базы данных отчета. Для устранения ошибки обратитесь в КВЕЛЬТ.");

// The budget and extra-budget income rules K57, K58, K60 and K61: income V against the
// number P with an upper factor and a lower factor.
SoftRule incomeRule(const QString &code, const QString &name, const QString &income, const QString &p, const QString &upper,
                    const QString &lower, const QString &comment)
{
    const QString filter = sec({45, 5, 9, 15});
    return {code, name,
            query(filter, {QStringLiteral("ID")},
                  {{QStringLiteral("V"), income},
                   {QStringLiteral("P"), p},
                   {QStringLiteral("U"), upper},
                   {QStringLiteral("L"), lower},
                   {QStringLiteral("T"), S(at(45, 1), QStringLiteral("GR3"))}},
                  QStringLiteral("V > U*P OR (V < L*P AND T > 0 AND P > 10)"), QStringLiteral("'раздел 5.1' || ") + HeadSuffix),
            comment};
}

// The share of the rows of sections 9 and 15 whose GT is one of the groups of the arts and
// sports (49, 52, 53, 54) in all their free rows.
QString artsShareAbove(double share)
{
    const QString gt = both(sec({9, 15}), both(Free, Gt + QStringLiteral(" IN ('49','52','53','54')")));
    return QStringLiteral("(CASE WHEN ") + S(gt, QStringLiteral("GR11")) + QStringLiteral(" > ") + n(qRound(share * 10)) +
           QStringLiteral("/10.0 * ") + S(both(sec({9, 15}), Free), QStringLiteral("GR11"));
}

std::vector<SoftRule> buildRules()
{
    std::vector<SoftRule> r;
    const QString all = QStringLiteral("1=1");

    // ---- the first query
    for (const auto &[code, section, name, part] :
         {std::tuple{QStringLiteral("D07"), 27,
                     QStringLiteral("Источники финансирования программ профессионального обучения для лиц с ОВЗ и инвалидов (контингент)"),
                     QStringLiteral("2.4.2")},
          std::tuple{QStringLiteral("D08"), 28,
                     QStringLiteral("Источники финансирования программ профессионального обучения для лиц с ОВЗ и инвалидов (выпуск)"),
                     QStringLiteral("2.4.3")}})
        r.push_back({code, name,
                     query(both(sec(section), Free), {QStringLiteral("ID"), QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")},
                           {{QStringLiteral("A"), QStringLiteral("SUM(GR4)")}, {QStringLiteral("B"), QStringLiteral("SUM(GR17+GR18+GR19+GR20)")}},
                           QStringLiteral("A > 0 AND B = 0"), QStringLiteral("'раздел ") + part + QStringLiteral(" строка 0' || ID_ROW")),
                     QStringLiteral("Не указаны источники финансирования программ профессионального обучения для лиц с ОВЗ и инвалидов.")});

    r.push_back({QStringLiteral("D09"), QStringLiteral("Обучение инвалидов и лиц с ОВЗ исключительно с использованием дистанционных технологий"),
                 query(both(sec(10), QStringLiteral("DIC_VAL IN (") + codes(distanceOnlyForbiddenCodes()) + QStringLiteral(")")),
                       {QStringLiteral("ID")}, {{QStringLiteral("A"), QStringLiteral("SUM(GR26)")}}, QStringLiteral("A > 0"),
                       QStringLiteral("'раздел 2.2.2.1 графа 26'")),
                 QStringLiteral("По этим специальностям и профессиям обучение исключительно с применением дистанционных "
                                "технологий не допускается. Проверьте графу 26 раздела 2.2.2.1.")});

    for (const auto &[code, name, plan, cont, kind] :
         {std::tuple{QStringLiteral("D14"), QStringLiteral("Несоответствие контингента и планируемого выпуска инвалидов и лиц с ОВЗ по ППССЗ"),
                     QStringLiteral("GR9"), QStringLiteral("GR5"), QStringLiteral("ППССЗ")},
          std::tuple{QStringLiteral("D15"), QStringLiteral("Несоответствие контингента и планируемого выпуска инвалидов и лиц с ОВЗ по ППКРС"),
                     QStringLiteral("GR10"), QStringLiteral("GR6"), QStringLiteral("ППКРС")}})
        r.push_back({code, name,
                     query(sec(21), {QStringLiteral("ID"), QStringLiteral("ID_VO")},
                           {{QStringLiteral("A2"), S(QStringLiteral("ID_ROW=2"), plan)},
                            {QStringLiteral("B2"), S(QStringLiteral("ID_ROW=2"), cont)},
                            {QStringLiteral("A5"), S(QStringLiteral("ID_ROW IN (5,6)"), plan)},
                            {QStringLiteral("B5"), S(QStringLiteral("ID_ROW IN (5,6)"), cont)}},
                           QStringLiteral("A2 > B2 OR A5 > B5"),
                           QStringLiteral("'раздел 2.2.10 (' || ") + Form + QStringLiteral(" || ' форма обучения)'")),
                     QStringLiteral("Планируемый выпуск инвалидов и лиц с ОВЗ по ") + kind +
                         QStringLiteral(" превышает их контингент. Проверьте строки 02, 05 и 06 раздела 2.2.10.")});

    {
        const QString a1 = QStringLiteral("a1"), b1 = QStringLiteral("b1");
        const auto rnd = [](const QString &e) { return QStringLiteral("ROUND(") + e + QStringLiteral(", 2)"); };
        const QString sources = QStringLiteral("(") + mismatch("a1", "b1") + " OR " + mismatch("a2", "b2") + " OR " + mismatch("a3", "b3") +
                                " OR " + mismatch("a4", "b4") + ")";
        const QString comment =
            QStringLiteral("' ' || CASE WHEN g4 = 0 THEN 'Не заполнены данные графы 4 раздела 5.1' ELSE "
                           "'<b>Структура доходов (раздел 5.1) не соответствует структуре реализуемых образовательных программ:</b>' || "
                           "CASE WHEN ") + sources +
            QStringLiteral(" THEN '<br> - расхождение по источникам получения средств (бюджет/внебюджет)' ELSE '' END || CASE WHEN ") +
            mismatch("a5", "b5") + QStringLiteral(" THEN '<br> - расхождение по программам профессионального обучения' ELSE '' END || CASE WHEN ") +
            mismatch("a6", "b6") +
            QStringLiteral(" THEN '<br> - расхождение по дополнительным профессиональным программам' ELSE '' END || CASE WHEN ") +
            mismatch("a7", "b7") +
            QStringLiteral(" THEN '<br> - расхождение по иным образовательным программам' ELSE '' END END || "
                           "'<br><i>Доходы по видам программ в разделе 5.1 показываются только по тем программам, которые "
                           "организация реализует (раздел 1.3) и по которым у нее есть обучающиеся (раздел 2.1).</i>'");
        r.push_back({QStringLiteral("F01"), QStringLiteral("Несоответствие финансовых показателей структуре реализуемых образовательных программ"),
                     query(sec({3, 5, 45}), {QStringLiteral("ID")},
                           {{a1, rnd(S(at(45, 2), "GR5"))}, {b1, rnd(S(at(5, 3), "GR13-GR14"))},
                            {"a2", rnd(S(at(45, 2), "GR6"))}, {"b2", rnd(S(at(5, 4), "GR13-GR14"))},
                            {"a3", rnd(S(at(45, 6), "GR5"))}, {"b3", rnd(S(at(5, 3), "GR14"))},
                            {"a4", rnd(S(at(45, 6), "GR6"))}, {"b4", rnd(S(at(5, 4), "GR14"))},
                            {"a5", rnd(S(at(45, 1), "GR7"))}, {"b5", rnd(S(at(3, {11, 12, 13}), "GR5"))},
                            {"a6", rnd(S(at(45, 1), "GR8"))}, {"b6", rnd(S(at(3, {16, 17}), "GR5"))},
                            {"a7", rnd(S(at(45, 1), "GR4-GR5-GR6-GR7-GR8-GR9"))}, {"b7", S(at(3, {1, 2, 5, 6, 7, 8, 9, 10, 14, 15}), "GR5")},
                            {"g4", rnd(S(at(45, 1), "GR4"))}},
                           sources + " OR " + mismatch("a5", "b5") + " OR " + mismatch("a6", "b6") + " OR (a7 = 0 AND b7 > 0)",
                           QStringLiteral("'раздел 5.1 <=> разделы 1.3, 2.1'"), comment),
                     QString()});
    }

    const QString k01rows = both(at(6, {2, 3, 5, 6}), both(Free, QStringLiteral("GR7 > 0")));
    r.push_back({QStringLiteral("K01"), QStringLiteral("Округление среднего балла аттестата"),
                 query(k01rows, {QStringLiteral("ID")},
                       {{QStringLiteral("W"), QStringLiteral("SUM(CASE WHEN GR20 = CAST(GR20 AS INTEGER) AND GR21 = CAST(GR21 AS INTEGER) "
                                                             "AND GR7 > 2 THEN 1 ELSE 0 END)")},
                        {QStringLiteral("N"), QStringLiteral("COUNT(*)")}},
                       QStringLiteral("W > 0.5 * N"), QStringLiteral("'раздел 2.2.1'")),
                 QStringLiteral("Средний балл аттестата указан целым числом более чем по половине специальностей и профессий. "
                                "Проверьте графы 20 и 21 раздела 2.2.1: балл указывается с точностью до сотых.")});
    r.push_back({QStringLiteral("K02"), QStringLiteral("Средний балл аттестата студентов равен 5.0"),
                 query(k01rows, {QStringLiteral("ID")},
                       {{QStringLiteral("F"), QStringLiteral("SUM(CASE WHEN (GR7-GR11 > 10 AND GR20 = 5) OR (GR11 > 1 AND GR21 = 5) "
                                                             "THEN 1 ELSE 0 END)")},
                        {QStringLiteral("N"), QStringLiteral("COUNT(*)")}},
                       QStringLiteral("F > 1 OR F > 0.5 * N"), QStringLiteral("'раздел 2.2.1'")),
                 QStringLiteral("Средний балл аттестата 5,0 у большой группы принятых маловероятен. Проверьте графы 20 и 21 раздела 2.2.1.")});
    r.push_back({QStringLiteral("K03"), QStringLiteral("Не указан план приема на 2023 год"),
                 query(at(6, 8), {QStringLiteral("ID")}, {{QStringLiteral("A"), QStringLiteral("SUM(GR24+GR25+GR26+GR27)")}},
                       QStringLiteral("A = 0"), QStringLiteral("'раздел 2.2.1 графы 24 - 27'")),
                 QString()});
    r.push_back({QStringLiteral("K04"), QStringLiteral("Несоответствие структуры приема и контингента 1 курса (очная форма обучения)"),
                 query(both(sec({6, 9, 12}), both(QStringLiteral("ID_ROW IN (2,3,5,6)"), both(Free, vo(1)))),
                       {QStringLiteral("ID"), QStringLiteral("DIC_VAL")},
                       {{"A", S(sec(6), "GR7")}, {"B", S(sec(9), "GR5+GR6")}, {"C", S(sec(12), "GR4")}, {"B5", S(sec(9), "GR5")}},
                       QStringLiteral("A > 5 + 1.1 * (B + CASE WHEN B = 0 THEN C ELSE 0 END) OR A < -5 + 0.9 * B5"),
                       QStringLiteral("'разделы 2.2.1, 2.2.2 (очная форма обучения)'"),
                       QStringLiteral("'Существенное расхождение по специальности/профессии ' || ") + Code +
                           QStringLiteral(" || ' приема (' || ") + numberText("A") + QStringLiteral(" || ' чел.) и контингента 1 курса (' || ") +
                           numberText("B5") + QStringLiteral(" || ' чел.)'")),
                 QString()});
    r.push_back({QStringLiteral("K16"), QStringLiteral("Реализация программ с применением дуальной модели"),
                 query(both(sec(9), QStringLiteral("GR24 = 0")), {QStringLiteral("ID")}, {{"M", "MAX(GR23 - GR24)"}},
                       QStringLiteral("M > 0"), QStringLiteral("'раздел 2.2.2 графы 23, 24'")),
                 QStringLiteral("Указаны студенты, обучающиеся по практико-ориентированной (дуальной) модели (графа 23), но не указано, "
                                "сколько из них обучается по этой модели (графа 24). Проверьте графы 23 и 24 раздела 2.2.2.")});
    r.push_back({QStringLiteral("K21"), QStringLiteral("Удельный вес численности иностранных студентов, а также лиц без гражданства"),
                 query(sec(19), {QStringLiteral("ID")},
                       {{"A", S("ID_ROW IN (1,5)", "GR9")}, {"B", S(both("ID_ROW IN (3,4,6,7)", Fixed), "GR9")}},
                       QStringLiteral("0.5 * A < B"), QStringLiteral("'раздел 2.2.8'")),
                 QStringLiteral("Необходимо проверить правильность распределения численности студентов по гражданству")});
    r.push_back({QStringLiteral("K22"), QStringLiteral("Удельный вес численности иностранных студентов (квота Правительства РФ)"),
                 query(sec(19), {QStringLiteral("ID"), QStringLiteral("ID_VO")},
                       {{"s5", S(both("ID_ROW=5", Fixed), "GR9")},
                        {"s34", S(both("ID_ROW IN (3,4)", Fixed), "GR9")},
                        {"t5", S(both("ID_ROW=5", Fixed), "GR10")},
                        {"t34", S(both("ID_ROW IN (3,4)", Fixed), "GR10")},
                        {"t7", S(both("ID_ROW=7", Fixed), "GR10")},
                        {"d3", S(both("ID_ROW=3", Free), "DIC_VAL")},
                        {"d6", S(both("ID_ROW=6", Free), "DIC_VAL")}},
                       QStringLiteral("s5 > 0 AND (s34 = 0 OR (t5 = t34 AND d3 = d6) OR t5 = t7)"),
                       QStringLiteral("'раздел 2.2.8 (' || ") + Form + QStringLiteral(" || ' форма обучения)'")),
                 QStringLiteral("Проверьте распределение иностранных студентов, обучающихся в пределах квоты Правительства Российской "
                                "Федерации, по странам и по строкам раздела 2.2.8.")});
    r.push_back({QStringLiteral("K23"),
                 QStringLiteral("Реализация программ ПССЗ, интегрированных с программами основного общего и среднего общего образования"),
                 query(both(sec({6, 7, 9, 10, 12, 13, 14, 15, 16, 22, 23}),
                            both("ID_ROW=1", both(Free, Gt + QStringLiteral(" NOT IN ('52','53','54')")))),
                       {QStringLiteral("ID")}, {{"A", QStringLiteral("SUM(") + grs(4, 30) + ")"}}, QStringLiteral("A > 0"),
                       QStringLiteral("'разделы 2.2.1 - 2.2.6, 2.2.11, 2.2.12 строка 01'")),
                 QStringLiteral("По строке 01 показываются только программы в области искусств, интегрированные с программами основного "
                                "общего и среднего общего образования (УГС 52.00.00 - 54.00.00). Проверьте коды специальностей в строке 01.")});
    r.push_back({QStringLiteral("K25"),
                 QStringLiteral("Соответствие сведений об участии студентов в олимпиадах, конкурсах профессионального мастерства уровням мероприятий"),
                 query(both(at(22, 9), Free), {QStringLiteral("ID")},
                       {{"A", QStringLiteral("MAX(CASE WHEN GR7 > 0 AND DIC_VAL NOT IN (") + codes(eventLevelCodes()) +
                                  QStringLiteral(") THEN 1 ELSE 0 END)")}},
                       QStringLiteral("A = 1"), QStringLiteral("'раздел 2.2.11 строка 09'")),
                 QString()});
    r.push_back({QStringLiteral("K32"), QStringLiteral("Не заполнены данные раздела 3.2"),
                 query(sec({29, 31}), {QStringLiteral("ID")}, {{"A", S(at(29, {7, 12}), "GR3")}, {"B", S(at(31, 1), "GR3")}},
                       QStringLiteral("A > 1 AND B = 0"), QStringLiteral("'раздел 3.2'")),
                 QString()});
    r.push_back({QStringLiteral("K36"),
                 QStringLiteral("Численность руководителей и педагогических работников, осуществляющих деятельность по реализации "
                                "образовательных программ ТОП-50 "),
                 query(sec({9, 15, 32, 29}), {QStringLiteral("ID")},
                       {{"A", S(both(sec({9, 15}), QStringLiteral("DIC_VAL IN (") + codes(top50Codes()) + ")"), "GR11")},
                        {"B", S(at(32, 7), "GR3")},
                        {"C", S(at(29, {2, 6}), "GR3")}},
                       QStringLiteral("A > 0 AND B = 0 AND C > 0"), QStringLiteral("'раздел 3.3 строка 07'")),
                 QStringLiteral("Организация обучает по профессиям и специальностям из списка ТОП-50, но в строке 07 раздела 3.3 не указаны "
                                "руководители и педагогические работники, реализующие эти программы.")});
    r.push_back({QStringLiteral("K41"), QStringLiteral("Полнота заполнения показателей МТБ"),
                 query(both(sec({38, 39}), "ID_ROW IN (1,14)"), {QStringLiteral("ID")},
                       {{"A", S(sec(38), "GR3+GR7")}, {"B", S(at(39, 1), "GR3")}},
                       QStringLiteral("(A = 0 AND ") + Head + QStringLiteral(") OR B = 0"), QStringLiteral("'разделы 4.1, 4.2'")),
                 QStringLiteral("Не заполнены сведения о материально-технической базе. Проверьте разделы 4.1 и 4.2.")});
    r.push_back({QStringLiteral("K42"), QStringLiteral("Несоответствие сведений о наличии общежитий и их площади"),
                 query(sec({2, 39}), {QStringLiteral("ID")},
                       {{"A", S(at(2, 6), "GR3")}, {"B", S(at(39, 9), "GR9+GR10")}, {"C", S(at(39, 9), "GR9+GR10+GR11+GR12")}},
                       QStringLiteral("(A = 0 AND B > 0) OR (A > 0 AND C = 0)"),
                       QStringLiteral("'раздел 4.2 строка 09 <=> раздел 1.2 строка 06'")),
                 QStringLiteral("Не соответствуют сведения о наличии общежитий и их площади")});
    r.push_back({QStringLiteral("K43"), QStringLiteral("Площадь учебно-лабораторных зданий"),
                 query(sec({39, 5, 25}), {QStringLiteral("ID")},
                       {{"A", S(at(39, 2), "GR3")},
                        {"E", S(sec(5), "GR13")},
                        {"F", S(at(25, {1, 9}), "GR3")},
                        {"G", S(sec(5), "GR13 - 0.9 * GR13 * (CASE WHEN GR9 = 0 THEN 0 ELSE GR12 / GR9 END)")},
                        {"H", S(at(39, 1), "GR3")}},
                       QStringLiteral("A > 100 * (E + F) OR (A < 2 * G AND H > 0)"), QStringLiteral("'раздел 4.2 строка 02'")),
                 QStringLiteral("Площадь учебно-лабораторных зданий не соответствует численности обучающихся. Проверьте строку 02 "
                                "раздела 4.2: площадь указывается в квадратных метрах.")});
    r.push_back({QStringLiteral("K44"), QStringLiteral("Площадь земельных участков"),
                 query(at(39, 13), {QStringLiteral("ID")}, {{"A", "SUM(GR3)"}}, QStringLiteral("A > 1000"),
                       QStringLiteral("'раздел 4.2 строка 13'")),
                 QStringLiteral("Площадь земельных участков указывается в гектарах. Проверьте строку 13 раздела 4.2.")});
    const QString dorm = at(39, {9, 11, 17, 18});
    r.push_back({QStringLiteral("K45"), QStringLiteral("Несоответствие сведений о численности проживающих в общежитиях и площади общежитий"),
                 query(dorm, {QStringLiteral("ID")},
                       {{"A", S("ID_ROW=17", "GR3")}, {"B", S("ID_ROW=18", "GR3")}, {"C", S("ID_ROW=11", "GR9+GR10")}, {"D", S("ID_ROW=9", "GR3")}},
                       QStringLiteral("(A - B > 0 AND C = 0) OR (A > 0 AND D = 0)"), QStringLiteral("'раздел 4.2 строки 09 - 11, 17, 18'")),
                 QStringLiteral("Указаны проживающие в общежитиях, но не указана площадь общежитий. Проверьте строки 09 - 11, 17 и 18 раздела 4.2.")});
    r.push_back({QStringLiteral("K46"),
                 QStringLiteral("Несоответствие сведений о численности проживающих в общежитиях и площади общежитий, занятой обучающимися"),
                 query(dorm, {QStringLiteral("ID")}, {{"A", S("ID_ROW=17", "GR3")}, {"D", S("ID_ROW=9", "GR3")}, {"E", S("ID_ROW=11", "GR3")}},
                       QStringLiteral("A > 0 AND D > 0 AND E = 0"), QStringLiteral("'раздел 4.2 строки 09 - 11, 17, 18'")),
                 QString()});
    r.push_back({QStringLiteral("K47"), QStringLiteral("Несоответствие сведений о численности проживающих в интернатах и наличии интернатов"),
                 query(QStringLiteral("(") + at(39, 19) + " OR " + at(2, 5) + " OR " + at(5, {1, 2}) + ")", {QStringLiteral("ID")},
                       {{"A", S(at(39, 19), "GR3")}, {"B", S(at(2, 5), "GR3")}, {"C", S(at(5, {1, 2}), "GR13")}},
                       QStringLiteral("(A > 0 AND B = 0) OR (A = 0 AND B > 0 AND C = 0)"),
                       QStringLiteral("'раздел 4.2 строка 19 <=> раздел 1.2 строка 05'")),
                 QString()});
    r.push_back({QStringLiteral("K48"),
                 QStringLiteral("Несоответствие сведений о численности проживающих в интернатах и реализации интегрированных образовательных "
                                "программ в области искусств, физической культуры и спорта"),
                 query(QStringLiteral("(") + at(39, 19) + " OR " + both(sec({9, 15}), "ID_ROW=1") + ")", {QStringLiteral("ID")},
                       {{"A", S(at(39, 19), "GR3")}, {"B", S(sec({9, 15}), "GR11")}}, QStringLiteral("A > 0 AND B = 0"),
                       QStringLiteral("'раздел 4.2 строка 19 <=> раздел 2.2.2 строка 01'")),
                 QStringLiteral("Указаны проживающие в интернатах, но нет студентов по интегрированным программам в области искусств, "
                                "физической культуры и спорта (строка 01 раздела 2.2.2). Проверьте строку 19 раздела 4.2.")});
    r.push_back({QStringLiteral("K49"), QStringLiteral("Количество спортивных объектов"),
                 query(both(sec(39), "ID_ROW > 20"), {QStringLiteral("ID")}, {{"M", "MAX(GR3)"}}, QStringLiteral("M > 50"),
                       QStringLiteral("'раздел 4.2 строки 21 - 28'")),
                 QString()});
    r.push_back({QStringLiteral("K51"), QStringLiteral("Полнота заполнения финансовых показателей"),
                 query(both(sec({38, 45, 46, 51}), "ID_ROW IN (1,14)"), {QStringLiteral("ID")},
                       {{"A", S(sec(38), "GR3+GR7")}, {"B", S(sec(45), "GR3")}, {"C", S(sec(46), "GR3")}, {"D", S(sec(51), "GR3+GR4+GR5+GR7")}},
                       Head + QStringLiteral(" AND (A = 0 OR B = 0 OR C = 0 OR D = 0)"), QStringLiteral("'разделы 4.1, 5.1, 5.2, 5.4'")),
                 QStringLiteral("Не заполнены финансовые показатели (для самостоятельных образовательных организаций)")});
    r.push_back({QStringLiteral("K52"), QStringLiteral("Стоимость основных фондов"),
                 query(sec({38, 5}), {QStringLiteral("ID")}, {{"A", S(at(38, 1), "GR7")}, {"E", S(sec(5), "GR13")}},
                       QStringLiteral("A > 10000 * E"), QStringLiteral("'раздел 4.1'")),
                 QStringLiteral("Стоимость основных фондов очень велика для такой численности обучающихся. Проверьте раздел 4.1: "
                                "стоимость указывается в тысячах рублей.")});
    r.push_back({QStringLiteral("K53"), QStringLiteral("Стоимость основных фондов, используемых в рамках реализации программ СПО"),
                 query(both(sec({38, 5}), Fixed), {QStringLiteral("ID")},
                       {{"M", S(at(38, 11), "GR7")}, {"N", S(at(5, {3, 4}), "GR13")}, {"A", S(at(38, 1), "GR7")}, {"C", S(at(38, 3), "GR7")}},
                       QStringLiteral("M > 1000 * N OR (M < N AND A > 0 AND C > M AND M < 100)"), QStringLiteral("'раздел 4.1 строка 11'")),
                 QStringLiteral("Стоимость основных фондов, используемых для программ СПО, не соответствует численности студентов. "
                                "Проверьте строку 11 раздела 4.1 (в тысячах рублей).")});
    r.push_back({QStringLiteral("K54"), QStringLiteral("Стоимость дорогостоящего оборудования"),
                 query(at(38, 10), {QStringLiteral("ID")}, {{"M", "MIN(GR7)"}}, QStringLiteral("M < 1000 AND M > 0"),
                       QStringLiteral("'раздел 4.1 строка 10'")),
                 QStringLiteral("Под дорогостоящим понимается оборудование стоимостью свыше 1 млн.руб.")});
    const QString incomeComment = QStringLiteral(
        "Объем средств не соответствует численности студентов по этим программам. Проверьте раздел 5.1 (в тысячах рублей) и "
        "численность студентов в разделе 2.1.");
    r.push_back(incomeRule(QStringLiteral("K57"), QStringLiteral("Объем средств от реализации ППКРС (бюджет)"), S(at(45, 2), "GR5"),
                           S(at(5, 3), "GR13 - GR14"), artsShareAbove(0.5) + " THEN 750 ELSE 500 END)", QStringLiteral("10"),
                           incomeComment));
    r.push_back(incomeRule(QStringLiteral("K58"), QStringLiteral("Объем средств от реализации ППССЗ (бюджет)"), S(at(45, 2), "GR6"),
                           S(at(5, 4), "GR13 - GR14"), artsShareAbove(0.5) + " THEN 750 ELSE 500 END)",
                           QStringLiteral("(CASE WHEN ") + S(at(5, 4), "GR10") + " > 0.5 * " + S(at(5, 4), "GR9") + " THEN 30 ELSE 10 END)",
                           incomeComment));
    r.push_back(incomeRule(QStringLiteral("K60"), QStringLiteral("Объем средств от реализации ППКРС (внебюджет)"), S(at(45, 6), "GR5"),
                           S(at(5, 3), "GR14"), QStringLiteral("250"),
                           QStringLiteral("(CASE WHEN ") + S(at(5, 3), "GR10") + " > 0.5 * " + S(at(5, 3), "GR9") + " THEN 5 ELSE 3 END)",
                           incomeComment));

    // ---- the second query
    r.push_back(incomeRule(QStringLiteral("K61"), QStringLiteral("Объем средств от реализации ППССЗ (внебюджет)"), S(at(45, 6), "GR6"),
                           S(at(5, 4), "GR14"), QStringLiteral("250"),
                           QStringLiteral("(CASE WHEN ") + S(at(5, 4), "GR10") + " > 0.5 * " + S(at(5, 4), "GR9") + " THEN 5 ELSE 3 END)",
                           incomeComment));
    {
        const QString t8 = S(both(sec({9, 15}), "ID_ROW=8"), "GR11");
        const QString tg = S(both(sec({9, 15}), both(Free, Gt + " IN ('49','52','53','54')")), "GR11");
        r.push_back({QStringLiteral("K62"), QStringLiteral("Объем расходов образовательной организации"),
                     query(sec({46, 45, 5, 9, 15, 25}), {QStringLiteral("ID")},
                           {{"E", S(at(46, 1), "GR3")},
                            {"SH", QStringLiteral("(CASE WHEN ") + t8 + " = 0 THEN 0 ELSE " + tg + " / " + t8 + " END)"},
                            {"K", S(sec(5), "GR13")},
                            {"F", S(at(25, {1, 9}), "GR3")},
                            {"I", S(at(45, 1), "GR3")}},
                           QStringLiteral("(E > (SH * 500 + 500) * (K + F) AND E > 1.5 * I) OR (E < 10 * K AND E < 1000 AND E > 0)"),
                           QStringLiteral("'раздел 5.2' || ") + HeadSuffix),
                     QStringLiteral("Объем расходов не соответствует численности обучающихся или доходам организации. Проверьте раздел 5.2 "
                                    "(в тысячах рублей).")});
    }
    {
        const auto R = [](std::initializer_list<int> rows) { return S(at(50, rows), "GR5+GR7"); };
        r.push_back({QStringLiteral("K63"), QStringLiteral("Объем средств, направленных на выплату стипендии"),
                     query(sec(50), {QStringLiteral("ID")},
                           {{"A", R({2, 4, 5, 6, 7})}, {"B", R({16})}, {"C", R({1})}, {"D", R({9})}, {"E", R({2})}, {"F", R({10})}},
                           QStringLiteral("A > 100 * B OR A < 2 * B OR C > 100 * D OR C < 2 * D OR E > 100 * F OR E < 2 * F"),
                           QStringLiteral("'раздел 5.3'")),
                     QStringLiteral("Объем средств на стипендии не соответствует численности получающих их студентов. Проверьте раздел "
                                    "5.3 (в тысячах рублей).")});
    }
    r.push_back({QStringLiteral("K66"), QStringLiteral("Расходы на оплату труда и фонд заработной платы работников"),
                 query(QStringLiteral("(") + at(46, 2) + " OR " + at(51, 1) + ")", {QStringLiteral("ID")},
                       {{"A", S(sec(46), "GR3")}, {"B", S(sec(51), "GR5+GR7")}}, QStringLiteral("A > 2.0 * B OR A < 0.5 * B"),
                       QStringLiteral("'раздел 5.2 строка 02 <=> раздел 5.4 строка 01'")),
                 QStringLiteral("Существенное расхождение данных о расходах на оплату труда и фонда заработной платы")});
    r.push_back({QStringLiteral("K67"), QStringLiteral("Численность обученных по программам ДПО"),
                 query(sec({25, 45}), {QStringLiteral("ID")}, {{"A", S(at(25, 1), "GR3")}, {"B", S(at(45, 1), "GR8")}},
                       QStringLiteral("A = 0 AND B > 0"), QStringLiteral("'раздел 2.3 строка 01'")),
                 QStringLiteral("Не заполнены данные раздела 2.3 в части численности обученных по дополнительным профессиональным программам")});
    r.push_back({QStringLiteral("K68"), QStringLiteral("Численность обученных по программам ПО"),
                 query(sec({25, 45}), {QStringLiteral("ID")}, {{"A", S(at(25, 9), "GR3")}, {"B", S(at(45, 1), "GR7")}},
                       QStringLiteral("A = 0 AND B > 0"), QStringLiteral("'раздел 2.3 строка 09'")),
                 QStringLiteral("Не заполнены данные раздела 2.3 в части численности обученных по  программам профессионального обучения")});
    r.push_back({QStringLiteral("K70"), QStringLiteral("Среднегодовая численность обучающихся"),
                 query(QStringLiteral("(") + at(5, {3, 4}) + " OR " + both(sec({9, 12, 15, 16}), both("ID_ROW IN (4,7)", both(Fixed, "ID_VO IN (1,3,5)"))) + ")",
                       {QStringLiteral("ID"), QStringLiteral("CASE WHEN ID_SECTION=5 THEN ID_ROW WHEN ID_ROW=4 THEN 4 ELSE 3 END AS k")},
                       {{"T", S(sec({9, 15}), "GR4 + GR5 / 3.0 + GR6 + GR7 + GR8 + GR9 + GR10") + " + " + S(sec({12, 16}), "GR4") + " / 2.0"},
                        {"E", S(sec(5), "GR13")}},
                       QStringLiteral("T > 1.2 * E OR T < 0.8 * E"), QStringLiteral("'раздел 2.1 строка 0' || k")),
                 QStringLiteral("Среднегодовая численность обучающихся (графа 13 раздела 2.1) существенно отличается от численности "
                                "студентов в разделах 2.2.2, 2.2.3, 2.2.5 и 2.2.6. Проверьте расчет среднегодовой численности.")});
    {
        const auto Q = [](int row) {
            return S(at(5, row), "(GR13 - GR14) * (CASE WHEN GR9 = 0 THEN 0 ELSE GR10 / GR9 END) * 0.8");
        };
        r.push_back({QStringLiteral("K72"), QStringLiteral("Среднегодовая численность обучающихся по очной форме обучения за счет бюджетных средств"),
                     query(sec({5, 50}), {QStringLiteral("ID")},
                           {{"A", S(at(50, 18), "GR3")}, {"B", S(at(50, 19), "GR3")}, {"Q3", Q(3)}, {"Q4", Q(4)}},
                           QStringLiteral("A < Q3 OR B < Q4"), QStringLiteral("'раздел 5.3 строки 18, 19'")),
                     QStringLiteral("Среднегодовая численность студентов очной формы обучения за счет бюджетных средств в строках 18 и 19 "
                                    "раздела 5.3 мала по сравнению с разделом 2.1. Проверьте эти строки.")});
    }
    r.push_back({QStringLiteral("K73"), QStringLiteral("Численность студентов, получающих государственные академические стипендии"),
                 query(sec({9, 50}), {QStringLiteral("ID")},
                       {{"A20", S(both(at(50, 20), vo(0)), "GR3")},
                        {"A21", S(both(at(50, 21), vo(0)), "GR3")},
                        {"B5", S(both(at(50, 10), vo(0)), "GR5")},
                        {"B7", S(both(at(50, 10), vo(0)), "GR7")},
                        {"C7", S(both(at(9, 7), vo(1)), "GR11 - GR15")},
                        {"C4", S(both(at(9, 4), vo(1)), "GR11 - GR15")}},
                       QStringLiteral("(A20 = 0 AND B5 > 0 AND C7 > 0) OR (A21 = 0 AND B7 > 0 AND C4 > 0)"),
                       QStringLiteral("'раздел 5.3 строки 10, 20, 21'")),
                 QString()});
    {
        const auto R = [](int k, std::initializer_list<int> rows) { return S(at(50, rows), "GR" + n(k)); };
        const auto rd = [](const QString &e) { return QStringLiteral("ROUND(") + e + ", 2)"; };
        r.push_back({QStringLiteral("K75"), QStringLiteral("Среднегодовая численность получающих стипендии"),
                     query(sec(50), {QStringLiteral("ID")},
                           {{"D5", rd(R(5, {9}) + " - " + R(5, {12, 13, 14, 15}))},
                            {"D7", rd(R(7, {9}) + " - " + R(7, {12, 13, 14, 15}))},
                            {"A18", rd(R(3, {18}))},
                            {"A19", rd(R(3, {19}))},
                            {"N5", rd(R(5, {9}))},
                            {"M5", rd(R(5, {10, 11, 12, 13, 14, 15}))},
                            {"N7", rd(R(7, {9}))},
                            {"M7", rd(R(7, {10, 11, 12, 13, 14, 15}))}},
                           QStringLiteral("D5 > A18 OR D7 > A19 OR N5 = M5 OR N7 = M7"), QStringLiteral("'раздел 5.3'")),
                     QStringLiteral("Среднегодовая численность получающих стипендии не согласуется с численностью по видам стипендий. "
                                    "Проверьте строки 09 - 15, 18 и 19 раздела 5.3.")});
    }
    {
        const QString free915 = both(sec({9, 15}), Free);
        r.push_back({QStringLiteral("K76"), QStringLiteral("Целевая направленность образовательной организации"),
                     query(QStringLiteral("(") + at(1, 2) + " OR " + sec({9, 15}) + ")", {QStringLiteral("ID")},
                           // G adds column 3 of every row read, the rows of 2.2.2 and 2.2.5 included.
                           {{"G", S(QStringLiteral("(") + at(1, 2) + " OR " + sec({9, 15}) + ")", "GR3")},
                            {"T", S(free915, "GR11")},
                            {"A", S(both(free915, Gt + " IN ('30','31','32','33','34','44','57','40','49','20','50','51','52','53','54','39')"), "GR11")},
                            {"B", S(both(free915, Gt + " IN ('30','31','32','33','34','44','57')"), "GR11")}},
                           QStringLiteral("(G = 2 AND A < 0.5 * T) OR (G <> 2 AND B > 0.5 * T)"), QStringLiteral("'раздел 1.1 строка 02'")),
                     QStringLiteral("Целевая направленность (строка 02 раздела 1.1) не соответствует структуре контингента студентов по "
                                    "специальностям и профессиям. Проверьте код целевой направленности.")});
        std::vector<Sums> sums = {{"T", S(free915, "GR11")}, {"V", S(at(1, 1), "GR3")}};
        const std::vector<std::pair<int, int>> groups = {{1, 6}, {7, 29}, {30, 34}, {35, 36}, {37, 43}, {44, 44}, {45, 49}, {50, 55}, {57, 57}};
        QStringList some, every;
        for (size_t p = 0; p < groups.size(); ++p) {
            const QString name = QStringLiteral("T") + n(long(p) + 1);
            sums.push_back({name, S(both(free915, Ugs + " BETWEEN " + n(groups[p].first) + " AND " + n(groups[p].second)), "GR11")});
            some << QStringLiteral("(V = ") + n(long(p) + 1) + " AND " + name + " > 0.5 * T)";
            every << name + " < 0.8 * T";
        }
        r.push_back({QStringLiteral("K77"), QStringLiteral("Профиль образовательной организации"),
                     query(sec({1, 9, 15}), {QStringLiteral("ID")}, sums,
                           QStringLiteral("NOT (") + some.join(" OR ") + " OR (V = 10 AND " + every.join(" AND ") + "))",
                           QStringLiteral("'раздел 1.1 строка 01'")),
                     QStringLiteral("Профиль организации (строка 01 раздела 1.1) не соответствует структуре контингента студентов по "
                                    "укрупненным группам специальностей и профессий. Проверьте код профиля.")});
    }
    {
        QStringList pairs;
        std::vector<Sums> sums;
        const std::vector<std::pair<int, int>> rows = {{11, 10}, {12, 11}, {13, 12}, {16, 2}, {17, 5}};
        for (size_t i = 0; i < rows.size(); ++i) {
            sums.push_back({"A" + n(long(i)), S(at(3, rows[i].first), "GR5")});
            sums.push_back({"B" + n(long(i)), S(at(25, rows[i].second), "GR3")});
            pairs << "(A" + n(long(i)) + " > 0 AND B" + n(long(i)) + " = 0)";
        }
        r.push_back({QStringLiteral("L01"),
                     QStringLiteral("Несоответствие факта реализации программ ДПО и ПО и наличия обученных по таким программам"),
                     query(QStringLiteral("(") + at(3, {11, 12, 13, 16, 17}) + " OR " + at(25, {2, 5, 10, 11, 12}) + ")", {QStringLiteral("ID")},
                           sums, pairs.join(" OR "), QStringLiteral("'разделы 1.3 и 2.3.'")),
                     QStringLiteral("В разделе 1.3 указано, что организация реализует программы ДПО или профессионального обучения, но в "
                                    "разделе 2.3 нет обученных по ним. Проверьте оба раздела.")});
    }
    r.push_back({QStringLiteral("L05"),
                 QStringLiteral("Несоответствие числа организаций, с которыми заключены договоры на реализацию образовательных программ с "
                                "использованием сетевой формы, и численности обучающихся с использованием сетевой формы"),
                 query(QStringLiteral("(") + at(56, {3, 4, 5}) + " OR " + at(9, 8) + " OR " + at(5, 27) + ")", {QStringLiteral("ID")},
                       {{"N3", S(at(56, 3), "GR3")}, {"N4", S(at(56, 4), "GR3")}, {"N5", S(at(56, 5), "GR3")},
                        {"A", S(sec(9), "GR24")}, {"B", S(sec(9), "GR25")}, {"C", S(sec(9), "GR24 - GR25")}, {"D", S(at(5, 27), "GR3")}},
                       QStringLiteral("(N3 > 0 AND A = 0) OR (N4 > 0 AND B = 0) OR (N3 - N4 > 0 AND C = 0) OR (N5 > 0 AND D = 0) "
                                      "OR (N4 - N5 > 0 AND B - D = 0)"),
                       QStringLiteral("'раздел 8 строки 03, 04, 05 <=> раздел 2.2.2 графы 24, 25; раздел 2.1 строка 27.'")),
                 QString()});
    r.push_back({QStringLiteral("L06"),
                 QStringLiteral("Несоответствие числа программ, реализуемых с использованием сетевой формы, и численности обучающихся с "
                                "использованием сетевой формы"),
                 query(QStringLiteral("(") + at(5, {11, 12}) + " OR " + at(9, 8) + ")", {QStringLiteral("ID")},
                       {{"A", S(at(5, 11), "GR3")}, {"B", S(at(5, 12), "GR3")}, {"C", S(sec(9), "GR24")}, {"D", S(sec(9), "GR25")}},
                       QStringLiteral("(A > 0 AND C = 0) OR (B > 0 AND D = 0)"),
                       QStringLiteral("'раздел 2.1 строки 11, 12 <=> раздел 2.2.2 графы 24, 25.'")),
                 QString()});
    {
        std::vector<Sums> sums;
        QStringList any;
        for (int k = 0; k <= 6; ++k) {
            sums.push_back({"A" + n(k), S(at(5, 17 + k), "GR3")});
            sums.push_back({"B" + n(k), S(at(10, 8), "GR" + n(19 + k))});
            any << "(A" + n(k) + " > 0 AND B" + n(k) + " = 0)";
        }
        r.push_back({QStringLiteral("L07"), QStringLiteral("Несоответствие числа адаптированных программ и численности обучающихся по ним студентов"),
                     query(QStringLiteral("(") + at(5, {17, 18, 19, 20, 21, 22, 23}) + " OR " + at(10, 8) + ")", {QStringLiteral("ID")}, sums,
                           any.join(" OR "), QStringLiteral("'раздел 2.1 строки 17 - 23 <=> раздел 2.2.2.1 графы 19 - 25.'")),
                     QString()});
    }
    r.push_back({QStringLiteral("L09"),
                 QStringLiteral("Несоответствие числа общественно-деловых объединений (предприятий, организаций), представители которых "
                                "вовлечены в управление образовательной организацией, и форм реализации такого взаимодействия"),
                 query(at(56, {1, 2}), {QStringLiteral("ID"), QStringLiteral("ID_ROW")},
                       {{"A", "SUM(GR3)"}, {"B", "SUM(GR5+GR6+GR7)"}, {"C", "SUM(" + grs(8, 14) + ")"}},
                       QStringLiteral("(A > 0 AND B = 0) OR (A > 0 AND C = 0)"), QStringLiteral("'раздел 8 строка 0' || ID_ROW")),
                 QString()});
    {
        QStringList negative;
        for (int k = 3; k <= 30; ++k) negative << "GR" + n(k) + " < 0";
        r.push_back({QStringLiteral("R02"), QStringLiteral("Отрицательные значения показателей отчета"),
                     query(all, {QStringLiteral("ID")}, {{"A", "SUM(CASE WHEN " + negative.join(" OR ") + " THEN 1 ELSE 0 END)"}},
                           QStringLiteral("A > 0"), QStringLiteral("''")),
                     QString()});
    }
    r.push_back({QStringLiteral("R04"), QStringLiteral("Прием из иных субъектов РФ"),
                 query(both(at(8, 2), both(Free, "DIC_VAL = (SELECT CAST(TER AS INTEGER) FROM T_INSTITUTION WHERE ID = :p_id)")),
                       {QStringLiteral("ID"), QStringLiteral("ID_SECTION"), QStringLiteral("ID_VO")}, {{"A", "SUM(GR3)"}},
                       QStringLiteral("A > 0"), QStringLiteral("'раздел 2.2.1.2 строка 02 ' || ") + Form + " || ' форма обучения'"),
                 QStringLiteral("По строке 02 раздела 2.2.1.2 показываются данные по <b>иным</b> субъектам Российской Федерации")});
    r.push_back({QStringLiteral("R06"), QStringLiteral("дублирование"),
                 query(sec(1), {QStringLiteral("ID"), QStringLiteral("ID_ROW")}, {{"C", "COUNT(*)"}}, QStringLiteral("C > 1"),
                       QStringLiteral("''")),
                 Integrity});
    {
        const QString level = QStringLiteral("((DIC_VAL / 100) % 100)");
        r.push_back({QStringLiteral("R07"), QStringLiteral("код квалификации"),
                     query(both(sec({6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 22, 23}), both(Free, "ID_ROW IN (1,2,3,5,6)")),
                           {QStringLiteral("ID"), QStringLiteral("ID_ROW"), QStringLiteral("ID_VO"), QStringLiteral("DIC_VAL")},
                           {{"W", "MAX(CASE WHEN (ID_SECTION <> 11 AND ((" + level + " = 1 AND ID_ROW IN (1,2,3)) OR (" + level +
                                      " = 2 AND ID_ROW IN (5,6)))) OR (ID_SECTION = 11 AND ((" + level + " = 1 AND ID_ROW = 1) OR (" + level +
                                      " = 2 AND ID_ROW = 2))) THEN 1 ELSE 0 END)"}},
                           QStringLiteral("W = 1"), QStringLiteral("''")),
                     Integrity});
    }
    r.push_back({QStringLiteral("R08"), QStringLiteral("Закрещенные показатели"),
                 query(sec(6), {QStringLiteral("ID")},
                       {{"A", S("ID_ROW=1", "GR15+GR20+GR21")}, {"B", S("ID_ROW IN (2,3,5,6)", "GR22+GR23")}},
                       QStringLiteral("A > 0 OR B > 0"), QStringLiteral("'раздел 2.2.1'")),
                 Integrity});

    const QString perCode = QStringLiteral(" || ' по специальности/профессии ' || ") + Code;
    {
        const QString part = QStringLiteral("CASE WHEN ID_SECTION IN (9,12) THEN '' ELSE '.1' END AS part");
        std::vector<Sums> sums = {{"a", S(sec(12), "GR23")},        {"b", S(sec(9), "GR11")},         {"c", S(sec(12), "GR24")},
                                  {"d", S(sec(9), "GR16")},         {"e", S(sec(12), "GR23 - GR24")}, {"f", S(sec(9), "GR11 - GR16")},
                                  {"g", S(sec(12), "GR25")},        {"h", S(sec(9), "GR26")},         {"i", S(sec(12), "GR23 - GR25")},
                                  {"j", S(sec(9), "GR11 - GR26")}};
        QStringList cond = {"a > b", "c > d", "e > f", "g > h", "i > j"};
        for (const auto &[k, m] : std::vector<std::pair<int, int>>{{12, 4}, {13, 9}, {14, 10}, {15, 11}, {16, 12}, {17, 13}, {18, 14}}) {
            sums.push_back({"x" + n(k), S(sec(13), "GR" + n(k))});
            sums.push_back({"y" + n(k), S(sec(10), "GR" + n(m))});
            cond << "x" + n(k) + " > y" + n(k);
        }
        r.push_back({QStringLiteral("S04"),
                     QStringLiteral("Расхождение данных ожидаемого выпуска и контингента студентов в разрезе специальностей и профессий"),
                     query(both(sec({9, 10, 12, 13}), both(Free, "ID_ROW <= 8")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), part, QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")}, sums,
                           cond.join(" OR "),
                           QStringLiteral("'раздел 2.2.3' || part || ' (' || ") + Form + " || ' форма обучения) строка 0' || ID_ROW" + perCode),
                     QStringLiteral("Ожидаемый выпуск (раздел 2.2.3 или 2.2.3.1) по специальности/профессии превышает контингент студентов "
                                    "(раздел 2.2.2 или 2.2.2.1). Проверьте строку по указанному коду.")});
    }
    {
        const QString part = QStringLiteral("CASE WHEN ID_SECTION IN (6,7) THEN '1' WHEN ID_SECTION IN (9,10) THEN '2' ELSE '3' END AS part");
        std::vector<Sums> sums;
        QStringList cond;
        int i = 0;
        const auto pair = [&](int sa, const QString &ea, int sb, const QString &eb) {
            sums.push_back({"p" + n(i), S(sec(sa), ea)});
            sums.push_back({"q" + n(i), S(sec(sb), eb)});
            cond << "p" + n(i) + " > q" + n(i);
            ++i;
        };
        for (const auto &[k, m] : std::vector<std::pair<int, int>>{{4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}})
            pair(7, "GR" + n(k), 6, "GR" + n(m));
        for (const auto &[k, m] : std::vector<std::pair<int, int>>{{4, 11}, {5, 12}, {6, 13}, {7, 14}, {8, 15}, {15, 18}})
            pair(10, "GR" + n(k), 9, "GR" + n(m));
        pair(10, "GR4 - GR15", 9, "GR11 - GR18");
        pair(13, "GR4", 12, "GR4");
        pair(13, "GR11", 12, "GR13");
        pair(13, "GR4 - GR11", 12, "GR4 - GR13");
        pair(13, "GR12", 12, "GR23");
        r.push_back({QStringLiteral("S05"),
                     QStringLiteral("Расхождение данных по инвалидам и лицам с ОВЗ в разрезе специальностей и профессий"),
                     query(both(sec({6, 7, 9, 10, 12, 13}), both(Free, "ID_ROW <= 8")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), part, QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")}, sums,
                           cond.join(" OR "),
                           QStringLiteral("'раздел 2.2.' || part || '.1 (' || ") + Form + " || ' форма обучения) строка 0' || ID_ROW" + perCode),
                     QStringLiteral("Численность инвалидов и лиц с ОВЗ по специальности/профессии превышает общую численность по ней в "
                                    "основном разделе. Проверьте строку по указанному коду.")});
    }
    for (const auto &[code, name, section, ga, gb, part] :
         {std::tuple{QStringLiteral("S06"),
                     QStringLiteral("Расхождение данных по участникам олимпиад, конкурсов, чемпионатов в разрезе специальностей и профессий"), 22,
                     QStringLiteral("GR4"), QStringLiteral("GR6"), QStringLiteral("2.2.11")},
          std::tuple{QStringLiteral("S07"),
                     QStringLiteral("Расхождение данных по участникам \"Абилимпикс\" в разрезе специальностей и профессий"), 23,
                     QStringLiteral("GR4"), QStringLiteral("GR8"), QStringLiteral("2.2.12")}})
        r.push_back({code, name,
                     query(both(sec({9, 12, section}), both(Free, "ID_ROW <= 8")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")},
                           {{"A", S(sec(section), ga)}, {"B", S(sec(section), gb)}, {"C", S(sec(9), "GR11") + " + " + S(sec(12), "GR4")}},
                           QStringLiteral("A > C OR B > C"),
                           QStringLiteral("'раздел ") + part + " (' || " + Form + " || ' форма обучения) строка 0' || ID_ROW" + perCode),
                     QStringLiteral("Численность участников по специальности/профессии превышает численность студентов и выпускников по "
                                    "ней (разделы 2.2.2 и 2.2.3). Проверьте строку по указанному коду.")});
    r.push_back({QStringLiteral("S08"),
                 QStringLiteral("Расхождение численности обучающихся по индивидуальному плану и структуры подготовки по программам СПО"),
                 query(both(sec({9, 54}), Free),
                       {QStringLiteral("ID"), QStringLiteral("CASE WHEN ID_SECTION=54 THEN DIC_VAL ELSE ") + Ugs + " END AS g",
                        QStringLiteral("CASE WHEN ID_SECTION=54 THEN ID_ROW WHEN ID_ROW <= 3 THEN 1 ELSE 2 END AS k")},
                       {{"A", S(sec(54), "GR3")}, {"B", S(sec(9), "GR11")}}, QStringLiteral("A > 0 AND B = 0"),
                       QStringLiteral("'раздел 7.2 строка 0' || k"),
                       QStringLiteral("'Указана численность обучающихся по индивидуальному плану по УГС ' || ") + twoDigits("g") +
                           " || '.00.00, по которой отсутствует контингент студентов.'"),
                 QString()});
    {
        const QString k = QStringLiteral("CASE WHEN ID_SECTION=11 THEN ID_ROW WHEN ID_ROW <= 3 THEN 1 ELSE 2 END AS k");
        const auto bad = [](const QString &x, const QString &y) { return mismatch(x, y) + " OR " + x + " > " + y; };
        r.push_back({QStringLiteral("S09"), QStringLiteral("Расхождение данных по числу учебных групп в разрезе специальностей и профессий"),
                     query(both(sec({9, 11}), both(Free, "ID_ROW <= 8")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), k, QStringLiteral("DIC_VAL")},
                           {{"A", S(sec(11), "GR4")}, {"B", S(sec(9), "GR11")}, {"C", S(sec(11), "GR5")}, {"D", S(sec(9), "GR12+GR13+GR14")},
                            {"E", S(sec(11), "GR6")}, {"F", S(sec(9), "GR15")}},
                           bad("A", "B") + " OR " + bad("C", "D") + " OR " + bad("E", "F"),
                           QStringLiteral("'раздел 2.2.2.2 (' || ") + Form + " || ' форма обучения) графы 4, 5, 6 строка 0' || k" + perCode),
                     QStringLiteral("Число учебных групп по специальности/профессии не согласуется с численностью студентов по ней "
                                    "(раздел 2.2.2): группы без студентов, студенты без групп или групп больше, чем студентов.")});
        r.push_back({QStringLiteral("S10"),
                     QStringLiteral("Расхождение данных по числу учебных групп для лиц ОВЗ и инвалидов в разрезе специальностей и профессий"),
                     query(both(sec({10, 11}), both(Free, "ID_ROW <= 8")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), k, QStringLiteral("DIC_VAL")},
                           {{"A", S(sec(11), "GR7")}, {"B", S(sec(10), "GR17")}}, bad("A", "B"),
                           QStringLiteral("'раздел 2.2.2.2 (' || ") + Form + " || ' форма обучения) графа 7 строка 0' || k" + perCode),
                     QStringLiteral("Число учебных групп для инвалидов и лиц с ОВЗ не согласуется с численностью таких студентов "
                                    "(графа 17 раздела 2.2.2.1). Проверьте строку по указанному коду.")});
    }
    {
        std::vector<Sums> sums = {{"A", S(sec(27), "GR4")}, {"B", S(sec(26), "GR4")}};
        QStringList cond = {"A > B"};
        for (int k = 17; k <= 20; ++k) {
            sums.push_back({"x" + n(k), S(sec(27), "GR" + n(k))});
            sums.push_back({"y" + n(k), S(sec(26), "GR" + n(k - 12))});
            cond << "x" + n(k) + " > y" + n(k);
        }
        r.push_back({QStringLiteral("S26"), QStringLiteral("Расхождение данных по инвалидам и лицам с ОВЗ в разрезе профессий/должностей"),
                     query(both(sec({26, 27}), both(Free, "ID_ROW <= 4")),
                           {QStringLiteral("ID"), QStringLiteral("ID_VO"), QStringLiteral("ID_ROW"), QStringLiteral("DIC_VAL")}, sums,
                           cond.join(" OR "), QStringLiteral("'раздел 2.4.2 строка 0' || ID_ROW")),
                     QStringLiteral("Численность инвалидов и лиц с ОВЗ (раздел 2.4.2) по профессии/должности превышает общую численность "
                                    "обученных по ней (раздел 2.4.1).")});
    }
    r.push_back({QStringLiteral("S56"),
                 QStringLiteral("Расхождение сведений по МТБ, используемой в рамках реализации программ СПО, и структуры подготовки по "
                                "программам СПО"),
                 query(both(sec({6, 9, 12, 38}), Free),
                       {QStringLiteral("ID"), QStringLiteral("CASE WHEN ID_SECTION=38 THEN DIC_VAL ELSE ") + Ugs + " END AS g"},
                       {{"A", S(at(38, 11), "GR7")}, {"B", S(sec({6, 9, 12}), "GR4+GR7+GR11")}}, QStringLiteral("A > 0 AND B = 0"),
                       QStringLiteral("'раздел 4.1 строка 11 (УГС ' || ") + twoDigits("g") + " || '.00.00)'"),
                 QStringLiteral("Указана материально-техническая база по укрупненной группе, по которой у организации нет приема и "
                                "контингента студентов. Проверьте код УГС в строке 11 раздела 4.1.")});
    return r;
}

}  // namespace

const std::vector<SoftRule> &softRules()
{
    static const std::vector<SoftRule> rules = buildRules();
    return rules;
}

}  // namespace kv::reports
