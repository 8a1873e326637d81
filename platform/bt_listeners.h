#pragma once
// The accept loops and connection tasks of a Bluetooth backend, shared by every
// implementation: one task per listening socket, one task per accepted connection, all
// owned here and joined. Thread-safe.

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/tasks.h"
#include "platform/bluetooth.h"

namespace velmora::platform {

struct BtAccepted {
  std::shared_ptr<Stream> stream;
  std::string address;
};

// A listening socket. accept blocks; stop (from another thread) makes it fail promptly.
class BtAcceptor {
 public:
  virtual ~BtAcceptor() = default;
  virtual Result<BtAccepted> accept() = 0;
  virtual void stop() = 0;
};

class BtListeners {
 public:
  BtListeners() = default;
  BtListeners(const BtListeners&) = delete;
  BtListeners& operator=(const BtListeners&) = delete;
  // Closes the listeners and every connection still up, and joins all tasks.
  ~BtListeners();

  // Accepts until the acceptor fails, handing each connection to handler in a task of its own.
  void add(std::unique_ptr<BtAcceptor> acceptor, BtHandler handler);
  // Stops and joins every accept loop; connections stay up.
  void stopListening();
  // True once an accept loop has ended.
  bool lost() const { return lost_.load(); }

 private:
  struct Loop {
    std::unique_ptr<BtAcceptor> acceptor;
    std::jthread task;
  };
  void acceptLoop(BtAcceptor& acceptor, const BtHandler& handler);

  std::atomic<bool> lost_{false};
  Mutex mu_;
  std::list<Loop> loops_ GUARDED_BY(mu_);
  std::vector<std::weak_ptr<Stream>> live_ GUARDED_BY(mu_);  // accepted streams, closed at the end
  TaskGroup connections_;
};

}  // namespace velmora::platform
