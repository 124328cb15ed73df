// Owning handles for the GLib and AT-SPI objects the backend touches: GObject references,
// GError, g_free'd strings, GArray; and `AtspiElement`, the backend's accessibility element.
// Handles are plain values; the command thread creates and drops them.
#pragma once

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auge/plattform/plattform.h"

namespace auge::atspi {

struct Vorrat;

// One reference on a GObject; takes over a reference handed out by a call.
template <class T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* uebernommen) : p_(uebernommen) {}
  static GRef teile(T* p) {
    if (p != nullptr) g_object_ref(p);
    return GRef(p);
  }
  ~GRef() { reset(); }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_ != nullptr) g_object_ref(p_);
  }
  GRef& operator=(GRef o) {
    std::swap(p_, o.p_);
    return *this;
  }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  void reset() {
    if (p_ != nullptr) g_object_unref(p_);
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A GError slot for one call; frees what the call left in it.
class GFehler {
 public:
  GFehler() = default;
  ~GFehler() {
    if (e_ != nullptr) g_error_free(e_);
  }
  GFehler(const GFehler&) = delete;
  GFehler& operator=(const GFehler&) = delete;
  GError** aus() { return &e_; }
  explicit operator bool() const { return e_ != nullptr; }
  const char* text() const { return e_ != nullptr && e_->message != nullptr ? e_->message : ""; }
  // The call got no answer in time (the program hangs or is too slow).
  bool zeitUeberschritten() const;

 private:
  GError* e_ = nullptr;
};

struct GFreiLoeschen {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFreiLoeschen>;

struct GArrayLoeschen {
  void operator()(GArray* a) const {
    if (a != nullptr) g_array_free(a, TRUE);
  }
};
using GFeld = std::unique_ptr<GArray, GArrayLoeschen>;

// The backend's accessibility element: a reference on an AT-SPI object, or nothing (an
// application that is not on the accessibility bus), plus the timeout set for this element.
// An element found by a bulk-read walk starts as a path in the program's read-ahead stock
// (`vorrat`) and gets its AT-SPI object on first use outside that walk (Zugang::aufloesen).
class AtspiElement : public Element {
 public:
  AtspiElement(GRef<AtspiAccessible> objekt, bool istAnwendung)
      : objekt_(std::move(objekt)), anwendung_(istAnwendung) {}
  AtspiAccessible* objekt() const { return objekt_.get(); }
  void setzeObjekt(GRef<AtspiAccessible> objekt) const { objekt_ = std::move(objekt); }
  bool istAnwendung() const { return anwendung_; }
  std::optional<double> zeitlimit;
  // Facts read once and reused: the role of an object does not change, its states are kept
  // for a moment (one element's reads during a walk follow each other closely).
  std::optional<AtspiRole> rolle;
  GRef<AtspiStateSet> zustaende;
  double zustaendeVon = -1;
  // Bulk-read walks: the stock, the object's path and its child indices from the root.
  std::shared_ptr<Vorrat> vorrat;
  std::string pfad;
  std::vector<int> indexPfad;

 private:
  mutable GRef<AtspiAccessible> objekt_;
  bool anwendung_;
};

}  // namespace auge::atspi
