// A fresh temporary folder for one test, removed with everything in it when the test ends.
// Owned by the test that makes it; one thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ocr {

class TestOrdner {
 public:
  TestOrdner() {
    std::string muster = (std::filesystem::temp_directory_path() / "ocr-test-XXXXXX").string();
    if (mkdtemp(muster.data()) != nullptr) pfad_ = muster;
  }
  ~TestOrdner() {
    std::error_code fehler;
    if (!pfad_.empty()) std::filesystem::remove_all(pfad_, fehler);
  }
  TestOrdner(const TestOrdner&) = delete;
  TestOrdner& operator=(const TestOrdner&) = delete;

  const std::filesystem::path& pfad() const { return pfad_; }

  std::filesystem::path schreibe(const std::string& name, const std::string& inhalt) const {
    const auto datei = pfad_ / name;
    std::filesystem::create_directories(datei.parent_path());
    std::ofstream(datei, std::ios::binary) << inhalt;
    return datei;
  }

 private:
  std::filesystem::path pfad_;
};

inline std::string leseDatei(const std::filesystem::path& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>()};
}

}  // namespace ocr
