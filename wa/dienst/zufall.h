// Random identifiers and bytes from OpenSSL's generator. Any thread may call them.
#pragma once

#include <cstddef>
#include <string>

namespace wa::dienst {

// `anzahl` random bytes.
std::string zufallBytes(std::size_t anzahl);
// `bytes` random bytes as upper-case hex (twice as many characters).
std::string zufallHex(std::size_t bytes);
// Standard Base64 with padding.
std::string base64(const std::string& bytes);

}  // namespace wa::dienst
