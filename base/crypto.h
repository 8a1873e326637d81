#pragma once
// Cryptography through OpenSSL's EVP interface, behind one header so another platform can
// put its own provider behind the same functions.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::crypto {

// n bytes from the system's cryptographically secure source. Aborts if the source fails:
// no caller can go on safely without it.
std::string randomBytes(size_t n);
// n random bytes as 2n lower-case hexadecimal digits.
std::string randomHex(size_t n);

// Equal length and bytes, in time that does not depend on where they differ (for secrets).
bool equalConstantTime(std::string_view a, std::string_view b);

using Sha256Digest = std::array<unsigned char, 32>;
Sha256Digest sha256(std::string_view data);
std::string sha256Hex(std::string_view data);

}  // namespace velmora::crypto
