#pragma once
/// @file
/// The image readers: each reads one file from the DOS current directory and draws it straight
/// onto the current target (a video page or an expanded-memory layer) with its top-left pixel at
/// (x, y), row by row; no decoded image is kept.
///
/// What the readers share is here too: the name completion of each reader, the fatal path for a
/// rejected file, the VGA DAC writes of the 8-bit mode and the table of packed pixels that a
/// file's palette becomes in the direct-colour modes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// The image readers.
namespace import {

/// Draws a BMP file (1, 4, 8 or 24 bits, uncompressed; 40-byte and longer info headers, bottom-up
/// and top-down rows), or one image of an ICO or CUR file (the first of 8 bits, else 4, else 1).
/// An empty name draws nothing; a name without a "." gets ".bmp" after its trailing spaces are
/// removed. The name chooses BMP or icon: its last extension when that is ".bmp", ".ico" or ".cur"
/// (any case), else ".bmp" anywhere in it, else ".ico" or ".cur" anywhere; any other name draws
/// nothing. A missing file is the run-time error "File not found: NAME"; a file that is not a
/// BMP, ICO or CUR file, or whose header does not hold together, ends the program with
/// "Unknown type." (FailImport). Other depths, and a 24-bit image in the 8-bit mode, draw nothing.
void ImportBmp(const std::string& name, const int16_t& x, const int16_t& y);

/// Draws a PCX file of 8 bits per pixel: one plane with the 256-colour palette at the end of the
/// file, or three planes (red, green, blue). A name without a "." gets ".PCX". A missing file is
/// the run-time error "File not found: NAME"; an empty one draws nothing. A manufacturer byte
/// other than 10, or a bytes-per-line of 0 or less than the width, ends the program with
/// "Unknown type."; another depth with "Not an 8 bit image.". Every row is drawn bytes-per-line
/// pixels wide; the transparent key does not apply. In the 8-bit mode a one-plane file's palette
/// goes into the DAC, and a three-plane file is drawn through a fixed 3-3-2 colour cube
/// (index rrrgggbb) loaded into the DAC.
void ImportPcx(const std::string& name, const int16_t& x, const int16_t& y);

/// What a GIF file says about one of its images: the descriptor's place and size in the logical
/// screen, and the Graphic Control Extension before it (all 0 without one).
struct GifFrame {
    uint16_t left = 0;    ///< column of the image in the logical screen
    uint16_t top = 0;     ///< row of the image in the logical screen
    uint16_t width = 0;   ///< pixels
    uint16_t height = 0;  ///< pixels
    uint16_t delay = 0;   ///< how long the frame is shown, in hundredths of a second, as written
    /// What happens to the image's area before the next image: 0 (none given) and 1 keep it,
    /// 2 restores the background colour, 3 restores what was there before the image; 4-7 are
    /// undefined values, kept as they are.
    uint8_t disposal = 0;
    bool transparent = false;      ///< the image has a transparent colour
    uint8_t transparentIndex = 0;  ///< its index (no colour when outside the colour table)
    bool localTable = false;       ///< the image brings a colour table of its own
};

/// A GIF file being read: its header, global colour table and where the next block starts, and
/// what the last GifDecode found.
struct GifState {
    uint16_t file = 0;  ///< DOS handle
    /// Logical screen width and height in pixels; a side the file gives as 0 is the extent of
    /// its images (the furthest right and bottom edge), as other decoders show such files.
    int16_t screenWidth = 0;
    int16_t screenHeight = 0;                ///< see screenWidth
    int16_t background = 0;                  ///< colour index
    int16_t noGlobalTable = 0;               ///< -1 when the file has none
    int16_t colorCount = 0;                  ///< entries of the global table
    std::array<uint8_t, 768> globalTable{};  ///< red, green, blue per entry; spaces after them
    int16_t loop = 0;           ///< 1: after the trailer start again from the first block
    int32_t startPosition = 0;  ///< the first block after the header and global table
    int32_t nextPosition = 0;   ///< where the next GifDecode goes on
    int16_t ended = 0;          ///< 1 once the trailer (or the end of the file) has been read
    int16_t imageDrawn = 0;     ///< 1 when the last GifDecode drew an image, described by `frame`
    GifFrame frame{};           ///< the image the last GifDecode drew
    /// The loop count of a NETSCAPE2.0 application extension read so far: -1 without one, 0 for
    /// "forever", otherwise how many times the animation is played again after the first time.
    int32_t loopCount = -1;
    /// Set by the animation interface (ImportGif keys by colour): the transparent index itself
    /// is transparent. In a direct-colour mode its pixels are decoded as `clearPixel`, which is
    /// the key, and an opaque entry of that colour is drawn with its lowest blue bit flipped;
    /// the first image of a pass fills the logical screen with `clearPixel` instead of the
    /// background colour. In the 8-bit mode the index is the key anyway; a clearPixel there is
    /// the index the fill uses. A clearPixel below 0 changes nothing.
    bool keyByIndex = false;
    int32_t clearPixel = -1;  ///< a packed pixel of the current format
};

/// Opens the file (".GIF" appended unless the name ends in it, in any case), reads the header
/// and the global table and, in the 8-bit mode, loads it into the DAC. A missing file is the
/// run-time error "File not found: NAME"; one that ends inside the header or a colour table is
/// "Input past end of file".
void GifOpen(const std::string& name, GifState& state);
/// Reads blocks from the next position up to and including the next image, which it draws with
/// the logical screen's top-left corner at (x, y); the first call fills the logical screen with
/// the background colour first. A Graphic Control Extension's transparent colour is the key
/// while its image is drawn (none when its index lies outside the image's colour table); the
/// key is none again when GifDecode returns. Decoding stops after the last image row that lands
/// inside the clip rectangle. Damaged image data ends the image quietly, keeping the rows drawn;
/// a block of unknown type not followed by a 0 byte ends the program with the decoding error
/// (FailImport). Minimum code sizes 1 to 11 are decoded (indices beyond the colour table draw as
/// its first colour); an image with any other size draws nothing. Records in `state` whether an
/// image was drawn and its GifFrame, and a loop count met on the way; sets `ended` at the trailer
/// or the end of the file.
void GifDecode(const int16_t& x, const int16_t& y, GifState& state);
/// Reads the blocks from the next position up to the next image's descriptor without drawing
/// anything or moving the next position, and describes that image in `frame` (a loop count met
/// on the way is recorded in `state`). False when the trailer or the end of the file comes
/// first, or no file is open. A block of unknown type not followed by a 0 byte is the decoding
/// error, as in GifDecode.
bool GifPeekImage(GifState& state, GifFrame& frame);
/// Closes the file and clears the record.
void GifClose(GifState& state);
/// The first image of a GIF file (87a or 89a, interlaced or not): open, one decode, close.
void ImportGif(const std::string& name, const int16_t& x, const int16_t& y);

/// A GIF animation being played: each frame is composed into an expanded-memory layer as large
/// as the file's logical screen, in the pixel format current when it was opened, so that a
/// program shows the frame with ems::DrawLayer(x, y, canvas). Made by OpenGifAnimation; the
/// fields are for reading.
struct GifAnimation {
    GifState gif;            ///< the file, read by GifOpen and GifDecode
    int16_t canvas = 0;      ///< EMS handle of the composed frame (a layer of width x height)
    int16_t saved = 0;       ///< EMS handle of the picture kept for disposal 3; 0 until needed
    int16_t width = 0;       ///< of the logical screen and the layer, in pixels
    int16_t height = 0;      ///< of the logical screen and the layer, in pixels
    int32_t frameCount = 0;  ///< frames composed so far, every loop counted
    int32_t loopsDone = 0;   ///< times the animation has started again from its first image
    GifFrame frame{};        ///< the image of the frame now composed; frame.delay is its delay
    bool finished = false;   ///< no frame follows the one now composed
    /// The canvas's packed pixel where no image shows (transparency): outside the images, at
    /// their transparent index and where an image was restored to the background. No opaque
    /// pixel has it (see GifState::keyByIndex). -1 in an 8-bit mode whose global table leaves no
    /// index free (or that has none): the background colour fills those places then.
    int32_t clearPixel = -1;
};

/// Opens a GIF file for playing (GifOpen), allocates its layer and composes the first frame
/// into it. Returns false, with nothing left open or allocated, when the logical screen is empty,
/// a row of it is longer than 64 KB in the current format, there is no expanded-memory manager
/// or not enough free pages for the layer, or the file holds no image. A missing or truncated
/// file, or a damaged block, ends the program as in GifOpen and GifDecode. The drawing target
/// and its clip, translucency and transparent key are the same afterwards as before.
bool OpenGifAnimation(const std::string& name, GifAnimation& animation);
/// Composes the next frame: the image now shown is disposed of as its frame.disposal says
/// (kept, its area made transparent (clearPixel), or the picture before it put back; that
/// picture is kept in a second layer, and without free pages for it the area is kept), then the
/// next image is drawn over the layer, the pixels of its transparent index leaving the layer as
/// it was (keyed by index, not by colour). The delay is the program's to keep: frame.delay of
/// the frame now composed, as the file gives it. After the last image the animation starts
/// again from a transparent layer while the
/// loop count allows (a file without a loop count plays once, a count of 0 forever). Returns
/// false, leaving the layer as it is and setting `finished`, when there is no next frame. The
/// drawing target and its state are the same afterwards as before.
bool NextGifFrame(GifAnimation& animation);
/// Releases the layers and closes the file; the record is cleared. Harmless on a cleared record.
void CloseGifAnimation(GifAnimation& animation);

// ---------------------------------------------------------------------------------------------
// Reading a file of the DOS directory: what every reader, also one outside this module, reads
// its bytes through

/// An image file open for reading.
struct ImageFile {
    uint16_t handle = 0;  ///< DOS handle; 0 when nothing is open
    uint32_t size = 0;    ///< bytes in the file
};

/// Opens the file for reading only: reading never creates a file, and a missing one is the
/// run-time error "File not found: NAME".
ImageFile OpenImage(const std::string& name);
/// Closes the file (harmless when none is open).
void CloseImage(ImageFile& file);
/// Reads up to `count` bytes from `position` into `buffer` (through DOS function 3Fh) and returns
/// how many there were: fewer at the end of the file, none from a position past it. The bytes of
/// the buffer after those read are left as they were.
uint32_t ReadAt(const ImageFile& file, uint64_t position, void* buffer, uint32_t count);

// ---------------------------------------------------------------------------------------------
// A look at a file before it is drawn, and the registry of readers

struct ImageProbe;

/// One format the readers take: a row of the registry. A file is recognised by its content; the
/// extensions are a hint, used when the content is not conclusive.
struct ImageFormat {
    const char* name = "";         ///< "BMP", "ICO", ... as messages and --info name it
    const char* description = "";  ///< for people: "Windows bitmap"
    const char* extensions = "";   ///< lower case, each with its dot, space-separated: ".ico .cur"
    /// How surely the first bytes of a file (up to 32; `have` of them there) are of this format:
    /// 2 a signature matches, 1 the header's fields are plausible (a format without a
    /// signature), 0 not this format.
    int (*recognise)(const uint8_t* head, uint32_t have) = nullptr;
    /// Reads the header with the reader's own walk and fills `probe` (format, size, depth,
    /// colours, frames, whether the reader draws it and, if not, why); nothing is drawn.
    void (*probe)(const ImageFile& file, ImageProbe& probe) = nullptr;
    /// Draws the file, taken as this format whatever its name, with its top-left pixel at (x, y)
    /// of the current target; leaves what it found in LastRead().
    void (*draw)(const std::string& name, int16_t x, int16_t y) = nullptr;
    /// The name completion of the format's own entry point (ImportBmp, ...); nullptr: none.
    std::string (*complete)(const std::string& name) = nullptr;
};

/// What ProbeImage found in a file's header.
struct ImageProbe {
    const ImageFormat* reader = nullptr;  ///< the registry row that takes the file; none: nullptr
    std::string format;       ///< "BMP", "ICO", "CUR", "PCX", "GIF", ..., what else the file is
                              ///< ("TIFF", ...), or empty when unknown
    int32_t width = 0;        ///< of the image the reader draws (ICO, CUR: the one it chooses;
                              ///< PCX: bytes per line, as each row is drawn that wide)
    int32_t height = 0;       ///< GIF: the logical screen
    int32_t bits = 0;         ///< bits per pixel in the file (a three-plane PCX: 24)
    uint32_t colours = 0;     ///< entries of the colour table; 0 for direct colour
    uint32_t frames = 1;      ///< images in the file (GIF), else 1
    uint32_t fileSize = 0;    ///< bytes
    bool trueColour = false;  ///< direct colour only: a 24-bit BMP, a three-plane PCX
    bool drawable = true;     ///< the reader draws the image
    std::string reason;       ///< why not, e.g. "32-bit BMP is not supported"
};

/// Reads the header of a file in the DOS current directory (nothing is drawn) and says which
/// reader takes it and whether it draws it. The format is recognised by the file's content; the
/// name's extension only decides between formats the content does not tell apart, and, when no
/// format recognises the content, which reader's walk explains what is wrong. A file whose
/// contents are another known format (TIFF, WebP, ...) is named as that format. Sizes come from
/// the header as they are (up to 65,535 x 65,535 for a GIF screen), never allocated. A missing
/// file is the run-time error "File not found: NAME". A file the probe passes is one its reader
/// draws without ending the program.
ImageProbe ProbeImage(const std::string& name);
/// Draws the file with the reader the probe chose (nothing when it chose none), top-left pixel at
/// (x, y) of the current target; LastRead() then says whether the file was whole.
void DrawImage(const ImageProbe& probe, const std::string& name, int16_t x, int16_t y);

/// Adds a format to the registry (a reader that lives outside this module, such as the host's):
/// it is tried after the built-in ones. A row of the same name is replaced, so adding it again
/// is harmless. The row must stay valid while the program runs.
void RegisterImageFormat(const ImageFormat& format);
/// The registry's rows, built-in ones first.
const std::vector<const ImageFormat*>& ImageFormats();
/// Whether the name ends in an extension a row names (any case) after at least one character:
/// how a directory's pictures are told from its other files without opening them.
bool HasPictureExtension(const std::string& name);

/// What the last reader call found about the file's bytes: whole, or cut off or damaged, in
/// which case the picture was drawn as far as it goes and `problem` says where it ended, e.g.
/// "the file ends inside the image data". ImportBmp, ImportPcx, ImportGif, GifDecode (one image,
/// so also each frame of an animation) and DrawImage each reset it first; a program's own
/// behaviour is unchanged (the readers do not report it themselves).
struct ReadOutcome {
    bool whole = true;    ///< every byte the picture needs was there
    std::string problem;  ///< where a file not whole ended; empty when whole
};
/// What the last reader call found (see ReadOutcome).
const ReadOutcome& LastRead();
/// For a reader outside this module: notes that the file was not whole (the first note of a
/// read is kept; DrawImage starts each read afresh).
void NoteReadProblem(const std::string& problem);
/// For a probe outside this module: the file is not drawable, for `reason`.
void RefuseProbe(ImageProbe& probe, const std::string& reason);

// ---------------------------------------------------------------------------------------------
// Shared by the readers

/// Name completion: BMP: no "." anywhere -> trailing spaces removed, ".bmp" appended. PCX: no "."
/// anywhere -> ".PCX" appended. GIF: unless the last four characters are ".GIF" in any case,
/// ".GIF" appended.
std::string CompleteBmpName(const std::string& name);
/// The name ImportPcx opens: `name`, with ".PCX" appended when it holds no ".".
std::string CompletePcxName(const std::string& name);
/// The name GifOpen opens: `name`, with ".GIF" appended unless it ends in ".GIF" in any case.
std::string CompleteGifName(const std::string& name);

/// The fatal path of a rejected file: the message is drawn with the current font at (0, 0) of
/// the current target, and of the page on display when the target is another one, and printed on
/// the console; the file (a DOS handle, 0 for none) is closed, a key is waited for (a run without
/// input does not wait), the text screen restored and the program ended with status 1.
[[noreturn]] void FailImport(const std::string& message, uint16_t fileHandle);

/// Sets one colour of the VGA DAC (the palette of the 8-bit mode): writes the index to port
/// 3C8h, then the three 6-bit components (0-63) to 3C9h.
void SetDacColor(uint8_t index, uint8_t red6, uint8_t green6, uint8_t blue6);
/// Loads the DAC from colour 0 on: writes 0 to 3C7h and 3C8h, then `entries` red-green-blue
/// triplets of 8-bit components in order, each divided by 4. More than 256 entries wrap to
/// colour 0.
void WriteDacRun(const uint8_t* rgb, uint16_t entries);
/// 8-bit components to the DAC's 6 bits: c / 4 (BMP, GIF), and floor(c / 4.05) in single
/// precision (PCX: 255 becomes 62).
inline uint8_t DacLevel(uint8_t c) {
    return static_cast<uint8_t>(c >> 2);
}
/// floor(c / 4.05) in single precision: the DAC level of a PCX palette component.
uint8_t PcxDacLevel(uint8_t c);

/// A file's palette in a direct-colour mode: one 32-bit entry per palette index.
using PixelTable = std::array<uint32_t, 256>;

}  // namespace import
