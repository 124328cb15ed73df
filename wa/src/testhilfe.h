// Helpers for the library's tests: JIDs from text, a logger that records, an event collector
// to wait on, counts of the process's threads and descriptors, and a fresh temp folder. Test
// code only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testhilfe/ordner.h"
#include "testhilfe/warten.h"
#include "wa/client.h"

namespace wa::test {

// A JID from its text form; the text must be valid.
inline Jid jid(std::string_view text) { return *parseJid(text); }

class Protokoll final : public Logger, public std::enable_shared_from_this<Protokoll> {
 public:
  void vErrorf(fmt::string_view f, fmt::format_args a) override { merke("F", f, a); }
  void vWarnf(fmt::string_view f, fmt::format_args a) override { merke("W", f, a); }
  void vInfof(fmt::string_view, fmt::format_args) override {}
  void vDebugf(fmt::string_view, fmt::format_args) override {}
  std::shared_ptr<Logger> sub(std::string_view) override { return shared_from_this(); }

  std::vector<std::string> zeilen() {
    std::lock_guard lock(mu_);
    return zeilen_;
  }
  bool enthaelt(std::string_view teil) {
    for (const auto& z : zeilen())
      if (z.find(teil) != std::string::npos) return true;
    return false;
  }

 private:
  void merke(const char* stufe, fmt::string_view f, fmt::format_args a) {
    std::lock_guard lock(mu_);
    zeilen_.push_back(std::string(stufe) + " " + fmt::vformat(f, a));
  }
  std::mutex mu_;
  std::vector<std::string> zeilen_;
};

// Collects every event with the id of the delivering thread.
class Sammler {
 public:
  Client::EventHandler handler(std::chrono::milliseconds verweilen = std::chrono::milliseconds(0)) {
    return [this, verweilen](const Event& e) {
      if (verweilen.count() > 0 && std::holds_alternative<events::Message>(e)) std::this_thread::sleep_for(verweilen);
      {
        std::lock_guard lock(mu_);
        ereignisse_.push_back(e);
        faeden_.insert(std::this_thread::get_id());
      }
      cv_.notify_all();
      return true;
    };
  }

  template <class T>
  std::vector<T> alle() {
    std::lock_guard lock(mu_);
    std::vector<T> aus;
    for (const auto& e : ereignisse_)
      if (auto* t = std::get_if<T>(&e)) aus.push_back(*t);
    return aus;
  }

  template <class T>
  std::size_t anzahl() {
    return alle<T>().size();
  }

  // Waits until at least n events of kind T arrived.
  template <class T>
  bool warte(std::size_t n = 1, std::chrono::milliseconds grenze = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, grenze, [&] {
      std::size_t k = 0;
      for (const auto& e : ereignisse_) k += std::holds_alternative<T>(e);
      return k >= n;
    });
  }

  std::vector<Event> folge() {
    std::lock_guard lock(mu_);
    return ereignisse_;
  }
  std::size_t faeden() {
    std::lock_guard lock(mu_);
    return faeden_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> ereignisse_;
  std::set<std::thread::id> faeden_;
};

inline std::size_t eintraege(const char* ordner) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(ordner)) ++n;
  return n;
}
inline std::size_t faedenDesProzesses() { return eintraege("/proc/self/task"); }
inline std::size_t deskriptoren() { return eintraege("/proc/self/fd"); }

// Polls until the predicate holds or the limit passes.
inline bool bis(const std::function<bool()>& p, std::chrono::milliseconds grenze = std::chrono::seconds(10)) {
  return testhilfe::warteBis(p, grenze);
}

// A fresh temp folder, removed with everything in it.
class TempOrdner : public testhilfe::TempOrdner {
 public:
  TempOrdner() : testhilfe::TempOrdner("wa_test") {}
  std::string sitzung() const {
    return "file:" + (pfad() / "sitzung.db").string() + "?_foreign_keys=on&_busy_timeout=5000&_journal_mode=WAL";
  }
};

}  // namespace wa::test
