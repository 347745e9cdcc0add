// The version the library reports is the header's and the project's.
#include <gtest/gtest.h>

#include <string>

#include "Zarvo.h"

TEST(Version, ZarvoVersionIsTheHeadersAndTheProjects) {
    EXPECT_STREQ(ZarvoVersion(), ZARVO_VERSION);
    EXPECT_STREQ(ZarvoVersion(), ZARVO_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(ZARVO_VERSION_MAJOR) + "." + std::to_string(ZARVO_VERSION_MINOR) + "." +
                  std::to_string(ZARVO_VERSION_PATCH),
              ZARVO_VERSION);
}
