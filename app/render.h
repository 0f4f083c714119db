// quarzel --render: one frame drawn with no window and written to a file.
#pragma once

#include "app/command_line.h"

// Draws the model the globals name (as start-up set them from `line`) at
// g_width x g_height, as the viewer's first frame would show it without
// the FPS figure, turned and drawn as `line` asks, and writes the image to
// `line.render`. Every message goes to standard error only. 0 when the
// file was written, 1 after a failure (reported in one line).
int RenderToImage(const CommandLine& line);
