#include "platform/bt_listeners.h"

namespace velmora::platform {

BtListeners::~BtListeners() {
  stopListening();
  std::list<Connection> left;
  {
    std::lock_guard lock(mu_);
    left.swap(connections_);
  }
  for (Connection& c : left) {
    if (auto s = c.stream.lock()) s->close();
  }
  left.clear();  // joins
}

void BtListeners::add(std::unique_ptr<BtAcceptor> acceptor, BtHandler handler) {
  std::lock_guard lock(mu_);
  Loop& loop = loops_.emplace_back();
  loop.acceptor = std::move(acceptor);
  BtAcceptor* a = loop.acceptor.get();
  lost_.store(false);  // a fresh listener is up again
  loop.task = std::jthread([this, a, handler = std::move(handler)] { acceptLoop(*a, handler); });
}

void BtListeners::stopListening() {
  std::list<Loop> loops;
  {
    std::lock_guard lock(mu_);
    loops.swap(loops_);
  }
  for (Loop& l : loops) l.acceptor->stop();
  for (Loop& l : loops) l.task.join();
}

void BtListeners::acceptLoop(BtAcceptor& acceptor, const BtHandler& handler) {
  for (;;) {
    auto accepted = acceptor.accept();
    if (!accepted) break;
    reapConnections();
    startConnection(std::move(*accepted), handler);
  }
  lost_.store(true);
}

void BtListeners::startConnection(BtAccepted accepted, const BtHandler& handler) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mu_);
  Connection& c = connections_.emplace_back();
  c.stream = accepted.stream;
  c.done = done;
  c.task = std::jthread([handler, done, a = std::move(accepted)]() mutable {
    handler(std::move(a.stream), std::move(a.address));
    done->store(true);
  });
}

void BtListeners::reapConnections() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), connections_, it);
      it = next;
    }
  }
}  // finished tasks are joined here, outside the lock

}  // namespace velmora::platform
