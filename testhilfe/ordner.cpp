#include "testhilfe/ordner.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace testhilfe {

TempOrdner::TempOrdner(std::string_view praefix) {
  std::string muster =
      (std::filesystem::temp_directory_path() / (std::string(praefix) + "-XXXXXX")).string();
  if (::mkdtemp(muster.data()) == nullptr) {
    std::abort();  // a test without its folder could only write somewhere else
  }
  pfad_ = muster;
}

TempOrdner::~TempOrdner() {
  std::error_code fehler;
  std::filesystem::remove_all(pfad_, fehler);
}

std::string TempOrdner::datei(std::string_view name) const { return (pfad_ / name).string(); }

std::filesystem::path TempOrdner::schreibe(std::string_view name, std::string_view inhalt) const {
  const auto datei = pfad_ / name;
  std::filesystem::create_directories(datei.parent_path());
  std::ofstream(datei, std::ios::binary).write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
  return datei;
}

std::string leseDatei(const std::filesystem::path& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  return {std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>()};
}

}  // namespace testhilfe
