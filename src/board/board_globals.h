#pragma once

#include "board/colorobject.h"
#include "board/font_class.h"
#include "board/paintx.h"

// The board painter and the palette and font set of the dialogs, built with
// the program; their fonts are made by init_board_globals once the GUI
// application exists.
extern PaintX paintObj;
extern COLOROBJECT colors;
extern FONT_CLASS fontsObj;

// Creates the fonts and says on standard error when a face is missing.
void init_board_globals();
