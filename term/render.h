// The renderer: paints the screen model on a UTF-8 terminal (see render.cpp).
#pragma once
#include "term/screen.h"

#include <string>

// Terminal bytes that bring a terminal showing prev up to now (all cells
// when prev is null), for a terminal of rows x cols (only what fits drawn).
std::string RenderDiff(const ScreenModel* prev, const ScreenModel& now, int rows, int cols);
