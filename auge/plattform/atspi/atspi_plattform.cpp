#include "auge/plattform/atspi/atspi_plattform.h"

#include <glib.h>

#include <chrono>
#include <mutex>

namespace auge::atspi {

namespace {

GLogWriterOutput schweige(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}

AtspiElement* alsAtspi(const ElementRef& e) {
  return dynamic_cast<AtspiElement*>(e.get());
}

}  // namespace

void stilleGlib() {
  // GLib allows its writer to be set once per process.
  static std::once_flag stille;
  std::call_once(stille, [] { g_log_set_writer_func(schweige, nullptr, nullptr); });
}

bool AtspiPlattform::bildschirmAnfragen() { return bildschirmErlaubt(); }

bool AtspiPlattform::sichereEingabeAn() { return false; }

std::expected<ElementRef, int> AtspiPlattform::fokusElement() {
  std::int32_t pid = vornPid();
  if (pid == 0) return std::unexpected(axKeinWert);
  return zugang_.fokus(pid);
}

bool AtspiPlattform::bedienungErlaubt() {
  return zugang_.eingeschaltet() && zugang_.erreichbar();
}

bool AtspiPlattform::bedienungAnfragen() { return zugang_.einschalten(); }

void AtspiPlattform::setzeStandardZeitlimit(double sekunden) { zugang_.setzeStandard(sekunden); }

ElementRef AtspiPlattform::anwendungsElement(std::int32_t pid) {
  return zugang_.anwendung(pid);
}

std::expected<AttributWert, int> AtspiPlattform::attribut(const ElementRef& element,
                                                          std::string_view name) {
  AtspiElement* e = alsAtspi(element);
  if (e == nullptr) return std::unexpected(axUngueltigesElement);
  return zugang_.attribut(*e, name);
}

void AtspiPlattform::setzeZeitlimit(const ElementRef& element, double sekunden) {
  if (AtspiElement* e = alsAtspi(element)) e->zeitlimit = sekunden;
}

bool AtspiPlattform::istSetzbar(const ElementRef& element, std::string_view name) {
  AtspiElement* e = alsAtspi(element);
  return e != nullptr && zugang_.istSetzbar(*e, name);
}

int AtspiPlattform::setzeAttribut(const ElementRef& element, std::string_view name,
                                  const AttributWert& wert) {
  AtspiElement* e = alsAtspi(element);
  if (e == nullptr) return axUngueltigesElement;
  return zugang_.setze(*e, name, wert);
}

int AtspiPlattform::fuehreAus(const ElementRef& element, std::string_view aktion) {
  AtspiElement* e = alsAtspi(element);
  if (e == nullptr) return axUngueltigesElement;
  return zugang_.fuehreAus(*e, aktion);
}

std::int32_t AtspiPlattform::pidVon(const ElementRef& element) {
  AtspiElement* e = alsAtspi(element);
  return e == nullptr ? 0 : zugang_.pid(*e);
}

void AtspiPlattform::vorLauf(const ElementRef& wurzel, double frist) {
  if (AtspiElement* e = alsAtspi(wurzel)) zugang_.vorLauf(*e, frist);
}

void AtspiPlattform::nachLauf() { zugang_.nachLauf(); }

double AtspiPlattform::uhr() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace auge::atspi
