// Fetching a voice message to a file: the archive row, the download with its deadline, the
// size bound and the file. The deadline is a parameter so that tests can shorten it; the route
// passes kMedienFrist. Called on HTTP request threads; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string_view>

#include "gemeinsam/json.h"
#include "talsteg/archiv/fehler.h"

namespace talsteg {

class Bruecke;

inline constexpr std::chrono::milliseconds kMedienFrist = std::chrono::seconds(60);
inline constexpr std::size_t kMedienHoechstens = 26'214'400;  // 25 MiB

// `medien` of the bridge with the deadline given.
std::expected<gemeinsam::Json, archiv::Fehler> medienMitFrist(Bruecke& bruecke, std::string_view chat,
                                                              std::string_view id,
                                                              std::chrono::milliseconds frist);

}  // namespace talsteg
