#include "platform/Errors.h"
#include "checks/RuleBook.h"
#include "platform/Db.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <new>
#include <stdexcept>

using namespace kv;

// Every exception turns into one text the user reads: the program's failures of each kind by
// their message, running out of memory and a platform's text explained in Russian first with
// the original as the detail, anything else by its own text or, without one, a general text.
// The program's failures are all caught as Failure; only the database's passing causes say so.
TEST(ErrorMessage, EachKindOfExceptionGivesItsText)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString text;
        bool ours;
        bool passing;
    };
    const Case cases[] = {
        {"refusal", std::make_exception_ptr(Failure("Не выбрана образовательная организация")),
         "Не выбрана образовательная организация", true, false},
        {"database", std::make_exception_ptr(db::Error("Нет подключения к БД")), "Нет подключения к БД", true, false},
        {"full database", std::make_exception_ptr(db::Error("Диск заполнен", SQLITE_FULL)), "Диск заполнен", true, true},
        {"network", std::make_exception_ptr(NetworkError("сервер не ответил за 5 с")), "сервер не ответил за 5 с", true, false},
        {"archive", std::make_exception_ptr(ArchiveError("Архив a.zip: неверный пароль")), "Архив a.zip: неверный пароль",
         true, false},
        {"file", std::make_exception_ptr(FileError("Не удалось записать файл x")), "Не удалось записать файл x", true, false},
        {"input file", std::make_exception_ptr(InputFileError("Ошибка в XML-файле f.xml (строка 2): x")),
         "Ошибка в XML-файле f.xml (строка 2): x", true, false},
        {"rule file", std::make_exception_ptr(RuleError("within/x.rules", 3, "неизвестная директива")),
         "Ошибка в файле правил within/x.rules, строка 3: неизвестная директива", true, false},
        {"explained", std::make_exception_ptr(ExplainedError("Invalid operation", "Действие не выполнено.")),
         "Действие не выполнено.\nСообщение системы: Invalid operation", true, false},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()),
         "Недостаточно памяти для выполнения операции.\nСообщение системы: std::bad_alloc", false, false},
        {"standard", std::make_exception_ptr(std::runtime_error("disk I/O")), "disk I/O", false, false},
        {"unknown", std::make_exception_ptr(42), "Неизвестная ошибка", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorMessage(c.error), c.text);
        try {
            std::rethrow_exception(c.error);
        } catch (const Failure &e) {
            EXPECT_TRUE(c.ours);
            EXPECT_EQ(e.message(), c.text);
            EXPECT_EQ(e.fromEnvironment(), c.passing);
            EXPECT_EQ(errorMessage(), c.text);
        } catch (...) {
            EXPECT_FALSE(c.ours);
            EXPECT_EQ(errorMessage(), c.text);
        }
    }
}

// Texts of input files are quoted with the characters that show as nothing or as a plain blank
// named, so that a message never quotes an empty-looking text.
TEST(ErrorMessage, QuotedTextsNameInvisibleCharacters)
{
    const struct {
        QString text;
        QString quoted;
    } cases[] = {
        {"lumn>", "\"lumn>\""},
        {"\r\n  x\ny \n", "\"x y\""},
        {"\t1\t2\t", "\"1«табуляция»2\""},
        {QString(QChar(0x00A0)), "\"«неразрывный пробел»\""},
        {"\n" + QString(QChar(0x00A0)) + QChar(0x00A0) + "\n", "\"«неразрывный пробел»«неразрывный пробел»\""},
        {"1" + QString(QChar(0x202F)) + "000", "\"1«узкий неразрывный пробел»000\""},
        {"пере" + QString(QChar(0x00AD)) + "нос", "\"пере«мягкий перенос»нос\""},
        {QString(QChar(0x200B)) + QChar(0xFEFF), "\"«пробел нулевой ширины»«неразрывный пробел нулевой ширины»\""},
        {QString(QChar(0x3000)) + QChar(0x200E) + QChar(0x0085), "\"«пробел U+3000»«невидимый знак U+200E»«невидимый знак U+0085»\""},
        {QString(45, QLatin1Char('a')), "\"" + QString(40, QLatin1Char('a')) + "…\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(quotedText(c.text), c.quoted);
    }
    EXPECT_EQ(quotedText(QStringLiteral("abcdef"), 3), "\"abc…\"");
}
