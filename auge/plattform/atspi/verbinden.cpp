#include "auge/plattform/atspi/verbinden.h"

namespace auge::atspi {

GRef<GDBusConnection> verbindeMitFrist(const std::string& adresse, GDBusConnectionFlags flags,
                                       int ms) {
  struct Warten {
    GDBusConnection* verbindung = nullptr;
    bool fertig = false;
  } warten;
  GMainContext* kontext = g_main_context_new();
  g_main_context_push_thread_default(kontext);
  GRef<GCancellable> abbruch(g_cancellable_new());
  g_dbus_connection_new_for_address(
      adresse.c_str(), flags, nullptr, abbruch.get(),
      [](GObject*, GAsyncResult* ergebnis, gpointer daten) {
        auto* w = static_cast<Warten*>(daten);
        w->verbindung = g_dbus_connection_new_for_address_finish(ergebnis, nullptr);
        w->fertig = true;
      },
      &warten);
  GSource* frist = g_timeout_source_new(static_cast<guint>(ms > 0 ? ms : 1));
  g_source_set_callback(
      frist,
      [](gpointer a) {
        g_cancellable_cancel(static_cast<GCancellable*>(a));
        return gboolean{G_SOURCE_REMOVE};
      },
      abbruch.get(), nullptr);
  g_source_attach(frist, kontext);
  // A cancelled attempt still ends through the callback, which must run before `warten` goes.
  while (!warten.fertig) g_main_context_iteration(kontext, TRUE);
  g_source_destroy(frist);
  g_source_unref(frist);
  g_main_context_pop_thread_default(kontext);
  g_main_context_unref(kontext);
  return GRef<GDBusConnection>(warten.verbindung);
}

}  // namespace auge::atspi
