// Preloaded into the real program by the stop tests: notes how many threads
// the process has when libcurl is set up and whether Qt's application object
// exists yet (Qt may start threads from then on), and can make the set-up fail.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

extern "C" CURLcode curl_global_init(long flags) {
    if (std::getenv("PELMORA_TEST_CURL_INIT_FAILS"))
        return CURLE_FAILED_INIT;
    std::error_code ec;
    int threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++threads;
    // QCoreApplication::instance() reads this member; null until the application is built.
    auto* const* qt_app =
        static_cast<void* const*>(dlsym(RTLD_DEFAULT, "_ZN16QCoreApplication4selfE"));
    std::fprintf(stderr, "curl_global_init with %d threads, %s\n", threads,
                 qt_app && *qt_app ? "after Qt's application" : "before Qt's application");
    using Init = CURLcode (*)(long);
    auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "curl_global_init"));
    return real ? real(flags) : CURLE_FAILED_INIT;
}
