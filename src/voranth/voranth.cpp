// The demonstration's start-up, window table, stacking order and frame loop: picking through the
// ID map, raising, dragging and the easing of each window's translucency.

#include "voranth/voranth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "ems/ems.h"
#include "fonts/fonts.h"
#include "import/import.h"
#include "mouse/mouse.h"
#include "platform/platform.h"
#include "svga/svga.h"
#include "toolkit/toolkit.h"

namespace voranth {

ProgramState program;

namespace {

constexpr const char* kTitles[4] = {"Right click to exit", "2002", "By Tamsorel", "Orvendal"};

// Resting and dragging levels of the easing.
constexpr int16_t kLowerTarget = 100;
constexpr int16_t kTopTarget = 250;
constexpr int16_t kDraggedTarget = 20;

void SetTitle(WindowRec& window, const char* text) {
    window.title.fill(' ');
    std::memcpy(window.title.data(), text, std::min(std::strlen(text), window.title.size()));
}

// Rounds to the nearest integer, ties to even (the default rounding mode).
int16_t Round(double value) {
    return static_cast<int16_t>(std::nearbyint(value));
}

// The lower windows ease towards their resting level, the top window towards `topTarget`.
void EaseShades(int16_t topTarget) {
    for (size_t i = 0; i < 3; ++i) EaseShade(Window(program.zOrder[i]), kLowerTarget);
    EaseShade(TopWindow(), topTarget);
}

// Without the background layer the demonstration cannot run: the text screen comes back with
// one line that says why, and the program ends with status 1.
[[noreturn]] void FailWithoutExpandedMemory(const char* message) {
    svga::RestoreTextScreen();
    platform::PrintFatalLine(message);
    platform::EndProgram(1);
}

}  // namespace

void SetUpBackgroundLayer() {
    if (ems::DetectEms() == 0) FailWithoutExpandedMemory("Error:No expanded memory manager");
    // One ImageBuffer's worth of bytes: 8 pages at 16 bits per pixel.
    const uint32_t bytes = gfx::GetImageBufferSize(static_cast<uint16_t>(program.screenWidth),
                                                   static_cast<uint16_t>(program.screenHeight));
    const int16_t handle = ems::AllocateEms(static_cast<int32_t>(bytes));
    if (handle == 0) FailWithoutExpandedMemory("Error:Out of expanded memory");
    program.backgroundHandle = handle;
    // Maxima of 320 and 200: the layer holds 321 x 201 pixels, the last column and row unseen.
    ems::DefineLayer(handle, program.screenWidth, program.screenHeight, 0);
    ems::SelectLayer(0);
    gfx::Clear(0);
    import::ImportBmp("blue.bmp", 0, 0);
}

void ResetProgramState() {
    program = ProgramState{};
}

void ResetAll() {
    toolkit::ResetToolkit();
    ResetProgramState();
}

WindowRec& Window(int16_t number) {
    return program.windows[static_cast<size_t>(number - 1)];
}

WindowRec& TopWindow() {
    return Window(program.zOrder[3]);
}

int16_t HitTest(const WindowRec& window, int16_t px, int16_t py) {
    const bool inside = window.x <= px && px <= window.x + window.width && window.y <= py &&
                        py <= window.y + window.height;
    return inside ? 1 : 0;
}

void EaseShade(WindowRec& window, int16_t target) {
    const auto difference = static_cast<int16_t>(window.shade - target);
    window.shade = Round(window.shade - difference * static_cast<double>(0.4f));
}

void BuildWindowTable() {
    for (int16_t k = 1; k <= 4; ++k) {
        WindowRec& window = Window(k);
        // Four draws per window, in this order; truncation is the floor of these positive values.
        window.x = static_cast<int16_t>(platform::Random() * 200);
        window.y = static_cast<int16_t>(platform::Random() * 100);
        window.height = static_cast<int16_t>(platform::Random() * 30 + 50);
        window.width = static_cast<int16_t>(platform::Random() * 10 + 180);
        program.zOrder[static_cast<size_t>(k - 1)] = k;
    }
    for (int16_t k = 1; k <= 4; ++k) SetTitle(Window(k), kTitles[k - 1]);
}

void StartUp() {
    int16_t bits = 16;
    svga::SetMode320x200(bits);
    program.screenWidth = 320;
    program.screenHeight = 200;
    platform::Randomize();
    BuildWindowTable();
    fonts::LoadFont("hylas.fnt");
    SetUpBackgroundLayer();
    program.idMapPage = static_cast<int16_t>(gfx::GetLastPageIndex());
}

PointerSnapshot ReadPointer() {
    mouse::UpdateCursor();
    PointerSnapshot pointer;
    pointer.x = gfx::GetMouseX();
    pointer.y = gfx::GetMouseY();
    pointer.buttons = static_cast<int16_t>(gfx::GetMouseButtons());
    program.pointer = pointer;
    return pointer;
}

int32_t ReadIdMap(const PointerSnapshot& pointer) {
    gfx::SelectPage(IdMapDrawPage());
    gfx::SetTranslucency(0);
    gfx::Clear(0);
    // Later windows overwrite earlier ones: each pixel holds the topmost window's number, or 0.
    for (const int16_t number : program.zOrder) FillWindowRect(Window(number), number);
    program.idValue = static_cast<int32_t>(gfx::ReadPixel(pointer.x, pointer.y));
    return program.idValue;
}

void ApplyPointer(const PointerSnapshot& pointer, int32_t idValue) {
    const bool left = (pointer.buttons & kLeftButton) != 0;
    auto& order = program.zOrder;

    // Raise: the picked window changes places with the top one, once per press.
    const auto picked = static_cast<int16_t>(idValue);
    if (left && program.pickState == PickState::Ready && picked > 0) {
        for (size_t i = 0; i < 3; ++i) {
            if (order[i] == picked) std::swap(order[i], order[3]);
        }
        program.pickState = PickState::Picked;
    }

    WindowRec& top = TopWindow();
    if (left && HitTest(top, pointer.x, pointer.y) == 1) {
        // Drag: the top window's centre follows the pointer, and it fades while the others
        // settle at their resting level.
        top.x = Round(pointer.x - top.width / 2.0);
        top.y = Round(pointer.y - top.height / 2.0);
        EaseShades(kDraggedTarget);
    }
    if (pointer.buttons == 0) {
        EaseShades(kTopTarget);
        program.pickState = PickState::Ready;
    }
}

int16_t NextDrawPage() {
    // With a single video page the ID map shares page 0 with the picture, which is drawn after
    // the map has been read. With two the scene alternates between both, so that it is always
    // drawn out of sight and every frame changes the display start.
    if (program.idMapPage <= 0) return 0;
    const int16_t scenePages = program.idMapPage == 1 ? 2 : program.idMapPage;
    return static_cast<int16_t>((program.drawPage + 1) % scenePages);
}

int16_t IdMapDrawPage() {
    return program.idMapPage == 1 ? NextDrawPage() : program.idMapPage;
}

void DrawScene() {
    program.drawPage = NextDrawPage();
    gfx::SelectPage(program.drawPage);
    gfx::Clear(gfx::MakeColor(69, 94, 195));
    // The translucency is still 0 from the ID map: the background is copied opaque.
    ems::DrawLayer(0, 0, program.backgroundHandle);
    for (const int16_t number : program.zOrder) DrawWindow(Window(number));
}

void ShowScene() {
    gfx::ShowPage(program.drawPage);
    if (program.cursorShown == 0) {
        mouse::ShowCursor();
        program.cursorShown = 1;
    }
}

bool RunFrame() {
    const PointerSnapshot pointer = ReadPointer();
    const int32_t idValue = ReadIdMap(pointer);
    ApplyPointer(pointer, idValue);
    DrawScene();
    ShowScene();
    return (pointer.buttons & kRightButton) != 0;
}

void Run() {
    // The library state starts at its initial values, the controller block pre-filled, so that
    // a machine without a VESA BIOS is told apart from one that answers.
    ResetAll();
    StartUp();
    while (!RunFrame()) {
    }
    svga::RestoreTextScreen();
}

}  // namespace voranth
