#pragma once
// Starts a vendor service in the test process on a free loopback port and
// talks to it over real HTTP, as the till does.

#include "service/service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

namespace svc::test {

// The demo shop's sign-in data.
inline constexpr const char* kDial = "+992";
inline constexpr const char* kOwner = "900000001";
inline constexpr const char* kOwnerPassword = "demo1234";
inline constexpr const char* kCashier = "900000002";  // PIN 12345, may see finance
inline constexpr const char* kSeller = "900000003";   // PIN 54321

struct Res {
  int status = 0;  // 0: no answer
  Json body;       // null when the answer was not JSON
  std::string raw;

  std::string code() const { return textOf(member(body, "code")); }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { startService(); }
  void TearDown() override { service_.reset(); }

  // Restarts the service with another seed or page size.
  void startService(std::optional<Json> seed = std::nullopt, int pageSize = 500, bool testMode = true);

  Res post(const std::string& path, const Json& body, const std::string& token = "");
  Res get(const std::string& path, const std::string& token = "");
  Res postRaw(const std::string& fullPath, const Json& body);  // outside "/sapi"

  Json phone(const char* number) const;  // the start of every sign-in body
  std::string ownerToken();
  std::string staffToken(const char* number, const char* pin);

  Service& service() { return *service_; }
  httplib::Client client(int readTimeoutMs = 10000);

  std::unique_ptr<Service> service_;
};

// A shop with a few records and one employee, small enough to read in a test.
Json smallSeed();

}  // namespace svc::test
