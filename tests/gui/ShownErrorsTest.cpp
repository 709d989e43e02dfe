#include "support/WindowTestSupport.h"
#include "platform/Db.h"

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
    EXPECT_FALSE(alreadyShown(remembered));
    EXPECT_FALSE(guarded([&] { std::rethrow_exception(remembered); }));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Правила не прочитаны"));
    EXPECT_TRUE(alreadyShown(remembered));
    // An equal text of another failure is another failure.
    EXPECT_FALSE(alreadyShown(std::make_exception_ptr(db::Error(QStringLiteral("Правила не прочитаны")))));
    EXPECT_FALSE(alreadyShown(nullptr));
    // Another error shown since: the remembered one is told again when it comes back.
    guarded([] { throw db::Error(QStringLiteral("Другая ошибка")); });
    EXPECT_FALSE(alreadyShown(remembered));
}

}  // namespace
