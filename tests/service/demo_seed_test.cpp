// The demo shop can be used as it is: every PIN it prints can be typed.

#include "service/demo_seed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

// The lambda takes unsigned char because std::isdigit is undefined for negative values, which a
// plain char may hold.
bool sixDigits(const std::string& pin) {
  return pin.size() == 6 && std::all_of(pin.begin(), pin.end(), [](unsigned char c) { return std::isdigit(c); });
}

TEST(DemoSeed, every_settings_pin_has_six_digits_and_is_printed) {
  const svc::Json seed = svc::demoSeed();
  const std::vector<std::string> hints = svc::demoHints(seed);
  int shopsWithPin = 0;
  for (const svc::Json& shop : seed["shops"]) {
    if (!shop.contains("settings_pin")) continue;
    const std::string pin = shop["settings_pin"].get<std::string>();
    ++shopsWithPin;
    EXPECT_TRUE(sixDigits(pin)) << pin;
    const std::string name = shop["shop"]["name"].get<std::string>();
    // The hint must match as a whole line, with the shop's name and PIN in it.
    EXPECT_NE(std::find(hints.begin(), hints.end(), "settings PIN of " + name + ": " + pin), hints.end()) << name;
  }
  // Without this count the test would pass on a seed that has no PIN.
  EXPECT_GE(shopsWithPin, 1);
}

}  // namespace
