// libFuzzer target over message intake: the input is a protobuf message event as the service
// sends it (first byte 0) or a history payload (first byte 1); the event goes through the
// bridge's intake into a real archive, and the chat's rows are read back. Nothing may crash,
// hang or leak, and a stored row must keep its sender: a second event under the same
// (chat, id) from anyone else leaves the row as it was.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "talsteg/ausgang/selbst.h"
#include "talsteg/bruecke/bruecke.h"
#include "wa/proto/transport.pb.h"

namespace {

using namespace talsteg;

// One bridge with the library's own client (never connected, so no group subject queries)
// and an archive in a fresh folder, for the whole run.
struct Umgebung {
  Umgebung() {
    char muster[] = "/tmp/talsteg-aufnahme-fuzz-XXXXXX";
    ordner = ::mkdtemp(muster);
    auto container = wa::Container::open("file:" + ordner + "/sitzung.db?_busy_timeout=5000", wa::noopLogger());
    if (!container) std::abort();
    auto geraet = (*container)->getFirstDevice();
    if (!geraet) std::abort();
    b.container = *container;
    b.client = wa::Client::create(*geraet, wa::noopLogger());
    b.daten = ordner;
    auto s = archiv::OeffneSpeicher(ordner + "/nachrichten.db");
    if (!s) std::abort();
    b.speicher = std::move(*s);
    auto selbst = neuesSelbst();
    if (!selbst) std::abort();
    b.selbst = std::move(*selbst);
  }
  ~Umgebung() {
    b.client.reset();
    b.speicher.reset();
    std::error_code egal;
    std::filesystem::remove_all(ordner, egal);
  }
  std::string ordner;
  Bruecke b;
};

// The event the library makes of a message frame; none when chat or sender do not parse.
std::optional<wa::events::Message> ereignis(const wa::proto::MessageEvent& m) {
  auto chat = wa::parseJid(m.chat());
  if (!chat) return std::nullopt;
  wa::events::Message e;
  e.info.chat = *chat;
  if (m.sender().empty()) {
    e.info.sender = *chat;
  } else if (auto sender = wa::parseJid(m.sender())) {
    e.info.sender = *sender;
  } else {
    return std::nullopt;
  }
  e.info.isFromMe = m.fromme();
  e.info.id = m.id();
  e.info.pushName = m.pushname();
  // As the library does: clamped to what the clock's nanoseconds hold.
  constexpr std::int64_t grenze = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::system_clock::duration::max())
                                      .count();
  e.info.timestamp = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(std::clamp<std::int64_t>(m.timestampms(), -grenze, grenze)));
  e.isEdit = m.isedit();
  if (m.has_message()) e.message = std::make_shared<const wa::proto::Message>(m.message());
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  static Umgebung u;
  if (groesse == 0) return 0;
  const std::string eingabe(reinterpret_cast<const char*>(daten) + 1, groesse - 1);
  if (daten[0] == 1) {
    wa::events::HistorySync verlauf;
    auto payload = std::make_shared<wa::proto::HistorySync>();
    if (!payload->ParseFromString(eingabe)) return 0;
    verlauf.data = std::move(payload);
    (void)u.b.verlauf(verlauf);
    return 0;
  }
  wa::proto::MessageEvent m;
  if (!m.ParseFromString(eingabe)) return 0;
  auto e = ereignis(m);
  if (!e) return 0;
  (void)u.b.ereignis(*e);
  const std::string chat = u.b.aufloesen(e->info.chat).toString();
  auto vorher = u.b.speicher->Nachrichten(chat, 0, 1000);

  // The same id from someone else: the rows stay exactly as they were.
  auto fremd = *e;
  fremd.info.sender = *wa::parseJid("4917000999@s.whatsapp.net");
  fremd.info.isFromMe = false;
  if (e->info.isFromMe || u.b.aufloesen(e->info.sender).user != fremd.info.sender.user) {
    (void)u.b.ereignis(fremd);
    auto nachher = u.b.speicher->Nachrichten(chat, 0, 1000);
    if (vorher && nachher && *vorher != *nachher) std::abort();
  }
  return 0;
}
