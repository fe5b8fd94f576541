// The header probe against the readers: a file the probe passes is one its reader draws without
// ending the program, and a file whose header the reader refuses is one the probe refuses too.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gif_files.h"
#include "support.h"

namespace import {
namespace {

using Bytes = std::vector<uint8_t>;
using gfx::PixelFormat;
using test::Image;
using test::ImportTest;

Image Plain(uint16_t bits, int32_t width, int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    image.bits = bits;
    image.palette = test::TestPalette(bits == 24 ? 0 : 1u << bits);
    image.pixel = [bits](int col, int row) -> uint32_t {
        return bits == 24 ? 0x204060u + static_cast<uint32_t>(col * 3 + row)
                          : static_cast<uint32_t>(col + row) % (1u << bits);
    };
    return image;
}

// A one-plane PCX of 4 x 2 pixels, 16 bytes a line, with the header words `patch` changes.
Bytes PcxFile(const std::function<void(Bytes&)>& patch) {
    Bytes out(128, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    test::SetWord(out, 8, 3);   // Xmax
    test::SetWord(out, 10, 1);  // Ymax
    out[65] = 1;
    test::SetWord(out, 66, 16);
    patch(out);
    for (int i = 0; i < 2 * 16; ++i) out.push_back(static_cast<uint8_t>(i % 100));
    out.push_back(12);
    out.resize(out.size() + 768, 0x40);
    return out;
}

TEST_F(ImportTest, FilesTheProbePassesAreDrawnAndThoseTheReaderRefusesAreRefused) {
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        bool drawable;  // the probe's verdict
    } cases[] = {
        // The words of a PCX header are signed for the probe as for the reader.
        {"PCX Xmin 8000h, Xmax 7FFFh", "wide.pcx", PcxFile([](Bytes& h) {
             test::SetWord(h, 4, 0x8000);
             test::SetWord(h, 8, 0x7FFF);
         }),
         false},
        {"PCX 32768 bytes a line", "long.pcx",
         PcxFile([](Bytes& h) { test::SetWord(h, 66, 0x8000); }), false},
        {"PCX 65535 bytes a line", "longer.pcx",
         PcxFile([](Bytes& h) { test::SetWord(h, 66, 0xFFFF); }), false},
        {"PCX Ymin FFFFh, Ymax 1", "tall.pcx",
         PcxFile([](Bytes& h) { test::SetWord(h, 6, 0xFFFF); }), true},
        {"PCX as written", "plain.pcx", PcxFile([](Bytes&) {}), true},
        // The last extension chooses between BMP and icon; ".bmp" before it is a name's part.
        {"an icon named pic.bmp.ico", "pic.bmp.ico", test::IconBytes({Plain(8, 8, 8)}), true},
        {"a cursor named pic.bmp.cur", "pic.bmp.cur", test::IconBytes({Plain(4, 8, 8)}, 2), true},
        {"a BMP named pic.ico.bmp", "pic.ico.bmp", test::BmpBytes(Plain(8, 8, 8)), true},
        {"a BMP named pic.bmp.old", "pic.bmp.old", test::BmpBytes(Plain(8, 8, 8)), true},
        // An info-header size near 2^32 puts the colour table past the end, never before it.
        {"1-bit BMP, header size FFFFFFF2h", "h1.bmp",
         [] {
             Bytes b = test::BmpBytes(Plain(1, 8, 8));
             test::SetDword(b, 14, 0xFFFFFFF2);
             return b;
         }(),
         true},
        {"24-bit BMP, header size FFFFFFFFh", "h24.bmp",
         [] {
             Bytes b = test::BmpBytes(Plain(24, 8, 8));
             test::SetDword(b, 14, 0xFFFFFFFF);
             return b;
         }(),
         true},
        {"8-bit BMP, header size FFFFFFF2h", "h8.bmp",
         [] {
             Bytes b = test::BmpBytes(Plain(8, 8, 8));
             test::SetDword(b, 14, 0xFFFFFFF2);
             return b;
         }(),
         false},
        {"1-bit icon, header size FFFFFFF2h", "h1.ico",
         [] {
             Bytes b = test::IconBytes({Plain(1, 8, 8)});
             test::SetDword(b, 22, 0xFFFFFFF2);
             return b;
         }(),
         false},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile(c.name, c.bytes);
        const ImageProbe probe = ProbeImage(c.name);
        EXPECT_EQ(probe.drawable, c.drawable) << c.what << ": " << probe.reason;
        testing::internal::CaptureStdout();
        const int status = EndStatus([&] { DrawImage(probe, c.name, 0, 0); });
        const std::string out = testing::internal::GetCapturedStdout();
        if (probe.drawable) {
            EXPECT_EQ(status, -1) << c.what << " ended the program: " << out;
            EXPECT_NE(test::TargetPixel(0, 0), test::Sentinel()) << c.what << " drew nothing";
        }
    }
}

// The readers' name rule itself, beside the probe: a valid icon whose name holds ".bmp" is drawn
// as an icon, whatever part of the name is lower or upper case.
TEST_F(ImportTest, TheLastExtensionChoosesTheIconOrBitmapPart) {
    const Image image = Plain(8, 8, 8);
    for (const char* name : {"pic.bmp.ico", "PIC.BMP.ICO", "a.bmp.b.cur"}) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile(name, test::IconBytes({image}));
        EXPECT_EQ(EndStatus([&] { ImportBmp(name, 0, 0); }), -1) << name;
        bool drawn = false;
        EXPECT_EQ(test::TargetPixel(3, 2), test::ExpectedPixel(image, 3, 2, drawn)) << name;
    }
}

// A GIF of 6 x 4 pixels in 16 colours, its image data ending after `keep` bytes of the file
// (all of it when keep is 0).
Bytes SmallGif(size_t keep = 0) {
    Bytes indices(24);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 16);
    Bytes file = test::GifHeader(6, 4, test::TestColors(16));
    test::GifImage image;
    image.width = 6;
    image.height = 4;
    image.minimumSize = 4;
    image.data = test::EncodeLzw(indices, 4);
    test::AddImage(file, image);
    file.push_back(0x3B);
    if (keep != 0) file.resize(keep);
    return file;
}

// The content chooses the reader; the name only decides where the content does not.
TEST_F(ImportTest, FilesAreRecognisedByTheirContent) {
    Bytes pcx = PcxFile([](Bytes&) {});
    Bytes notPcx = pcx;
    notPcx[0] = 11;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* format;  // what the probe names
        bool drawable;
    } cases[] = {
        {"noext", SmallGif(), "GIF", true},
        {"picture.bmp", SmallGif(), "GIF", true},
        {"a.gif", test::BmpBytes(Plain(8, 8, 8)), "BMP", true},
        {"image.dat", test::IconBytes({Plain(4, 8, 8)}), "ICO", true},
        {"pointer", test::IconBytes({Plain(4, 8, 8)}, 2), "CUR", true},
        {"scan", pcx, "PCX", true},
        {"a.bmp", pcx, "PCX", true},
        // Nothing recognises the content: the name's reader says what is wrong.
        {"broken.pcx", notPcx, "PCX", false},
        {"broken.gif", Bytes{'G', 'I', 'F', '9', '0', 'a', 0, 0}, "GIF", false},
        {"nothing", Bytes{'h', 'e', 'l', 'l', 'o'}, "", false},
        {"tiff.bmp", Bytes{'I', 'I', '*', 0, 8, 0, 0, 0}, "TIFF", false},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile(c.name, c.bytes);
        const ImageProbe probe = ProbeImage(c.name);
        EXPECT_EQ(probe.format, c.format) << c.name;
        EXPECT_EQ(probe.drawable, c.drawable) << c.name << ": " << probe.reason;
        if (!c.drawable) {
            EXPECT_FALSE(probe.reason.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(EndStatus([&] { DrawImage(probe, c.name, 0, 0); }), -1) << c.name;
        EXPECT_NE(test::TargetPixel(1, 1), test::Sentinel()) << c.name << " drew nothing";
    }
}

// A file cut short is drawn as far as it goes, and the reader says where it ended; a whole file
// is whole, through the readers' own entry points as through DrawImage.
TEST_F(ImportTest, ReadersSayWhetherTheFileWasWhole) {
    const Bytes bmp = test::BmpBytes(Plain(8, 16, 16));
    const Bytes bmp13 = test::BmpBytes(Plain(8, 13, 16));  // 3 padding bytes a row
    const Bytes pcx = PcxFile([](Bytes&) {});
    const Bytes gif = SmallGif();
    struct Case {
        const char* what;
        const char* name;
        Bytes bytes;
        const char* problem;  // "" for a whole file
        int drawnRow;         // a row of the picture the file still holds; -1: none
    } cases[] = {
        {"whole BMP", "whole.bmp", bmp, "", 0},
        {"BMP cut inside its rows", "cut.bmp", Bytes(bmp.begin(), bmp.end() - 20),
         "the file ends inside the pixel data", 15},
        {"BMP short of its last row's padding only", "padding.bmp",
         Bytes(bmp13.begin(), bmp13.end() - 3), "", 0},
        {"BMP one byte short of its last pixel", "short.bmp", Bytes(bmp13.begin(), bmp13.end() - 4),
         "the file ends inside the pixel data", 15},
        {"whole PCX", "whole.pcx", pcx, "", 0},
        {"PCX without its palette", "nopal.pcx", Bytes(pcx.begin(), pcx.end() - 769),
         "the file ends without its 256-colour palette", -1},
        {"PCX cut inside its rows", "cutrows.pcx",
         [&pcx] {
             Bytes b(pcx.begin(), pcx.begin() + 128 + 20);
             b.push_back(12);
             b.resize(b.size() + 768, 0x40);
             return b;
         }(),
         "the file ends inside the image data", 0},
        {"whole GIF", "whole.gif", gif, "", 0},
        {"GIF cut inside its image data", "cut.gif", SmallGif(gif.size() - 6),
         "the file ends inside the image data", 0},
    };
    for (const Case& c : cases) {
        UseFormat(PixelFormat::Rgb32);
        WriteFile(c.name, c.bytes);
        const std::string name = c.name;
        const auto check = [&](const char* how) {
            EXPECT_EQ(LastRead().whole, std::string(c.problem).empty()) << c.what << how;
            EXPECT_EQ(LastRead().problem, c.problem) << c.what << how;
        };
        const ImageProbe probe = ProbeImage(c.name);
        ASSERT_TRUE(probe.drawable) << c.what << ": " << probe.reason;
        DrawImage(probe, name, 0, 0);
        check(" (DrawImage)");
        // The rows a cut file holds are there all the same.
        if (c.drawnRow >= 0) {
            EXPECT_NE(test::TargetPixel(0, c.drawnRow), test::Sentinel()) << c.what;
        }
        if (name.ends_with(".bmp")) ImportBmp(name, 0, 0);
        if (name.ends_with(".pcx")) ImportPcx(name, 0, 0);
        if (name.ends_with(".gif")) ImportGif(name, 0, 0);
        check(" (entry point)");
    }
    // Each call starts afresh.
    WriteFile("again.bmp", bmp);
    ImportBmp("again.bmp", 0, 0);
    EXPECT_TRUE(LastRead().whole);
}

// A table that says it uses one colour and holds one entry is whole: drawable, in that colour.
TEST_F(ImportTest, AOneEntryColourTableIsEnough) {
    for (const uint16_t bits : {uint16_t{8}, uint16_t{4}, uint16_t{1}}) {
        Image image = Plain(bits, 5, 3);
        image.palette = {0x3399CC};
        image.colorsUsed = 1;
        image.pixel = [](int, int) { return 0u; };
        UseFormat(PixelFormat::Rgb32);
        WriteFile("one.bmp", test::BmpBytes(image));
        const ImageProbe probe = ProbeImage("one.bmp");
        EXPECT_TRUE(probe.drawable) << bits << ": " << probe.reason;
        EXPECT_EQ(EndStatus([] { ImportBmp("one.bmp", 0, 0); }), -1) << bits;
        EXPECT_EQ(test::TargetPixel(4, 2), gfx::RgbToPixel(0x33, 0x99, 0xCC)) << bits;
        EXPECT_EQ(test::TargetPixel(5, 2), test::Sentinel()) << bits;
        // One entry short of that: the table is cut off.
        Bytes cut = test::BmpBytes(image);
        test::SetDword(cut, 46, 2);
        cut.resize(14 + 40 + 4);
        WriteFile("short.bmp", cut);
        if (bits != 1) {
            EXPECT_FALSE(ProbeImage("short.bmp").drawable) << bits;
        }
    }
}

}  // namespace
}  // namespace import
