#include "auge/plattform/atspi/sammelruf.h"

#include <algorithm>
#include <memory>

#include "auge/plattform/plattform.h"
#include "auge/plattform/atspi/atspi_objekt.h"
#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

using namespace intern;

namespace {

struct RufAntwortLoeschen {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using RufAntwort = std::unique_ptr<GVariant, RufAntwortLoeschen>;

// Result code of a failed call, as libatspi's calls give it.
int rufCode(const GError* f) {
  std::string text = klein(f->message != nullptr ? f->message : "");
  if (g_error_matches(f, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos ||
      text.find("noreply") != std::string::npos ||
      text.find("did not receive a reply") != std::string::npos) {
    return axNichtAbschliessbar;
  }
  if (text.find("unknown") != std::string::npos ||
      text.find("no longer exists") != std::string::npos ||
      text.find("defunct") != std::string::npos) {
    return axUngueltigesElement;
  }
  return axFehler;
}

}  // namespace

void rufeAlle(GDBusConnection* verbindung, const std::string& bus, std::vector<Ruf>& rufe,
              int zeitMs, double frist, bool& zeitUeberschritten) {
  if (rufe.empty()) return;
  struct Stand {
    std::size_t offen = 0;
    bool zeit = false;
  } stand;
  struct Auftrag {
    Ruf* ruf;
    Stand* stand;
  };
  // A direct connection to the program has no bus to route by name.
  const bool ueberBus = (g_dbus_connection_get_flags(verbindung) &
                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION) != 0;
  const char* ziel = ueberBus ? bus.c_str() : nullptr;
  GMainContext* kontext = g_main_context_new();
  g_main_context_push_thread_default(kontext);
  GRef<GCancellable> abbruch(g_cancellable_new());
  for (Ruf& ruf : rufe) {
    ++stand.offen;
    g_dbus_connection_call(
        verbindung, ziel, ruf.pfad.c_str(), ruf.schnittstelle, ruf.methode, ruf.parameter,
        G_VARIANT_TYPE(ruf.typ), G_DBUS_CALL_FLAGS_NO_AUTO_START, zeitMs, abbruch.get(),
        [](GObject* quelle, GAsyncResult* ergebnis, gpointer daten) {
          std::unique_ptr<Auftrag> auftrag(static_cast<Auftrag*>(daten));
          GError* f = nullptr;
          RufAntwort v(g_dbus_connection_call_finish(G_DBUS_CONNECTION(quelle), ergebnis, &f));
          --auftrag->stand->offen;
          if (v) {
            auftrag->ruf->antwort(v.get());
          } else if (f != nullptr) {
            // A cancelled call was not answered in this walk's time: it stays unread.
            if (!g_error_matches(f, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
              int code = rufCode(f);
              if (code == axNichtAbschliessbar) auftrag->stand->zeit = true;
              auftrag->ruf->fehler(code);
            }
            g_error_free(f);
          }
        },
        new Auftrag{&ruf, &stand});
    ruf.parameter = nullptr;
  }
  double rest = std::max(0.0, frist - jetzt());
  GSource* wecker = g_timeout_source_new(static_cast<guint>(std::min(rest * 1000 + 1, 6e4)));
  g_source_set_callback(
      wecker,
      [](gpointer a) {
        g_cancellable_cancel(static_cast<GCancellable*>(a));
        return gboolean{G_SOURCE_REMOVE};
      },
      abbruch.get(), nullptr);
  g_source_attach(wecker, kontext);
  // Cancelled calls still end through their callback, which must run before `rufe` goes.
  while (stand.offen > 0) g_main_context_iteration(kontext, TRUE);
  g_source_destroy(wecker);
  g_source_unref(wecker);
  g_main_context_pop_thread_default(kontext);
  g_main_context_unref(kontext);
  if (stand.zeit) zeitUeberschritten = true;
}

}  // namespace auge::atspi
