// SPDX-License-Identifier: MIT
#pragma once

// A SigMF recording is a new pair of files, never two files opened in
// place: each is written under a temporary name in the directory of its
// final name and renamed into place once both are complete, data first.
// Until then a failure that ends the run (std::exit) or a SIGINT, SIGTERM
// or SIGHUP leaves whatever the final names hold as it was and removes
// the temporaries; a signal the run started with ignored stays ignored.

// Creates an empty file under a new temporary name beside final_path,
// exclusively, with the mode a new file gets (0666 less the umask, where
// the file system keeps modes), and returns that name, valid until the
// process ends, with *descriptor open on it. Returns nullptr with errno
// set when it cannot be created. Holds at most two files at a time.
const char* create_temporary_beside(const char* final_path, int* descriptor);

// Renames every temporary onto its final name in the order they were
// made, with the signals above held off until all are done. Returns false
// with errno set when a rename fails; the temporaries not yet renamed are
// removed as the run ends.
bool rename_temporaries_into_place();
