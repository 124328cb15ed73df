#include "auge/plattform/waehle.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace auge {
namespace {

struct Fall {
  const char* name;
  std::map<std::string, std::string> umgebung;
  std::vector<Backend> folge;
};

TEST(BackendFolge, WaylandVorX11UndUeberschreibungVorAllem) {
  const Fall faelle[] = {
      {"nichts gesetzt", {}, {}},
      {"nur DISPLAY", {{"DISPLAY", ":0"}}, {Backend::x11}},
      {"WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", "wayland-0"}}, {Backend::wayland, Backend::x11}},
      {"beide: Wayland zuerst, Xwayland danach",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {Backend::wayland, Backend::x11}},
      {"Sitzungsart wayland", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}},
       {Backend::wayland, Backend::x11}},
      {"Sitzungsart x11 mit DISPLAY", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}},
       {Backend::x11}},
      {"leeres WAYLAND_DISPLAY zählt nicht", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}},
       {Backend::x11}},
      {"Überschreibung test", {{"AUGE_PLATTFORM", "test"}, {"WAYLAND_DISPLAY", "w"}},
       {Backend::test}},
      {"Überschreibung x11 in einer Wayland-Sitzung",
       {{"AUGE_PLATTFORM", "x11"}, {"WAYLAND_DISPLAY", "w"}}, {Backend::x11}},
      {"Überschreibung wayland ohne Sitzung", {{"AUGE_PLATTFORM", "wayland"}},
       {Backend::wayland}},
      {"unbekannte Überschreibung: wie ohne", {{"AUGE_PLATTFORM", "mac"}, {"DISPLAY", ":0"}},
       {Backend::x11}},
  };
  for (const Fall& f : faelle) {
    auto folge = backendFolge([&](const char* name) -> const char* {
      auto it = f.umgebung.find(name);
      return it == f.umgebung.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(folge, f.folge) << f.name;
  }
}

}  // namespace
}  // namespace auge
