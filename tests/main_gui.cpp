#include "app/Application.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // The fonts of the installed font packages only, so that printed text is laid out alike
    // on every machine.
    if (!QByteArray(KV_TEST_FONTCONFIG).isEmpty()) qputenv("FONTCONFIG_FILE", KV_TEST_FONTCONFIG);
    kv::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
