// Test helper: the two programs the desktop tests look at, gtk3-widget-factory (many kinds of
// control) and a zenity password dialog, started on a test desktop and waited for. Free
// function; the test thread only.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

namespace auge::test {

// Starts both programs on `desktop` (anything with starte and warteAufProgramm) and waits
// until each shows its window; a fatal test failure naming the program that did not.
template <class Desktop>
void starteBeispielprogramme(Desktop& desktop, pid_t& fabrik, pid_t& zenity) {
  auto f = desktop.starte({"gtk3-widget-factory"});
  ASSERT_TRUE(f && desktop.warteAufProgramm(*f)) << "gtk3-widget-factory";
  fabrik = *f;
  auto z = desktop.starte({"zenity", "--password", "--title=Anmeldung"});
  ASSERT_TRUE(z && desktop.warteAufProgramm(*z)) << "zenity";
  zenity = *z;
}

}  // namespace auge::test
