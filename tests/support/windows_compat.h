#pragma once

// The POSIX environment calls the test programs use (getpid and tzset the
// runtime has), for their Windows build under Wine (forced in by tests/CMakeLists.txt when cross-building; never on Linux).
#ifdef _WIN32

#include <process.h>
#include <stdlib.h>
#include <time.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name))
        return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}

#endif
