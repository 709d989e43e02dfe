#include "support/WindowTestSupport.h"
#include "gui/platform/QtDialogs.h"
#include "platform/Db.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace kv;

namespace {

// A failure remembered and handed out again (the rule files are read once, a broken one
// included) is told once: the start's report of the rules stays silent when a command that
// needed them has just shown that very failure, and speaks for any other.
TEST(ShownErrors, TheSameFailureHandedOutAgainIsRecognised)
{
    test::RecordingDialogs dialogs;
    const std::exception_ptr remembered = std::make_exception_ptr(db::Error(QStringLiteral("Правила не прочитаны")));
    EXPECT_FALSE(alreadyShown(dialogs, remembered));
    EXPECT_FALSE(guarded(dialogs, [&] { std::rethrow_exception(remembered); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Правила не прочитаны"));
    EXPECT_TRUE(alreadyShown(dialogs, remembered));
    // An equal text of another failure is another failure.
    EXPECT_FALSE(alreadyShown(dialogs, std::make_exception_ptr(db::Error(QStringLiteral("Правила не прочитаны")))));
    EXPECT_FALSE(alreadyShown(dialogs, nullptr));
    // Another error shown since: the remembered one is told again when it comes back.
    guarded(dialogs, [] { throw db::Error(QStringLiteral("Другая ошибка")); });
    EXPECT_FALSE(alreadyShown(dialogs, remembered));
}

// An error that escapes an event handler reaches the application, which shows it in the
// program's words through the dialogs it was given (here the tests' own, which fail the test
// that let it through) and goes on with the next event.
TEST(ShownErrors, AnErrorEscapingAnEventHandlerIsShownByTheApplicationWhichGoesOn)
{
    struct Refusing final : QObject {
        bool event(QEvent *) override { throw db::Error(QStringLiteral("Значение не сохранено")); }
    } receiver;
    QEvent event(QEvent::User);
    bool delivered = true;
    EXPECT_NONFATAL_FAILURE(delivered = QApplication::sendEvent(&receiver, &event),
                            "shown by the application: Ошибка: Значение не сохранено");
    EXPECT_FALSE(delivered);
}

// A line break is one line break in a message box, whether the message writes it "\r\n" or
// "\n\r" (a box would show the latter as two, with an empty line between).
TEST(ShownErrors, MessageBoxesBreakALineOnceHoweverTheBreakIsWritten)
{
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {"Доступна новая версия программы К.\n\rОбновить программу ?", "Доступна новая версия программы К.\nОбновить программу ?"},
        {"Ошибка при отправке копии выходного файла на сервер.\n\rЗадан неверный параметр.",
         "Ошибка при отправке копии выходного файла на сервер.\nЗадан неверный параметр."},
        {"В БД уже есть данные по: А\r\nЗаменить его данными: Б?", "В БД уже есть данные по: А\nЗаменить его данными: Б?"},
        {"a\r\n\r\nb", "a\n\nb"},  // an empty line meant as one
        {"a\n\r\n\rb", "a\n\nb"},
        {"a\rb\nc", "a\nb\nc"},
        {"\n\r", "\n"},
        {"one line", "one line"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QtDialogs::shownText(c.text), c.shown);
    }

    // A real box shows the update question on two lines.
    QtDialogs boxes;
    QStringList shown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        shown << (label ? label->text() : QString());
        box->done(QMessageBox::No);
    });
    reader.start(10);
    boxes.message("Сообщение", cases[0].text, MsgIcon::Information, Yes | No);
    reader.stop();
    ASSERT_EQ(shown.size(), 1);
    QTextDocument lines;
    lines.setPlainText(shown[0]);
    EXPECT_EQ(lines.blockCount(), 2) << shown[0].toStdString();
}

}  // namespace
