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
        const double step = std::round(double(num) * double(b - a) / double(den));
        const int channel = int(qint64(a) + qint64(step)) & 0xFF;
        result |= ColorValue(channel) << shift;
    }
    return result;
}
