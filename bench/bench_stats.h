// Medians and their spread for the benchmarks' tables: every figure is printed as the median of
// its samples with their min–max.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// "median (min-max)" of values × scale, each printed with format (e.g. "%.2f"); empty for none.
inline std::string Figure(const std::vector<double>& values, double scale, const char* format) {
    if (values.empty()) return "";
    const std::string pattern = std::string(format) + " (" + format + "-" + format + ")";
    char text[128];
    std::snprintf(text, sizeof text, pattern.c_str(), scale * Median(values),
                  scale * *std::min_element(values.begin(), values.end()),
                  scale * *std::max_element(values.begin(), values.end()));
    return text;
}

// One value printed with format.
inline std::string Plain(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
