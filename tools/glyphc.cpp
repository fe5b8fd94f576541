// glyphc: turns glyphs kept as text art into the tables the project uses.
//
//   glyphc --rom OUT.cpp ROM8x8.txt ROM8x16.txt   C++ tables of the video BIOS ROM fonts
//   glyphc --fnt OUT.fnt FONT.txt                 a font file: width, height, 256 glyphs
//
// Text art: "size WxH" once, then for each character a line "char N" (decimal, 0x hex, or a
// quoted character such as 'A') followed by H rows of W cells, '#' for a set pixel and '.' for a
// clear one. Lines starting with ';' are comments. Characters not drawn are blank. The 8 x 14
// ROM font is the 8 x 16 design without its first and last rows.

#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

struct GlyphSet {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows;  // 256 glyphs of `height` bytes, bit 7 leftmost
    std::array<bool, 256> drawn{};
};

// A whole number in decimal, or in hexadecimal after "0x" (a leading 0 is no octal prefix).
bool ParseNumber(const std::string& text, int& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    return error == std::errc() && end == last;
}

// A character code: a number, or a quoted character such as 'A'.
bool ParseCode(const std::string& text, int& code) {
    if (text.size() == 3 && text.front() == '\'' && text.back() == '\'') {
        code = static_cast<unsigned char>(text[1]);
        return true;
    }
    return ParseNumber(text, code);
}

GlyphSet ReadGlyphs(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    GlyphSet set;
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + why);
    };
    int code = -1;
    int row = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "size") {
            if (set.height != 0) fail("size given twice");
            std::string size;
            words >> size;
            const auto x = size.find('x');
            if (x == std::string::npos || !ParseNumber(size.substr(0, x), set.width) ||
                !ParseNumber(size.substr(x + 1), set.height)) {
                fail("size wants WxH");
            }
            if (set.width < 1 || set.width > 8 || set.height < 1 || set.height > 16) {
                fail("glyphs are 1 to 8 wide and 1 to 16 high");
            }
            set.rows.assign(256 * set.height, 0);
        } else if (word == "char") {
            if (set.height == 0) fail("size must come first");
            if (code >= 0 && row != set.height) fail("previous glyph has too few rows");
            std::string codeText;
            words >> codeText;
            if (!ParseCode(codeText, code)) fail("bad character code '" + codeText + "'");
            if (code < 0 || code > 255) fail("character code out of range");
            if (set.drawn[code]) fail("character drawn twice");
            set.drawn[code] = true;
            row = 0;
        } else {
            if (code < 0) fail("glyph row before any 'char' line");
            if (row >= set.height) fail("glyph has too many rows");
            if (static_cast<int>(line.size()) != set.width) fail("row is not as wide as the font");
            uint8_t bits = 0;
            for (int c = 0; c < set.width; ++c) {
                if (line[c] == '#') {
                    bits |= static_cast<uint8_t>(0x80 >> c);
                } else if (line[c] != '.') {
                    fail("rows hold only '#' and '.'");
                }
            }
            set.rows[code * set.height + row] = bits;
            ++row;
        }
    }
    if (code >= 0 && row != set.height) fail("last glyph has too few rows");
    if (set.height == 0) fail("no size line");
    return set;
}

void EmitTable(std::ostream& out, const char* name, const std::vector<uint8_t>& bytes,
               int glyphBytes) {
    out << "extern const uint8_t " << name << "[" << bytes.size() << "];\n";
    out << "const uint8_t " << name << "[" << bytes.size() << "] = {\n";
    for (size_t i = 0; i < bytes.size(); i += glyphBytes) {
        out << "   ";
        for (int j = 0; j < glyphBytes; ++j) out << " " << static_cast<int>(bytes[i + j]) << ",";
        out << "  // " << i / glyphBytes << "\n";
    }
    out << "};\n";
}

void WriteRomTables(const std::string& outPath, const std::string& path8,
                    const std::string& path16) {
    const GlyphSet small = ReadGlyphs(path8);
    const GlyphSet tall = ReadGlyphs(path16);
    if (small.width != 8 || small.height != 8) throw std::runtime_error(path8 + ": not 8x8");
    if (tall.width != 8 || tall.height != 16) throw std::runtime_error(path16 + ": not 8x16");
    std::vector<uint8_t> rom8(small.rows.begin(), small.rows.begin() + 128 * 8);
    std::vector<uint8_t> rom14;
    for (int c = 0; c < 256; ++c) {
        for (int r = 1; r < 15; ++r) rom14.push_back(tall.rows[c * 16 + r]);
    }
    std::ofstream out(outPath);
    out << "// Generated by glyphc from the ROM font text art. Do not edit.\n";
    out << "#include <cstdint>\n\nnamespace platform::detail {\n\n";
    EmitTable(out, "kRomFont8x8", rom8, 8);
    EmitTable(out, "kRomFont8x14", rom14, 14);
    EmitTable(out, "kRomFont8x16", tall.rows, 16);
    out << "\n}  // namespace platform::detail\n";
    if (!out) throw std::runtime_error("cannot write " + outPath);
}

void WriteFontFile(const std::string& outPath, const std::string& path) {
    const GlyphSet set = ReadGlyphs(path);
    std::ofstream out(outPath, std::ios::binary);
    const uint8_t header[4] = {static_cast<uint8_t>(set.width), 0, static_cast<uint8_t>(set.height),
                               0};
    out.write(reinterpret_cast<const char*>(header), 4);
    out.write(reinterpret_cast<const char*>(set.rows.data()),
              static_cast<std::streamsize>(set.rows.size()));
    if (!out) throw std::runtime_error("cannot write " + outPath);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Turns glyph text art into ROM font tables or a font file"};
    std::string romOut, fntOut;
    std::vector<std::string> inputs;
    auto* rom = app.add_option("--rom", romOut, "write the ROM font tables (C++) to this file");
    auto* fnt = app.add_option("--fnt", fntOut, "write a font file to this file");
    rom->excludes(fnt);
    app.add_option("inputs", inputs, "glyph text art")->required();
    host::AddStandardFlags(app, "glyphc");
    if (const int status = host::ParseToolCommandLine(app, argc, argv); status >= 0) return status;
    try {
        if (!romOut.empty()) {
            if (inputs.size() != 2) throw std::runtime_error("--rom takes the 8x8 and 8x16 art");
            WriteRomTables(romOut, inputs[0], inputs[1]);
        } else if (!fntOut.empty()) {
            if (inputs.size() != 1) throw std::runtime_error("--fnt takes one glyph file");
            WriteFontFile(fntOut, inputs[0]);
        } else {
            throw std::runtime_error("say --rom or --fnt");
        }
    } catch (const std::exception& e) {
        std::cerr << "glyphc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
