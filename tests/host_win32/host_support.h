#pragma once
// Helpers of the host's tests: message pumping, the application's side of the
// window channel, and a fixture that opens a HostWindow on the stand-in engine.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/codec.h"
#include "host/win32/host_window.h"

// Handles every message queued for this thread now.
void PumpPending();
// Pumps until the condition holds or a generous bound passes (which only keeps a
// broken run from hanging); answers the condition.
bool PumpUntil(const std::function<bool()>& condition, int boundMs = 10000);

struct HostReply {
  bool delivered = false;  // the host had a handler on the channel
  int replies = 0;         // how many answers came
  std::optional<codec::Reply> reply;
};

// Calls the host on the window channel as the application does.
HostReply CallHost(const std::string& method, const codec::Value& argument = {});
HostReply SendRawToHost(const codec::Bytes& bytes);

struct TrayRequest {
  DWORD message;
  UINT flags;
  HWND window;
  std::wstring tip;
  std::wstring infoTitle;
  std::wstring info;
  DWORD infoFlags;
  bool hadIcon;
};

inline constexpr wchar_t kTestWindowTitle[] = L"Tarvell POS under test";

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the window on the stand-in engine; waits for the first frame when asked.
  void Open(bool waitForFirstFrame = true);
  HWND window() const { return window_; }
  bool Closed() const { return !IsWindow(window_); }
  std::vector<TrayRequest> TrayRequests(DWORD message) const;
  int Balloons() const;

  std::unique_ptr<HostWindow> host_;
  std::vector<TrayRequest> tray_;
  bool trayAccepts_ = true;

 private:
  HWND window_ = nullptr;
};
