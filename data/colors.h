#pragma once

#include <QtGlobal>

// Colours as the grids and settings keep them: 0xBBGGRR (red in the lowest
// byte). System colours are resolved to such values by the windows before
// they are blended.
using ColorValue = quint32;

// Moves each of red, green and blue from c1 towards c2 by num/den of their
// difference, the step rounded to the nearest integer with halves away from
// zero, each channel kept to its lowest 8 bits. num 0 gives c1, num == den
// gives c2; a zero denominator gives c1.
ColorValue blendColor(ColorValue c1, ColorValue c2, int num, int den);

constexpr ColorValue colorValue(int red, int green, int blue)
{
    return ColorValue(red & 0xFF) | ColorValue(green & 0xFF) << 8 | ColorValue(blue & 0xFF) << 16;
}

// The colour of an evaluation's result code, as the evaluation window's
// boxes, the charts' markers and their legends show it: 0 green, 1 yellow,
// 2 and 3 two steps from white towards red, 4 red; fulfilled work (-1) and
// any other code silver.
ColorValue resultCodeColor(int code);
