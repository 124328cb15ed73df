// Test helpers of the archive: a fresh temporary folder, removed with everything in it at
// the end, and the error of a result. Test-only; one test thread owns a folder.
#pragma once

#include <expected>

#include "talsteg/archiv/fehler.h"
#include "testhilfe/ordner.h"

namespace archiv {

class TestOrdner : public testhilfe::TempOrdner {
 public:
  TestOrdner() : testhilfe::TempOrdner("archiv") {}
};

// The error of a result, or an empty Fehler{} on success.
template <typename T>
Fehler fehlerVon(const std::expected<T, Fehler>& ergebnis) {
  return ergebnis ? Fehler{} : ergebnis.error();
}

}  // namespace archiv
