#include "auge/plattform/atspi/verbinden.h"

#include <fcntl.h>

#include "auge/plattform/atspi/zugang_intern.h"

namespace auge::atspi {

namespace {

// Runs one asynchronous step, started by `start` on the main context `kontext`, until its
// callback sets `fertig`; cancels it after `ms` milliseconds. A cancelled step still ends
// through its callback, which must run before the caller's state goes.
template <class Start>
void mitFrist(GMainContext* kontext, int ms, const bool& fertig, Start start) {
  g_main_context_push_thread_default(kontext);
  GRef<GCancellable> abbruch(g_cancellable_new());
  start(abbruch.get());
  GSource* frist = g_timeout_source_new(static_cast<guint>(ms > 0 ? ms : 1));
  g_source_set_callback(
      frist,
      [](gpointer a) {
        g_cancellable_cancel(static_cast<GCancellable*>(a));
        return gboolean{G_SOURCE_REMOVE};
      },
      abbruch.get(), nullptr);
  g_source_attach(frist, kontext);
  while (!fertig) g_main_context_iteration(kontext, TRUE);
  g_source_destroy(frist);
  g_source_unref(frist);
  g_main_context_pop_thread_default(kontext);
}

struct VerbindungWarten {
  GDBusConnection* verbindung = nullptr;
  bool fertig = false;
};

}  // namespace

GRef<GDBusConnection> verbindeMitFrist(const std::string& adresse, GDBusConnectionFlags flags,
                                       int ms) {
  VerbindungWarten warten;
  GMainContext* kontext = g_main_context_new();
  mitFrist(kontext, ms, warten.fertig, [&](GCancellable* abbruch) {
    g_dbus_connection_new_for_address(
        adresse.c_str(), flags, nullptr, abbruch,
        [](GObject*, GAsyncResult* ergebnis, gpointer daten) {
          auto* w = static_cast<VerbindungWarten*>(daten);
          w->verbindung = g_dbus_connection_new_for_address_finish(ergebnis, nullptr);
          w->fertig = true;
        },
        &warten);
  });
  g_main_context_unref(kontext);
  return GRef<GDBusConnection>(warten.verbindung);
}

Leitung verbindeGeprueft(const std::string& adresse,
                         const std::function<bool(GIOStream*)>& pruefe, int ms,
                         GMainContext* kontext) {
  const double ende = intern::jetzt() + ms / 1000.0;
  struct StromWarten {
    GIOStream* strom = nullptr;
    bool fertig = false;
  } sockel;
  mitFrist(kontext, ms, sockel.fertig, [&](GCancellable* abbruch) {
    g_dbus_address_get_stream(
        adresse.c_str(), abbruch,
        [](GObject*, GAsyncResult* ergebnis, gpointer daten) {
          auto* s = static_cast<StromWarten*>(daten);
          s->strom = g_dbus_address_get_stream_finish(ergebnis, nullptr, nullptr);
          s->fertig = true;
        },
        &sockel);
  });
  GRef<GIOStream> strom(sockel.strom);
  if (!strom || !G_IS_SOCKET_CONNECTION(strom.get()) || !pruefe(strom.get())) return {};
  const int rest = static_cast<int>((ende - intern::jetzt()) * 1000);
  if (rest <= 0) return {};
  // sd-bus takes a descriptor of its own; GIO's goes with its stream.
  GSocket* gsockel = g_socket_connection_get_socket(G_SOCKET_CONNECTION(strom.get()));
  const int eigen = fcntl(g_socket_get_fd(gsockel), F_DUPFD_CLOEXEC, 3);
  g_io_stream_close(strom.get(), nullptr, nullptr);
  if (eigen < 0) return {};
  return leitungUeberSockel(eigen, rest);
}

}  // namespace auge::atspi
