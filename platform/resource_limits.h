// Process-wide limits the tree walk depends on.
#pragma once

// The walk keeps one directory open per level of depth: raise the soft limit
// on open files to the hard limit so that deep trees (thousands of levels)
// can be walked. Failing to raise it is not an error: the walk then reports
// "Too many open files" for the directory it cannot open.
void raise_open_file_limit();
