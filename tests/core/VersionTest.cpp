#include "platform/Version.h"

#include <gtest/gtest.h>

// The version that the update check sends and the about box shows is the build's own.
TEST(Version, IsTheProjectVersion)
{
    EXPECT_EQ(kv::programVersion(), "9.4.18.0");
}
