#pragma once
// Inside the image viewer: a picture held in an expanded-memory layer, and the views of it that
// the viewer draws (fitted, zoomed, turned).

#include <cstdint>
#include <string>

#include "gfxview_files.h"
#include "import/import.h"

namespace gfxview {

// A picture drawn into a layer of its own: width + 1 by height + 1 pixels (a turned layer never
// shows its last column and row), cleared to the background first.
struct Picture {
    import::ImageProbe probe;
    int32_t width = 0, height = 0;            // the area the reader draws
    int16_t handle = 0;                       // 0: not drawn into a layer
    int32_t layerWidth = 0, layerHeight = 0;  // the layer's own size
    import::GifAnimation animation;           // a GIF: its canvas is the layer
    bool animated = false;                    // held by the animation interface (every GIF)
    int64_t clearPixel = -1;  // the layer's pixel where the picture is transparent; -1: none
    std::string damage;       // what the reader found cut off or damaged (the first), empty: whole
};

// The view of a picture: a quarter or any turn, a zoom factor (0: fit to the screen, never
// enlarged), centred on the screen unless panned.
struct View {
    int degrees = 0;  // counter-clockwise
    double zoom = 0;  // 0: fit
    // How far the picture is moved from the centre, in screen pixels; only along a side where
    // the view is larger than the screen, and never so far that the screen shows beyond it.
    int64_t panX = 0, panY = 0;
};

// The neutral background (mid grey; colour 0 of the DAC in the 8-bit mode).
uint32_t Background();

// The bytes a layer of the picture takes at the current depth, in 64 bits (a GIF screen may
// declare 65,535 x 65,535): `margin` more columns and rows than the picture (1 for a layer the
// viewer draws into, 0 for an animation's canvas).
int64_t LayerBytes(int32_t width, int32_t height, int32_t margin);
// Why the picture cannot be held in such a layer at the current depth (empty when it can): too
// wide a row, too many rows, or more expanded memory than is free.
std::string LayerProblem(int32_t width, int32_t height, int32_t margin);
// Draws the file with the reader its probe chose, the picture's top-left corner at (x, y) on the
// current target; a file no reader takes draws nothing.
void DrawPicture(const import::ImageProbe& probe, const std::string& name, int16_t x, int16_t y);
// Keeps what the last reader call found wrong with the file's bytes, unless something was kept
// before (an animation's first damaged frame is the one named).
void NoteRead(Picture& picture);
// Draws the file into a new layer; false when no layer could be had (the reason in `problem`).
bool LoadIntoLayer(const FileEntry& file, Picture& picture, std::string& problem);
// Opens a GIF (a still one too: its transparency is then shown as well) with its first frame
// composed; false when no layer could be had.
bool StartAnimation(const FileEntry& file, Picture& picture, std::string& problem);
void ReleasePicture(Picture& picture);

// The zoom the view draws at: the fit factor (at most 1) for zoom 0.
double EffectiveZoom(const Picture& picture, const View& view);
// The size of the view on the screen, in screen pixels (the turned picture's bounding box).
void ViewExtent(const Picture& picture, const View& view, int64_t& width, int64_t& height);
// Where the view lies on the screen: its top-left corner and size, in screen pixels.
void ViewPlace(const Picture& picture, const View& view, int64_t& left, int64_t& top,
               int64_t& width, int64_t& height);
// Sets the zoom, keeping the picture point under the screen point (x, y) where it is (as far as
// the pan allows).
void ZoomAbout(const Picture& picture, View& view, double zoom, int x, int y);
// Keeps the pan within what the view allows: 0 along a side that fits the screen, else between
// the two places where an edge of the picture meets that edge of the screen.
void ClampPan(const Picture& picture, View& view);
// Draws the view of a layered picture onto the current page, cleared to the background first.
// Quarter turns are drawn exactly (whole-number zooms as blocks of equal pixels, others nearest
// neighbour without seams); other angles through the toolkit's rotated drawing.
void DrawView(const Picture& picture, const View& view);

}  // namespace gfxview
