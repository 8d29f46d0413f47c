// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

#include "mksignal/command_line.hpp"

// The version of the SigMF core the metadata follows.
constexpr const char* sigmf_version = "1.2.6";

// Writes the metadata of a recording into text (size bytes): the datatype
// of the request's format, its sample rate when it has one (the rate of a
// tone, 1 / interval of a pulse, -r of a conversion), one capture from
// sample 0, no annotations, and the parameters as given in the
// description. Returns the length of the whole text, which is written,
// with a NUL after it, only when size leaves room for both.
std::size_t sigmf_metadata(const signal_request& request, char* text, std::size_t size);

// The length of the recording's name within output: all of it, or all but
// one ending .sigmf-data or .sigmf-meta, as the two files add their own.
std::size_t recording_name_length(const char* output);
