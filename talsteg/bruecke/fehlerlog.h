// fehlerLog: the logger the client library writes through. Errors and warnings go to standard
// error as one line each; informational and debug messages are dropped. Value type; the
// library calls it from any of its threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "wa/logger.h"

namespace talsteg {

class FehlerLog final : public wa::Logger {
 public:
  explicit FehlerLog(std::string modul) : modul_(std::move(modul)) {}

  void vErrorf(fmt::string_view format, fmt::format_args args) override;
  void vWarnf(fmt::string_view format, fmt::format_args args) override;
  void vInfof(fmt::string_view, fmt::format_args) override {}
  void vDebugf(fmt::string_view, fmt::format_args) override {}
  std::shared_ptr<wa::Logger> sub(std::string_view name) override;

  const std::string& modul() const { return modul_; }

  // The line written for one message, e.g. "[whatsapp/client] Warnung: text\n".
  static std::string zeile(std::string_view modul, std::string_view art, std::string_view text);

 private:
  void schreibe(std::string_view art, fmt::string_view format, fmt::format_args args);

  std::string modul_;
};

// A logger for this module name ("whatsapp/sitzung", "whatsapp/client").
std::shared_ptr<wa::Logger> fehlerLog(std::string modul);

}  // namespace talsteg
