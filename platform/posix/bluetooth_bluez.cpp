// The Linux radio through BlueZ's libbluetooth: RFCOMM sockets, the local SDP server for
// registration (bluetoothd must run with its compatibility socket), SDP queries to peers,
// HCI inquiry and scan modes.
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <fmt/format.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/log.h"
#include "base/mutex.h"
#include "platform/bt_listeners.h"
#include "platform/posix/bluetooth_bluez_paired.h"
#include "platform/posix/bluez_parts.h"
#include "platform/posix/confined.h"
#include "platform/posix/fd_stream.h"

namespace velmora::platform {
namespace bluez {

// The lowest byte goes first: 0xA4C1380B7E2F gives b[0] = 0x2F and b[5] = 0xA4. Bits above the low
// 48 are dropped.
bdaddr_t toBdaddr(uint64_t addr) {
  bdaddr_t b{};
  for (int i = 0; i < 6; i++) b.b[i] = static_cast<uint8_t>(addr >> (8 * i));
  return b;
}

// The inverse of toBdaddr: it starts at b[5], so the byte stored last ends up highest in the
// number.
uint64_t fromBdaddr(const bdaddr_t& b) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; i--) v = v << 8 | b.b[i];
  return v;
}

// newRfcomm calls this before the socket connects or listens, so a refused option stops the
// attempt before any data can flow.
Status applyLinkMode(int fd, bool secure) {
  if (!secure) return {};
  int lm = RFCOMM_LM_AUTH | RFCOMM_LM_ENCRYPT;
  if (::setsockopt(fd, SOL_RFCOMM, RFCOMM_LM, &lm, sizeof lm) != 0) {
    return fail(posixError("RFCOMM link mode auth+encrypt", errno));
  }
  return {};
}

// A failed read gives false for both flags, so listen never logs protection that the socket did
// not confirm.
LinkMode readLinkMode(int fd) {
  int lm = 0;
  socklen_t len = sizeof lm;
  if (::getsockopt(fd, SOL_RFCOMM, RFCOMM_LM, &lm, &len) != 0) return {};
  return {(lm & RFCOMM_LM_AUTH) != 0, (lm & RFCOMM_LM_ENCRYPT) != 0};
}

// The lists built here hold pointers to locals and to ch. The sdp_set calls copy the values into
// the record, so the scaffolding can be freed before returning while the record stays complete.
SdpRecord makeServiceRecord(const std::array<uint8_t, 16>& serviceClass, const std::string& name,
                            uint8_t channel) {
  SdpRecord rec(sdp_record_alloc());
  uuid_t svc, root, l2cap, rfcomm;
  sdp_uuid128_create(&svc, serviceClass.data());
  sdp_uuid16_create(&root, PUBLIC_BROWSE_GROUP);
  sdp_uuid16_create(&l2cap, L2CAP_UUID);
  sdp_uuid16_create(&rfcomm, RFCOMM_UUID);
  sdp_data_t* ch = sdp_data_alloc(SDP_UINT8, &channel);

  sdp_list_t* classes = sdp_list_append(nullptr, &svc);
  sdp_list_t* browse = sdp_list_append(nullptr, &root);
  sdp_list_t* l2capSeq = sdp_list_append(nullptr, &l2cap);
  // The protocol list nests three deep: access holds protos, and protos holds one sequence per
  // layer, {L2CAP} and {RFCOMM, channel}. The channel must follow its protocol's UUID in the same
  // sequence, where rfcommChannel later finds it.
  sdp_list_t* rfcommSeq = sdp_list_append(sdp_list_append(nullptr, &rfcomm), ch);
  sdp_list_t* protos = sdp_list_append(sdp_list_append(nullptr, l2capSeq), rfcommSeq);
  sdp_list_t* access = sdp_list_append(nullptr, protos);

  sdp_set_service_classes(rec.get(), classes);
  sdp_set_browse_groups(rec.get(), browse);
  sdp_set_access_protos(rec.get(), access);
  sdp_set_info_attr(rec.get(), name.c_str(), nullptr, nullptr);

  // The null free function releases only the list nodes. Their elements are stack variables, other
  // lists freed on their own lines, or ch, which is freed here.
  sdp_data_free(ch);
  sdp_list_free(l2capSeq, nullptr);
  sdp_list_free(rfcommSeq, nullptr);
  sdp_list_free(protos, nullptr);
  sdp_list_free(access, nullptr);
  sdp_list_free(classes, nullptr);
  sdp_list_free(browse, nullptr);
  return rec;
}

Result<int> rfcommChannel(const sdp_record_t* record) {
  sdp_list_t* protos = nullptr;
  if (sdp_get_access_protos(record, &protos) != 0) return fail("SDP record has no protocol list");
  // The port is read before the lists are freed. It is 0 when RFCOMM is not among the protocols,
  // which the check below turns into an error.
  int channel = sdp_get_proto_port(protos, RFCOMM_UUID);
  // Each inner list is ours to free, but its elements still belong to the record, hence no element
  // destructor.
  for (sdp_list_t* p = protos; p != nullptr; p = p->next)
    sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
  sdp_list_free(protos, nullptr);
  if (channel <= 0) return fail("SDP record offers no RFCOMM channel");
  return channel;
}

}  // namespace bluez

namespace {
using namespace bluez;

struct SessionClose {
  void operator()(sdp_session_t* s) const { sdp_close(s); }
};
using SdpSession = std::unique_ptr<sdp_session_t, SessionClose>;

Error unavailable() { return Error(std::string(kBtUnavailable)); }

// Records found for the service class on a device; an empty list when it offers none.
Result<std::vector<SdpRecord>> searchRecords(const bdaddr_t& target, const std::array<uint8_t, 16>& cls) {
  // The all-zero address leaves the choice of local adapter to the system.
  bdaddr_t any{};
  SdpSession session(sdp_connect(&any, &target, SDP_RETRY_IF_BUSY));
  if (!session) return fail(posixError("SDP", errno));
  uuid_t svc;
  sdp_uuid128_create(&svc, cls.data());
  // An attribute range packs its first id in the high 16 bits and its last in the low 16, so this
  // asks for 0x0000 through 0xffff, every attribute.
  uint32_t range = 0x0000ffff;
  sdp_list_t* search = sdp_list_append(nullptr, &svc);
  sdp_list_t* attrs = sdp_list_append(nullptr, &range);
  sdp_list_t* found = nullptr;
  int rc = sdp_service_search_attr_req(session.get(), search, SDP_ATTR_REQ_RANGE, attrs, &found);
  // Saved at once, because freeing the lists may change errno before the error is built.
  int err = errno;
  sdp_list_free(search, nullptr);
  sdp_list_free(attrs, nullptr);
  if (rc != 0) return fail(posixError("SDP next", err));
  std::vector<SdpRecord> out;
  // Each record passes to an SdpRecord that frees it, so afterwards only the list nodes remain to
  // be released.
  for (sdp_list_t* r = found; r != nullptr; r = r->next)
    out.emplace_back(static_cast<sdp_record_t*>(r->data));
  sdp_list_free(found, nullptr);
  return out;
}

// Paging a device at the edge of range and its answer, with room to spare.
constexpr std::chrono::seconds kSdpLimit{20};

// Check found first: for an absent service channel holds an error too, but one with an empty
// message.
struct ServiceSearch {
  bool found = false;   // the device offers the service
  Result<int> channel;  // its first record's RFCOMM channel
};

// The search runs in a confined child: the library's record parser loops forever, growing,
// on some answers (35 3f 09 00 35 35 35 35 is one), and any device in range can answer.
// The child sends back "E<kind> <code> <message>" or "R<found> <channel> <why no channel>".
Result<ServiceSearch> searchService(const bdaddr_t& target, const std::array<uint8_t, 16>& cls) {
  // Only the returned string crosses back from the child, so the records are reduced to text
  // there. A service on channel 7 comes back as "R1 7 ".
  auto answer = runConfined(
      [&]() -> std::string {
        auto records = searchRecords(target, cls);
        if (!records) {
          const Error& e = records.error();
          // Kind and system code travel as numbers, so the parent can rebuild the same error
          // instead of a bare message.
          return fmt::format("E{} {} {}", static_cast<int>(e.kind()), e.systemCode(), e.message());
        }
        if (records->empty()) return "R0 0 ";
        auto channel = rfcommChannel(records->front().get());
        return fmt::format("R1 {} {}", channel.value_or(0), channel ? "" : channel.error().message());
      },
      kSdpLimit);
  // This is a failure of the confined run itself; a failed search arrives as a normal answer
  // starting with "E".
  if (!answer) return fail(Error::wrap("SDP lookup", answer.error()));
  // Both forms are a letter and two numbers, then text.
  const std::string& a = *answer;
  // Only the first two blanks separate fields, since the message may contain more. In "R1 7 " they
  // are at 2 and 4, giving the numbers 1 and 7 and an empty text.
  const size_t first = a.find(' ');
  const size_t second = first == std::string::npos ? first : a.find(' ', first + 1);
  if (a.size() < 2 || second == std::string::npos) return fail(Error("SDP lookup: malformed answer"));
  const int number1 = std::atoi(a.c_str() + 1);
  const int number2 = std::atoi(a.c_str() + first + 1);
  std::string text = a.substr(second + 1);
  if (a[0] == 'E') return fail(Error(std::move(text), static_cast<ErrorKind>(number1), number2));
  ServiceSearch out;
  out.found = number1 == 1;
  // A found service may still lack a usable channel. It then stays found, and channel carries the
  // reason from the child.
  if (number2 > 0) {
    out.channel = number2;
  } else {
    out.channel = fail(Error(std::move(text)));
  }
  return out;
}

// A new RFCOMM socket with the asked-for link mode, or the error that prevented it.
Result<int> newRfcomm(bool secure) {
  // SOCK_CLOEXEC closes the descriptor in programs this process starts, which would otherwise keep
  // the socket open.
  int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
  if (fd < 0) return fail(posixError("RFCOMM socket", errno));
  if (auto st = applyLinkMode(fd, secure); !st) {
    ::close(fd);
    return fail(st.error());
  }
  return fd;
}

// Reads the storage as sockaddr_rc, so it fits only acceptors on RFCOMM sockets.
Result<std::string> rfcommPeer(int, const sockaddr_storage& peer) {
  return fmtBtAddr(fromBdaddr(reinterpret_cast<const sockaddr_rc&>(peer).rc_bdaddr));
}

// The locks split the state by how long it may be held. mu_ guards the registrations, log lines
// and inquiry results, and is not held across radio or D-Bus calls, apart from unregistering in
// close(). probeMu_ covers the adapter search, pairedMu_ the cached pairings and inq_ a whole
// inquiry. An inquiry takes pairedMu_ and mu_ while holding inq_, so nothing may wait for inq_
// while holding either of them.
class BlueZBt final : public BtBackend {
 public:
  BlueZBt() {
    MutexLock lock(probeMu_);
    probe();
  }
  ~BlueZBt() override { close(); }

  // A radio switched on after start is taken up: without one the adapter is looked for
  // again, at most every few seconds.
  bool available() override {
    // Once an adapter was found, ok_ stays true and later calls need no lock.
    if (ok_.load()) return true;
    MutexLock lock(probeMu_);
    // Another thread may have probed successfully while this one waited for the lock.
    if (ok_.load()) return true;
    auto now = std::chrono::steady_clock::now();
    // After a failed probe at 0 s, a call at 3 s returns false at once and one at 5 s probes
    // again.
    if (now - lastProbe_ < kReprobeGap) return false;
    probe();
    return ok_.load();
  }

  // Also run by the destructor. A second call finds no registrations left, so no record is
  // unregistered twice.
  void close() override {
    listeners_.stopListening();
    MutexLock lock(mu_);
    for (Registration& r : regs_) {
      // Unregistering frees the record when it succeeds, so the smart pointer must give it up
      // first or it would be freed twice.
      sdp_record_t* rec = r.record.release();
      if (sdp_record_unregister(r.session.get(), rec) != 0) sdp_record_free(rec);  // freed only on success
    }
    regs_.clear();
    info_.clear();
  }

  std::vector<BtDevice> devices() override {
    if (!available()) return {};
    // Fetched before mu_ is taken, because it may wait on D-Bus and would hold up everyone who
    // needs mu_.
    std::vector<BtDevice> paired = pairedDevices();
    MutexLock lock(mu_);
    // The merge works on a copy, so devices that are only paired do not enter known_.
    std::vector<BtDevice> out = known_;
    for (const BtDevice& p : paired) {
      auto it = std::find_if(out.begin(), out.end(), [&](const BtDevice& d) { return d.addr == p.addr; });
      if (it == out.end()) {
        out.push_back(p);
        continue;
      }
      // The inquiry's entry wins and the pairing only fills gaps: a zero class, or a name that is
      // empty or just the address, which is what inquire() stores when no name could be read.
      it->paired = true;
      if (it->cod == 0) it->cod = p.cod;
      if (it->name.empty() || it->name == it->addr) it->name = p.name;
    }
    return out;
  }

  Result<std::shared_ptr<Stream>> dial(const std::string& address, const std::string& uuid,
                                       bool secure) override {
    if (!available()) return fail(unavailable());
    auto addr = parseBtAddr(address);
    if (!addr) return fail(addr.error());
    auto cls = parseUuid(uuid);
    if (!cls) return fail(cls.error());
    // Windows finds the channel by SDP inside connect; here it is looked up first.
    bdaddr_t target = toBdaddr(*addr);
    auto search = searchService(target, *cls);
    if (!search) return fail(Error::wrap("connect", search.error()));
    // A device that answered but lacks the service gets the same kind of error as a failed
    // connect, with EHOSTUNREACH as its cause.
    if (!search->found) return fail(connectError(EHOSTUNREACH));
    const Result<int>& channel = search->channel;
    if (!channel) return fail(Error::wrap("connect", channel.error()));
    auto fd = newRfcomm(secure);
    if (!fd) return fail(fd.error());
    sockaddr_rc sa{};
    sa.rc_family = AF_BLUETOOTH;
    sa.rc_bdaddr = target;
    sa.rc_channel = static_cast<uint8_t>(*channel);
    if (::connect(*fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      // Kept before close(), which may overwrite errno.
      int err = errno;
      ::close(*fd);
      return fail(connectError(err));
    }
    return std::shared_ptr<Stream>(std::make_shared<FdStream>(*fd));
  }

  Status enableDiscovery() override {
    if (!available()) return fail(unavailable());
    int dd = hci_open_dev(devId_);
    if (dd < 0) return fail(posixError("hci", errno));
    // HCISETSCAN replaces the whole scan mode, so the second request repeats SCAN_PAGE; with
    // SCAN_INQUIRY alone the adapter would stop taking connections. Asking in two steps also shows
    // which of the two abilities was refused.
    auto scan = [&](uint32_t mode) -> Status {
      hci_dev_req dr{static_cast<uint16_t>(devId_), mode};
      if (::ioctl(dd, HCISETSCAN, reinterpret_cast<unsigned long>(&dr)) != 0)
        return fail(posixError("HCISETSCAN", errno));
      return {};
    };
    Status connectable = scan(SCAN_PAGE);
    Status discoverable = scan(SCAN_PAGE | SCAN_INQUIRY);
    hci_close_dev(dd);
    if (connectable && discoverable) return {};
    if (connectable)
      return fail(fmt::format("connectable OK, discoverable refused ({})", discoverable.error().message()));
    if (discoverable) {
      return fail(
          fmt::format("discoverable OK, incoming connections refused ({})", connectable.error().message()));
    }
    return fail(fmt::format("incoming connections refused ({}), discoverable refused ({})",
                            connectable.error().message(), discoverable.error().message()));
  }

  Result<bool> hasService(const std::string& address, const std::string& uuid) override {
    if (!available()) return fail(unavailable());
    auto cls = parseUuid(uuid);
    if (!cls) return fail(cls.error());
    auto addr = parseBtAddr(address);
    if (!addr) return fail(addr.error());
    auto search = searchService(toBdaddr(*addr), *cls);
    if (!search) return fail(search.error());
    // True even when the record names no RFCOMM channel, in which case dial() would still fail.
    return search->found;
  }

  Result<std::vector<BtDevice>> inquiry(int seconds) override {
    if (!available()) return fail(unavailable());
    // Answered before inq_ is taken, so this call does not wait for a running inquiry.
    if (seconds <= 0) return devices();  // no time to inquire: the cached list
    MutexLock inquiring(inq_);
    auto found = inquire(inquiryUnits(seconds));
    if (!found) {
      logf("bt: inquiry failed: {}; falling back to cache list", found.error().message());
      auto cached = devices();
      // Marks the entries as not seen just now, so callers can tell this list from a fresh
      // inquiry.
      for (BtDevice& d : cached) d.cached = true;
      return cached;
    }
    std::vector<BtDevice> paired = pairedDevices();
    for (BtDevice& d : *found) {
      // The radio reports only who answered, so the paired flag has to come from bluetoothd's
      // list.
      d.paired =
          std::any_of(paired.begin(), paired.end(), [&](const BtDevice& p) { return p.addr == d.addr; });
    }
    MutexLock lock(mu_);
    for (const BtDevice& d : *found) {
      auto it =
          std::find_if(known_.begin(), known_.end(), [&](const BtDevice& k) { return k.addr == d.addr; });
      // Replacing by address keeps one entry per device across inquiries. Devices that did not
      // answer this time stay in known_.
      if (it != known_.end())
        *it = d;
      else
        known_.push_back(d);
    }
    return found;
  }

  // The order matters: the channel is known only after listening starts, the record must carry
  // that channel, and connections are handed to the handler only after registration has succeeded.
  // A failure on the way closes the socket, so no half-finished listener remains.
  Status listen(const std::string& uuid, const std::string& name, bool secure, BtHandler handler) override {
    if (!available()) return fail(unavailable());
    auto cls = parseUuid(uuid);
    if (!cls) return fail(cls.error());
    auto fd = newRfcomm(secure);
    if (!fd) {
      record_(fmt::format("SDP register {} {{{}}} failed: {}", name, uuid, fd.error().message()));
      return fail(fd.error());
    }
    sockaddr_rc sa{};
    sa.rc_family = AF_BLUETOOTH;
    sa.rc_channel = 0;  // the kernel picks a free channel at listen
    socklen_t len = sizeof sa;
    // getsockname must come last: it replaces the 0 in rc_channel with the channel the kernel
    // chose.
    if (::bind(*fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(*fd, 2) != 0 ||
        ::getsockname(*fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      int err = errno;
      ::close(*fd);
      return fail(posixError("RFCOMM listen", err));
    }
    // Read back for the log line, which then reports what the socket has and not merely what was
    // asked for.
    LinkMode mode = readLinkMode(*fd);
    bdaddr_t any{};
    // The special address libbluetooth uses for the SDP server on this machine, reached without
    // the radio.
    bdaddr_t local = {{0, 0, 0, 0xff, 0xff, 0xff}};
    SdpSession session(sdp_connect(&any, &local, SDP_RETRY_IF_BUSY));
    SdpRecord record = makeServiceRecord(*cls, name, sa.rc_channel);
    if (!session || sdp_record_register(session.get(), record.get(), 0) != 0) {
      // The error is built before close(), which may change errno. Session and record are released
      // by their owners on return.
      Error e = posixError("local SDP server", errno);
      ::close(*fd);
      record_(fmt::format("SDP register {} {{{}}} failed: {}", name, uuid, e.message()));
      return fail(Error::wrap("SDP register", e));
    }
    record_(fmt::format("SDP register {} {{{}}} ok: RFCOMM channel {}, auth={} encrypt={}", name, uuid,
                        sa.rc_channel, mode.auth, mode.encrypt));
    {
      MutexLock lock(mu_);
      // Kept until close(): letting the session go here would withdraw the service right after
      // registering it.
      regs_.push_back({std::move(session), std::move(record)});
    }
    // Peers that connect before this point wait in the socket's backlog, set to 2 above.
    listeners_.add(std::make_unique<FdAcceptor>(*fd, rfcommPeer), std::move(handler));
    return {};
  }

  bool listenLost() override { return listeners_.lost(); }

  std::vector<std::string> regInfo() override {
    MutexLock lock(mu_);
    return info_;
  }

 private:
  struct Registration {
    SdpSession session;  // the local server drops a record when its session closes
    SdpRecord record;
  };

  // Takes mu_ itself, so it must not be called with mu_ held; listen() logs before it locks for
  // regs_.
  void record_(std::string line) {
    MutexLock lock(mu_);
    info_.push_back(std::move(line));
  }

  Result<std::vector<BtDevice>> inquire(int units) {
    inquiry_info* ii = nullptr;
    // The length is in units of 1.28 s and at most 64 answers are collected. Flushing the cache
    // leaves out devices remembered from earlier inquiries. With ii null the library allocates the
    // result, which is released with free().
    int n = hci_inquiry(devId_, units, 64, nullptr, &ii, IREQ_CACHE_FLUSH);
    if (n < 0) return fail(posixError("hci inquiry", errno));
    std::unique_ptr<inquiry_info, decltype(&std::free)> owned(ii, &std::free);
    // A failed open is tolerated: the devices are still returned, with their addresses as names.
    int dd = hci_open_dev(devId_);
    std::vector<BtDevice> out;
    for (int i = 0; i < n; i++) {
      BtDevice d;
      d.addr = fmtBtAddr(fromBdaddr(ii[i].bdaddr));
      // A remote name has at most 248 bytes, and the extra one keeps a terminating zero. Each
      // lookup may take 2000 ms, so five silent devices can add 10 s to the inquiry.
      char name[249] = {};
      if (dd >= 0 && hci_read_remote_name(dd, &ii[i].bdaddr, sizeof name - 1, name, 2000) == 0 &&
          name[0] != 0) {
        d.name = name;
      } else {
        d.name = d.addr;
      }
      // The class arrives lowest byte first: 0C 02 5A becomes 0x5A020C.
      d.cod = ii[i].dev_class[0] | ii[i].dev_class[1] << 8 | ii[i].dev_class[2] << 16;
      out.push_back(std::move(d));
    }
    if (dd >= 0) hci_close_dev(dd);
    return out;
  }

  void probe() REQUIRES(probeMu_) {
    // Set before the attempt, so that a failed probe also starts the waiting time.
    lastProbe_ = std::chrono::steady_clock::now();
    int dev = hci_get_route(nullptr);
    if (dev < 0) return;
    // An adapter alone is not enough: the kernel must also offer RFCOMM sockets, so one is opened
    // and closed as a trial.
    auto fd = newRfcomm(false);
    if (!fd) return;
    ::close(*fd);
    // Stored before ok_, so a thread that sees ok_ true also finds a valid device id.
    devId_.store(dev);
    ok_.store(true);
  }

  // bluetoothd's pairings, asked for at most every few seconds (the mesh asks on every
  // state the page renders).
  std::vector<BtDevice> pairedDevices() {
    // Held across the D-Bus call, so callers arriving together wait for one answer instead of each
    // asking.
    MutexLock lock(pairedMu_);
    auto now = std::chrono::steady_clock::now();
    if (pairedAt_ && now - *pairedAt_ < kPairedRefresh) return paired_;
    // Set before the query, so a failure too is not retried for 10 s; meanwhile the last good list
    // is returned.
    pairedAt_ = now;
    auto got = bluezPairedDevices("");
    if (got) {
      paired_ = std::move(*got);
    } else if (!pairedError_) {
      logf("bt: {}", got.error().message());  // once: without bluetoothd this stays so
    }
    // A success clears the flag, so a later failure is logged again.
    pairedError_ = !got;
    return paired_;
  }

  static constexpr std::chrono::seconds kReprobeGap{5};
  static constexpr std::chrono::seconds kPairedRefresh{10};
  Mutex pairedMu_;
  std::optional<std::chrono::steady_clock::time_point> pairedAt_ GUARDED_BY(pairedMu_);
  std::vector<BtDevice> paired_ GUARDED_BY(pairedMu_);
  bool pairedError_ GUARDED_BY(pairedMu_) = false;
  std::atomic<int> devId_{-1};
  std::atomic<bool> ok_{false};
  Mutex probeMu_;
  std::chrono::steady_clock::time_point lastProbe_ GUARDED_BY(probeMu_){};
  Mutex mu_;
  std::vector<Registration> regs_ GUARDED_BY(mu_);
  std::vector<std::string> info_ GUARDED_BY(mu_);
  std::vector<BtDevice> known_ GUARDED_BY(mu_);  // what inquiries found
  Mutex inq_;                                    // one inquiry at a time
  BtListeners listeners_;
};

}  // namespace

// Returns a backend even without an adapter; available() tells whether it can be used yet.
std::unique_ptr<BtBackend> makeSystemBt() { return std::make_unique<BlueZBt>(); }

}  // namespace velmora::platform
