// The wire side of the read-ahead stock (Vorrat): the AT-SPI D-Bus calls a walk is read ahead
// with and the decoding of their replies into the stock's entries. Which objects are read and
// in which rounds is decided by fuelleVorrat (vorrat.cpp). Replies come from the program and
// are bounded here (child counts, text lengths). Command thread only; the `Ruf`s built here
// hold pointers into the stock, which must outlive their batch.
#pragma once

#include <systemd/sd-bus.h>

#include <string>
#include <utility>
#include <vector>

#include "auge/plattform/atspi/sammelruf.h"
#include "auge/plattform/atspi/vorrat.h"

namespace auge::atspi::draht {

// Where the AXValue of an entry comes from: the text or the number of an object.
struct WertQuelle {
  std::string pfad;
  bool zahl = false;
};

// An object not in the stock yet: its path, its parent's path and its index there.
using Platz = std::pair<std::string, std::pair<std::string, int>>;

// Reads the program's accessibility cache into the stock (org.a11y.atspi.Cache GetItems);
// false when it gave no answer.
bool liesCache(Vorrat& v, sd_bus* leitung, int zeitMs, double frist);

// Reads the children of each object as the program lists them now. Objects the cache does
// not know (toolkits create theirs lazily, and leave out the children of large tables) are
// returned with their parent and index, to be read by liesNeue.
std::vector<Platz> liesKinder(Vorrat& v, sd_bus* leitung,
                              const std::vector<std::string>& eltern, int zeitMs, double frist);

// Reads the children of objects that manage their descendants (tables, lists, trees), which
// the cache leaves out and which answer a request for all children with an empty list: their
// number first, then each child by its index, all at once. Tables with more than `grenze`
// children are left to live reads.
std::vector<Platz> liesVerwalteteKinder(Vorrat& v, sd_bus* leitung,
                                        const std::vector<std::string>& eltern, int grenze,
                                        int zeitMs, double frist);

// Reads role, states, interfaces, name, description and child count of objects the cache
// does not know. One that cannot be read whole stays out: its parent's list has a gap there,
// and the walk reads that parent's children live.
void liesNeue(Vorrat& v, sd_bus* leitung, const std::vector<Platz>& plaetze,
              int zeitMs, double frist);

// Calls added to `rufe` for one round of per-element reads:
// the first read of a value (the number itself, or the length of the text);
void wertRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe);
// the second read of a text (its first characters, once its length is known);
void textRuf(Vorrat& v, const WertQuelle& q, std::vector<Ruf>& rufe);
// the extents of an object, as the program reports them;
void lageRuf(Vorrat& v, const std::string& pfad, std::vector<Ruf>& rufe);
// the label relation of an object without a name (its first labelling object).
void etikettRuf(Vorrat& v, const std::string& pfad, std::vector<Ruf>& rufe);

}  // namespace auge::atspi::draht
