// The session store on SQLite: the container of devices, the device's identity (own JID, lid,
// push name, identity keys), its contact store and its lid-to-phone-number mapping store.
// All methods are thread-safe; the library's event threads and the application call them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wa/context.h"
#include "wa/error.h"
#include "wa/jid.h"
#include "wa/logger.h"

namespace wa {

struct ContactInfo {
  bool found = false;
  std::string fullName;
  std::string firstName;
  std::string businessName;
  std::string pushName;
};

class ContactStore {
 public:
  virtual ~ContactStore() = default;
  virtual Result<ContactInfo> getContact(const Jid& jid) = 0;
};

class LidStore {
 public:
  virtual ~LidStore() = default;
  // The phone-number JID behind a hidden-number identity; an empty Jid when unknown.
  virtual Result<Jid> getPNForLID(const Jid& lid) = 0;
};

class Container;

// One device of the container. A new device is unlinked (no id) until pairing succeeds.
class Device {
 public:
  virtual ~Device() = default;

  // The device's own JID with its device number; none while unlinked.
  virtual std::optional<Jid> id() const = 0;
  // The account's hidden-number identity; an empty Jid when unknown.
  virtual Jid lid() const = 0;
  virtual std::string pushName() const = 0;

  // May be null when the store has none.
  virtual ContactStore* contacts() = 0;
  virtual LidStore* lids() = 0;

  // Removes the device and everything belonging to it from the store; the device is then
  // unlinked (no id).
  virtual Result<void> deleteDevice(const Context& ctx) = 0;
};

class Container {
 public:
  virtual ~Container() = default;

  // Opens (and creates or upgrades) the store. `address` is an SQLite URI such as
  // "file:/path/sitzung.db?_foreign_keys=on&_busy_timeout=5000"; the parameters
  // _foreign_keys, _busy_timeout and _journal_mode are applied as pragmas after the open,
  // and synchronous is NORMAL.
  static Result<std::shared_ptr<Container>> open(std::string_view address, std::shared_ptr<Logger> log);

  // The first device of the store, or a new unlinked device when it holds none.
  virtual Result<std::shared_ptr<Device>> getFirstDevice() = 0;

  // Closes the database; later operations fail with an error. Idempotent.
  virtual Result<void> close() = 0;
};

}  // namespace wa
