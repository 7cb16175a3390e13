#pragma once

// The POSIX environment calls the test programs use (getpid and tzset the
// runtime has), for their Windows build under Wine (forced in by tests/CMakeLists.txt when
// cross-building; never on Linux).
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

// Wait statuses in Linux's encoding: testenv::reap_child reports a Linux
// child's as it is, and a Windows child's exit code as an exit.
#ifndef WIFEXITED
#define WIFEXITED(s) (((s)&0x7f) == 0)
#define WEXITSTATUS(s) (((s) >> 8) & 0xff)
#define WIFSIGNALED(s) (((s)&0x7f) != 0 && ((s)&0x7f) != 0x7f)
#define WTERMSIG(s) ((s)&0x7f)
#endif

#endif
