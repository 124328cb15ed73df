#include "wa/store.h"

namespace wa {

Result<std::shared_ptr<Container>> Container::open(std::string_view, std::shared_ptr<Logger>) {
  return fail("not implemented yet");
}

}  // namespace wa
