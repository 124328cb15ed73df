// Errors of the client library: a value with an English message. Every operation that can
// fail returns Result<T>; the library throws nothing across its API.
#pragma once

#include <expected>
#include <string>

namespace wa {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace wa
