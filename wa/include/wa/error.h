// Errors of the client library: a value with an English message. Every operation that can
// fail returns Result<T>; the library throws nothing across its API.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace wa {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// The message of a media download stopped at its size limit; compare Error::message with it.
inline constexpr std::string_view errMediaTooLarge = "media download failed: file too large";

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace wa
