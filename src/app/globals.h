#pragma once

#include "app/engine.h"
#include "db/restaurant.h"
#include "os/window.h"

// The process-wide objects, in the order they are built.
extern HTTP_ENGINE httpEngine;        // worker, pipeline, board, start-up synchronisation
extern HTTP_ENGINE httpEngineEVENTS;  // order details dialog
extern HTTP_ENGINE httpEngineACKAPA;  // store open/close dialog
extern HTTP_ENGINE httpEngineSYNC;    // status sync worker, off the intake's path
extern HTTP_ENGINE httpEngineTICKETS; // ticket worker: retries and print jobs, off the intake's path
extern RESTAURANT rest;               // the worker's copy of the store being polled

extern os::WindowHandle WINDOW;  // the board window, once start-up made it
