// Links the library through its import library (Windows) or by its soname, as a
// host built against the public header does.
#include "Ornlib.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(ImportLink, ExportsResolveAtLoadTime)
{
    EXPECT_EQ(OrnFreeMemory(nullptr), 0);
    EXPECT_EQ(OrnFreeMemory(malloc(16)), 1);
}
