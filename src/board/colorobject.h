#pragma once

#include <QColor>
#include <array>
#include <cstddef>
#include <cstdint>

// The board's and the dialogs' fixed palette: 270 colour values, red in the
// low byte, then green, then blue, high byte 0. Only the named entries are
// drawn with; every instance holds the same values.
class COLOROBJECT {
  public:
    static constexpr std::size_t kEntries = 270;

    // Index of each entry the program draws with.
    enum Entry : std::size_t {
        AliceBlue = 0,
        Bistre = 10,
        Black = 12,
        BrightGreen = 19,
        Cardinal = 32,
        Crimson = 50,
        DodgerBlue = 90,
        PaleIvory = 96,
        GrayTeaGreen = 108,
        Jade = 119,
        Khaki = 120,
        LightSteelBlue = 140,
        VividLime = 144,
        SeaGreen = 226,
        Silver = 231,
        VioletEggplant = 253,
        White = 256,
        Yellow = 259,
    };

    COLOROBJECT() { Reset(); }

    // Puts every entry back to its fixed value.
    void Reset();

    std::uint32_t value(Entry e) const { return table_[e]; }
    std::uint32_t operator[](std::size_t i) const { return table_.at(i); }
    // The entry as an opaque colour for QPainter.
    QColor color(Entry e) const {
        const std::uint32_t v = table_[e];
        return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                      static_cast<int>((v >> 16) & 0xFF));
    }

    static constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return r | (g << 8) | (b << 16);
    }

  private:
    std::array<std::uint32_t, kEntries> table_{};
};
