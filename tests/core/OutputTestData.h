#pragma once
// A database with a head organisation (500), its branch (501) and an organisation of another
// head (600), each with complete, valid details, and the head's mandatory sections filled.

#include "CheckTestData.h"

namespace kv::test {

struct OutputData : CheckData {
    static constexpr long long Head = Org, Branch = 501, Other = 600;

    void SetUp() override
    {
        CheckData::SetUp();
        conn->exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (501, 500, 'Филиал'), (600, 600, 'Другая ОО')");
        conn->exec("UPDATE T_INSTITUTION SET TER='01000', Responsible_Position='Заместитель', Responsible_Fio='Иванова А.А.', "
                   "Responsible_Tel='(843) 231-45-70', EMAIL='info@college.example', Leader_Position='Директор', "
                   "Leader_Fio='Петров П.П.', INN='1655012344', KPP='165501001', KAT_OU=1, OKPO='02681234', "
                   "OGRN='1021600001235'");
        for (int section : mandatorySections()) row(0, section, 1, {{3, 1}}, 0, Head);
        row(0, 1, 1, {{3, 2}}, 0, Branch);
        row(0, 1, 1, {{3, 3}}, 0, Other);
    }

    std::vector<int> mandatorySections()
    {
        std::vector<int> ids;
        for (const db::Row &r : conn->select("SELECT ID_SECTION FROM T_SECTION WHERE ID_FORM=670 AND InRep<>0 ORDER BY ID_SECTION"))
            ids.push_back(r[0].toInt());
        return ids;
    }
};

}  // namespace kv::test
