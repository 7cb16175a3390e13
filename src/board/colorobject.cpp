/*
 * Fills the fixed palette by zeroing every entry and then setting each named one through rgb,
 * which packs red low, green next and blue high; the constructor runs it, so every instance holds
 * these values.
 */
#include "board/colorobject.h"

void COLOROBJECT::Reset() {
    // Entries nobody draws with stay black.
    table_.fill(0);
    // Example: AliceBlue packs as 240 | 248 << 8 | 255 << 16, that is 0xFFF8F0.
    table_[AliceBlue] = rgb(240, 248, 255);
    table_[Bistre] = rgb(64, 43, 31);
    table_[Black] = rgb(0, 0, 0);
    table_[BrightGreen] = rgb(102, 255, 0);
    table_[Cardinal] = rgb(196, 30, 58);
    table_[Crimson] = rgb(220, 20, 60);
    table_[DodgerBlue] = rgb(30, 144, 255);
    table_[PaleIvory] = rgb(250, 250, 240);
    table_[GrayTeaGreen] = rgb(202, 218, 186);
    table_[Jade] = rgb(0, 168, 107);
    table_[Khaki] = rgb(240, 230, 140);
    table_[LightSteelBlue] = rgb(176, 196, 222);
    table_[VividLime] = rgb(50, 255, 50);
    table_[SeaGreen] = rgb(46, 139, 87);
    table_[Silver] = rgb(192, 192, 192);
    table_[VioletEggplant] = rgb(153, 17, 153);
    table_[White] = rgb(255, 255, 255);
    table_[Yellow] = rgb(255, 255, 0);
}
