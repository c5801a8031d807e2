/*
 * Checks the autostart switch of the Windows host against the real registry of the current user.
 * Requests go in through the window channel, and the Run value is then read or overwritten
 * directly with registry calls, so both directions are tested independently of the host's own
 * code. The steps build on each other and have to stay in order.
 */
#include "host/win32/autostart.h"

#include <string>

#include "host/win32/engine_project.h"
#include "tests/host_win32/host_support.h"

namespace {

using codec::Map;
using codec::Value;

void RemoveValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName); }

// Failures here do not stop the test; without a reply it returns a null value, which then fails
// the caller's comparison.
Value Reply(const std::string& method, const Value& argument = {}) {
  HostReply r = CallHost(method, argument);
  EXPECT_TRUE(r.reply.has_value());
  EXPECT_EQ(r.reply ? r.reply->kind : codec::Reply::Kind::Error, codec::Reply::Kind::Success);
  return r.reply ? r.reply->value : Value();
}

// Writes past the host to set up values it would not write itself. The size is in bytes and, for
// text, includes the terminating zero.
void WriteRaw(DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, kRunValueName, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

// One test, run alone: the Run value is shared by every process of the session.
class Session : public HostTest {};

TEST_F(Session, run_value_is_written_read_and_deleted_through_the_channel) {
  Open();
  RemoveValue();

  EXPECT_EQ(Reply("getAutostart"), Value(false));
  // Off (also when "on" is missing) deletes; a value that is not there counts as success.
  EXPECT_EQ(Reply("setAutostart", Map{{"on", false}}), Value(true));
  EXPECT_EQ(Reply("setAutostart"), Value(true));
  // Only a boolean true switches autostart on, so the text "yes" counts as off.
  EXPECT_EQ(Reply("setAutostart", Map{{"on", "yes"}}), Value(true));

  EXPECT_EQ(Reply("setAutostart", Map{{"on", true}}), Value(true));
  DWORD type = 0;
  DWORD size = 0;
  // The first read asks only for the size in bytes; the second fills a buffer of that size.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_ANY, &type, nullptr, &size),
            ERROR_SUCCESS);
  std::wstring data(size / sizeof(wchar_t), L'\0');
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_ANY, &type, data.data(), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  const std::wstring expected = L"\"" + ProgramPath() + L"\" --autostart";
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(wchar_t));  // the terminating zero is stored
  // Going through c_str() drops the stored zero, which data counts as a character.
  EXPECT_EQ(std::wstring(data.c_str()), expected);
  EXPECT_EQ(Reply("getAutostart"), Value(true));

  // Any text counts, whichever program it names.
  const std::wstring other = L"\"C:\\Elsewhere\\TarvellPOS.exe\" --autostart";
  WriteRaw(REG_SZ, other.c_str(), static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t)));
  EXPECT_EQ(Reply("getAutostart"), Value(true));

  // A number under the right name does not count as an entry.
  const DWORD number = 1;
  WriteRaw(REG_DWORD, &number, sizeof number);
  EXPECT_EQ(Reply("getAutostart"), Value(false));

  EXPECT_EQ(Reply("setAutostart", Map{{"on", false}}), Value(true));
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValueName, RRF_RT_ANY, nullptr, nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Reply("getAutostart"), Value(false));
}

}  // namespace
