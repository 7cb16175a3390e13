/*
 * Converts text through a C locale object made once on first use, so parsing ignores the process
 * locale.
 */
#include "os/c_number.h"

#include <locale.h>
#include <stdlib.h>

namespace {

locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t{});
    return loc;
}

}  // namespace

long long c_strtoll(const std::string& text) {
    return strtoll_l(text.c_str(), nullptr, 10, c_locale());
}

double c_strtod(const std::string& text) {
    return strtod_l(text.c_str(), nullptr, c_locale());
}
