/*
 * Starts a service for a test and turns its HTTP answers into plain Res values. startService must
 * succeed before anything else here is called, because each client takes its port from the running
 * service. A request goes through a new client and then toRes, so that a lost answer, a non-JSON
 * answer and a normal one all reach the test in the same form. The token helpers sign in through
 * those same calls, and the returned token is handed back to post or get by the test. The small
 * seed is an alternative to the demo shop for tests that need other rights or records.
 */
#include "tests/service/service_fixture.h"

#include "service/demo_seed.h"

namespace svc::test {

void ServiceTest::startService(std::optional<Json> seed, int pageSize, bool testMode) {
  // Ends the old service before the new one is built, so two never run together. Its sessions,
  // faults and clock shift go with it, and tokens from before a restart are of no use.
  service_.reset();
  ServiceOptions opt;
  opt.vendor.seed = std::move(seed);
  opt.vendor.hashIterations = 1000;  // the format is what matters here, not the cost
  opt.vendor.pageSize = pageSize;
  opt.testMode = testMode;
  service_ = std::make_unique<Service>(opt);
  std::string error;
  // A failed ASSERT leaves this function alone, not the test that called it.
  ASSERT_TRUE(service_->start(&error)) << error;
}

httplib::Client ServiceTest::client(int readTimeoutMs) {
  httplib::Client c("127.0.0.1", service_->port());
  c.set_read_timeout(std::chrono::milliseconds(readTimeoutMs));
  // With keep-alive off, each request uses its own connection and none is left open to a service
  // that is about to be restarted.
  c.set_keep_alive(false);
  return c;
}

namespace {

Res toRes(const httplib::Result& r) {
  Res out;
  // No answer at all: status stays 0 and the body null, which is how dropped and timed-out
  // requests are recognised.
  if (!r) return out;
  out.status = r->status;
  out.raw = r->body;
  auto j = parseJson(r->body);
  // Text that is not JSON leaves the body null, but raw still holds it for failure messages.
  if (j) out.body = *j;
  return out;
}

httplib::Headers headers(const std::string& token) {
  httplib::Headers h{{"X-App-Lang", "ru"}, {"X-Pos-Version", "1.1.2"}};
  // An empty token sends no Authorization header at all, so a test can call as someone who is not
  // signed in.
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  return h;
}

}  // namespace

Res ServiceTest::post(const std::string& path, const Json& body, const std::string& token) {
  auto c = client();
  return toRes(c.Post(("/sapi" + path).c_str(), headers(token), dumpJson(body), "application/json"));
}

Res ServiceTest::get(const std::string& path, const std::string& token) {
  auto c = client();
  return toRes(c.Get(("/sapi" + path).c_str(), headers(token)));
}

Res ServiceTest::postRaw(const std::string& fullPath, const Json& body) {
  auto c = client();
  return toRes(c.Post(fullPath.c_str(), dumpJson(body), "application/json"));
}

Json ServiceTest::phone(const char* number) const {
  return Json{{"phone", number}, {"dial_code", kDial}, {"lang", "ru"}};
}

// Signs in anew on every call, so two calls give two independent sessions. EXPECT is used because
// ASSERT cannot be placed in a function that returns a value; a failed sign-in is recorded and the
// test goes on.
std::string ServiceTest::ownerToken() {
  Json body = phone(kOwner);
  body["password"] = kOwnerPassword;
  body["device"] = "tarvell-pos-windows";
  Res r = post("/auth/password/login", body);
  EXPECT_EQ(r.status, 200) << r.raw;
  return textOf(member(r.body, "token"));
}

std::string ServiceTest::staffToken(const char* number, const char* pin) {
  Json body = phone(number);
  body["pin"] = pin;
  body["device"] = "tarvell-pos-windows";
  Res r = post("/auth/staff/pin", body);
  EXPECT_EQ(r.status, 200) << r.raw;
  return textOf(member(r.body, "token"));
}

Json smallSeed() {
  Json shop = Json::object();
  shop["id"] = 7;
  shop["uuid"] = "shop-seven";
  // Equals the id of the merchant added below, which ties the shop to its owner.
  shop["merchant"] = 3;
  shop["shop"] = Json{{"name", "Малый"}, {"timezone", "UTC"}, {"currency_symbol", "$"}};
  // All three services are switched off, so tests can check the answer for a service the shop does
  // not have.
  shop["offers"] = Json{{"settings_pin", false}, {"bonuses", false}, {"promos", false}};
  // The first employee has a PIN but no right to send SMS; the second has no PIN. Sign-in and
  // rights tests depend on both gaps.
  shop["staff"] = Json::array({Json{{"employee_uuid", "emp-1"}, {"phone", "+992700000002"}, {"name", "Кассир"},
                                    {"pin", "11111"}, {"perms", Json{{"canSendSms", false}}}},
                               Json{{"employee_uuid", "emp-2"}, {"phone", "+992700000003"}, {"name", "Без ПИН"}}});
  // More than nothing, so a refused SMS is down to the employee's right and not to the balance.
  shop["sms_balance"] = 5;
  // The products mix counted stock with null stock, both on a product and on its variations. The
  // employee uuids repeat those of the staff list.
  shop["records"] = Json{
      {"products",
       Json::array({Json{{"uuid", "p-1"}, {"name", "Чай"}, {"price", 10}, {"stock", 10}},
                    Json{{"uuid", "p-2"}, {"name", "Футболка"}, {"price", 50}, {"stock", nullptr},
                         {"hasVariations", true},
                         {"variations", Json::array({Json{{"id", "v-s"}, {"opt1", "S"}, {"stock", 4}},
                                                     Json{{"id", "v-m"}, {"opt1", "M"}, {"stock", nullptr}}})}},
                    Json{{"uuid", "p-3"}, {"name", "Без учёта"}, {"price", 5}, {"stock", nullptr}}})},
      {"employees", Json::array({Json{{"uuid", "emp-1"}, {"name", "Кассир"}}, Json{{"uuid", "emp-2"}, {"name", "Без ПИН"}}})}};
  Json seed = Json::object();
  seed["merchants"] = Json::array({Json{{"id", 3}, {"name", "Владелец"}, {"phone", "+992700000001"}, {"password", "pw-small"},
                                        {"method", "password_login"}}});
  seed["shops"] = Json::array({shop});
  return seed;
}

}  // namespace svc::test
