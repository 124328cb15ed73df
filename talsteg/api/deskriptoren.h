// The process's limit on open files and how many HTTP connections fit under it. Called once
// by the main flow at start, before other threads run (setrlimit is process-wide).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talsteg {

// Descriptors kept back from the connections: the archive and its readers, the client
// library's session store and connection, media files, standard streams, pipes and locks.
inline constexpr std::uint64_t kDeskriptorReserve = 96;
// Connections at most, whatever the limit: one parent application with a handful of
// connections, plus a generous margin for bursts and idle keep-alive connections.
inline constexpr std::size_t kVerbindungenHoechstens = 256;

// Raises the soft limit on open files to the hard limit. Returns the limit in force
// afterwards (the old one when raising failed).
std::uint64_t hebeDateiGrenze();

// Connections that fit under `dateiGrenze` beside the reserve, at least 8 (each connection
// holds one descriptor), at most kVerbindungenHoechstens.
std::size_t verbindungsGrenze(std::uint64_t dateiGrenze);

}  // namespace talsteg
