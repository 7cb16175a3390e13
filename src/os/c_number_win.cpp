/*
 * Windows conversions through a C locale created once on first use, so parsing ignores the process
 * locale.
 */
#include <locale.h>
#include <stdlib.h>

#include "os/c_number.h"

namespace {

_locale_t c_locale() {
    static const _locale_t loc = _create_locale(LC_ALL, "C");
    return loc;
}

}  // namespace

long long c_strtoll(const std::string& text) {
    return _strtoi64_l(text.c_str(), nullptr, 10, c_locale());
}

double c_strtod(const std::string& text) {
    return _strtod_l(text.c_str(), nullptr, c_locale());
}
