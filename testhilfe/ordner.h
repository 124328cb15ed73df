// TempOrdner: a fresh folder under the system's temporary folder for one test, removed with
// everything in it when the object goes. Owned by the test that makes it; one thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testhilfe {

class TempOrdner {
 public:
  // The folder's name starts with `praefix` and a dash; aborts when no folder can be made.
  explicit TempOrdner(std::string_view praefix = "test");
  ~TempOrdner();
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;

  const std::filesystem::path& pfad() const { return pfad_; }
  // The path of a file in the folder (which need not exist).
  std::string datei(std::string_view name) const;
  // Writes a file in the folder (making the folders on its way) and gives its path.
  std::filesystem::path schreibe(std::string_view name, std::string_view inhalt) const;

 private:
  std::filesystem::path pfad_;
};

// A whole file's bytes; '' when it cannot be read.
std::string leseDatei(const std::filesystem::path& pfad);

}  // namespace testhilfe
