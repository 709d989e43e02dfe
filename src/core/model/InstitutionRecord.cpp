/*
 * Keeps one table of organisation columns and derives from it the two record layouts of the output
 * files. The ministry file's layout follows table order with its own element names; the branch
 * file's is ordered by place and uses the column names themselves. Each layout is built once, on
 * the first call, into a function-local static and is then returned by reference.
 */
#include "model/InstitutionRecord.h"

#include <algorithm>

namespace kv::report {

// Places 1 to 35 each appear exactly once, in an order unlike the table's (TER is 18 though listed
// sixth). Place 0 is what keeps a column out of the branch file.
const std::vector<InstitutionColumn> &institutionColumns()
{
    using enum FromBranchFile;
    // The ministry file names three columns in lower case; the branch file leaves out the
    // person responsible for the form.
    static const std::vector<InstitutionColumn> columns = {
        // column, element in the ministry file, place in the branch file, merge
        {QStringLiteral("ID"),                   QStringLiteral("ID"),                   1,  Key},
        {QStringLiteral("PARENT_ID"),            QStringLiteral("PARENT_ID"),            2,  Key},
        {QStringLiteral("NAME"),                 QStringLiteral("NAME"),                 3,  Taken},
        {QStringLiteral("NAME_FULL"),            QStringLiteral("NAME_FULL"),            4,  Taken},
        {QStringLiteral("OKPO"),                 QStringLiteral("OKPO"),                 5,  Taken},
        {QStringLiteral("TER"),                  QStringLiteral("TER"),                  18, Taken},
        {QStringLiteral("POST"),                 QStringLiteral("POST"),                 20, Taken},
        {QStringLiteral("OKATO"),                QStringLiteral("OKATO"),                9,  Taken},
        {QStringLiteral("OKFS"),                 QStringLiteral("OKFS"),                 10, Taken},
        {QStringLiteral("OKOPF"),                QStringLiteral("OKOPF"),                11, Taken},
        {QStringLiteral("OKOGU"),                QStringLiteral("OKOGU"),                12, Taken},
        {QStringLiteral("VID_OU"),               QStringLiteral("VID_OU"),               13, Taken},
        {QStringLiteral("KAT_OU"),               QStringLiteral("KAT_OU"),               14, Taken},
        {QStringLiteral("STATUS_OU"),            QStringLiteral("STATUS_OU"),            15, Taken},
        {QStringLiteral("TYPE_OU"),              QStringLiteral("TYPE_OU"),              16, Taken},
        {QStringLiteral("Vedomst"),              QStringLiteral("Vedomst"),              17, Taken},
        {QStringLiteral("OKIN"),                 QStringLiteral("OKIN"),                 19, Taken},
        {QStringLiteral("Leader_Fio"),           QStringLiteral("Leader_Fio"),           21, Taken},
        {QStringLiteral("Leader_Position"),      QStringLiteral("Leader_Position"),      22, Taken},
        {QStringLiteral("ZamLeader_Fio"),        QStringLiteral("ZamLeader_Fio"),        23, Taken},
        {QStringLiteral("ZamLeader_Check"),      QStringLiteral("ZamLeader_Check"),      24, Taken},
        {QStringLiteral("ZamLeader_Position"),   QStringLiteral("ZamLeader_Position"),   25, Taken},
        {QStringLiteral("Data"),                 QStringLiteral("Data"),                 26, Taken},
        {QStringLiteral("Leader_Tel"),           QStringLiteral("Leader_Tel"),           27, Taken},
        {QStringLiteral("Website"),              QStringLiteral("Website"),              28, Taken},
        {QStringLiteral("Email"),                QStringLiteral("Email"),                29, Taken},
        {QStringLiteral("INN"),                  QStringLiteral("inn"),                  6,  Taken},
        {QStringLiteral("KPP"),                  QStringLiteral("kpp"),                  8,  Taken},
        {QStringLiteral("OGRN"),                 QStringLiteral("OGRN"),                 7,  Taken},
        {QStringLiteral("ORG_TYPE"),             QStringLiteral("org_type"),             30, Taken},
        {QStringLiteral("Responsible_Position"), QStringLiteral("Responsible_Position"), 0,  WhenGiven},
        {QStringLiteral("Responsible_Fio"),      QStringLiteral("Responsible_Fio"),      0,  WhenGiven},
        {QStringLiteral("Responsible_Tel"),      QStringLiteral("Responsible_Tel"),      0,  WhenGiven},
        {QStringLiteral("P1"),                   QStringLiteral("P1"),                   31, Taken},
        {QStringLiteral("Town"),                 QStringLiteral("Town"),                 32, Taken},
        {QStringLiteral("STATUS_BPOO"),          QStringLiteral("STATUS_BPOO"),          33, Taken},
        {QStringLiteral("STATUS_RUMC"),          QStringLiteral("STATUS_RUMC"),          34, Taken},
        {QStringLiteral("STATUS_OPCK"),          QStringLiteral("STATUS_OPCK"),          35, Taken},
    };
    // The table is a static built on the first call and lives until the program ends, so
    // references and pointers into it stay valid.
    return columns;
}

const std::vector<RecordElement> &ministryFileRecord()
{
    static const std::vector<RecordElement> record = [] {
        std::vector<RecordElement> r;
        // All 38 columns, the Responsible ones included, are taken in table order, each with the
        // ministry file's element name followed by the column.
        for (const InstitutionColumn &c : institutionColumns()) r.push_back({c.ministryElement, c.column});
        return r;
    }();
    return record;
}

const std::vector<RecordElement> &branchFileRecord()
{
    static const std::vector<RecordElement> record = [] {
        // These are pointers into the static table, which never changes once built.
        std::vector<const InstitutionColumn *> written;
        for (const InstitutionColumn &c : institutionColumns())
            if (c.branchFilePlace > 0) written.push_back(&c);
        // std::sort is not stable, but the places are distinct, so the order is fixed: OKPO (5),
        // INN (6), OGRN (7), KPP (8), OKATO (9).
        std::sort(written.begin(), written.end(),
                  [](const InstitutionColumn *a, const InstitutionColumn *b) { return a->branchFilePlace < b->branchFilePlace; });
        std::vector<RecordElement> r;
        // The branch file uses the column name as the element too, so INN is written as INN, not
        // inn.
        for (const InstitutionColumn *c : written) r.push_back({c->column, c->column});
        return r;
    }();
    return record;
}

}  // namespace kv::report
