/*
 * Checks that the number after a name's question mark is read.
 */
#include <gtest/gtest.h>

#include "media/MusicTypes.h"

TEST(StreamNames, Smoke) { EXPECT_EQ(zel::media::GetStreamOffset(u"a?1"), 1); }
