#pragma once

#include <string>

// Number conversions of the C locale, whatever locale the process runs in:
// the GUI switches to the operator's, and a Turkish one reads "12.5" as 12.
// Both saturate and skip leading blanks like strtoll and strtod.
long long c_strtoll(const std::string& text);
double c_strtod(const std::string& text);
