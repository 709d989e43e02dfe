/*
 * Keeps the reference books in one static table and turns its entries into queries: loading a
 * whole book, opening the free rows of a section row joined to the book's names, and loading the
 * fixed choice lists of the details form. bookInfo is the only way to an entry; an unknown book
 * gets a default-constructed one, and loadBook and freeRowsSql test it for Book::None. It also
 * appends a free row and tells a duplicate from other failures, and decides how P1 protection
 * treats adding or deleting a free row.
 */
#include "refbooks/RefBooks.h"

#include <QStringList>

#include <memory>

namespace kv::refbooks {

namespace {

// Shared by specialties and professions; the :KVAL parameter (1 and 2 in the table) tells them
// apart.
const QString kNpsSql = QStringLiteral("SELECT ID_DIC, KOD, NAME, KOD_NAME FROM Q_DIC_NPS_ALL WHERE KVAL = :KVAL ORDER BY KOD");
const QString kGroupsTitle = QStringLiteral("Справочник УГС профессий и специальностей");

const std::vector<BookInfo> &books()
{
    // A parameter of 0 means the query binds no :KVAL.
    static const std::vector<BookInfo> table = {
        {Book::Specialties, QStringLiteral("Q_DIC_NPS"), 1, kNpsSql, QStringLiteral("Справочник специальностей"),
         QStringLiteral("Наименование специальности"), false, QStringLiteral("Специальность")},
        {Book::Professions, QStringLiteral("Q_DIC_NPS"), 2, kNpsSql, QStringLiteral("Справочник профессий"),
         QStringLiteral("Наименование профессии"), false, QStringLiteral("Профессия")},
        {Book::Events, QStringLiteral("Q_DIC_Konkurs"), 0, QStringLiteral("SELECT * FROM Q_DIC_KONKURS"),
         QStringLiteral("Справочник мероприятий"),
         QStringLiteral("Наименование чемпионата, олимпиады, конкурса профессионального мастерства"), true,
         QStringLiteral("Наименование мероприятия")},
        {Book::Regions, QStringLiteral("Q_DIC_REGION"), 0, QStringLiteral("SELECT * FROM Q_DIC_REGION"),
         QStringLiteral("Справочник субъектов РФ"), QStringLiteral("Наименование субъекта РФ"), false,
         QStringLiteral("Субъект Российской Федерации")},
        {Book::ForeignStates, QStringLiteral("Q_Republic_Str"), 0, QStringLiteral("Select * from Q_Republic_Str"),
         QStringLiteral("Справочник по государствам"), QStringLiteral("Наименование государства"), false,
         QStringLiteral("Государство")},
        {Book::WorkerProfessions, QStringLiteral("Q_DIC_PROF"), 0, QStringLiteral("SELECT * FROM Q_DIC_PROF"),
         QStringLiteral("Справочник профессий рабочих/должностей служащих"), QStringLiteral("Наименование профессии/должности"),
         false, QStringLiteral("Профессия рабочего, должность служащего")},
        {Book::EnlargedGroups, QStringLiteral("Q_DIC_UGS"), 0, QStringLiteral("SELECT * FROM Q_DIC_UGS"), kGroupsTitle,
         kGroupsTitle, false, QStringLiteral("Укрупненная группа профессий и специальностей")},
    };
    return table;
}

}  // namespace

const BookInfo &bookInfo(Book book)
{
    static const BookInfo none;
    for (const BookInfo &b : books())
        if (b.book == book) return b;
    return none;
}

std::vector<db::Binding> bookParams(Book book)
{
    const BookInfo &b = bookInfo(book);
    // Only books with a nonzero parameter bind :KVAL.
    if (b.parameter == 0) return {};
    return {{QStringLiteral(":KVAL"), b.parameter}};
}

std::vector<db::Row> loadBook(db::Connection &conn, Book book)
{
    const BookInfo &b = bookInfo(book);
    if (b.book == Book::None) return {};
    db::Statement st(conn, b.sql);
    for (const auto &[name, value] : bookParams(book)) st.bind(name, value);
    // Column names are read once and shared by every row through the shared pointer.
    auto names = std::make_shared<QStringList>();
    for (int i = 0; i < st.columnCount(); ++i) *names << st.columnName(i);
    std::vector<db::Row> rows;
    while (st.next()) {
        std::vector<db::Value> values;
        values.reserve(size_t(names->size()));
        for (int i = 0; i < names->size(); ++i) values.push_back(st.value(i));
        rows.emplace_back(names, std::move(values));
    }
    return rows;
}

QString freeRowsSql(Book book)
{
    const BookInfo &b = bookInfo(book);
    // For no book, a subquery with no rows keeps the LEFT JOIN valid, so each row's lookup column
    // is NULL.
    const QString lookup = b.book == Book::None ? QStringLiteral("SELECT NULL AS ID_DIC, NULL AS KOD_NAME WHERE 0") : b.sql;
    // Only rows with a nonzero DIC_VAL are selected; each gets its book entry's KOD_NAME under
    // LookupField.
    return QStringLiteral(
               "SELECT T_DATA.*, b.KOD_NAME AS %1 FROM T_DATA LEFT JOIN (%2) b ON b.ID_DIC = T_DATA.DIC_VAL "
               "WHERE T_DATA.ID=:ID AND T_DATA.ID_FORM=:ID_FORM AND T_DATA.ID_VO=:ID_VO AND T_DATA.ID_SECTION=:ID_SECTION "
               "AND T_DATA.ID_ROW=:ID_Row AND T_DATA.DIC_VAL <> 0 "
               "ORDER BY T_DATA.ID, T_DATA.ID_FORM, T_DATA.ID_VO, T_DATA.ID_SECTION, T_DATA.ID_ROW, T_DATA.DIC_VAL")
        .arg(LookupField, lookup);
}

std::vector<db::Binding> freeRowsParams(Book book, long long inst, int form, int vo, int section, int row)
{
    std::vector<db::Binding> params = {{QStringLiteral(":ID"), inst},
                                       {QStringLiteral(":ID_FORM"), form},
                                       {QStringLiteral(":ID_VO"), vo},
                                       {QStringLiteral(":ID_SECTION"), section},
                                       {QStringLiteral(":ID_Row"), row}};
    // The book's :KVAL is added after the key bindings because the book's SQL sits inside the
    // join.
    for (auto &p : bookParams(book)) params.push_back(std::move(p));
    return params;
}

void openFreeRows(DataSet &freeRows, db::Connection &conn, Book book, long long inst, int form, int vo, int section, int row)
{
    // The joined lookup column is declared calculated before the set is opened.
    freeRows.setCalculatedFields({LookupField});
    freeRows.open(conn, freeRowsSql(book), freeRowsParams(book, inst, form, vo, section, row));
}

void openFounders(DataSet &founders, db::Connection &conn)
{
    founders.open(conn, QStringLiteral("SELECT REC, ID, Name, POST, KOD_TEL, TEL, EMAIL FROM T_LIST_UCH ORDER BY REC"));
}

std::vector<DetailsLookup> loadDetailsLookups(db::Connection &conn)
{
    // Each query's first column is the stored value and its second the shown name.
    static const std::pair<const char *, const char *> books[] = {
        {"TER", "SELECT TER, Name FROM T_REGION ORDER BY SortingAZ, Name"},
        {"TYPE_OU", "SELECT ID, NAME FROM T_TITUL_TYPE ORDER BY ID"},
        {"STATUS_OU", "SELECT ID, NAME FROM T_TITUL_STATUS ORDER BY ID"},
        {"KAT_OU", "SELECT ID, NAME FROM T_TITUL_KAT ORDER BY ID"},
        {"STATUS_BPOO", "SELECT ID, NAME FROM T_TITUL_BPOO ORDER BY ID"},
        {"STATUS_RUMC", "SELECT ID, NAME FROM T_TITUL_RUMC ORDER BY ID"},
        {"STATUS_OPCK", "SELECT ID, NAME FROM T_TITUL_RUMC ORDER BY ID"},
    };
    std::vector<DetailsLookup> lookups;
    for (const auto &[field, sql] : books) {
        DetailsLookup &l = lookups.emplace_back();
        l.field = QLatin1String(field);
        for (const db::Row &r : conn.select(QLatin1String(sql))) l.choices.push_back({r[0], r[1].toString()});
    }
    return lookups;
}

AppendResult appendFreeRow(DataSet &freeRows, const FreeRowKey &key)
{
    // A closed set is an error, not a refusal.
    if (!freeRows.isOpen()) throw db::Error(QStringLiteral("Набор данных закрыт"));
    // The pending edit first, outside the refusal below: what was typed is kept either way.
    freeRows.post();
    try {
        freeRows.insertRow({{QStringLiteral("ID"), key.inst},
                            {QStringLiteral("ID_Form"), key.form},
                            {QStringLiteral("ID_Vo"), key.vo},
                            {QStringLiteral("ID_Section"), key.section},
                            {QStringLiteral("ID_Row"), key.row},
                            {QStringLiteral("Dic_Val"), key.dicVal}});
    } catch (const db::Error &) {
        // Only the unique key of T_DATA turns the failure into a refusal.
        const db::Value present = freeRows.connection()->scalar(
            QStringLiteral("SELECT 1 FROM T_DATA WHERE ID = :ID AND ID_FORM = :F AND ID_VO = :VO AND ID_SECTION = :S "
                           "AND ID_ROW = :R AND DIC_VAL = :D"),
            {{QStringLiteral(":ID"), key.inst},
             {QStringLiteral(":F"), key.form},
             {QStringLiteral(":VO"), key.vo},
             {QStringLiteral(":S"), key.section},
             {QStringLiteral(":R"), key.row},
             {QStringLiteral(":D"), key.dicVal}});
        // No such row means the failure had another cause, so the original error is rethrown.
        if (present.isNull()) throw;
        // The row exists, so the insert clashed with the key.
        return AppendResult::Duplicate;
    }
    return AppendResult::Added;
}

QString duplicateMessage(const QString &entry, int row)
{
    // The row is padded to two digits: row 5 is shown as "05".
    return QStringLiteral("Запись \"%1\" уже есть в строке %2.\nОдна запись справочника добавляется в строку один раз.")
        .arg(entry, QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')));
}

Verdict freeRowVerdict(const form::Form &form, int section, int subPage, bool p1Protected, FreeRowCommand command)
{
    // Without P1 protection every change is allowed.
    if (!p1Protected) return Verdict::Allow;
    const form::Page *page = form.dictionarySection(section);
    // A section that is not a dictionary section is ignored.
    if (!page) return Verdict::Ignore;
    // A sub-page out of range is allowed, not refused.
    if (subPage < 0 || subPage >= int(page->subPages.size())) return Verdict::Allow;
    const form::SubPage &sub = page->subPages[size_t(subPage)];
    // Add reads loadedAdd; any other command reads loadedDelete.
    switch (command == FreeRowCommand::Add ? sub.loadedAdd : sub.loadedDelete) {
    case form::LoadedChange::Allowed: return Verdict::Allow;
    case form::LoadedChange::Refused: return Verdict::Refuse;
    case form::LoadedChange::RefusedWithValues: return Verdict::RefuseWhenValues;
    }
    // Reached only for a value outside the three handled.
    return Verdict::Allow;
}

}  // namespace kv::refbooks
