#pragma once

#include <cstdint>

// A rectangle on the board: left, top, right, bottom. -100 everywhere marks
// one that was never laid out.
struct RECTX {
    std::int32_t left = -100;
    std::int32_t top = -100;
    std::int32_t right = -100;
    std::int32_t bottom = -100;

    void set(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void unset() { set(-100, -100, -100, -100); }
    bool operator==(const RECTX&) const = default;
};
