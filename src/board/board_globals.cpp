/*
 * The program-wide painter, palette and fonts; init_board_globals builds both font sets and prints
 * the painter's font problems.
 */
#include "board/board_globals.h"

#include <cstdio>

PaintX paintObj;
COLOROBJECT colors;
FONT_CLASS fontsObj;

void init_board_globals() {
    fontsObj.init();
    paintObj.init();
    for (const std::string& p : paintObj.fontObj.problems())
        std::fprintf(stderr, "pelmoravelnar: %s\n", p.c_str());
}
