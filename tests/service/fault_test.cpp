// Injected faults: late answers, lost answers, server errors, broken JSON and
// session-ending 401s, switched on in process or through the test endpoint.
#include "tests/service/service_fixture.h"

namespace svc::test {
namespace {

class Faults : public ServiceTest {
 protected:
  // The base SetUp must run first, since it starts the service that ownerToken signs in to. Tests
  // switch their faults on afterwards, so the sign-in is not disturbed.
  void SetUp() override {
    ServiceTest::SetUp();
    token_ = ownerToken();
  }

  // A sync body that pushes one order and nothing else. Sending it again with the same uuid
  // repeats the same order, as a till does when it retries.
  Json pushOrder(const std::string& uuid) {
    return Json{{"since", "2999-01-01T00:00:00Z"},
                {"caps", Json::array()},
                {"shop", 1},
                {"push", Json{{"orders", Json::array({Json{{"uuid", uuid}, {"updatedAt", "2025-03-08T10:00:00.000Z"}}})}}}};
  }
  // Asks for a pull from the beginning with an empty push, so looking changes nothing, then
  // searches the orders for the uuid. It goes through "/sync" itself: a fault still waiting on
  // that path would hit this request instead, so tests use theirs up first.
  bool orderStored(const std::string& uuid) {
    Res r = post("/sync", Json{{"since", nullptr}, {"caps", Json::array()}, {"shop", 1}, {"push", Json::object()}}, token_);
    for (const Json& o : r.body["pull"]["orders"])
      if (o["uuid"] == uuid) return true;
    return false;
  }
  // The fields left alone keep their defaults; as the tests show, such a fault hits one request,
  // and in "status" mode it answers 500 with "server_error".
  static Fault fault(const char* path, const char* mode) {
    Fault f;
    f.path = path;
    f.mode = mode;
    return f;
  }

  std::string token_;
};

TEST_F(Faults, drop_applies_the_request_and_sends_no_answer) {
  service().addFault(fault("/sync", "drop"));
  Res lost = post("/sync", pushOrder("o-lost"), token_);
  EXPECT_EQ(lost.status, 0);  // no status line at all
  EXPECT_TRUE(orderStored("o-lost"));
}

TEST_F(Faults, server_error_answers_500_and_applies_nothing) {
  service().addFault(fault("/sync", "status"));
  Res r = post("/sync", pushOrder("o-500"), token_);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.code(), "server_error");
  EXPECT_FALSE(orderStored("o-500"));
}

TEST_F(Faults, malformed_answer_is_not_json_but_may_be_applied) {
  Fault f = fault("/sync", "malformed");
  // Asks for the push to be carried out although the answer is spoiled, which is why the order is
  // found below.
  f.apply = true;
  service().addFault(f);
  Res r = post("/sync", pushOrder("o-bad"), token_);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.is_null()) << r.raw;
  EXPECT_TRUE(orderStored("o-bad"));
}

// Derives from Faults to have its signed-in token, and adds the error code as parameter.
class Unauthorized : public Faults, public ::testing::WithParamInterface<const char*> {};

TEST_P(Unauthorized, answers_401_with_the_chosen_code) {
  Fault f = fault("/rev", "status");
  f.status = 401;
  f.code = GetParam();
  service().addFault(f);
  Res r = get("/rev?shop=1", token_);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.code(), GetParam());
  // The token still works, so the 401 came from the fault and not from a session that had really
  // ended.
  EXPECT_EQ(get("/rev?shop=1", token_).status, 200);  // one request only
}

INSTANTIATE_TEST_SUITE_P(Faults, Unauthorized, ::testing::Values("unauthorized", "no_merchant", "account_gone"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(Faults, delay_outlasts_a_short_client_wait_and_then_answers) {
  Fault f = fault("/sync", "delay");
  f.delayMs = 1000;
  // One use for each of the two clients below; with a single use the second would not be delayed.
  f.times = 2;
  service().addFault(f);
  const httplib::Headers auth{{"Authorization", "Bearer " + token_}};
  // Waits 100 ms against a delay of 1000 ms, so it gives up without an answer. The second client
  // waits up to 10 seconds and sees the delayed answer arrive.
  auto impatient = client(100);
  EXPECT_FALSE(impatient.Post("/sapi/sync", auth, dumpJson(pushOrder("o-slow")), "application/json"));
  auto patient = client(10000);
  auto r = patient.Post("/sapi/sync", auth, dumpJson(pushOrder("o-slow")), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(orderStored("o-slow"));
}

TEST_F(Faults, fault_hits_only_its_path_and_only_as_often_as_asked) {
  Fault f = fault("/sync", "status");
  f.times = 2;
  service().addFault(f);
  // A request to another path neither meets the fault nor uses up one of its two turns.
  EXPECT_EQ(get("/rev?shop=1", token_).status, 200);
  EXPECT_EQ(post("/sync", pushOrder("o-1"), token_).status, 500);
  EXPECT_EQ(post("/sync", pushOrder("o-1"), token_).status, 500);
  EXPECT_EQ(post("/sync", pushOrder("o-1"), token_).status, 200);

  // The same fault is added again with no limit on its uses, so it goes on refusing until
  // clearFaults is called.
  f.times = 0;  // until cleared
  service().addFault(f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/sync", pushOrder("o-2"), token_).status, 500);
  service().clearFaults();
  EXPECT_EQ(post("/sync", pushOrder("o-2"), token_).status, 200);
}

TEST_F(Faults, test_endpoint_switches_faults_and_clock) {
  Res added = postRaw("/_test/fault", Json{{"path", "/bootstrap"}, {"mode", "status"}, {"status", 503}, {"code", "retry"}});
  ASSERT_EQ(added.status, 200) << added.raw;
  Res r = get("/bootstrap", token_);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.code(), "retry");
  // An unknown mode is refused, not ignored.
  EXPECT_EQ(postRaw("/_test/fault", Json{{"mode", "explode"}}).status, 400);

  // 40 days is 3,456,000,000 ms, which needs the 64-bit factor.
  Res shifted = postRaw("/_test/clock", Json{{"shift_ms", 40LL * 24 * 3600 * 1000}});
  ASSERT_EQ(shifted.status, 200);
  EXPECT_EQ(get("/bootstrap", token_).code(), "unauthorized");  // the token outlived its 30 days
}

TEST_F(Faults, test_endpoints_exist_only_in_test_mode) {
  // Starts the demo shop again with test mode off. The bodies below are well formed, so the 404
  // means the paths themselves are absent.
  startService(std::nullopt, 500, false);
  EXPECT_EQ(postRaw("/_test/fault", Json{{"path", "*"}, {"mode", "status"}}).status, 404);
  EXPECT_EQ(postRaw("/_test/clock", Json{{"shift_ms", 1}}).status, 404);
}

}  // namespace
}  // namespace svc::test
