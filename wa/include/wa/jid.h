// WhatsApp addresses (JIDs): user part, agent, device, integrator and server part, with their
// canonical text form and a parser. Values; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "wa/error.h"

namespace wa {

inline constexpr std::string_view DefaultUserServer = "s.whatsapp.net";
inline constexpr std::string_view HiddenUserServer = "lid";
inline constexpr std::string_view GroupServer = "g.us";
inline constexpr std::string_view BroadcastServer = "broadcast";
inline constexpr std::string_view NewsletterServer = "newsletter";

struct Jid {
  std::string user;
  std::uint8_t agent = 0;
  std::uint16_t device = 0;
  std::uint16_t integrator = 0;
  std::string server;

  // Canonical text: "" without server; user "." agent ":" device "@" server when agent != 0;
  // user ":" device "@" server when only device != 0; the server alone without user part;
  // else user "@" server.
  std::string toString() const;

  bool isEmpty() const { return server.empty(); }

  // The same address with agent and device set to 0.
  Jid toNonAd() const;

  friend auto operator<=>(const Jid&, const Jid&) = default;
};

// Accepts "user@server", "user.agent:device@server", "user:device@server", "user.agent@server"
// and a bare server (no "@": a JID with an empty user part). Agent, device and integrator must be
// decimal numbers in range; anything else is an error.
Result<Jid> parseJid(std::string_view text);

Jid newJid(std::string user, std::string_view server);

}  // namespace wa
