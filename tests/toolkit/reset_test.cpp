// The toolkit's reset: each module's state that a program can see through its interface is back
// at its start value, on the machine the program had (no machine reset in between).

#include <gtest/gtest.h>

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"
#include "toolkit_support.h"

namespace toolkit {
namespace {

TEST(ToolkitReset, PutsEveryModuleBackAsAtProgramStart) {
    test::FreshMachine();
    gfx::SetTranslucency(100);
    gfx::SetClip(10, 10, 20, 20);
    int16_t bits = 32;
    svga::SetColorDepth(bits);
    ASSERT_EQ(svga::GetPixelFormatIndex(), 3);
    const int16_t handle = ems::AllocateEms(1000);
    ASSERT_NE(handle, 0);
    ASSERT_EQ(ems::LayerWidth(handle), 1);  // recorded as a 2 x 2 layer

    ResetToolkit();
    EXPECT_EQ(gfx::state.translucency, 0);
    EXPECT_EQ(gfx::state.clip.right, 0);
    EXPECT_EQ(svga::GetPixelFormatIndex(), 0);
    EXPECT_EQ(ems::LayerWidth(handle), 0) << "the layer tables start empty";
    // The handle is no longer the program's: releasing all of them leaves it allocated.
    const uint16_t freePages = ems::GetFreeEmsPages();
    ems::ReleaseAllEms();
    EXPECT_EQ(ems::GetFreeEmsPages(), freePages);
}

}  // namespace
}  // namespace toolkit
