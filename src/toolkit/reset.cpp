// The toolkit's reset: every module's own, in the order their state depends on each other (the
// layers and the cursor draw through the drawing library's state, which goes back first).

#include "ems/ems.h"
#include "gfx/gfx.h"
#include "mouse/mouse.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"

namespace toolkit {

void ResetToolkit() {
    gfx::ResetGraphicsState();
    ems::ResetEms();
    svga::ResetSvga();
    mouse::ResetMouse();
}

}  // namespace toolkit
