#include "tests/host_win32/host_support.h"

#include "host/win32/engine_project.h"
#include "tests/host_win32/stand_in_engine.h"

void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The condition is checked at least once, even with a bound of 0. The wait ends early on new
// messages and after 20 ms otherwise, so changes that come without a message are noticed too.
bool PumpUntil(const std::function<bool()>& condition, int boundMs) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(boundMs);
  for (;;) {
    PumpPending();
    if (condition()) return true;
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

namespace {

void Collect(const uint8_t* bytes, size_t size, void* user) {
  auto* out = static_cast<HostReply*>(user);
  ++out->replies;
  out->reply = codec::decodeReply({bytes, size});
}

}  // namespace

HostReply SendRawToHost(const codec::Bytes& bytes) {
  HostReply out;
  // The host has to answer before this call returns, because Collect writes into the local out.
  out.delivered = StandInAppCall(kWindowChannelName, bytes.data(), bytes.size(), &Collect, &out);
  return out;
}

HostReply CallHost(const std::string& method, const codec::Value& argument) {
  return SendRawToHost(codec::encodeMethodCall({method, argument}));
}

void HostTest::SetUp() { StandInReset(); }

void HostTest::TearDown() {
  host_.reset();
  // Messages left by the closed window must not reach the next test.
  PumpPending();
}

void HostTest::Open(bool waitForFirstFrame) {
  host_ = std::make_unique<HostWindow>(EngineProject::InFolder(ProgramFolder(), {}));
  // Set before the window is created, so that no tray request is missed.
  host_->SetNotifyIconFunction([this](DWORD message, NOTIFYICONDATAW* data) {
    tray_.push_back(TrayRequest{message, data->uFlags, data->hWnd, data->szTip, data->szInfoTitle, data->szInfo,
                                data->dwInfoFlags, data->hIcon != nullptr || data->hBalloonIcon != nullptr});
    return message == NIM_ADD ? (trayAccepts_ ? TRUE : FALSE) : TRUE;
  });
  ASSERT_TRUE(host_->CreateTopLevel(kTestWindowTitle, {40, 30}, {1366, 820}));
  window_ = host_->GetHandle();
  if (waitForFirstFrame) {
    ASSERT_TRUE(PumpUntil([this] { return host_->shown(); }));
  }
}

std::vector<TrayRequest> HostTest::TrayRequests(DWORD message) const {
  std::vector<TrayRequest> out;
  for (const auto& r : tray_) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

int HostTest::Balloons() const {
  int n = 0;
  for (const auto& r : tray_) n += (r.message == NIM_MODIFY && (r.flags & NIF_INFO)) ? 1 : 0;
  return n;
}
