#include "sim/UsbAdapter.h"

#include <limits>

namespace morvane::sim {

void UsbAdapter::Pass(uint64_t now, uint8_t value, std::deque<uint8_t>& host) {
  if (packet_ == 0) {
    host.push_back(value);
    return;
  }
  if (held_.empty()) firstAt_ = now;
  held_.push_back(value);
  if (held_.size() >= packet_) Flush(host);
}

uint64_t UsbAdapter::Due() const {
  return held_.empty() ? std::numeric_limits<uint64_t>::max() : firstAt_ + latencyUs_;
}

void UsbAdapter::Flush(std::deque<uint8_t>& host) {
  host.insert(host.end(), held_.begin(), held_.end());
  held_.clear();
}

}  // namespace morvane::sim
