// Canonical text form and parser of JIDs.
#include "wa/jid.h"

#include <charconv>
#include <fmt/format.h>

namespace wa {

std::string Jid::toString() const {
  if (server.empty()) return "";
  if (agent != 0) return fmt::format("{}.{}:{}@{}", user, agent, device, server);
  if (device != 0) return fmt::format("{}:{}@{}", user, device, server);
  if (user.empty()) return server;
  return fmt::format("{}@{}", user, server);
}

Jid Jid::toNonAd() const {
  Jid j = *this;
  j.agent = 0;
  j.device = 0;
  return j;
}

namespace {

// A decimal number without sign that fits into T.
template <class T>
Result<T> zahl(std::string_view text, std::string_view was, std::string_view ganz) {
  T wert{};
  if (text.empty()) return fail(fmt::format("invalid JID {:?}: empty {} number", ganz, was));
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert, 10);
  if (fehler == std::errc::result_out_of_range)
    return fail(fmt::format("invalid JID {:?}: {} number out of range", ganz, was));
  if (fehler != std::errc{} || ende != text.data() + text.size())
    return fail(fmt::format("invalid JID {:?}: {} is not a decimal number", ganz, was));
  return wert;
}

}  // namespace

Result<Jid> parseJid(std::string_view text) {
  if (text.empty()) return fail("invalid JID: empty text");
  auto at = text.find('@');
  if (at == std::string_view::npos) return newJid("", text);
  if (text.find('@', at + 1) != std::string_view::npos)
    return fail(fmt::format("invalid JID {:?}: more than one @", text));
  std::string_view nutzer = text.substr(0, at);
  std::string_view server = text.substr(at + 1);
  if (server.empty()) return fail(fmt::format("invalid JID {:?}: empty server part", text));
  if (nutzer.empty()) return fail(fmt::format("invalid JID {:?}: empty user part", text));

  Jid jid = newJid("", server);
  if (auto doppelpunkt = nutzer.find(':'); doppelpunkt != std::string_view::npos) {
    auto geraet = zahl<std::uint16_t>(nutzer.substr(doppelpunkt + 1), "device", text);
    if (!geraet) return std::unexpected(geraet.error());
    jid.device = *geraet;
    nutzer = nutzer.substr(0, doppelpunkt);
  }
  if (auto punkt = nutzer.find('.'); punkt != std::string_view::npos) {
    auto agent = zahl<std::uint8_t>(nutzer.substr(punkt + 1), "agent", text);
    if (!agent) return std::unexpected(agent.error());
    jid.agent = *agent;
    nutzer = nutzer.substr(0, punkt);
  }
  if (nutzer.empty()) return fail(fmt::format("invalid JID {:?}: empty user part", text));
  jid.user = std::string(nutzer);
  return jid;
}

Jid newJid(std::string user, std::string_view server) {
  Jid jid;
  jid.user = std::move(user);
  jid.server = std::string(server);
  return jid;
}

}  // namespace wa
