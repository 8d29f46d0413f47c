// Runs under an address-space limit set in the child before it starts, so
// that obtaining the buffers fails for real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs.hpp"
#include "run_program.hpp"

namespace {

constexpr unsigned long long mebibyte = 1ull << 20;
constexpr unsigned long long address_space_limit = 256 * mebibyte;

struct limit_case {
    const char* count;
    const char* text;
};

// 160 MiB buffers: real fits under the limit, imag no longer does. 300 MiB
// and 16 GiB: real already fails.
const limit_case limit_cases[] = {
    {"20971520", "Out of memory getting imag space"},
    {"39321600", "Out of memory getting real space"},
    {"2147483647", "Out of memory getting real space"},
    {"-2147483647", "Out of memory getting real space"},
};

class MemoryLimitTest : public testing::TestWithParam<program_under_test> {
protected:
    void SetUp() override { directory = make_scratch_directory(); }
    void TearDown() override { remove_scratch_directory(directory); }
    std::string directory;
};

TEST_P(MemoryLimitTest, BuffersThatDoNotFitAreReported)
{
    const std::string output = directory + "/out.dat";
    const std::string kept = directory + "/kept.dat";
    write_file(kept, "keep me");
    for (const limit_case& c : limit_cases) {
        SCOPED_TRACE(c.count);
        run_options options;
        options.input = "0.5\n0.125\n";
        options.address_space_limit = address_space_limit;
        for (const std::string& path : {output, kept}) {
            const run_result result = run_program(GetParam().path, {c.count, path}, options);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, message(GetParam(), c.text));
        }
        EXPECT_FALSE(file_exists(output));
        EXPECT_EQ(read_file(kept), "keep me");
    }
}

TEST_P(MemoryLimitTest, RunsThatFitStillSucceed)
{
    const std::string output = directory + "/out.dat";
    run_options options;
    options.input = "0.5\n0.125\n";
    options.address_space_limit = address_space_limit;
    const run_result result = run_program(GetParam().path, {"4194304", output}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(output).size(), 16u * 4194304u);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, MemoryLimitTest,
                         testing::Values(mkphasor_program, mkgate_program), program_test_name);

} // namespace
