#include "platform/frozen_pages.h"

#include <algorithm>

namespace velmora::platform {

// Plain memory: Winsock copies what it is given before a send returns, so nothing is lent.
FrozenBlock::FrozenBlock(size_t capacity)
    : data_(new char[std::max<size_t>(capacity, 1)]), capacity_(capacity), mapped_(capacity) {}

FrozenBlock::~FrozenBlock() { delete[] data_; }

std::unique_ptr<FrozenSender> newFrozenSender() { return nullptr; }

}  // namespace velmora::platform
