/*
 * Derives display colours in the 0xBBGGRR layout: blendColor moves each of the three bytes from c1
 * towards c2 by num/den, and resultCodeColor maps a result code to a fixed colour, blending white
 * towards red for two codes.
 */
#include "data/colors.h"

#include <cmath>

ColorValue blendColor(ColorValue c1, ColorValue c2, int num, int den)
{
    if (den == 0)
        return c1 & 0xFFFFFF;
    ColorValue result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((c1 >> shift) & 0xFF);
        const int b = int((c2 >> shift) & 0xFF);
        // For code 2, green and blue go from 255 towards 0 by 2/8: round(-63.75) is -64, giving
        // 191, while red stays 255.
        const double step = std::round(double(num) * double(b - a) / double(den));
        const int channel = int(qint64(a) + qint64(step)) & 0xFF;
        result |= ColorValue(channel) << shift;
    }
    return result;
}

ColorValue resultCodeColor(int code)
{
    const ColorValue white = colorValue(255, 255, 255);
    const ColorValue red = colorValue(255, 0, 0);
    switch (code) {
    case 0:
        return colorValue(0, 128, 0);
    case 1:
        return colorValue(255, 255, 0);
    case 2:
        return blendColor(white, red, 2, 8);
    case 3:
        return blendColor(white, red, 4, 8);
    case 4:
        return red;
    default:
        return colorValue(192, 192, 192);
    }
}
