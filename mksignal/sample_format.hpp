// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// The layouts a signal can be written in. planar is the programs' own file:
// all real parts, then all imaginary parts, binary64. The others interleave
// I and Q, little-endian: binary64, binary32 rounded to nearest, or int16
// holding 32767 times the value rounded to nearest, ties to even,
// saturating at -32768 and 32767 (a NaN gives 0).
enum sample_format { format_planar, format_cf64, format_cf32, format_cs16 };

// The format a name ("planar", "cf64", "cf32", "cs16") stands for; false
// for any other name.
bool find_sample_format(const char* name, sample_format* format);

// The name of a format, as find_sample_format takes it.
const char* sample_format_name(sample_format format);

// The SigMF datatype of an interleaved format ("cf32_le" and so on);
// nullptr for planar, which SigMF has no name for.
const char* sigmf_datatype(sample_format format);

// Bytes one complex sample takes in the format.
std::size_t sample_size(sample_format format);

// Writes count samples of an interleaved format (not planar) into bytes, which holds
// count * sample_size(format) bytes: I from real[i], Q from imag[i].
void interleave_samples(sample_format format, const double* real, const double* imag,
                        std::size_t count, unsigned char* bytes);

// The int16 of one value in cs16.
short cs16_component(double value);
