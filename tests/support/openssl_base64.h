#pragma once
// OpenSSL's encoder as the reference our Base64 is checked against (standard alphabet).

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace velmora::testing {

inline std::string opensslEncode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace velmora::testing
