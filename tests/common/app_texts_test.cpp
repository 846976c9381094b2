// The error display's title and full-stop rule.
#include "common/app_texts.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(ApplicationTitle, TakesTheNameUpToItsFirstDot) {
    EXPECT_EQ(ApplicationTitle("morvane"), "Morvane");
    EXPECT_EQ(ApplicationTitle("/usr/bin/morvane"), "Morvane");
    EXPECT_EQ(ApplicationTitle("MORVANE.EXE"), "Morvane");
    EXPECT_EQ(ApplicationTitle("morvane.v1.bin"), "Morvane");
}

TEST(WithFullStop, AddsAStopOnlyAfterCharactersThatSortAfterIt) {
    EXPECT_EQ(WithFullStop("Disk full"), "Disk full.");
    EXPECT_EQ(WithFullStop("code 7"), "code 7.");
    EXPECT_EQ(WithFullStop("Unable to open com port (win error code: 2)"),
              "Unable to open com port (win error code: 2)");
    EXPECT_EQ(WithFullStop("Erreur !"), "Erreur !");
    EXPECT_EQ(WithFullStop("Done."), "Done.");
    EXPECT_EQ(WithFullStop(""), "");
}

}  // namespace
}  // namespace morvane
