#pragma once

#include <memory>

#include "os/printer_context.h"

// The ticket on a real print queue: QPainter draws it into a PDF of the
// queue's page in the queue's device units, and libcups hands it to the CUPS
// queue of the given name, keeping the job's id to follow it.
std::unique_ptr<os::PrinterContext> make_qt_printer_context();

// Installs it as the printer of every engine, with the job watcher that asks
// the scheduler how a job ended (start-up, on the GUI thread).
void install_qt_printer_context();
