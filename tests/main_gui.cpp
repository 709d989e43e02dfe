#include "gui/app/Application.h"
#include "gui/platform/Dialogs.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The fonts of the installed font packages only, so that printed text is laid out alike
    // on every machine.
    if (!QByteArray(KV_TEST_FONTCONFIG).isEmpty()) qputenv("FONTCONFIG_FILE", KV_TEST_FONTCONFIG);
    // A system language other than Russian, as on a fresh machine: the program sets its own.
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
    // An error no window of a test caught fails the test that let it through.
    struct UncaughtErrors final : kv::Dialogs {
        int message(const QString &caption, const QString &text, kv::MsgIcon, int buttons) override
        {
            ADD_FAILURE() << "shown by the application: " << caption.toStdString() << ": " << text.toStdString();
            return kv::firstButton(buttons);
        }
        QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    } uncaught;
    kv::Application app(argc, argv, uncaught);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
