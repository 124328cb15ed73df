#include "wa/dienst/rahmen.h"

namespace wa::dienst {

std::string verpacke(const google::protobuf::MessageLite& rahmen) {
  std::string inhalt = rahmen.SerializeAsString();
  auto laenge = static_cast<std::uint32_t>(inhalt.size());
  std::string ziel;
  ziel.reserve(4 + inhalt.size());
  for (int verschiebung = 24; verschiebung >= 0; verschiebung -= 8) {
    ziel.push_back(static_cast<char>((laenge >> verschiebung) & 0xff));
  }
  ziel += inhalt;
  return ziel;
}

std::uint32_t rahmenLaenge(const std::array<unsigned char, 4>& kopf) {
  return (std::uint32_t{kopf[0]} << 24) | (std::uint32_t{kopf[1]} << 16) |
         (std::uint32_t{kopf[2]} << 8) | std::uint32_t{kopf[3]};
}

}  // namespace wa::dienst
