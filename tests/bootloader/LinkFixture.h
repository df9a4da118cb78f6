#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ScriptedDriver.h"
#include "bootloader/Bootloader.h"
#include "image/FlashImage.h"
#include "platform/VirtualClock.h"
#include "serial/ComPort.h"
#include "settings/Settings.h"

namespace morvane::testing {

constexpr uint8_t kAck = 0x79;
constexpr uint8_t kNack = 0x1F;
constexpr uint64_t kMs = 1000;  // microseconds

// An open port on a scripted driver in virtual time, with the wiring of the defaults (reset on
// DTR high, BOOT0 on RTS low) and the flash at 0x08000000.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : port_(Attach()) {}

  void SetUp() override {
    ClearIniRec();
    IniRec.Reset = 1;
    IniRec.Boot = 4;
    IniRec.Flash = 0x08000000;
    ReadBase = 0x08000000;
    LinkMessage = "vorher";
    ASSERT_TRUE(port_.Open());
    start_ = clock_.PeekUs();
  }

  // Virtual time since the test began, in ms.
  double ElapsedMs() const { return static_cast<double>(clock_.PeekUs() - start_) / kMs; }

  VirtualClock clock_;
  ScopedClock scoped_{clock_};
  ScriptedDriver* link_ = nullptr;
  TComPort port_;
  uint64_t start_ = 0;

 private:
  std::unique_ptr<SerialDriver> Attach() {
    auto driver = std::make_unique<ScriptedDriver>(clock_);
    link_ = driver.get();
    return driver;
  }
};

// Records what the routines show in the status panel.
class RecordingStatusBar final : public TStatusBar {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  std::string Text() const override { return text_; }
  void Repaint() override { repainted.push_back(text_); }
  std::vector<std::string> repainted;  // the text at each repaint

 private:
  std::string text_;
};

}  // namespace morvane::testing
