// Test helpers of the archive: a fresh temporary folder, removed with everything in it at
// the end, and the error of a result. Test-only; one test thread owns a folder.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

#include "talsteg/archiv/fehler.h"

namespace archiv {

class TestOrdner {
 public:
  TestOrdner() {
    std::string muster = (std::filesystem::temp_directory_path() / "archiv-XXXXXX").string();
    if (mkdtemp(muster.data()) == nullptr) {
      std::abort();
    }
    pfad_ = muster;
  }
  ~TestOrdner() {
    std::error_code ec;
    std::filesystem::remove_all(pfad_, ec);
  }
  TestOrdner(const TestOrdner&) = delete;
  TestOrdner& operator=(const TestOrdner&) = delete;

  const std::filesystem::path& pfad() const { return pfad_; }
  std::string datei(const std::string& name) const { return (pfad_ / name).string(); }

 private:
  std::filesystem::path pfad_;
};

// The error of a result, or an empty Fehler{} on success.
template <typename T>
Fehler fehlerVon(const std::expected<T, Fehler>& ergebnis) {
  return ergebnis ? Fehler{} : ergebnis.error();
}

}  // namespace archiv
