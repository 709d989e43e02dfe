/*
 * Keeps a fixed table of designed pages, keyed by tag. Each entry gives a sheet name, a tab
 * caption, the forms of study offered as radio items, a sub-page control name, the sub-page titles
 * and the index of the totals sub-page. The table is built on the first call of designedPages and
 * lives until the program ends, so the pointers designedPage returns stay valid. Most entries come
 * from the page helper, which derives both names from one suffix and finds the totals index by
 * looking for the shared totals title.
 */
#include "model/DesignedPages.h"

namespace kv {

namespace {

const QString kTotals = QStringLiteral("Итоговые строки");

// Builds the sub-page list most pages share: five programme lines, then any extra titles, and
// kTotals always last. With no extras the totals index is 5; with the one extra given for tag 22
// it is 6.
QStringList programmes(std::initializer_list<QString> more = {})
{
    QStringList pages = {QStringLiteral("ППССЗ (интегр-ые), стр.01"), QStringLiteral("ППССЗ (осн.общ.), стр.02"),
                         QStringLiteral("ППССЗ (средн.общ.), стр.03"), QStringLiteral("ППКРС (осн.общ.), стр.05"),
                         QStringLiteral("ППКРС (средн.общ.), стр.06")};
    for (const auto &p : more) pages << p;
    pages << kTotals;
    return pages;
}

// The lists differ only in their second label and in whether the externs line is added; the chosen
// list becomes the page's radioItems.
const QStringList kThree = {QStringLiteral("Очная "), QStringLiteral("Очно-заочная (вечерняя)"), QStringLiteral("Заочная")};
const QStringList kFour = {QStringLiteral("Очная "), QStringLiteral("Очно-заочная"), QStringLiteral("Заочная"),
                           QStringLiteral("Аттестация экстернов")};
const QStringList kThreeShort = {QStringLiteral("Очная "), QStringLiteral("Очно-заочная"), QStringLiteral("Заочная")};
const QStringList kTraining = {QStringLiteral("Профессиональная подготовка, стр.01"), QStringLiteral("Переподготовка, стр.02"),
                               QStringLiteral("Повышение квалификации, стр.03"), kTotals};

// The sheet is "TS_" plus the suffix and the control is "PC_" plus the suffix, so "2_2_1" gives
// "TS_2_2_1" and "PC_2_2_1". The totals index is the position of kTotals, or -1 when the list
// lacks it. Suffix and number are read as Latin-1.
DesignedPage page(int tag, const char *suffix, const char *number, QStringList radio, QStringList subPages)
{
    const QString s = QString::fromLatin1(suffix);
    return {tag, QStringLiteral("TS_") + s, QStringLiteral("Раздел ") + QString::fromLatin1(number), std::move(radio),
            QStringLiteral("PC_") + s, subPages, int(subPages.indexOf(kTotals))};
}

}  // namespace

const std::vector<DesignedPage> &designedPages()
{
    static const std::vector<DesignedPage> pages = {
        {4, QStringLiteral("TS_1_4"), QStringLiteral("Раздел 1.4"), {}, QStringLiteral("PC_ADD_UCH"), {QStringLiteral("Учредитель")}, -1},
        page(6, "2_2_1", "2.2.1", kThree, programmes()),
        page(7, "2_2_1_1", "2.2.1.1", kThree, programmes()),
        page(8, "2_2_1_2", "2.2.1.2", kThree, {QStringLiteral("Субъекты РФ, стр.02"), kTotals}),
        page(9, "2_2_2", "2.2.2", kThree, programmes()),
        page(10, "2_2_2_1", "2.2.2.1", kThree, programmes()),
        page(11, "2_2_2_2", "2.2.2.2", kThree, {QStringLiteral("ППССЗ, стр.01"), QStringLiteral("ППКРС, стр.02"), kTotals}),
        page(12, "2_2_3", "2.2.3", kFour, programmes()),
        page(13, "2_2_3_1", "2.2.3.1", kFour, programmes()),
        page(14, "2_2_4", "2.2.4", kThree, programmes()),
        page(15, "2_2_5", "2.2.5", kThree, programmes()),
        page(16, "2_2_6", "2.2.6", kFour, programmes()),
        page(19, "2_2_8", "2.2.8", kFour,
             {QStringLiteral("На условиях общего приема (иностр. государства), стр.03"),
              QStringLiteral("По квотам правительства РФ (иностр.государства), стр.06"), kTotals}),
        page(22, "2_2_11", "2.2.11", kThreeShort, programmes({QStringLiteral("Справка 4. стр.09. Наименования мероприятий")})),
        page(23, "2_2_12", "2.2.12", kThree, programmes()),
        page(26, "2_4_1", "2.4.1", {}, kTraining),
        page(27, "2_4_2", "2.4.2", {}, kTraining),
        page(28, "2_4_3", "2.4.3", {}, kTraining),
        page(38, "4_1", "4.1", {}, {QStringLiteral("УГС профессий и специальностей (стр.11)"), kTotals}),
        page(54, "7_2", "7.2", {}, {QStringLiteral("ППССЗ (по УГС), стр.01"), QStringLiteral("ППКРС (по УГС), стр.02"), kTotals}),
    };
    return pages;
}

// Searches linearly and returns the first entry with the tag, or nullptr when no entry has it.
const DesignedPage *designedPage(int tag)
{
    for (const auto &p : designedPages())
        if (p.tag == tag) return &p;
    return nullptr;
}

}  // namespace kv
