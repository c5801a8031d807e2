// The shop account: configuration, shop switch, role rules, settings PIN,
// loyalty rules, promo codes, SMS receipts, photos and the release feed.
#include "service/crypto.h"
#include "tests/service/service_fixture.h"
#include "tests/support/cases.h"

namespace svc::test {
namespace {

class Shop : public ServiceTest {};

TEST_F(Shop, bootstrap_names_the_shop_and_its_siblings) {
  const std::string token = ownerToken();
  Res r = get("/bootstrap", token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["shop"]["name"], "Тарвелл Маркет");
  EXPECT_EQ(r.body["shop"]["timezone"], "Asia/Dushanbe");
  EXPECT_EQ(r.body["merchant"]["phone"], "+992900000001");
  ASSERT_EQ(r.body["shops"].size(), 2u);
  EXPECT_EQ(r.body["intro"]["lang"], "ru");
  // Each line of the introduction must hold exactly one line break, so it always splits into two
  // parts.
  for (const Json& line : r.body["intro"]["list"]) {
    const std::string text = textOf(line);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

TEST_F(Shop, switch_moves_the_session_to_the_other_shop) {
  const std::string token = ownerToken();
  const Json shops = get("/bootstrap", token).body["shops"];
  // The sibling is taken by its position in the list, so the demo shop's order matters: the second
  // entry must be shop 2.
  ASSERT_EQ(post("/shops/switch", Json{{"shop_uuid", shops[1]["uuid"]}}, token).status, 200);
  EXPECT_EQ(get("/bootstrap", token).body["shop"]["id"], 2);
  EXPECT_EQ(toI(get("/rev?shop=2", token).body["rev"]) > 0, true);
  // An unknown uuid is refused with a code of its own.
  EXPECT_EQ(post("/shops/switch", Json{{"shop_uuid", "no-such-shop"}}, token).code(), "no_shop");
}

// The body is JSON text and is parsed when the test runs.
struct OwnerOnlyCase {
  const char* path;
  const char* body;
};

class OwnerOnly : public ServiceTest, public ::testing::WithParamInterface<OwnerOnlyCase> {};

// The role is judged before the content: the owner gets "no_shop" for an unknown uuid, while the
// cashier sending the uuid "x" gets "owner_only".
TEST_P(OwnerOnly, refuses_staff) {
  const std::string staff = staffToken(kCashier, "12345");
  Res r = post(GetParam().path, *parseJson(GetParam().body), staff);
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.code(), "owner_only");
}

INSTANTIATE_TEST_SUITE_P(
    Shop, OwnerOnly,
    ::testing::Values(OwnerOnlyCase{"/shops/switch", R"({"shop_uuid": "x"})"},
                      OwnerOnlyCase{"/pos/settings-pin/save", R"({"pin": ""})"},
                      OwnerOnlyCase{"/pos/bonuses/save", R"({"rules": []})"},
                      OwnerOnlyCase{"/pos/promos/save",
                                    R"({"code": "STAFF1", "kind": "amount", "value": 5, "min_total": 0, "valid_until": "", "max_uses": 0, "active": true})"},
                      OwnerOnlyCase{"/pos/promos/delete", R"({"code": "WELCOME10"})"},
                      OwnerOnlyCase{"/shop/save", R"({"shifts_enabled": true})"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores. Skipping the leading slash and
      // replacing the rest turns "/pos/settings-pin/save" into "pos_settings_pin_save".
      std::string name = info.param.path + 1;
      for (char& c : name)
        if (c == '/' || c == '-') c = '_';
      return name;
    });

TEST_F(Shop, settings_pin_hash_verifies_and_checks_are_limited) {
  const std::string token = ownerToken();
  Res r = get("/pos/settings-pin", token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["set"], true);
  const std::string hash = textOf(r.body["pin"]);
  // "p2$iterations$salt$hex", checked the way the till checks it.
  ASSERT_EQ(std::count(hash.begin(), hash.end(), '$'), 3);
  // The positions are valid only because three separators were asserted above. In "p2$1000$ab$cd"
  // they are 2, 7 and 10, which gives "1000" as iterations, "ab" as salt and "cd" as digest.
  const auto f1 = hash.find('$'), f2 = hash.find('$', f1 + 1), f3 = hash.find('$', f2 + 1);
  EXPECT_EQ(hash.substr(0, f1), "p2");
  // Salt and iterations come from the string itself, so the check holds whatever cost the service
  // used.
  EXPECT_EQ(crypto::pbkdf2Hex("246810", hash.substr(f2 + 1, f3 - f2 - 1), std::stoi(hash.substr(f1 + 1, f2 - f1 - 1))),
            hash.substr(f3 + 1));

  // The match is tried before the misses, because after five of them even the right PIN is
  // refused. A miss is not an error here: it answers "match" false, and the refusal gives its
  // delay as "wait".
  EXPECT_EQ(post("/pos/settings-pin/check", Json{{"pin", "246810"}}, token).body["match"], true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/pos/settings-pin/check", Json{{"pin", "0000"}}, token).body["match"], false);
  Res limited = post("/pos/settings-pin/check", Json{{"pin", "246810"}}, token);
  EXPECT_EQ(limited.status, 429);
  EXPECT_GE(toI(limited.body["wait"]), 1);
}

TEST_F(Shop, settings_pin_save_and_remove) {
  const std::string token = ownerToken();
  Res saved = post("/pos/settings-pin/save", Json{{"pin", "9876"}}, token);
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // The answer carries the new hash, not the PIN, and the next read must return that same hash.
  EXPECT_TRUE(crypto::verifySecret("9876", textOf(saved.body["pin"])));
  EXPECT_EQ(get("/pos/settings-pin", token).body["pin"], saved.body["pin"]);
  EXPECT_EQ(post("/pos/settings-pin/save", Json{{"pin", "12a4"}}, token).code(), "bad_pin");

  // An empty PIN is the request to remove it, so it is accepted where "12a4" was not.
  Res removed = post("/pos/settings-pin/save", Json{{"pin", ""}}, token);
  EXPECT_EQ(removed.body["pin"], "");
  Res now = get("/pos/settings-pin", token);
  EXPECT_EQ(now.body["set"], false);
  EXPECT_EQ(now.body["pin"], "");
}

TEST_F(Shop, services_not_offered_answer_404) {
  // The small shop offers none of these services. The owner signs in by hand below, since
  // ownerToken knows the demo number alone.
  startService(smallSeed());
  Json login = Json{{"phone", "700000001"}, {"dial_code", "+992"}, {"password", "pw-small"}};
  const std::string token = textOf(post("/auth/password/login", login).body["token"]);
  EXPECT_EQ(get("/pos/settings-pin", token).status, 404);
  EXPECT_EQ(get("/pos/bonuses", token).status, 404);
  EXPECT_EQ(post("/pos/bonuses/save", Json{{"rules", Json::array()}}, token).status, 404);
  EXPECT_EQ(get("/pos/promos", token).status, 404);
}

TEST_F(Shop, bonus_rules_round_trip) {
  const std::string token = ownerToken();
  // The demo shop starts with rules, so the save below replaces a list rather than filling an
  // empty one.
  EXPECT_FALSE(get("/pos/bonuses", token).body["rules"].empty());
  Json rules = Json::array({Json{{"id", "r-1"}, {"kind", "vip"}, {"minTotal", 1000}, {"value", 5}}});
  ASSERT_EQ(post("/pos/bonuses/save", Json{{"rules", rules}}, token).status, 200);
  EXPECT_EQ(get("/pos/bonuses", token).body["rules"], rules);
  // A rule with nothing but a kind is incomplete, and the save is refused.
  EXPECT_EQ(post("/pos/bonuses/save", Json{{"rules", Json::array({Json{{"kind", "vip"}}})}}, token).code(), "bad_rules");
}

struct PromoCase {
  const char* body;
  const char* code;
};

class PromoRefused : public ServiceTest, public ::testing::WithParamInterface<PromoCase> {};

TEST_P(PromoRefused, names_what_is_wrong) {
  EXPECT_EQ(post("/pos/promos/save", *parseJson(GetParam().body), ownerToken()).code(), GetParam().code);
}

// The codes fail for lower-case letters, for two characters and for 33 characters. The values fail
// for a percentage above 100 and for an amount of 0, and the date for being written day first.
INSTANTIATE_TEST_SUITE_P(
    Shop, PromoRefused,
    ::testing::Values(PromoCase{R"({"code": "ab12", "kind": "amount", "value": 5})", "bad_code"},
                      PromoCase{R"({"code": "AB", "kind": "amount", "value": 5})", "bad_code"},
                      PromoCase{R"({"code": "A1234567890123456789012345678901X", "kind": "amount", "value": 5})", "bad_code"},
                      PromoCase{R"({"code": "GOOD1", "kind": "percent", "value": 101})", "bad_value"},
                      PromoCase{R"({"code": "GOOD1", "kind": "amount", "value": 0})", "bad_value"},
                      PromoCase{R"({"code": "GOOD1", "kind": "amount", "value": 5, "valid_until": "31.12.2025"})", "bad_date"}),
    CaseIndexName());

TEST_F(Shop, promo_uses_count_once_per_order) {
  const std::string token = ownerToken();
  Json save = Json{{"code", "TEST5"}, {"kind", "amount"}, {"value", 5}, {"min_total", 0}, {"valid_until", ""},
                   {"max_uses", 0}, {"active", true}};
  ASSERT_EQ(post("/pos/promos/save", save, token).status, 200);
  // Fetches the list again on each call, so it shows what the service holds at that moment. Null
  // means the code is not listed.
  auto promo = [&]() {
    // The answer is kept in a variable because the loop walks a reference into it; a temporary
    // could be gone before the first step.
    const Res list = get("/pos/promos", token);
    for (const Json& p : list.body["promos"])
      if (p["code"] == "TEST5") return p;
    return Json();
  };
  ASSERT_TRUE(promo().is_object());
  EXPECT_FALSE(promo().contains("maxUses"));  // no limit, rather than a limit of 0

  Json use = Json{{"code", "TEST5"}, {"order_id", "o-1"}, {"discount", 5}, {"shop", 1}};
  // The order id is what makes a use count: "o-1" sent twice stays at 1, so a till can safely
  // repeat a lost request, and "o-2" brings it to 2.
  EXPECT_EQ(post("/pos/promos/use", use, token).body["uses"], 1);
  EXPECT_EQ(post("/pos/promos/use", use, token).body["uses"], 1);
  use["order_id"] = "o-2";
  EXPECT_EQ(post("/pos/promos/use", use, token).body["uses"], 2);
  EXPECT_EQ(promo()["uses"], 2);

  // Saving again keeps the count.
  ASSERT_EQ(post("/pos/promos/save", save, token).status, 200);
  EXPECT_EQ(promo()["uses"], 2);
  ASSERT_EQ(post("/pos/promos/delete", Json{{"code", "TEST5"}}, token).status, 200);
  EXPECT_TRUE(promo().is_null());
  // A deleted code can no longer be used, even by an order that had used it before.
  EXPECT_EQ(post("/pos/promos/use", use, token).status, 404);
}

TEST_F(Shop, sms_receipts_are_limited_per_buyer_and_by_balance) {
  const std::string token = ownerToken();
  // The number is written with spaces, as a cashier may type it, and is accepted in that form.
  Json sms = Json{{"phone", "+992 91 100 00 01"}, {"text", "Чек №1"}, {"client_name", "А"}};
  // Three receipts to one buyer go through, and the fourth is refused for the day.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/sms/send", sms, token).status, 200) << i;
  EXPECT_EQ(post("/sms/send", sms, token).code(), "sms_daily");
  EXPECT_EQ(post("/sms/send", Json{{"phone", "12"}, {"text", "x"}}, token).code(), "bad_phone");

  const Json shops = get("/bootstrap", token).body["shops"];
  // The second shop has no SMS balance. The same buyer, already at the limit in the first shop, is
  // refused there for the balance instead.
  ASSERT_EQ(post("/shops/switch", Json{{"shop_uuid", shops[1]["uuid"]}}, token).status, 200);
  EXPECT_EQ(post("/sms/send", sms, token).code(), "no_balance");
}

// The small shop still has a balance of 5, so the refusal comes from the employee's canSendSms
// being false.
TEST_F(Shop, staff_without_the_sms_right_is_forbidden) {
  startService(smallSeed());
  const std::string staff = textOf(
      post("/auth/staff/pin", Json{{"phone", "700000002"}, {"dial_code", "+992"}, {"pin", "11111"}}).body["token"]);
  EXPECT_EQ(post("/sms/send", Json{{"phone", "992911000001"}, {"text", "Чек"}}, staff).code(), "forbidden");
}

TEST_F(Shop, photo_is_a_png_of_the_shop) {
  const std::string token = ownerToken();
  // A pull from the beginning with nothing pushed lists the products; the first one with a photo
  // supplies an id that really exists.
  Res page = post("/sync", Json{{"since", nullptr}, {"caps", Json::array()}, {"shop", 1}, {"push", Json::object()}}, token);
  std::string id;
  for (const Json& p : page.body["pull"]["products"])
    if (p["photo"].is_string()) {
      id = p["photo"];
      break;
    }
  ASSERT_FALSE(id.empty());
  Res r = get("/photo?id=" + id, token);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(textOf(r.body["data"]).substr(0, 8), "iVBORw0K");  // the PNG signature in Base64
  // A well-formed id that is not known answers 404, while text that is not an id, here "../../etc"
  // once decoded, is rejected as a bad request.
  EXPECT_EQ(get("/photo?id=0123456789abcdef", token).status, 404);
  EXPECT_EQ(get("/photo?id=..%2F..%2Fetc", token).status, 400);
}

TEST_F(Shop, release_feed_matches_its_installer) {
  auto c = client();
  auto feed = c.Get("/assets/downloads/pos-release.json");
  ASSERT_TRUE(feed);
  ASSERT_EQ(feed->status, 200);
  const Json entry = (*parseJson(feed->body))["windows"];
  EXPECT_GT(toI(entry["build"]), 14);
  const std::string setup = textOf(entry["setup"]);
  // rfind with position 0 tests whether the text starts with the prefix, so the feed must give a
  // full address on this very service.
  ASSERT_EQ(setup.rfind(service().address() + "/assets/downloads/", 0), 0u) << setup;
  // The client already knows the host, so the service's address is cut off and the path alone is
  // requested.
  auto bytes = c.Get(setup.substr(service().address().size()).c_str());
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->status, 200);
  EXPECT_EQ(static_cast<int64_t>(bytes->body.size()), toI(entry["size"]));
  EXPECT_EQ(crypto::sha256Hex(bytes->body), entry["sha256"]);
  EXPECT_EQ(c.Get("/assets/downloads/other.exe")->status, 404);
}

TEST_F(Shop, shop_save_turns_shifts_on_and_moves_the_configuration_revision) {
  const std::string token = ownerToken();
  // Read before the save, as the mark that the later revision must exceed.
  const int64_t cfg = toI(get("/rev?shop=1", token).body["cfg"]);
  ASSERT_EQ(post("/shop/save", Json{{"shifts_enabled", true}}, token).status, 200);
  EXPECT_EQ(get("/bootstrap", token).body["shop"]["shifts_enabled"], true);
  EXPECT_GT(toI(get("/rev?shop=1", token).body["cfg"]), cfg);
  // A field that cannot be set this way is refused by name, not passed over in silence.
  EXPECT_EQ(post("/shop/save", Json{{"name", "Другое"}}, token).code(), "bad_field");
}

}  // namespace
}  // namespace svc::test
