// Contacts as attackers, through talsteg and wa-dienst as processes: a message id that collides
// with a stored one, and a voice message whose media url points somewhere else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "talsteg/archiv/e2e_hilfe.h"

namespace talsteg::test {
namespace {

// Every item the service delivered has been acknowledged by the bridge.
bool allesQuittiert(VerbundeneBruecke& t) {
  return warteBis([&] { return t.dienst.befehl({{"befehl", "zustellung"}}).value("ausstehend", -1) == 0; });
}

TEST(FremdeE2E, EineGespeicherteIdGehoertIhremAbsender) {
  VerbundeneBruecke t;
  const std::string chat = "4917099@s.whatsapp.net";
  auto gesendet = t.post("/senden", gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"text", "Treffen um 8"}})));
  ASSERT_EQ(gesendet.status, 200) << gesendet.koerper;
  const std::string eigeneId = gesendet.json()["id"];
  t.nachricht("120363@g.us", "4917011@s.whatsapp.net", "G1", {{"conversation", "Ich komme"}}, 1'765'000'001'000,
              false, "Pia");
  ASSERT_TRUE(t.warteAufAnzahl(2));
  ASSERT_TRUE(allesQuittiert(t));

  // The contact answers under the id of the user's own message, once as text and once as a
  // voice message; another group member reuses the first member's id.
  auto audio = t.dienst.befehl(
      {{"befehl", "audio"}, {"daten", "T2dnUw=="}, {"mimetype", "audio/ogg; codecs=opus"}, {"sekunden", 1}, {"ptt", true}});
  t.nachricht(chat, chat, eigeneId, {{"conversation", "Treffen abgesagt"}}, 1'765'000'002'000, false, "Bea");
  t.nachricht(chat, chat, eigeneId, {{"audioMessage", audio["audioMessage"]}}, 1'765'000'003'000, false, "Bea");
  t.nachricht("120363@g.us", "4917022@s.whatsapp.net", "G1", {{"conversation", "Ich komme nicht"}},
              1'765'000'004'000, false, "Ole");
  // Each is acknowledged (so it does not come again forever), and none changed a row.
  ASSERT_TRUE(allesQuittiert(t));

  auto zeilen = t.holeJson("/nachrichten?chat=" + chat)["nachrichten"];
  ASSERT_EQ(zeilen.size(), 1u) << zeilen.dump();
  EXPECT_EQ(zeilen[0]["id"], eigeneId);
  EXPECT_EQ(zeilen[0]["text"], "Treffen um 8");
  EXPECT_EQ(zeilen[0]["vonMir"], true);
  EXPECT_EQ(zeilen[0]["absender"], VerbundeneBruecke::kNummer);
  EXPECT_EQ(t.post("/medien", gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"id", eigeneId}}))).koerper,
            "{\"code\":\"medien\",\"ok\":false,\"text\":\"keine Sprachnachricht\"}\n");

  auto gruppe = t.holeJson("/nachrichten?chat=120363@g.us")["nachrichten"];
  ASSERT_EQ(gruppe.size(), 1u) << gruppe.dump();
  EXPECT_EQ(gruppe[0]["text"], "Ich komme");
  EXPECT_EQ(gruppe[0]["absender"], "4917011");
  EXPECT_EQ(t.talsteg->status().value("nachrichten", 0), 2);
}

// A server a contact would like the bridge to talk to: counts connections and answers each with
// something only it knows.
class FremderServer {
 public:
  static constexpr const char* kGeheimnis = "SSH-2.0-OpenSSH_9.2 geheim";

  FremderServer() {
    lausch_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lausch_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lausch_, 16);
    socklen_t l = sizeof a;
    ::getsockname(lausch_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this] {
      while (!ende_) {
        pollfd p{lausch_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(lausch_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++verbindungen_;
        const std::string antwort = std::string("HTTP/1.1 502 ") + kGeheimnis + "\r\nContent-Length: 0\r\n\r\n";
        ::send(fd, antwort.data(), antwort.size(), MSG_NOSIGNAL);
        ::close(fd);
      }
    });
  }
  ~FremderServer() {
    ende_ = true;
    faden_.join();
    ::close(lausch_);
  }
  int port() const { return port_; }
  int verbindungen() const { return verbindungen_; }

 private:
  int lausch_ = -1;
  int port_ = 0;
  std::atomic<bool> ende_{false};
  std::atomic<int> verbindungen_{0};
  std::thread faden_;
};

TEST(FremdeE2E, SprachnachrichtMitFremderUrlVerbindetNirgendwohin) {
  VerbundeneBruecke t;
  FremderServer fremd;
  const std::string chat = "4917099@s.whatsapp.net";
  const std::string ziel = "http://127.0.0.1:" + std::to_string(fremd.port());
  // A real voice message of the service, its url replaced.
  auto echt = t.dienst.befehl(
      {{"befehl", "audio"}, {"daten", "T2dnUw=="}, {"mimetype", "audio/ogg; codecs=opus"}, {"sekunden", 1}, {"ptt", true}});
  const std::string urls[] = {
      ziel + "/m/x",
      ziel + "/m/a HTTP/1.1\r\nHost: x\r\n\r\nGET /zweite",
      ziel + "/m/a%0d%0aGET%20/zweite",
      "http://127.0.0.1:" + std::to_string(t.dienst.medienPort()) + "/m/a\r\nGET /zweite HTTP/1.1",
  };
  for (std::size_t i = 0; i < std::size(urls); ++i) {
    auto audio = echt["audioMessage"];
    audio["url"] = urls[i];
    t.nachricht(chat, chat, "V" + std::to_string(i), {{"audioMessage", audio}}, 1'765'000'000'000 + i, false, "Bea");
  }
  ASSERT_TRUE(t.warteAufAnzahl(std::size(urls)));
  for (std::size_t i = 0; i < std::size(urls); ++i) {
    SCOPED_TRACE(urls[i]);
    auto antwort =
        t.post("/medien", gemeinsam::jsonText(gemeinsam::karte({{"chat", chat}, {"id", "V" + std::to_string(i)}})));
    EXPECT_EQ(antwort.status, 502) << antwort.koerper;
    EXPECT_EQ(antwort.json()["code"], "medien");
    EXPECT_EQ(antwort.koerper.find("SSH"), std::string::npos) << antwort.koerper;
    EXPECT_EQ(antwort.koerper.find("geheim"), std::string::npos) << antwort.koerper;
  }
  EXPECT_EQ(fremd.verbindungen(), 0);
  EXPECT_FALSE(std::filesystem::exists(t.ordner / "medien") &&
               !std::filesystem::is_empty(t.ordner / "medien"));
}

}  // namespace
}  // namespace talsteg::test
