// The part of a desktop backend every system with an accessibility bus (AT-SPI2) shares: the
// accessibility permission, focus inside a program, attribute reads, writes, actions and
// tree walks, all through Zugang, and the focused element of the program in front. A backend
// derives from it and adds windows, capture and keys. Owned like the backend; command thread
// only.
#pragma once

#include "auge/plattform/atspi/zugang.h"
#include "auge/plattform/plattform.h"

namespace auge::atspi {

// Silences GLib's and libatspi's warnings on standard error for the whole process: a call
// that fails shows in the reply instead. Safe to call more than once.
void stilleGlib();

class AtspiPlattform : public Plattform {
 public:
  // No permission to ask for: the backend's display can be read or it cannot.
  bool bildschirmAnfragen() override;
  // No system-wide secure keyboard input: a focused password field is found through
  // fokusElement.
  bool sichereEingabeAn() override;
  // The focused element of the program whose window is in front (vornPid).
  std::expected<ElementRef, int> fokusElement() override;

  bool bedienungErlaubt() override;
  bool bedienungAnfragen() override;
  void setzeStandardZeitlimit(double sekunden) override;

  ElementRef anwendungsElement(std::int32_t pid) override;
  std::expected<AttributWert, int> attribut(const ElementRef& element,
                                            std::string_view name) override;
  void setzeZeitlimit(const ElementRef& element, double sekunden) override;
  bool istSetzbar(const ElementRef& element, std::string_view name) override;
  int setzeAttribut(const ElementRef& element, std::string_view name,
                    const AttributWert& wert) override;
  int fuehreAus(const ElementRef& element, std::string_view aktion) override;
  std::int32_t pidVon(const ElementRef& element) override;
  void vorLauf(const ElementRef& wurzel, double frist) override;
  void nachLauf() override;
  // Whether tree walks are read ahead in bulk (on by default), and whether the last one was:
  // tests compare both ways of walking.
  void setzeBuendeln(bool an) { zugang_.setzeBuendeln(an); }
  bool letzterLaufGebuendelt() const { return zugang_.letzterLaufGebuendelt(); }
  // The same for the programs' direct connections (tests compare them with the bus), and
  // how many are open.
  void setzeDirekt(bool an) { zugang_.setzeDirekt(an); }
  bool letzterLaufDirekt() const { return zugang_.letzterLaufDirekt(); }
  std::size_t direktOffen() const { return zugang_.direktOffen(); }

  double uhr() override;

 protected:
  Zugang zugang_;
};

}  // namespace auge::atspi
