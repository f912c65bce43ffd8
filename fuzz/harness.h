// What the fuzz targets share: a private temporary directory as the
// current directory, input split into parts (one for each file a reader
// takes) or pieces, files written and read, and the report of a fault.
// The door's own targets add doorfuzz.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Once per process, from LLVMFuzzerInitialize: a temporary directory of
// its own (removed at exit) as the current directory, so parallel workers
// never share a file.  The corpus and file arguments and the artifact
// prefix are made absolute first, so they still name what they named.
// The program itself must be started by its full path for -merge and
// -fork, which start it again.
void FuzzSetUp(int* argc, char*** argv);

// The input cut at each "#part#" line into at least n parts (missing ones
// empty; the last takes the rest).
std::vector<std::string> Parts(const uint8_t* data, size_t size, size_t n);
constexpr const char* kPartMark = "\n#part#\n";

// A file in the current directory, whole.
void WriteFile(const std::string& name, const std::string& bytes);
std::string ReadFile(const std::string& name);

// The input broken at the cut points its first byte picks, for the
// targets that compare a whole feed with the same bytes fed piecewise.
std::vector<std::string> Pieces(const std::string& bytes, unsigned char seed);

// Reports a fault with the two texts that differ and aborts, so the
// fuzzer keeps the input as a crash.
[[noreturn]] void Fault(const std::string& what, const std::string& a = {}, const std::string& b = {});
