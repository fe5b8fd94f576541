#pragma once
/// @file
/// The display-mode module: the resolution entry points, the mode search and the textual mode
/// list, the return to the text screen, and the wrappers of sprites and text for programs that
/// hold images in arrays of 16-bit integers and text in strings.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx.h"

/// Video modes, the mode list and the text-screen return.
namespace svga {

/// Puts the module's state (the chosen format index, the query blocks) back as at program start.
void ResetSvga();

/// The PixelFormat index chosen by the last mode search.
uint16_t GetPixelFormatIndex();
/// 8 -> 0, 15 -> 1, 16 -> 2, 32 -> 3, 24 -> 4; other depths change nothing.
void SetColorDepth(int16_t& bits);
/// Finds the first VBE mode 100h..400h of that width, height and depth and sets it, or ends the
/// program with "VESA not supported" / "VESA: Mode not found". Writes -1 into bits when the
/// depth is not one of 8, 15, 16, 24, 32.
void FindAndSetMode(int16_t& width, int16_t& height, int16_t& bits);
/// "640x480 16 Bits (111h)" for the index-th listed mode, or "" past the end of the list.
std::string DescribeVesaMode(int16_t& index);
/// Removes the mouse handler and leaves the 80 x 25 colour text screen.
void RestoreTextScreen();

/// @name Resolution entry points
/// Each sets the mode of the resolution in its name at `bits` per pixel (8, 15, 16, 24 or 32)
/// through FindAndSetMode, with its endings: "VESA not supported" or "VESA: Mode not found" end
/// the program (status 1), and an unknown depth writes -1 into bits.
/// @{
/// 320 x 200 at `bits` per pixel and the 8 x 8 ROM font.
void SetMode320x200(int16_t& bits);
/// 320 x 240 at `bits` per pixel and the 8 x 8 ROM font.
void SetMode320x240(int16_t& bits);
/// 320 x 400 at `bits` per pixel and the 8 x 8 ROM font.
void SetMode320x400(int16_t& bits);
/// 320 x 480 at `bits` per pixel.
void SetMode320x480(int16_t& bits);
/// 400 x 300 at `bits` per pixel.
void SetMode400x300(int16_t& bits);
/// 512 x 384 at `bits` per pixel.
void SetMode512x384(int16_t& bits);
/// 640 x 350 at `bits` per pixel.
void SetMode640x350(int16_t& bits);
/// 640 x 400 at `bits` per pixel.
void SetMode640x400(int16_t& bits);
/// 640 x 480 at `bits` per pixel.
void SetMode640x480(int16_t& bits);
/// 720 x 480 at `bits` per pixel.
void SetMode720x480(int16_t& bits);
/// 720 x 576 at `bits` per pixel.
void SetMode720x576(int16_t& bits);
/// 800 x 600 at `bits` per pixel.
void SetMode800x600(int16_t& bits);
/// 1024 x 768 at `bits` per pixel.
void SetMode1024x768(int16_t& bits);
/// 1152 x 864 at `bits` per pixel.
void SetMode1152x864(int16_t& bits);
/// 1280 x 960 at `bits` per pixel.
void SetMode1280x960(int16_t& bits);
/// 1280 x 1024 at `bits` per pixel.
void SetMode1280x1024(int16_t& bits);
/// 1600 x 1200 at `bits` per pixel.
void SetMode1600x1200(int16_t& bits);
/// 1920 x 1080 at `bits` per pixel.
void SetMode1920x1080(int16_t& bits);
/// 1920 x 1200 at `bits` per pixel.
void SetMode1920x1200(int16_t& bits);
/// 1920 x 1440 at `bits` per pixel.
void SetMode1920x1440(int16_t& bits);
/// 2048 x 1536 at `bits` per pixel.
void SetMode2048x1536(int16_t& bits);
/// @}

/// Images as arrays of 16-bit integers: element 0 width - 1, element 1 height - 1, pixel bytes
/// from element 2 on. The caller sizes the array (GetImageBufferSize gives the bytes). GetSprite
/// takes the part of the rectangle on the target (its header gives that part's size), enlarges a
/// smaller array to hold it, and leaves the array alone when none of the rectangle is on it.
///
/// PutSprite draws the image in the array as gfx::PutSprite does: clipped, keyed, translucent.
void PutSprite(int16_t x, int16_t y, const std::vector<int16_t>& image);
/// gfx::GetSprite of the rectangle (corners both included, any order) into the array.
void GetSprite(int16_t x1, int16_t y1, int16_t x2, int16_t y2, std::vector<int16_t>& image);
/// Draws text with the current font; a colour of gfx::kNoColor is not drawn.
void PrintText(int16_t x, int16_t y, const std::string& text, gfx::ColorValue foreground,
               gfx::ColorValue background);

}  // namespace svga
