// The frame format on the wire: 4-byte big-endian length, then that many protobuf bytes.
// Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "wa/proto/transport.pb.h"

namespace wa::dienst {

// Frames longer than this end the connection.
inline constexpr std::uint32_t maxRahmen = 16u * 1024 * 1024;

// The length prefix and the bytes of one frame.
std::string verpacke(const google::protobuf::MessageLite& rahmen);

// The length a 4-byte prefix announces.
std::uint32_t rahmenLaenge(const std::array<unsigned char, 4>& kopf);

}  // namespace wa::dienst
