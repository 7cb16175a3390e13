#include "os/process_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

TEST(ProcessList, CountsByExactExecutableBaseName) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(os::count_processes_named(self), 1u);

    std::string upper = self;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(os::count_processes_named(upper), 0u);
    EXPECT_EQ(os::count_processes_named(self.substr(0, self.size() - 1)), 0u);
    EXPECT_EQ(os::count_processes_named("no-such-program-here"), 0u);
}
