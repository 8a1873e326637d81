#pragma once
// The vector half of base/base64.cpp: whole blocks decoded or encoded 32 characters at a time
// with AVX2 where the CPU has it; the word-at-a-time code does the rest and every other CPU.
// Both ways can be asked for by name, so tests and the fuzz target hold each to the other.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/error.h"

namespace velmora::crypto::internal {

enum class Base64Path { kScalar, kVector };

// Whether this CPU (and its operating system) runs the vector path.
bool haveVectorBase64();

// As base64EncodeInto and base64DecodeInto, by the path given; kVector on a CPU without it
// takes the scalar path. Results and errors are the same either way.
void base64EncodeBy(Base64Path path, std::span<char> out, std::string_view data, Base64Alphabet alphabet);
Status base64DecodeBy(Base64Path path, std::string& out, std::string_view text, Base64Alphabet alphabet);

// The kernels.
// Decodes blocks of 32 characters from in[0, n) into 24 bytes each, stopping before the
// first block that holds a byte outside the alphabet (the scalar code then finds and names
// it). Each block stores 32 bytes at its place in out, so out needs 8 bytes of room past
// the last block. Returns the characters consumed, a multiple of 32.
size_t decodeBlocks(const char* in, size_t n, char* out, Base64Alphabet alphabet);
// Encodes blocks of 24 bytes into 32 characters each while 28 bytes are readable from the
// block's start. Returns the bytes consumed, a multiple of 24.
size_t encodeBlocks(const char* in, size_t n, char* out, Base64Alphabet alphabet);

}  // namespace velmora::crypto::internal
