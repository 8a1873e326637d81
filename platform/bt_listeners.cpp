#include "platform/bt_listeners.h"

namespace velmora::platform {

BtListeners::~BtListeners() {
  stopListening();
  std::vector<std::weak_ptr<Stream>> live;
  {
    MutexLock lock(mu_);
    live.swap(live_);
  }
  for (auto& w : live) {
    if (auto s = w.lock()) s->close();
  }
  connections_.stopAndJoin();
}

void BtListeners::add(std::unique_ptr<BtAcceptor> acceptor, BtHandler handler) {
  MutexLock lock(mu_);
  Loop& loop = loops_.emplace_back();
  loop.acceptor = std::move(acceptor);
  BtAcceptor* a = loop.acceptor.get();
  lost_.store(false);  // a fresh listener is up again
  loop.task = std::jthread([this, a, handler = std::move(handler)] { acceptLoop(*a, handler); });
}

void BtListeners::stopListening() {
  std::list<Loop> loops;
  {
    MutexLock lock(mu_);
    loops.swap(loops_);
  }
  for (Loop& l : loops) l.acceptor->stop();
  for (Loop& l : loops) l.task.join();
}

void BtListeners::acceptLoop(BtAcceptor& acceptor, const BtHandler& handler) {
  for (;;) {
    auto accepted = acceptor.accept();
    if (!accepted) break;
    {
      MutexLock lock(mu_);
      std::erase_if(live_, [](const std::weak_ptr<Stream>& w) { return w.expired(); });
      live_.push_back(accepted->stream);
    }
    connections_.spawn([handler, a = std::move(*accepted)] { handler(a.stream, a.address); });
  }
  lost_.store(true);
}

}  // namespace velmora::platform
