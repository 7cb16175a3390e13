#pragma once

namespace os {

// Routes message boxes to Qt: shown on the GUI thread, marshalled there (and
// waited for) from any other thread. Under a platform without a screen they
// are written to standard error instead. A box owned by the board blocks
// input to the board only; a box without an owner blocks no window (its
// asker still waits for the answer). cancel_message_boxes() closes them.
void install_qt_message_boxes();

// Test hook: show real boxes also under a platform without a screen, where
// only a stop request can close them; each is written to standard error too.
void show_boxes_without_screen(bool show);

}  // namespace os
