// The read-ahead stock against a program that answers what it likes: replies of the wrong
// shape, none at all, lists far beyond any real window, references into other programs. The
// program is played by an sd-bus peer on the other end of a socket pair, answering every call
// through one function the test chooses.
#include "auge/plattform/atspi/vorrat.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "auge/plattform/atspi/leitung.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {
namespace {

constexpr const char* busName = ":1.42";

// Answers a call (or leaves it unanswered); returns what sd-bus's filters return.
using Antworter = std::function<int(sd_bus_message*)>;

class Programm {
 public:
  explicit Programm(Antworter antworte) : antworte_(std::move(antworte)) {
    int paar[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar) != 0) return;
    faden_ = std::thread([this, s = paar[1]] { diene(s); });
    leitung_ = leitungUeberSockel(paar[0], 2000);
  }
  ~Programm() {
    halt_ = true;
    if (faden_.joinable()) faden_.join();
  }
  sd_bus* leitung() { return leitung_.get(); }

 private:
  void diene(int sockel) {
    sd_bus* b = nullptr;
    sd_id128_t kennung{};
    sd_id128_randomize(&kennung);
    if (sd_bus_new(&b) < 0) return;
    Leitung bus(b);
    if (sd_bus_set_fd(b, sockel, sockel) < 0 || sd_bus_set_server(b, 1, kennung) < 0 ||
        sd_bus_start(b) < 0) {
      return;
    }
    sd_bus_add_filter(
        b, nullptr,
        [](sd_bus_message* m, void* selbst, sd_bus_error*) {
          if (sd_bus_message_is_method_call(m, nullptr, nullptr) <= 0) return 0;
          return static_cast<Programm*>(selbst)->antworte_(m);
        },
        this);
    while (!halt_) {
      const int r = sd_bus_process(b, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(b, 20000);
    }
  }

  Antworter antworte_;
  std::atomic<bool> halt_{false};
  std::thread faden_;
  Leitung leitung_;
};

bool ist(sd_bus_message* m, std::string_view methode) {
  return methode == sd_bus_message_get_member(m);
}

std::uint32_t zustand(AtspiStateType z) { return 1U << z; }

// One object of a cache reply.
struct Objekt {
  const char* pfad;
  const char* eltern;
  int index;
  int kinder;
  AtspiRole rolle;
  const char* name;
};

int cacheAntwort(sd_bus_message* anfrage, const std::vector<Objekt>& objekte) {
  sd_bus_message* r = nullptr;
  sd_bus_message_new_method_return(anfrage, &r);
  sd_bus_message_open_container(r, 'a', "((so)(so)(so)iiassusau)");
  for (const Objekt& o : objekte) {
    sd_bus_message_open_container(r, 'r', "(so)(so)(so)iiassusau");
    sd_bus_message_append(r, "(so)(so)(so)ii", busName, o.pfad, busName, "/w", busName, o.eltern,
                          o.index, o.kinder);
    sd_bus_message_append(r, "as", 1, "org.a11y.atspi.Component");
    sd_bus_message_append(r, "sus", o.name, static_cast<std::uint32_t>(o.rolle), "");
    sd_bus_message_append(r, "au", 2,
                          zustand(ATSPI_STATE_SHOWING) | zustand(ATSPI_STATE_VISIBLE) |
                              zustand(ATSPI_STATE_SENSITIVE),
                          0U);
    sd_bus_message_close_container(r);
  }
  sd_bus_message_close_container(r);
  sd_bus_send(nullptr, r, nullptr);
  sd_bus_message_unref(r);
  return 1;
}

int kinderAntwort(sd_bus_message* anfrage, const std::vector<std::pair<std::string, std::string>>& kinder) {
  sd_bus_message* r = nullptr;
  sd_bus_message_new_method_return(anfrage, &r);
  sd_bus_message_open_container(r, 'a', "(so)");
  for (const auto& [bus, pfad] : kinder) sd_bus_message_append(r, "(so)", bus.c_str(), pfad.c_str());
  sd_bus_message_close_container(r);
  sd_bus_send(nullptr, r, nullptr);
  sd_bus_message_unref(r);
  return 1;
}

int fehlt(sd_bus_message* anfrage) {
  sd_bus_reply_method_errorf(anfrage, SD_BUS_ERROR_UNKNOWN_METHOD, "unknown method");
  return 1;
}

std::shared_ptr<Vorrat> fuelle(Programm& p, int zeitMs = 2000, double frist = intern::jetzt() + 5) {
  return fuelleVorrat(p.leitung(), busName, "/w", zeitMs, frist);
}

TEST(VorratGegenFremdesProgramm, CacheInFalscherFormIstKeinVorrat) {
  Programm p([](sd_bus_message* m) {
    if (ist(m, "GetItems")) return sd_bus_reply_method_return(m, "s", "kein Cache"), 1;
    return fehlt(m);
  });
  ASSERT_NE(p.leitung(), nullptr);
  EXPECT_EQ(fuelle(p), nullptr);
}

TEST(VorratGegenFremdesProgramm, SchweigenGiltAlsHaengen) {
  Programm p([](sd_bus_message*) { return 1; });  // never answers
  ASSERT_NE(p.leitung(), nullptr);
  // The call's own time runs out long before the walk's: the batch ends with it.
  const double frist = intern::jetzt() + 30;
  auto v = fuelle(p, 200, frist);
  EXPECT_LT(intern::jetzt(), frist);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->zeitUeberschritten);
}

// Extents as programs report them: a place, none (INT_MIN), a reply of the wrong shape.
TEST(VorratGegenFremdesProgramm, LagenWieGemeldet) {
  const std::vector<Objekt> objekte = {
      {"/w", "/a", 0, 3, ATSPI_ROLE_FRAME, "Fenster"},
      {"/w/da", "/w", 0, 0, ATSPI_ROLE_PUSH_BUTTON, "Da"},
      {"/w/nirgends", "/w", 1, 0, ATSPI_ROLE_PUSH_BUTTON, "Nirgends"},
      {"/w/schief", "/w", 2, 0, ATSPI_ROLE_PUSH_BUTTON, "Schief"},
  };
  Programm p([&](sd_bus_message* m) {
    const std::string_view pfad = sd_bus_message_get_path(m);
    if (ist(m, "GetItems")) return cacheAntwort(m, objekte);
    if (ist(m, "GetChildren")) {
      return kinderAntwort(m, {{busName, "/w/da"}, {busName, "/w/nirgends"}, {busName, "/w/schief"}});
    }
    if (ist(m, "GetExtents") && pfad == "/w/da") return sd_bus_reply_method_return(m, "(iiii)", 10, 20, 30, 40), 1;
    if (ist(m, "GetExtents") && pfad == "/w/nirgends") {
      return sd_bus_reply_method_return(m, "(iiii)", INT_MIN, INT_MIN, -1, -1), 1;
    }
    if (ist(m, "GetExtents")) return sd_bus_reply_method_return(m, "(ii)", 1, 2), 1;
    return fehlt(m);
  });
  ASSERT_NE(p.leitung(), nullptr);
  auto v = fuelle(p);
  ASSERT_NE(v, nullptr);
  ASSERT_FALSE(v->zeitUeberschritten);
  const auto* da = v->finde("/w/da");
  ASSERT_TRUE(da && da->lage && *da->lage);
  EXPECT_EQ((**da->lage).x, 10);
  EXPECT_EQ((**da->lage).hoehe, 40);
  const auto* nirgends = v->finde("/w/nirgends");
  ASSERT_TRUE(nirgends && nirgends->lage);
  EXPECT_EQ(*nirgends->lage, std::unexpected(axKeinWert));
  const auto* schief = v->finde("/w/schief");
  ASSERT_TRUE(schief && schief->lage);
  EXPECT_EQ(*schief->lage, std::unexpected(axFehler));
  EXPECT_EQ(v->finde("/w")->kinder.size(), 3U);
  EXPECT_TRUE(v->finde("/w")->kinderVollstaendig);
}

// A child list far longer than the child count, and references into another program: the
// stock keeps a bounded list and leaves the window to live reads.
TEST(VorratGegenFremdesProgramm, KinderlistenBleibenBegrenzt) {
  const std::vector<Objekt> objekte = {{"/w", "/a", 0, 2, ATSPI_ROLE_FRAME, "Fenster"}};
  for (bool fremd : {false, true}) {
    SCOPED_TRACE(fremd);
    Programm p([&](sd_bus_message* m) {
      if (ist(m, "GetItems")) return cacheAntwort(m, objekte);
      if (ist(m, "GetChildren") && std::string_view(sd_bus_message_get_path(m)) == "/w") {
        std::vector<std::pair<std::string, std::string>> kinder;
        if (fremd) {
          kinder = {{":1.7", "/org/a11y/atspi/accessible/root"}, {busName, "/org/a11y/atspi/null"}};
        } else {
          for (int i = 0; i < 10000; ++i) kinder.emplace_back(busName, "/k/" + std::to_string(i));
        }
        return kinderAntwort(m, kinder);
      }
      return fehlt(m);
    });
    ASSERT_NE(p.leitung(), nullptr);
    auto v = fuelle(p);
    ASSERT_NE(v, nullptr);
    const auto* fenster = v->finde("/w");
    ASSERT_NE(fenster, nullptr);
    EXPECT_LE(fenster->kinder.size(), 4000U);
    EXPECT_FALSE(fenster->kinderVollstaendig);
    EXPECT_EQ(v->finde("/org/a11y/atspi/accessible/root"), nullptr);
    EXPECT_FALSE(v->sichtbareKinder(*fenster).has_value());
  }
}

}  // namespace
}  // namespace auge::atspi
