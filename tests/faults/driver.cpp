// The small helpers every scenario uses.
#include "driver.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/test_env.h"

namespace faults {

std::string getenv_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // The fallback applies only when the variable is unset; a variable set to an empty value
    // yields an empty string.
    return v ? v : fallback;
}

std::string scenario() {
    // The raw string keeps its line break and indentation inside the JSON, which is allowed
    // between tokens; the store starts with no orders.
    return R"({"stores":[{"storeId":1201,"warehouseId":880101,"storeGroupId":5501,
        "storeName":"Lezzet Durağı","apiKey":"key-1201-Tq9xLm2Vb7","active":true,
        "integrationIsActive":true,"orders":[]}]})";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("fixture lacks " + from);
    // Only the first occurrence is replaced.
    return text.replace(at, from.size(), to);
}

std::string order_json(std::int64_t id) {
    // Matching the opening brace and the trailing comma along with the digits keeps the
    // replacement away from other places that hold the same number.
    return replaced(testenv::read_file(PELMORA_FIXTURES_DIR "/order_three_products.json"),
                    "{\"id\":98765432,", "{\"id\":" + std::to_string(id) + ",");
}

std::string run_command(const std::string& command) {
    std::string out;
    // When popen fails the result is an empty string; the command's exit status is not checked.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace faults
