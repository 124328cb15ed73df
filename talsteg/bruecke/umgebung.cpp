// unsetenv only drops the pointer from `environ`; the "NAME=value" text stays in the block
// the kernel set up at exec, which /proc/<pid>/environ shows. So the bytes are overwritten.
#include "talsteg/bruecke/umgebung.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace talsteg {

std::string nimmAusUmgebung(const char* name) {
  const std::size_t laenge = std::strlen(name);
  std::string wert;
  bool gefunden = false;
  std::vector<char*> eintraege;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, name, laenge) == 0 && (*e)[laenge] == '=') {
      if (!gefunden) wert = *e + laenge + 1;  // the first one counts, as with getenv
      gefunden = true;
      eintraege.push_back(*e);
    }
  }
  ::unsetenv(name);
  for (char* eintrag : eintraege) {
    // explicit_bzero cannot be optimised away.
    ::explicit_bzero(eintrag, std::strlen(eintrag));
  }
  return wert;
}

}  // namespace talsteg
