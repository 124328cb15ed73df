#include "wa/client.h"

namespace wa {

namespace {

class Vorlaeufig final : public Client {
 public:
  explicit Vorlaeufig(std::shared_ptr<Device> geraet) : geraet_(std::move(geraet)) {}
  std::shared_ptr<Device> store() const override { return geraet_; }
  void setEventHandler(EventHandler) override {}
  Result<void> connect() override { return fail("not implemented yet"); }
  void disconnect() override {}
  bool isConnected() const override { return false; }
  bool isLoggedIn() const override { return false; }
  Result<std::shared_ptr<QrChannel>> getQRChannel(const Context&) override { return fail("not implemented yet"); }
  Result<void> logout(const Context&) override { return fail("not implemented yet"); }
  Result<GroupInfo> getGroupInfo(const Context&, const Jid&) override { return fail("not implemented yet"); }
  Result<SendResponse> sendMessage(const Context&, const Jid&, const proto::Message&) override {
    return fail("not implemented yet");
  }
  Result<std::string> download(const Context&, const proto::AudioMessage&) override {
    return fail("not implemented yet");
  }
  Result<events::Message> parseWebMessage(const Jid&, const proto::WebMessageInfo&) override {
    return fail("not implemented yet");
  }

 private:
  std::shared_ptr<Device> geraet_;
};

}  // namespace

std::unique_ptr<Client> Client::create(std::shared_ptr<Device> device, std::shared_ptr<Logger>) {
  return std::make_unique<Vorlaeufig>(std::move(device));
}

}  // namespace wa
