// The frames-per-second figure as text, in the form of the C runtime's
// _gcvt with 4 significant digits: "60.", "75.5", "1000", "1.25e+004".
#pragma once

#include <cstddef>

// Writes the figure into `out` (at most `size` bytes with the terminator;
// 16 always suffice).
void FormatFigure(float figure, char* out, std::size_t size);
