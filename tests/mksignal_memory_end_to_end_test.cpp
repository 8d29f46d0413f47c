// SPDX-License-Identifier: MIT
// mksignal under an address-space limit: the buffers that do not fit are
// reported with the programs' messages, before any file is touched.
#include <gtest/gtest.h>

#include <string>

#include "child_process.hpp"
#include "file_contents.hpp"
#include "programs.hpp"
#include "scratch_directory.hpp"

namespace {

constexpr unsigned long long mebibyte = 1024 * 1024;

TEST(MksignalMemoryEndToEndTest, BuffersThatDoNotFitAreReported)
{
    const scratch_directory scratch;
    const struct {
        const char* samples;
        const char* text;
    } cases[] = {
        {"2147483647", "Out of memory getting real space"}, // 16 GiB a buffer
        {"20M", "Out of memory getting imag space"},        // 160 MB a buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        run_options options;
        options.address_space_limit = 256 * mebibyte;
        const std::string output = scratch.path("out.cf32");
        const run_result result =
            run_program(program_path("mksignal", MKSIGNAL_PATH),
                        {"tone", "-n", c.samples, "-f", "1", "-r", "8", "-F", "cf32", "-o", output},
                        options);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("mksignal: ") + c.text + "\n");
        EXPECT_FALSE(file_exists(output));
    }
}

} // namespace
