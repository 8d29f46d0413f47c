// SPDX-License-Identifier: MIT
#include "common/error_number.hpp"

namespace {

const char* const error_texts[] = {
    "Usage",
    "Out of memory getting real space",
    "Out of memory getting imag space",
    "Unable to create write file",
    "Sample count out of range",
    "Unable to write file",
    "Output file is standard output",
    "Output file is a terminal",
    "Sampling frequency must not be zero",
    "Phase out of range",
    "Unable to read input file",
};
static_assert(sizeof error_texts / sizeof error_texts[0] == no_error,
              "one text for each error number");

} // namespace

const char* error_text(error_number number)
{
    return error_texts[number];
}
