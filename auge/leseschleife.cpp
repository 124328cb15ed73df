#include "auge/leseschleife.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "auge/protokoll.h"

namespace auge {

Leseschleife::Leseschleife(Kontext& kontext, int eingabe, int ausgabe,
                           std::chrono::milliseconds stille)
    : kontext_(kontext), eingabe_(eingabe), ausgabe_(ausgabe), stille_(stille) {}

void Leseschleife::lauf() {
  std::vector<char> block(leseBlock);
  for (;;) {
    pollfd warte{.fd = eingabe_, .events = POLLIN, .revents = 0};
    const int bereit = ::poll(&warte, 1, static_cast<int>(stille_.count()));
    if (bereit < 0 && errno == EINTR) continue;
    if (bereit <= 0) return;

    ssize_t gelesen;
    do {
      gelesen = ::read(eingabe_, block.data(), block.size());
    } while (gelesen < 0 && errno == EINTR);
    if (gelesen <= 0) return;

    puffer_.append(block.data(), static_cast<std::size_t>(gelesen));
    if (puffer_.size() > maxPuffer) return;

    std::size_t anfang = 0;
    for (std::size_t ende; (ende = puffer_.find('\n', anfang)) != std::string::npos;
         anfang = ende + 1) {
      schreibe(bearbeiteZeile(kontext_, std::string_view(puffer_).substr(anfang, ende - anfang)));
    }
    puffer_.erase(0, anfang);
  }
}

void Leseschleife::schreibe(const std::string& antwort) {
  std::string zeile = antwort;
  zeile.push_back('\n');
  std::size_t geschrieben = 0;
  while (geschrieben < zeile.size()) {
    const ssize_t n = ::write(ausgabe_, zeile.data() + geschrieben, zeile.size() - geschrieben);
    if (n < 0 && errno == EINTR) continue;
    // The parent no longer reads; the loop ends at the end of input.
    if (n <= 0) return;
    geschrieben += static_cast<std::size_t>(n);
  }
}

}  // namespace auge
