#include "talsteg/archiv/sqlite_adresse.h"

namespace archiv {
namespace {

bool bleibt(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    return true;
  }
  switch (c) {
    case '-': case '.': case '_': case '~': case '$': case '&': case '+': case ':': case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string sqliteAdresseFuer(std::string_view pfad, std::string_view parameter) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  uri.reserve(5 + pfad.size() * 3 + 1 + parameter.size());
  // Encoding byte by byte and keeping "/" as it is gives the same result as splitting at
  // every "/", encoding each segment and joining them again: empty segments stay empty.
  for (const char zeichen : pfad) {
    const auto c = static_cast<unsigned char>(zeichen);
    if (c == '/' || bleibt(c)) {
      uri.push_back(zeichen);
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 0x0F]);
    }
  }
  if (!parameter.empty()) {
    uri.push_back('?');
    uri.append(parameter);
  }
  return uri;
}

}  // namespace archiv
