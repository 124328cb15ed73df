// Test fixture: the core's context on a fresh in-memory desktop. One per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "auge/kontext.h"
#include "auge/plattform/test/testdesktop.h"
#include "auge/protokoll.h"

namespace auge::test {

class Umgebung : public ::testing::Test {
 protected:
  // The process id of the application a test puts on the desktop.
  static constexpr std::int32_t app = 4242;

  // Runs one request object and returns the result (without "id").
  Json lauf(const Json& anfrage) { return fuehreBefehlAus(kontext, anfrage); }

  // The failure word of a result, or "ok".
  std::string wort(const Json& anfrage) {
    const Json antwort = lauf(anfrage);
    if (antwort.value("ok", false)) return "ok";
    return antwort.value("fehler", std::string("?"));
  }

  TestDesktop desktop;
  Kontext kontext{desktop};
};

}  // namespace auge::test
