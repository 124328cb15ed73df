// Media encryption as the service stores media and the client downloads it: HKDF-SHA256 of a
// 32-byte media key expands into IV, cipher key and MAC key; the file is AES-256-CBC of the
// plain bytes followed by the first 10 bytes of HMAC-SHA256(MAC key, IV || ciphertext).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "wa/error.h"

namespace wa {

enum class MediaType { Image, Video, Audio, Document };

// The HKDF info text of a media type, e.g. "WhatsApp Audio Keys".
std::string_view mediaInfo(MediaType type);

struct EncryptedMedia {
  std::string file;           // ciphertext followed by the 10-byte MAC
  std::string mediaKey;       // 32 bytes
  std::string fileSha256;     // SHA-256 of the plain bytes
  std::string fileEncSha256;  // SHA-256 of `file`
};

// Encrypts with a fresh random media key.
Result<EncryptedMedia> encryptMedia(std::string_view plain, MediaType type);
// Encrypts with the given 32-byte media key.
Result<EncryptedMedia> encryptMedia(std::string_view plain, std::string_view mediaKey, MediaType type);

// Checks SHA-256 of the file against fileEncSha256, the MAC, decrypts, and checks SHA-256 of
// the plain bytes against fileSha256. Every mismatch is an error; never returns wrong bytes.
Result<std::string> decryptMedia(std::string_view file, std::string_view mediaKey,
                                 std::string_view fileSha256, std::string_view fileEncSha256,
                                 MediaType type);

// SHA-256 of the bytes (32 raw bytes).
std::string sha256(std::string_view bytes);

}  // namespace wa
