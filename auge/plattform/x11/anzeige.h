// The connection to the X server: an owned Display with error handlers that never end the
// process, cached atoms and typed property reads. Owned by X11Plattform (one per process);
// only the command thread may call it (Xlib is used without XInitThreads).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace auge::x11 {

struct XFreeLoeschen {
  void operator()(void* p) const {
    if (p != nullptr) XFree(p);
  }
};
// Memory that Xlib handed out and that XFree releases.
template <class T>
using XSpeicher = std::unique_ptr<T, XFreeLoeschen>;

class Anzeige {
 public:
  // Opens the display named by DISPLAY (or `name`); none when no X server answers.
  static std::unique_ptr<Anzeige> oeffne(const char* name = nullptr);
  ~Anzeige();
  Anzeige(const Anzeige&) = delete;
  Anzeige& operator=(const Anzeige&) = delete;

  Display* dpy() const { return dpy_; }
  Window wurzel() const { return wurzel_; }
  // False once the connection to the server broke; every read then fails.
  bool lebt() const;

  Atom atom(const char* name);

  // Property reads; none when the property is missing, of another format, or the window is gone.
  std::optional<std::vector<unsigned long>> zahlen(Window w, const char* eigenschaft);
  std::optional<unsigned long> zahl(Window w, const char* eigenschaft);
  std::optional<std::string> text(Window w, const char* eigenschaft);  // UTF8_STRING or STRING
  std::vector<std::string> texte(Window w, const char* eigenschaft);   // NUL-separated list

 private:
  explicit Anzeige(Display* dpy);
  Display* dpy_;
  Window wurzel_;
  std::unordered_map<std::string, Atom> atome_;
};

// Catches the X protocol errors of a stretch of requests instead of letting Xlib print them.
// Construct before the requests; `fehler()` syncs and reports the first error code (0 = none).
// Nested traps are allowed; the innermost one sees the errors.
class Fehlerfalle {
 public:
  explicit Fehlerfalle(Display* dpy);
  ~Fehlerfalle();
  Fehlerfalle(const Fehlerfalle&) = delete;
  Fehlerfalle& operator=(const Fehlerfalle&) = delete;
  int fehler();

 private:
  Display* dpy_;
  int code_ = 0;
  int* vorher_;
};

// Installs the handlers that keep X protocol and connection errors from ending the process.
// Idempotent; called by Anzeige::oeffne.
void installiereFehlerBehandlung();

}  // namespace auge::x11
