// fehlerLog: one write(2) per message, so lines from several threads never interleave.
#include "talsteg/bruecke/fehlerlog.h"

#include <unistd.h>

#include <cerrno>

namespace talsteg {

std::string FehlerLog::zeile(std::string_view modul, std::string_view art, std::string_view text) {
  return fmt::format("[{}] {}: {}\n", modul, art, text);
}

void FehlerLog::schreibe(std::string_view art, fmt::string_view format, fmt::format_args args) {
  std::string text;
  try {
    text = fmt::vformat(format, args);
  } catch (const std::exception&) {
    // A format the library got wrong still shows what it meant to say.
    text.assign(format.data(), format.size());
  }
  const std::string ganz = zeile(modul_, art, text);
  std::string_view rest = ganz;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void FehlerLog::vErrorf(fmt::string_view format, fmt::format_args args) {
  schreibe("Fehler", format, args);
}

void FehlerLog::vWarnf(fmt::string_view format, fmt::format_args args) {
  schreibe("Warnung", format, args);
}

std::shared_ptr<wa::Logger> FehlerLog::sub(std::string_view name) {
  return std::make_shared<FehlerLog>(modul_ + "/" + std::string(name));
}

std::shared_ptr<wa::Logger> fehlerLog(std::string modul) {
  return std::make_shared<FehlerLog>(std::move(modul));
}

}  // namespace talsteg
