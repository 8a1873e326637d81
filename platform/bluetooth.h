#pragma once
// Bluetooth for the mesh: RFCOMM byte streams, SDP service registration and look-up,
// classic inquiry and discoverability. Implementations: BlueZ (POSIX), Winsock (Windows),
// and the folder-as-air radio in sim/. No OS headers here.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

// A connected byte stream (RFCOMM socket, or a network connection elsewhere). One reader
// and one writer at a time; close may come from any thread and ends a blocked read.
class Stream {
 public:
  virtual ~Stream() = default;
  // Up to buf.size() bytes; 0 at end of stream or for an empty buffer.
  virtual Result<size_t> read(std::span<char> buf) = 0;
  // Everything or an error (the stream is then unusable).
  virtual Status write(std::string_view data) = 0;
  // Idempotent; always succeeds.
  virtual void close() = 0;
  // Bounds every later write: one that cannot finish within timeout fails, and the stream
  // is then unusable. Zero: no bound (the default).
  virtual void setWriteTimeout(std::chrono::milliseconds timeout) { (void)timeout; }
};

// One device as the radio reports it.
struct BtDevice {
  std::string addr;     // upper-case colon form
  std::string name;     // the address when the device reports none
  uint32_t cod = 0;     // class of device
  bool paired = false;  // authenticated with this machine
  bool cached = false;  // from the radio's cache list, not heard by this inquiry
  bool operator==(const BtDevice&) const = default;
};

// Called in a task of its own for every accepted connection, with the peer's address.
using BtHandler = std::function<void(std::shared_ptr<Stream> stream, std::string address)>;

// The Bluetooth transport. Thread-safe: accept loops, handlers, dials and look-ups run in
// parallel; inquiries are serialised. Without a usable radio every operation fails with
// "bluetooth unavailable" (list operations return empty lists).
class BtBackend {
 public:
  virtual ~BtBackend() = default;
  virtual bool available() = 0;
  // Withdraws every registered service and closes the listening sockets; accepted streams
  // stay up.
  virtual void close() = 0;
  // Devices already known, without asking the radio.
  virtual std::vector<BtDevice> devices() = 0;
  // Connects to the service class uuid on the device. secure: authenticated and encrypted.
  virtual Result<std::shared_ptr<Stream>> dial(const std::string& address, const std::string& uuid,
                                               bool secure) = 0;
  // Makes this machine connectable and discoverable.
  virtual Status enableDiscovery() = 0;
  // Fresh SDP query: does the device offer the service class.
  virtual Result<bool> hasService(const std::string& address, const std::string& uuid) = 0;
  // Classic inquiry of about that many seconds (see inquiryUnits); 0 or less: the cached list.
  virtual Result<std::vector<BtDevice>> inquiry(int seconds) = 0;
  // Opens a listening socket, registers it in SDP under the class uuid and instance name,
  // and calls handler for every accepted connection until close.
  virtual Status listen(const std::string& uuid, const std::string& name, bool secure, BtHandler handler) = 0;
  // True once an accept loop has ended.
  virtual bool listenLost() = 0;
  // The registration log lines, in order (cleared by close).
  virtual std::vector<std::string> regInfo() = 0;
};

inline constexpr std::string_view kBtUnavailable = "bluetooth unavailable";
inline constexpr std::string_view kBadBtAddress = "bad bluetooth address";

// 48-bit address in text: six upper-case hexadecimal groups, most significant first.
std::string fmtBtAddr(uint64_t addr);
// Trims blanks, ignores letter case and colons; exactly 12 hexadecimal digits, else
// "bad bluetooth address".
Result<uint64_t> parseBtAddr(std::string_view text);
// The canonical form of an address text, or the parse error.
Result<std::string> canonicalBtAddr(std::string_view text);

// Inquiry length in units of 1.28 s: ceil(seconds * 100 / 128), from 1 to 48.
int inquiryUnits(int seconds);

// A 128-bit service class identifier "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (braces and
// letter case accepted), as 16 bytes in text order; fails with "bad uuid".
Result<std::array<uint8_t, 16>> parseUuid(std::string_view text);

// A backend that has no radio ("bluetooth" setting "off").
std::unique_ptr<BtBackend> makeOffBt();
// The real radio of this platform; available() is false without an adapter.
std::unique_ptr<BtBackend> makeSystemBt();

}  // namespace velmora::platform
