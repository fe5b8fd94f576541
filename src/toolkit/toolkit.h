#pragma once
/// @file
/// The toolkit as one: the reset that puts every module of it back as at program start, for a
/// program's fresh run, a test or a fuzz input. Each module keeps its own reset; this is the one
/// place that lists them, so that a module with state joins here and every caller has it.

/// The toolkit as one.
namespace toolkit {

/// Puts the drawing library (its state record, cursor hand-over, ROM font table and font
/// buffer), the EMS layer module (layer tables, page-frame segment, rotated drawing), the
/// display-mode module and the mouse module back as at program start. The emulated machine is
/// the platform's: platform::ResetMachine replaces it, and is called first.
void ResetToolkit();

}  // namespace toolkit
