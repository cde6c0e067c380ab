#pragma once
// One input of the walk fuzzer: the bytes as a file, the whole document walk
// inside an outer transaction that is aborted afterwards.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Messages the walk has printed so far.
size_t PelmoraFuzzMessages();
