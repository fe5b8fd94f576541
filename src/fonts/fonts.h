#pragma once
/// @file
/// The font loader: reads a font file from the DOS current directory and makes it the current
/// font of the drawing library.

#include <string>

/// The font loader.
namespace fonts {

/// Opens the named file, reads it with gfx::ReadFontFile and closes it. A missing file is the
/// run-time error "File not found".
void LoadFont(const std::string& name);

}  // namespace fonts
