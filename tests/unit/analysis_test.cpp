// Version numbers and model names as the admission of a package reads them. The admission
// itself needs a unit's settings files and is tested in tests/appliance/analysis_test.cpp.
#include <gtest/gtest.h>

#include "updater/analysis/analysis_internal.h"

TEST(AnalysisVersion, NumbersAreTheLeadingDigits)
{
    EXPECT_EQ(updt::VersionNumber("903"), 903);
    EXPECT_EQ(updt::VersionNumber("0903"), 903);
    EXPECT_EQ(updt::VersionNumber("12abc"), 12);
    EXPECT_EQ(updt::VersionNumber("abc"), 0);
    EXPECT_EQ(updt::VersionNumber(" 5"), 0);
    EXPECT_EQ(updt::VersionNumber(""), 0);
    EXPECT_EQ(updt::VersionNumber("8589934592"), 8589934592LL);
}

TEST(AnalysisVersion, FirstGenerationModelsIgnoreCase)
{
    EXPECT_TRUE(updt::IsFirstGenerationModel("MARPECO_IXP420_1HD"));
    EXPECT_TRUE(updt::IsFirstGenerationModel("quorvane_powerpc_q90r+_1hd"));
    EXPECT_FALSE(updt::IsFirstGenerationModel("quorvane_powerpc_q90r+_1hd_junior"));
    EXPECT_FALSE(updt::IsFirstGenerationModel(""));
}
