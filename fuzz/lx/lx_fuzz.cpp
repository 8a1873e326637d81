// A first or later message of a feed link from a hostile peer: hello detection and
// decoding, the identity decision, key agreement, and opening as a sealed message.
#include <cstdint>
#include <string_view>

#include "base/base64.h"
#include "launcher/lx/lx_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static lx::LxState receiver = [] {
    auto a = lx::newLx().value();
    auto b = lx::newLx().value();
    (void)a.accept(b.hello());
    return a;
  }();

  if (lx::isLxHello(input)) {
    if (auto h = lx::parseHello(input)) {
      auto spki = crypto::base64Decode(h->pk).value_or("");
      (void)lx::lxDecide("", h->a, h->id, h->sig, spki);
      (void)lx::lxDecide("0123456789abcdef0123456789abcdef", h->a, h->id, h->sig, spki);
    }
    auto fresh = lx::newLx();
    if (fresh) (void)fresh->accept(input);
  }
  (void)receiver.open(input);
  (void)receiver.open("~" + crypto::base64Encode(input));
  return 0;
}
