#pragma once
/// @file
/// Expanded memory: the interface to the expanded-memory manager (detection, blocks of 16 KB
/// pages, the page frame, version and page counts, moves, and transfers between files and a
/// block), and layers, images kept in the pages of an EMS handle that can be the drawing target
/// and are copied to and from the current target row by row.
///
/// A layer is recorded by its maxima (width - 1, height - 1) in a table indexed by handle. Its
/// pixels are rows of maxX + 1 pixels in the current pixel format, from offset 0 of the handle's
/// first page, with no header or padding; frame n of a layer starts at pixel n x (maxX + 1) x
/// (maxY + 1). Nothing is ever read or written outside the pages of the layer's own handle: the
/// parts of a layer, rectangle or frame that lie past the end of its block are left out.

#include <cstdint>
#include <string>

#include "platform/platform.h"

/// Expanded memory and layers.
namespace ems {

/// Bytes in one page of expanded memory, the manager's own figure.
using platform::kEmsPageSize;
/// Every handle the manager hands out (0-254) has a layer record.
constexpr int kLayerHandles = 255;
/// Layer slots for SelectLayer: 0-254.
constexpr int kLayerSlots = 255;
/// The conventional-memory buffer through which layer rows travel: one EMS page.
constexpr int32_t kBounceBufferSize = kEmsPageSize;

/// Puts the layer tables, the remembered page-frame segment and the rotated drawing's state
/// (its layer, block copies and nesting) back to their start values.
void ResetEms();

// ---------------------------------------------------------------------------------------------
// The manager. Results of -1 mean true, 0 false.

/// -1 when a manager is installed (its device name is in the driver header and it allocates a
/// page, which is released at once).
int16_t DetectEms();
/// A new block of bytes / 16,384 + 1 pages (always one page more than the whole pages in bytes),
/// recorded as a 2 x 2 layer holding the 2 x 2 pixels at the target's origin. 0 when the manager
/// refuses (not enough free pages, no free handle, no manager), when bytes is negative or when
/// the page count does not fit the manager's 16-bit register. More pages than the manager has
/// in total: "Error:Out of expanded memory" and the program ends with status 1.
int16_t AllocateEms(int32_t bytes);
/// Gives the block back; the handle stops being one of this program's layers. A refusal is an
/// "EMM:Critical Error".
void ReleaseEms(int16_t handle);
/// Releases every handle this program has used as a layer or allocated with AllocateEms, and
/// no other (never the system's handle 0).
void ReleaseAllEms();
/// The segment of the EMS page frame (four 16 KB physical pages); 0 without a manager.
uint16_t GetPageFrameSegment();
/// Maps a logical page into a physical page of the frame; a refused mapping is not acted on.
void MapEmsPage(int16_t handle, int16_t physical, int16_t logical);
float GetEmsVersion();  ///< 4.0 for a LIM EMS 4.0 manager
/// Pages of 16 KB the manager has in all (0 without a manager).
uint16_t GetTotalEmsPages();
/// Pages of 16 KB not yet allocated (0 without a manager).
uint16_t GetFreeEmsPages();
/// Physical pages the manager can map (the four of the page frame, and any others).
uint16_t GetMappablePageCount();
/// Fills the buffer at segment:offset with 4 bytes per mappable page (the page's segment, then
/// its number), 16 bytes for the four frame pages. The buffer must lie wholly in writable memory
/// the machine knows (a window or a buffer given a segment); otherwise the manager refuses the
/// call, nothing is written and the program ends with "EMM:Critical Error".
void GetMappablePageArray(uint16_t offset, uint16_t segment);
/// Copies the first `length` bytes of block `source` to the start of block `destination`. A
/// move that does not fit either block moves nothing.
void CopyEmsToEms(int16_t source, int16_t destination, int32_t length);
/// Copies the first `length` bytes of the block to conventional memory at segment:offset (a
/// buffer given a segment with platform::MapConventional). A move that does not fit either side
/// moves nothing.
void CopyEmsToMemory(int16_t handle, uint16_t segment, uint16_t offset, int32_t length);
/// Writes `count` bytes of the block, from byte `emsOffset` on, into the file (in the DOS
/// directory) at byte `filePosition`, through physical page 0 of the frame. A missing file is
/// created, and the file is cut right after the bytes written; a short write is the run-time
/// error "Disk full: NAME". Bytes past the end of the block are not written; negative
/// positions, offsets and counts move nothing.
void SaveEmsToFile(const std::string& name, int16_t handle, int32_t filePosition, int32_t emsOffset,
                   int32_t count);
/// Reads `count` bytes of the file (in the DOS directory), from byte `filePosition` on, into
/// the block at byte `emsOffset`, through physical page 0 of the frame: the way to put a raw
/// picture into a layer. A missing file is the run-time error "File not found: NAME"; a short
/// file fills only what it holds. Bytes past the end of the block are not read; negative
/// positions, offsets and counts move nothing.
void LoadFileToEms(const std::string& name, int16_t handle, int32_t filePosition, int32_t emsOffset,
                   int32_t count);
/// "EMM:Critical Error" and the end of the program (status 1), without changing the display.
[[noreturn]] void EmsCriticalError();

// ---------------------------------------------------------------------------------------------
// Layer records and the drawing target

/// Slot -> handle, handle -> maxima, then the layer becomes the drawing target. Handles outside
/// 0-254 are ignored; a slot outside 0-254 is not recorded.
void DefineLayer(int16_t handle, int16_t maxX, int16_t maxY, int16_t slot);
/// The layer of the slot becomes the drawing target.
void SelectLayer(int16_t slot);
/// Makes the handle's pages the drawing target, width x height pixels (origin 0, clip right and
/// bottom at the size). Only the rows that fit in the handle's pages are part of the target.
/// Nothing changes without a page frame, for a size below 1 x 1, or for rows longer than 64 KB.
void SetEmsTarget(int16_t handle, int16_t width, int16_t height);
int16_t LayerWidth(int16_t handle);   ///< maxX; 0 outside 0-254
int16_t LayerHeight(int16_t handle);  ///< maxY; 0 outside 0-254
/// Forgets what the page frame holds, so that the next access maps again.
void ForgetEmsMapping();

// ---------------------------------------------------------------------------------------------
// Layer blits. Each wrapper provides the bounce buffer for the call.

/// The whole layer with its top-left pixel at (x, y) of the current target.
void DrawLayer(int16_t x, int16_t y, int16_t handle);
/// The layer rectangle (sx1, sy1)-(sx2, sy2), both corners included, in any order, so that its
/// top-left lands at (x, y); parts outside the layer are cut, moving the destination along.
void DrawLayerRect(int16_t x, int16_t y, int16_t handle, int16_t sx1, int16_t sy1, int16_t sx2,
                   int16_t sy2);
/// Frame n of the layer.
void DrawLayerFrame(int16_t x, int16_t y, int16_t handle, int16_t n);
/// Captures the target rectangle (0, 0)-(|width - 1|, |height - 1|) as the whole layer.
void CaptureLayer(int16_t width, int16_t height, int16_t handle);
/// Captures |x1 - x2| + 1 by |y1 - y2| + 1 target pixels starting at (x1, y1) as passed; the
/// layer's maxima become |x1 - x2| and |y1 - y2|.
void CaptureRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t handle);
/// The same area of the target into the layer at (lx, ly); the maxima become the far corner.
void CaptureRectAt(int16_t lx, int16_t ly, int16_t handle, int16_t x1, int16_t y1, int16_t x2,
                   int16_t y2);
/// The target at (x, y) into frame n of the layer, keeping its maxima.
void CaptureLayerFrame(int16_t x, int16_t y, int16_t handle, int16_t n);

/// The core copies. `buffer` is a bounce buffer of kBounceBufferSize bytes.
/// Layer rectangle (sx1, sy1)-(sx2, sy2) of the layer's pixels from pixelOffset on, onto the
/// target at (x, y): clipped to the clip rectangle, drawn with the translucency and the key.
void LayerToTarget(int32_t pixelOffset, int16_t x, int16_t y, int16_t handle, int16_t sx1,
                   int16_t sy1, int16_t sx2, int16_t sy2, uint8_t* buffer);
/// Records the new maxima, then copies target pixels from (x, y) on into the layer rectangle
/// (lx1, ly1)-(lx2, ly2). Target pixels outside the target's full extent are not read, and the
/// layer bytes meant for them stay as they were.
void TargetToLayer(int32_t pixelOffset, int16_t x, int16_t y, int16_t handle, int16_t lx1,
                   int16_t ly1, int16_t lx2, int16_t ly2, int16_t newMaxX, int16_t newMaxY,
                   uint8_t* buffer);
/// Pixels x1..x2 (any order) of target row y into memory, clipped to the target's full extent
/// (not the clip rectangle); the destination keeps its place for pixels left of the target.
void ReadTargetRow(int16_t y, int16_t x1, int16_t x2, uint8_t* destination);

// ---------------------------------------------------------------------------------------------
// Rotated and scaled drawing. Texels are read straight from the layer's pages through the page
// frame, with the layer's own row length (any size of layer); texel column maxX and row maxY
// are never shown. A texel equal to the transparent key is skipped; at translucency 1 the
// 15-, 16-, 24- and 32-bit formats draw an even mix of texel and target, any other level draws
// the texel as it is. The target may be a video page or another layer.

/// The layer turned by `angle` degrees (counter-clockwise on the screen) and scaled, centred
/// on (x, y).
void DrawLayerRotated(int16_t x, int16_t y, int16_t angle, float scale, int16_t handle);
/// The rectangle (x, y)-(x + maxX, y + maxY) filled with the layer's content turned by `angle`
/// and magnified by `scale` about the layer's centre; pixels whose texel lies outside the layer
/// keep what they had. Nothing is drawn unless scale > 0.01.
void DrawLayerRotatedInPlace(int16_t x, int16_t y, int16_t angle, float scale, int16_t handle);
/// The screen triangle with the three corners, each taking the texel at its (u, v), drawn a row
/// at a time with DrawTexturedSpan.
void DrawLayerTriangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                       int16_t u1, int16_t v1, int16_t u2, int16_t v2, int16_t u3, int16_t v3,
                       int16_t handle);
/// Row `row` from xa to xb (either order), the texels interpolated from (ua, va) to (ub, vb).
void DrawTexturedSpan(int16_t row, int16_t xa, int16_t xb, int16_t ua, int16_t ub, int16_t va,
                      int16_t vb, int16_t handle);

}  // namespace ems
