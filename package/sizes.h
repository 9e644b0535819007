// The record of decoded file sizes, when a package has one.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the sizes record at the chain's front of the package: the decoded
// sizes in package order into `sizes` (room for `capacity`). Returns their
// count, or -1 when the package has no such record, or one that does not
// read cleanly (then nothing is checked against it).
int ReadDecodedSizes(FILE* packageFile, uint64_t* sizes, int capacity);
