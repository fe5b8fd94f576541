// The header probe against the readers: a file the probe passes is one its reader draws without
// ending the program, and a file whose header the reader refuses is one the probe refuses too.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace import
