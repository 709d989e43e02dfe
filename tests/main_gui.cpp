#include "gui/app/Application.h"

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
    kv::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
