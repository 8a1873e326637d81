#pragma once
// Base64 (RFC 4648) with padding in the standard and the URL-safe alphabet ('-' and '_'),
// and URL-safe without padding. Decoding is strict: no blanks, no missing padding, no
// characters outside the alphabet. Sealed mesh messages are Base64 text of several MiB, so
// both ways work 32 characters at a time with AVX2 where the CPU has it, and otherwise a
// word at a time through lookup tables (base/internal/base64_vector.h). The functions keep
// crypto's namespace, where their callers found them first.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::crypto {

enum class Base64Alphabet { kStandard, kUrlSafe };

// Length of the text for n bytes.
constexpr size_t base64Size(size_t n) { return 4 * ((n + 2) / 3); }

std::string base64Encode(std::string_view data, Base64Alphabet alphabet = Base64Alphabet::kStandard);
// The text written over out, which holds exactly base64Size(data.size()) characters.
void base64EncodeInto(std::span<char> out, std::string_view data,
                      Base64Alphabet alphabet = Base64Alphabet::kStandard);

// Characters [from, from + out.size()) of data's text, into out: a long text written in
// pieces where it is needed, as the frames of a sealed message are. The range must lie
// within base64Size(data.size()).
void base64EncodeRange(std::span<char> out, std::string_view data, size_t from,
                       Base64Alphabet alphabet = Base64Alphabet::kStandard);

// Fails with "illegal base64 data at input byte N" (the first byte outside the alphabet)
// or "illegal base64 data: bad length".
Result<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::kStandard);
// The bytes into out, which becomes exactly them. Its buffer is reused and resized without
// being cleared first, so one that is already as large costs no fill; on failure out is
// empty.
Status base64DecodeInto(std::string& out, std::string_view text,
                        Base64Alphabet alphabet = Base64Alphabet::kStandard);

// URL-safe Base64 without padding (RFC 4648 section 5, no "="). Decoding refuses "=" and
// every character outside the URL-safe alphabet.
std::string base64UrlRawEncode(std::string_view data);
Result<std::string> base64UrlRawDecode(std::string_view text);

}  // namespace velmora::crypto
