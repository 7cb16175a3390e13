#pragma once

#include <memory>

#include "os/printer_context.h"

// The ticket on a real print queue: QPrinter and QPainter on the CUPS queue
// of the given name, in that queue's device units.
std::unique_ptr<os::PrinterContext> make_qt_printer_context();

// Installs it as the printer of every engine (start-up, on the GUI thread).
void install_qt_printer_context();
