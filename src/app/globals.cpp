/*
 * Defines the process-wide engines, the polled store and the board window handle.
 */
#include "app/globals.h"

HTTP_ENGINE httpEngine;
HTTP_ENGINE httpEngineEVENTS;
HTTP_ENGINE httpEngineACKAPA;
HTTP_ENGINE httpEngineSYNC;
HTTP_ENGINE httpEngineTICKETS;
RESTAURANT rest;

os::WindowHandle WINDOW = nullptr;
