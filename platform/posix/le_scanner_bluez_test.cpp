// The BlueZ LE scanner against a fake org.bluez on a private dbus-daemon.
#include "platform/posix/le_scanner_bluez.h"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/mutex.h"
#include "base/path.h"
#include "platform/local_stream.h"
#include "platform/posix/bluetooth_bluez_paired.h"
#include "platform/process.h"
#include "tests/support/contracts/le_scanner_contract.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// sdbus-c++ 1.2 never frees the bus it fails to start at a given address, which only these
// tests use (the launcher takes the system bus); the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:sd_bus_new\n"; }
#endif
#endif

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
const std::string kAdapterPath = "/org/bluez/hci0";
// The path lies under kAdapterPath because the scanner ignores devices outside its adapter.
const std::string kDevPath = kAdapterPath + "/dev_C1_22_33_44_55_66";

// A private message bus for one test.
class PrivateBus {
 public:
  // Starts a dbus-daemon on a socket in the temporary folder and waits until a connection to it
  // succeeds, so a test can connect at once.
  PrivateBus() {
    address_ = "unix:path=" + pathToUtf8(dir_.path() / "bus");
    SpawnOptions o;
    o.program = "/usr/bin/dbus-daemon";
    // --nofork keeps the daemon in the spawned process, so killing child_ ends the daemon itself.
    o.args = {"--session", "--nofork", "--nopidfile", "--address=" + address_};
    o.killWithParent = true;
    o.discardOutput = true;
    auto child = processes_->spawn(o);
    if (child) child_ = std::move(*child);
    EXPECT_TRUE(child_) << "dbus-daemon";
    // The socket file can be there a moment before the daemon accepts on it.
    EXPECT_TRUE(velmora::testing::eventually([&] {
      auto probe = dialLocal(dir_.path() / "bus");
      if (probe) (*probe)->close();
      return probe.has_value();
    }));
  }
  ~PrivateBus() {
    if (child_) {
      (void)child_->kill();
      child_->wait();
    }
  }
  const std::string& address() const { return address_; }

 private:
  // Declared first and so destroyed last, after the child whose socket lies in it.
  testing::TempDir dir_;
  std::string address_;
  std::unique_ptr<Processes> processes_ = makeProcesses();
  std::unique_ptr<Child> child_;
};

// org.bluez with one adapter and devices that appear and change.
class FakeBluez {
 public:
  // Objects are exported before the event loop starts, so the first call answered already sees all
  // of them. withAdapter false gives a service without an adapter.
  explicit FakeBluez(const std::string& address, bool withAdapter = true)
      : conn_(sdbus::createSessionBusConnectionWithAddress(address)) {
    conn_->requestName("org.bluez");
    root_ = sdbus::createObject(*conn_, "/");
    // Adds GetManagedObjects at the root, the call the scanner finds adapters and devices with.
    root_->addObjectManager();
    root_->finishRegistration();
    if (withAdapter) {
      adapter_ = sdbus::createObject(*conn_, kAdapterPath);
      adapter_->registerMethod("SetDiscoveryFilter")
          .onInterface(kAdapter)
          .implementedAs([this](const std::map<std::string, sdbus::Variant>& f) {
            // Handlers run on the fake's loop thread while the test reads filter_ from its own.
            MutexLock lock(mu_);
            filter_ = f;
          });
      adapter_->registerMethod("StartDiscovery").onInterface(kAdapter).implementedAs([this] {
        discovering_ = true;
        starts++;
      });
      adapter_->registerMethod("StopDiscovery").onInterface(kAdapter).implementedAs([this] {
        discovering_ = false;
      });
      adapter_->registerProperty("Discovering").onInterface(kAdapter).withGetter([this] {
        return discovering_.load();
      });
      adapter_->finishRegistration();
    }
    conn_->enterEventLoopAsync();
  }
  ~FakeBluez() { conn_->leaveEventLoop(); }

  // Adds the LE device and announces it, which gives a running scanner its first advert.
  // changeRssi needs device_, so this comes first.
  void addDevice() {
    device_ = sdbus::createObject(*conn_, kDevPath);
    auto reg = [this](const char* name, auto getter) {
      device_->registerProperty(name).onInterface(kDevice).withGetter(getter);
    };
    reg("Address", [] { return std::string("C1:22:33:44:55:66"); });
    reg("AddressType", [] { return std::string("random"); });
    reg("Alias", [] { return std::string("C1-22-33-44-55-66"); });
    reg("Name", [] { return std::string("Tahvel"); });
    reg("RSSI", [this] { return rssi.load(); });
    reg("UUIDs", [] {
      // One UUID on the Bluetooth base and one outside it, for the 16-bit and the 128-bit section.
      return std::vector<std::string>{"0000180d-0000-1000-8000-00805f9b34fb",
                                      "d1ec7c0a-5e2b-4f61-a8d3-0c1f8b7e4f33"};
    });
    reg("ManufacturerData", [] {
      return std::map<uint16_t, sdbus::Variant>{{76, sdbus::Variant(std::vector<uint8_t>{0x12, 0x19, 0x00})}};
    });
    reg("ServiceData", [] {
      // The second key ends in fc instead of fb, so it is not on the Bluetooth base and its entry
      // must be dropped.
      return std::map<std::string, sdbus::Variant>{
          {"0000feed-0000-1000-8000-00805f9b34fb", sdbus::Variant(std::vector<uint8_t>{0x01})},
          {"0000fe2c-0000-1000-8000-00805f9b34fc", sdbus::Variant(std::vector<uint8_t>{0x02})}};
    });
    reg("AdvertisingData", [] {
      // 300 bytes do not fit the one-byte length of a section, so the 0xFE entry must be missing
      // from the result.
      return std::map<uint8_t, sdbus::Variant>{{0x19, sdbus::Variant(std::vector<uint8_t>{0x41, 0x00})},
                                               {0xFE, sdbus::Variant(std::vector<uint8_t>(300, 0xAA))}};
    });
    device_->finishRegistration();
    device_->emitInterfacesAddedSignal({kDevice});
  }
  // A classic device bluetoothd knows, paired or not; name empty: none.
  void addClassic(const std::string& path, std::string addr, std::string name, bool paired) {
    auto dev = sdbus::createObject(*conn_, kAdapterPath + path);
    dev->registerProperty("Address").onInterface(kDevice).withGetter([addr] { return addr; });
    if (!name.empty()) dev->registerProperty("Name").onInterface(kDevice).withGetter([name] { return name; });
    dev->registerProperty("Paired").onInterface(kDevice).withGetter([paired] { return paired; });
    dev->registerProperty("Class").onInterface(kDevice).withGetter([] { return uint32_t{0x240404}; });
    dev->finishRegistration();
    // The object stays on the bus only while it is held here.
    classic_.push_back(std::move(dev));
  }
  void changeRssi(int16_t v) {
    // Set before the signal, because the signal takes its value from the getter.
    rssi = v;
    device_->emitPropertiesChangedSignal(kDevice, {"RSSI"});
  }
  // Plays an adapter that ends discovery on its own, without a StopDiscovery call.
  void stopDiscovering() {
    discovering_ = false;
    adapter_->emitPropertiesChangedSignal(kAdapter, {"Discovering"});
  }
  // Gives up the name but keeps the connection, so the bus reports org.bluez with no owner.
  void leaveBus() { conn_->releaseName("org.bluez"); }
  std::map<std::string, sdbus::Variant> filter() {
    MutexLock lock(mu_);
    return filter_;
  }

  // Counts StartDiscovery calls; atomic because the loop thread writes it and the test reads it.
  std::atomic<int> starts{0};
  std::atomic<int16_t> rssi{-50};

 private:
  // Declared before the objects so that it outlives them on destruction.
  std::unique_ptr<sdbus::IConnection> conn_;
  std::unique_ptr<sdbus::IObject> root_, adapter_, device_;
  std::vector<std::unique_ptr<sdbus::IObject>> classic_;
  std::atomic<bool> discovering_{false};
  Mutex mu_;
  std::map<std::string, sdbus::Variant> filter_ GUARDED_BY(mu_);
};

// Collects what a scanner reports. The callbacks come on the scanner's event loop thread, so the
// list has a lock and the counter is atomic.
struct Heard {
  Mutex mu;
  std::vector<LeAdvert> adverts GUARDED_BY(mu);
  std::atomic<int> stopped{0};
  LeAdvertHandler onAdvert() {
    return [this](const LeAdvert& a) {
      MutexLock lock(mu);
      adverts.push_back(a);
    };
  }
  std::function<void()> onStopped() {
    return [this] { stopped++; };
  }
  size_t count() {
    MutexLock lock(mu);
    return adverts.size();
  }
  // Calls back() on the list, so at least one advert must have been heard.
  LeAdvert last() {
    MutexLock lock(mu);
    return adverts.back();
  }
};

TEST(BluezLeScanner, FiltersDiscoveryAndRebuildsAdverts) {
  PrivateBus bus;
  FakeBluez bluez(bus.address());
  auto scanner = makeBluezLeScanner(bus.address());
  Heard heard;
  ASSERT_TRUE(scanner->start(heard.onAdvert(), heard.onStopped()));
  EXPECT_EQ(bluez.starts, 1);
  auto f = bluez.filter();
  EXPECT_EQ(f.at("Transport").get<std::string>(), "le");
  EXPECT_TRUE(f.at("DuplicateData").get<bool>());
  EXPECT_EQ(f.at("RSSI").get<int16_t>(), -127);

  bluez.addDevice();
  ASSERT_TRUE(velmora::testing::eventually([&] { return heard.count() == 1; }));
  LeAdvert a = heard.last();
  EXPECT_EQ(a.addr, 0xC12233445566u);
  EXPECT_EQ(a.addrType, 1);
  EXPECT_EQ(a.rssi, -50);
  EXPECT_EQ(a.name, "Tahvel") << "the name, never the made-up alias";
  EXPECT_FALSE(a.tx);
  // Each section is a length, a type and data, and the length counts the type byte: Tahvel has 6
  // letters, so 7. Explicit sizes are given because some sections hold zero bytes that would end a
  // plain literal. UUIDs and company ids are low byte first: 180d gives 0D 18 and 76 gives 4C 00.
  std::string want =
      std::string("\x07\x09Tahvel", 8) + std::string("\x03\x03\x0D\x18", 4) +
      std::string("\x11\x07\x33\x4f\x7e\x8b\x1f\x0c\xd3\xa8\x61\x4f\x2b\x5e\x0a\x7c\xec\xd1", 18) +
      std::string("\x04\x16\xED\xFE\x01", 5) + std::string("\x06\xFF\x4C\x00\x12\x19\x00", 7) +
      std::string("\x03\x19\x41\x00", 4);
  EXPECT_EQ(a.data, want) << "a non-base service-data key and a 300-byte section are left out";

  bluez.changeRssi(-71);
  // The signal names only RSSI, yet it yields a second full advert from the cache.
  ASSERT_TRUE(velmora::testing::eventually([&] { return heard.count() == 2; }));
  EXPECT_EQ(heard.last().rssi, -71);

  bluez.stopDiscovering();
  ASSERT_TRUE(velmora::testing::eventually([&] { return heard.stopped == 1; }));
  scanner->stop();
  // A new start after the stop scans again.
  ASSERT_TRUE(scanner->start(heard.onAdvert(), heard.onStopped()));
  EXPECT_EQ(bluez.starts, 2);
  bluez.leaveBus();
  // The count reaches 2 because start rearms the notice; without that the second loss would stay
  // silent.
  ASSERT_TRUE(velmora::testing::eventually([&] { return heard.stopped == 2; }))
      << "the service losing its owner stops the scan";
}

TEST(BluezLeScanner, NoAdapterNoServiceOrNoBusIsAnError) {
  PrivateBus bus;
  Heard heard;
  // The bus runs but nobody owns org.bluez, so the first call fails and the error has the bluez:
  // prefix.
  auto noService = makeBluezLeScanner(bus.address())->start(heard.onAdvert(), heard.onStopped());
  ASSERT_FALSE(noService);
  EXPECT_NE(noService.error().message().find("bluez:"), std::string::npos) << noService.error().message();
  {
    FakeBluez bluez(bus.address(), false);
    auto noAdapter = makeBluezLeScanner(bus.address())->start(heard.onAdvert(), heard.onStopped());
    ASSERT_FALSE(noAdapter);
    EXPECT_EQ(noAdapter.error().message(), "no bluetooth adapter");
  }
  // Here the connection itself fails, which gives a different message than a missing service.
  auto noBus = makeBluezLeScanner("unix:path=/nonexistent/bus")->start(heard.onAdvert(), heard.onStopped());
  ASSERT_FALSE(noBus);
  EXPECT_NE(noBus.error().message().find("no system bus"), std::string::npos);
}

// The contract against a fake org.bluez on a private bus.
struct BluezLeScannerTraits {
  // Order matters: the bus must run before the fake connects, and the scanner is destroyed before
  // both.
  PrivateBus bus;
  FakeBluez bluez{bus.address()};
  std::unique_ptr<LeScanner> real = makeBluezLeScanner(bus.address());
  bool deviceAdded = false;

  LeScanner& scanner() { return *real; }
  // The first call adds the device, later ones flip the RSSI between -50 and -51, so every call
  // causes a signal with a new value.
  void advertise() {
    if (!deviceAdded) {
      bluez.addDevice();
      deviceAdded = true;
    } else {
      bluez.changeRssi(static_cast<int16_t>(bluez.rssi == -50 ? -51 : -50));
    }
  }
  void platformStops() { bluez.stopDiscovering(); }
  // Empty because the scanner has its own event loop thread; nothing has to be driven by hand.
  void pump() {}
  std::unique_ptr<LeScanner> withoutRadio() { return makeBluezLeScanner("unix:path=/nonexistent/bus"); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Bluez, LeScannerContract, BluezLeScannerTraits);

TEST(BluezPaired, ListsOnlyPairedDevicesWithTheirNamesAndClass) {
  PrivateBus bus;
  FakeBluez bluez(bus.address());
  bluez.addDevice();  // an LE advertiser, not paired
  bluez.addClassic("/dev_00_1A_7D_DA_71_13", "00:1A:7D:DA:71:13", "Kõrvaklapid", true);
  bluez.addClassic("/dev_00_1A_7D_DA_71_14", "00:1a:7d:da:71:14", "", true);
  bluez.addClassic("/dev_00_1A_7D_DA_71_15", "00:1A:7D:DA:71:15", "Naabri telefon", false);
  auto paired = bluezPairedDevices(bus.address());
  ASSERT_TRUE(paired) << paired.error().message();
  // Four devices are on the bus and two of them are paired.
  ASSERT_EQ(paired->size(), 2u);
  EXPECT_EQ((*paired)[0].addr, "00:1A:7D:DA:71:13");
  EXPECT_EQ((*paired)[0].name, "Kõrvaklapid");
  EXPECT_EQ((*paired)[0].cod, 0x240404u);
  EXPECT_TRUE((*paired)[0].paired);
  EXPECT_EQ((*paired)[1].addr, "00:1A:7D:DA:71:14") << "addresses in the canonical form";
  EXPECT_EQ((*paired)[1].name, "00:1A:7D:DA:71:14") << "no name: the address, as the radio reports it";

  auto noService = bluezPairedDevices("unix:path=/nonexistent/bus");
  EXPECT_FALSE(noService);
}

}  // namespace
}  // namespace velmora::platform
