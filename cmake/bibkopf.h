// What nearly every file of the suite's libraries and programs reads, compiled once into
// their shared precompiled header. Only third-party and standard headers: a change to the
// suite's own headers must not rebuild everything.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
