#include "ScriptedDriver.h"

#include <algorithm>

namespace morvane::testing {

void ScriptedDriver::Deliver(const Bytes& bytes, uint64_t delayUs) {
  const uint64_t at = clock_.PeekUs() + delayUs;
  for (uint8_t b : bytes) input_.emplace(at, b);
}

void ScriptedDriver::ReplyAfter(size_t written, const Bytes& bytes, uint64_t delayUs) {
  replies_.emplace(written, Reply{bytes, delayUs});
}

bool ScriptedDriver::Open(const std::string&) {
  open_ = true;
  return true;
}

bool ScriptedDriver::GetState(DeviceState& state) {
  if (!open_) return false;
  state = state_;
  return true;
}

bool ScriptedDriver::SetState(const DeviceState& state) {
  if (!open_) return false;
  state_ = state;
  return true;
}

bool ScriptedDriver::EscapeFunction(int code) {
  if (!open_) return false;
  escapes_.push_back(code);
  escapeTimes_.push_back(clock_.PeekUs());
  return true;
}

bool ScriptedDriver::QueueLength(uint32_t& count) {
  count = 0;
  ++queueQueries_;
  if (!open_) return false;
  const auto end = input_.upper_bound(clock_.PeekUs());
  for (auto it = input_.begin(); it != end; ++it) ++count;
  return true;
}

bool ScriptedDriver::Read(uint8_t* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  if (!open_) return false;
  const uint64_t now = clock_.PeekUs();
  while (got < count && !input_.empty() && input_.begin()->first <= now) {
    buffer[got++] = input_.begin()->second;
    input_.erase(input_.begin());
  }
  return true;
}

bool ScriptedDriver::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
  written = 0;
  if (!open_) return false;
  for (uint32_t i = 0; i < count; ++i) {
    written_.push_back(data[i]);
    writeTimes_.push_back(clock_.PeekUs());
    const auto [first, last] = replies_.equal_range(written_.size());
    for (auto it = first; it != last; ++it) Deliver(it->second.bytes, it->second.delayUs);
  }
  written = count;
  return true;
}

void ScriptedDriver::WaitForInput(uint32_t maxUs, uint32_t count) {
  if (!open_) return;
  const uint64_t now = clock_.PeekUs();
  uint64_t until = now + maxUs;
  uint32_t seen = 0;
  for (const auto& [at, value] : input_) {
    if (++seen < count) continue;
    until = std::min(until, std::max(at, now));
    break;
  }
  clock_.Advance(until - now);
}

bool ScriptedDriver::Purge() {
  if (!open_) return false;
  input_.erase(input_.begin(), input_.upper_bound(clock_.PeekUs()));
  return true;
}

}  // namespace morvane::testing
