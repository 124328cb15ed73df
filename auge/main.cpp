// auge: observes and operates the desktop for the parent application over a JSON line
// protocol on standard input and output. Writes nothing to standard error.
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "auge/kommandozeile.h"
#include "auge/kontext.h"
#include "auge/leseschleife.h"
#include "auge/plattform/waehle.h"

int main(int argc, char** argv) {
  try {
    // The starter is protected even when the command line names nobody or someone else; its
    // pid is read first thing, before the starter could end and hand auge on to init.
    const std::int32_t elternPid = ::getppid();
    // A parent that stops reading must not kill the process with SIGPIPE; the loop then
    // ends at the end of input.
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> argumente(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auge::Optionen optionen = auge::scanneArgumente(argumente);

    auto plattform = auge::waehlePlattform();
    if (!plattform) return 2;

    auge::Kontext kontext(**plattform);
    kontext.eigenPid = optionen.eigenPid;
    kontext.elternPid = elternPid;
    kontext.tmpOrdner = optionen.tmpOrdner;
    kontext.plattform.setzeStandardZeitlimit(2.0);
    auge::Leseschleife(kontext, 0, 1).lauf();
    return 0;
  } catch (...) {
    return 0;
  }
}
