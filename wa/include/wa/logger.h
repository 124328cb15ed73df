// The logging interface the library writes through. The application implements it; the
// library calls it from any of its threads, so implementations must be thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace wa {

class Logger {
 public:
  virtual ~Logger() = default;

  virtual void vErrorf(fmt::string_view format, fmt::format_args args) = 0;
  virtual void vWarnf(fmt::string_view format, fmt::format_args args) = 0;
  virtual void vInfof(fmt::string_view format, fmt::format_args args) = 0;
  virtual void vDebugf(fmt::string_view format, fmt::format_args args) = 0;
  // A logger for a part of the library: module "<this module>/<name>".
  virtual std::shared_ptr<Logger> sub(std::string_view name) = 0;

  template <class... A>
  void errorf(fmt::format_string<A...> format, A&&... args) {
    vErrorf(format, fmt::make_format_args(args...));
  }
  template <class... A>
  void warnf(fmt::format_string<A...> format, A&&... args) {
    vWarnf(format, fmt::make_format_args(args...));
  }
  template <class... A>
  void infof(fmt::format_string<A...> format, A&&... args) {
    vInfof(format, fmt::make_format_args(args...));
  }
  template <class... A>
  void debugf(fmt::format_string<A...> format, A&&... args) {
    vDebugf(format, fmt::make_format_args(args...));
  }
};

// A logger that drops everything.
std::shared_ptr<Logger> noopLogger();

}  // namespace wa
