#pragma once

// The board's and the tickets' faces. Windows has Calibri and Segoe UI, which
// the board asks for first; where they are missing the program brings the
// free faces that stand in for them on Linux (Carlito, Open Sans) in its
// "fonts" folder. Here the distribution's packages provide those.
namespace os {

// Makes the faces in the program's own "fonts" folder known to Qt (needs the
// application object). Nothing to do on Linux.
void add_bundled_fonts();

}  // namespace os
