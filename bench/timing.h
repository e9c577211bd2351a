#pragma once

// Timing helpers shared by the benchmark harnesses.

#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace Bench {

// Wall-clock time of one run of the operation, in milliseconds.
inline double milliseconds(const std::function<void()> &operation)
{
    QElapsedTimer timer;
    timer.start();
    operation();
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace Bench
