// Classic menus.
#pragma once
#include "core.h"

enum { M_SLIDER_TEXT = 10 };
// The slider as text: a left end, eight bar glyphs and a right end, the thumb at the value's tenth.
// The text lives in a buffer of its own that the next call overwrites.
const char *M_BuildSliderText(float maximum, float value);
