// Which addresses a program may name for a direct connection. The desktop tests (lauf_test)
// show the connections themselves.
#include "auge/plattform/atspi/direkt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace auge::atspi {
namespace {

TEST(DirekteAdresse, NurEinUnixSockelNachPfadOderAbstraktemNamen) {
  struct Fall {
    std::string adresse;
    bool erlaubt;
  };
  const std::vector<Fall> faelle = {
      {"unix:path=/run/user/1000/at-spi2-socket-4242", true},
      {"unix:path=/tmp/a%20b,guid=0123456789abcdef0123456789abcdef", true},
      {"unix:abstract=/tmp/dbus-AbCdEf", true},
      // Other transports reach other machines or start programs.
      {"tcp:host=127.0.0.1,port=4711", false},
      {"nonce-tcp:host=localhost,port=4711,noncefile=/tmp/n", false},
      {"unixexec:path=/bin/sh,argv1=-c", false},
      {"autolaunch:", false},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", false},
      {"UNIX:path=/tmp/s", false},
      // Addresses for listening, a variable of ours, a path from auge's working folder.
      {"unix:tmpdir=/tmp", false},
      {"unix:dir=/tmp", false},
      {"unix:runtime=yes", false},
      {"unix:path=/tmp/s,env=HOME", false},
      {"unix:path=at-spi2-socket-4242", false},
      // A list of alternatives, two targets, missing parts.
      {"unix:path=/tmp/s;tcp:host=127.0.0.1,port=4711", false},
      {"unix:path=/tmp/s;", false},
      {"unix:path=/tmp/a,abstract=b", false},
      {"unix:path=/tmp/a,path=/tmp/b", false},
      {"unix:path=", false},
      {"unix:path", false},
      {"unix:guid=0123456789abcdef0123456789abcdef", false},
      {"unix:", false},
      {"", false},
      {"unix:path=/tmp/s,", false},
  };
  for (const Fall& f : faelle) EXPECT_EQ(direkteAdresseErlaubt(f.adresse), f.erlaubt) << f.adresse;
}

}  // namespace
}  // namespace auge::atspi
