#pragma once
// Code 39 barcodes as vector bars (through libzint), without their human-readable text.

#include <QString>

#include <vector>

namespace kv::reports {

struct BarcodeBars {
    double width = 0;  // the whole symbol, quiet zones included, in modules
    struct Bar {
        double x;
        double width;
    };
    std::vector<Bar> bars;  // left to right, in modules
};

// The bars of a Code 39 symbol of the text (no check digit). A text Code 39 cannot carry
// raises Failure.
BarcodeBars code39Bars(const QString &text);

}  // namespace kv::reports
