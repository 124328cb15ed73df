#include "talsteg/archiv/like.h"

namespace archiv {

std::string like(std::string_view suchtext) {
  std::string muster;
  muster.reserve(suchtext.size() + 2);
  muster.push_back('%');
  for (const char c : suchtext) {
    if (c == '\\' || c == '%' || c == '_') {
      muster.push_back('\\');
    }
    muster.push_back(c);
  }
  muster.push_back('%');
  return muster;
}

}  // namespace archiv
