#include "os/fonts.h"

namespace os {

void add_bundled_fonts() {}

}  // namespace os
