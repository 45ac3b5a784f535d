// Process-wide limits the tree walk depends on, and the limit on memory a
// failed allocation is told against.
#pragma once

#include "platform/support_defs.h"

// The walk keeps one directory open per level of depth: raise the soft limit
// on open files to the hard limit so that deep trees (thousands of levels)
// can be walked. Failing to raise it is not an error: the walk then reports
// "Too many open files" for the directory it cannot open.
void raise_open_file_limit();

// The tightest limit on the memory the process may map: of its address
// space (RLIMIT_AS, `ulimit -v') or of its data (RLIMIT_DATA, `ulimit -d'),
// in bytes, with the name of the limit ("address space" or "data") in
// what. false, and nothing set, when neither is limited.
bool memory_limit(uint64& bytes, const char*& what);
