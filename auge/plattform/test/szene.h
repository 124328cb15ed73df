// Loading a test desktop from a JSON scene file, so that black-box tests and benchmarks can
// start the program on a prepared desktop. Called once at start-up.
//
// Scene: {"bildschirm":bool, "bedienung":bool, "sichereEingabe":bool, "vornPid":n,
//   "anwendungen":[{"pid":n, "bundle":"...", "fenster":ELEMENT}],
//   "fenster":[{"fid":n, "pid":n, "app":"...", "titel":"...", "rahmen":[x,y,b,h],
//               "ebene":n, "alpha":a}],
//   "bilder":[{"fid":n, "breite":n, "hoehe":n, "rgb":[r,g,b], "muster":"verlauf"}]}
// ELEMENT: {"attribute":{"AXRole":"AXButton", "AXPosition":[x,y], "AXSize":[b,h], ...},
//   "aktionen":{"AXPress":0}, "setzbar":["AXValue"], "kinder":[ELEMENT, ...]}
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "auge/plattform/test/testdesktop.h"

namespace auge {

// The desktop of the scene in the file; an error text when it cannot be read.
std::expected<std::unique_ptr<TestDesktop>, std::string> ladeSzene(const std::string& pfad);

}  // namespace auge
