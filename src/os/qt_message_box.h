#pragma once

namespace os {

// Routes message boxes to Qt: shown on the GUI thread, marshalled there (and
// waited for) from any other thread. Under a platform without a screen they
// are written to standard error instead.
void install_qt_message_boxes();

}  // namespace os
