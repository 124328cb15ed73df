// The logger that drops everything.
#include "wa/logger.h"

namespace wa {

namespace {

class Stumm final : public Logger, public std::enable_shared_from_this<Stumm> {
 public:
  void vErrorf(fmt::string_view, fmt::format_args) override {}
  void vWarnf(fmt::string_view, fmt::format_args) override {}
  void vInfof(fmt::string_view, fmt::format_args) override {}
  void vDebugf(fmt::string_view, fmt::format_args) override {}
  std::shared_ptr<Logger> sub(std::string_view) override { return shared_from_this(); }
};

}  // namespace

std::shared_ptr<Logger> noopLogger() {
  static const std::shared_ptr<Logger> stumm = std::make_shared<Stumm>();
  return stumm;
}

}  // namespace wa
