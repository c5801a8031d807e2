// Record sync: idempotent pushes, stock operations, paging, revisions, roles,
// and two tills that end up with the same records.
#include "tests/service/service_fixture.h"
#include "tests/support/cases.h"

#include <map>
#include <set>

namespace svc::test {
namespace {

// A since later than the changes these tests make, so the answer's pull comes back empty and only
// the push has an effect.
constexpr const char* kPushOnly = "2999-01-01T00:00:00Z";

// What one till knows: its pull position and the records it has merged.
struct Till {
  // The default since of null asks for everything; a server time given here makes a till that
  // starts from that moment with no records.
  explicit Till(std::string t, Json s = nullptr) : token(std::move(t)), since(std::move(s)) {}
  std::string token;
  Json since;  // null before the first complete pull
  // Stays -1 until pass() stores the revision the server reported.
  int64_t rev = -1;
  std::map<std::string, Json> records;  // "collection/uuid" -> record
};

// Fixture that plays tills against a running service: sync() sends one request, merge() files what
// came back, and pass() joins the two into a full round that moves the till's position. State
// lives in the Till, so one test can run several side by side.
class Sync : public ServiceTest {
 protected:
  // The page key is left out when page is null, so a first request differs from a follow-up one;
  // the rest of the body has the same shape in both.
  Res sync(const std::string& token, const Json& since, const Json& push, const Json& page = nullptr, int shop = 1) {
    Json body = Json{{"since", since}, {"caps", Json::array({"stockOps", "money2"})}, {"shop", shop}, {"push", push}};
    if (!page.is_null()) body["page"] = page;
    return post("/sync", body, token);
  }

  // The incoming record replaces the stored one without comparing updatedAt, so the till shows
  // exactly what the server sent last. A record marked deleted is kept like the others and still
  // counts in records.size().
  static void merge(Till& till, const Json& pull) {
    for (auto it = pull.begin(); it != pull.end(); ++it)
      for (const Json& rec : it.value()) till.records[it.key() + "/" + textOf(rec["uuid"])] = rec;
  }

  // One pass as the till makes it: push, then follow "next" to the end; gives the pages seen.
  int pass(Till& till, const Json& push = Json::object()) {
    // The push goes with the first request only; follow-up pages send an empty one and repeat the
    // same since, which must not change until the loop ends.
    Res first = sync(till.token, till.since, push);
    EXPECT_EQ(first.status, 200) << first.raw;
    merge(till, first.body["pull"]);
    Json last = first.body;
    int pages = 1;
    // The limit of 100 ends the loop if the server never stops reporting more, so such a failure
    // shows as a wrong count, not a hang.
    while (last["has_more"] == true && pages < 100) {
      Res next = sync(till.token, till.since, Json::object(), last["next"]);
      EXPECT_EQ(next.status, 200) << next.raw;
      merge(till, next.body["pull"]);
      last = next.body;
      ++pages;
    }
    // Position and revision come from the first page, not the last. A record written by another
    // till during paging is newer than the first page's time, so the next pass still fetches it.
    till.since = first.body["server_time"];
    till.rev = toI(first.body["rev"]);
    return pages;
  }

  // Reads the server's current copy through a new till with a full pull, leaving the caller's till
  // untouched. An unknown uuid gives a null Json, because the map lookup inserts one.
  Json product(const std::string& uuid) {
    Till t{ownerToken(), nullptr};
    pass(t);
    return t.records["products/" + uuid];
  }

  // Only uuid, updatedAt and total vary, so two versions of one order differ just in what decides
  // the winner and what shows it.
  static Json order(const std::string& uuid, const std::string& updatedAt, double total) {
    return Json{{"uuid", uuid}, {"createdAt", "2025-03-08T10:00:00.000Z"}, {"updatedAt", updatedAt},
                {"deleted", false}, {"code", 1},     {"total", total}, {"status", "done"}};
  }
};

TEST_F(Sync, first_pull_pages_through_every_record_once) {
  startService(std::nullopt, 40);
  Till till{ownerToken(), nullptr};
  Res first = sync(till.token, nullptr, Json::object());
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body["has_more"], true);
  EXPECT_TRUE(first.body["next"].is_object());
  ASSERT_TRUE(parseIsoMs(textOf(first.body["server_time"])));
  EXPECT_EQ(textOf(first.body["server_time"]).size(), 24u);  // 2025-03-08T20:30:05.120Z

  // Starts again from null, since the request above looked at one page and merged nothing.
  Till counted{till.token, nullptr};
  const int pages = pass(counted);
  // 9 categories, 202 products, 12 clients, 2 employees, 40 to a page.
  EXPECT_EQ(counted.records.size(), 225u);
  // 225 records at 40 to a page make five full pages and a sixth of 25.
  EXPECT_EQ(pages, 6);
  EXPECT_EQ(toI(get("/rev?shop=1", till.token).body["rev"]), counted.rev);
}

TEST_F(Sync, repeated_push_changes_nothing) {
  Till till{ownerToken(), nullptr};
  pass(till);
  std::string productId;
  double stock = 0;
  // Takes the first product in key order with a tracked stock of at least 5: a null stock would
  // show no change, and 5 leaves room for taking 2 away.
  for (auto& [key, rec] : till.records)
    if (key.rfind("products/", 0) == 0 && rec["stock"].is_number() && rec["stock"].get<double>() >= 5) {
      productId = textOf(rec["uuid"]);
      stock = rec["stock"].get<double>();
      break;
    }
  ASSERT_FALSE(productId.empty());

  Json push = Json{{"orders", Json::array({order("o-1", "2025-03-08T10:00:00.000Z", 20)})},
                   {"stockOps", Json::array({Json{{"uuid", "op-1"}, {"productId", productId}, {"delta", -2}, {"kind", "order"}}})}};
  Res first = sync(till.token, kPushOnly, push);
  ASSERT_EQ(first.status, 200) << first.raw;
  const int64_t rev = toI(first.body["rev"]);
  EXPECT_EQ(first.body["pull"], Json::object());  // push-only asks for nothing back

  // The same body again, with the same order and operation uuids, as a till resends when it never
  // saw the answer.
  Res again = sync(till.token, kPushOnly, push);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(toI(again.body["rev"]), rev);
  // With a stock of 5 this expects 3; applying the operation twice would leave 1.
  EXPECT_EQ(product(productId)["stock"], stock - 2);

  // Nothing new after the last pull but the order and the product it moved.
  pass(till);
  Till later{till.token, till.since};
  pass(later);
  EXPECT_TRUE(later.records.empty());
}

TEST_F(Sync, later_version_wins_whatever_order_it_arrives_in) {
  Till a(ownerToken()), b(ownerToken());
  pass(a);
  pass(b);
  // The newer version reaches the server first, so simply keeping the last arrival would fail
  // here.
  pass(a, Json{{"orders", Json::array({order("o-2", "2025-03-08T10:00:05.000Z", 30)})}});
  // Older by a single millisecond, 04.999 against 05.000, so the comparison has to be exact to the
  // millisecond.
  pass(b, Json{{"orders", Json::array({order("o-2", "2025-03-08T10:00:04.999Z", 99)})}});
  EXPECT_EQ(b.records["orders/o-2"]["total"], 30);  // b got the newer copy back in the same pass
  pass(a);
  EXPECT_EQ(a.records["orders/o-2"]["total"], 30);
}

TEST_F(Sync, two_tills_converge) {
  Till a(ownerToken()), b(ownerToken());
  pass(a);
  pass(b);
  Json clientA = Json{{"uuid", "c-a"}, {"updatedAt", "2025-03-08T11:00:00.000Z"}, {"name", "А"}, {"phone", "1"}};
  Json clientB = Json{{"uuid", "c-b"}, {"updatedAt", "2025-03-08T11:00:01.000Z"}, {"name", "Б"}, {"phone", "2"}};
  Json shared1 = order("o-3", "2025-03-08T12:00:00.000Z", 1);
  Json shared2 = order("o-3", "2025-03-08T12:00:02.000Z", 2);
  // Till a sends the newer o-3 and b then sends the older one, while each also adds a client the
  // other has not seen.
  pass(a, Json{{"clients", Json::array({clientA})}, {"orders", Json::array({shared2})}});
  pass(b, Json{{"clients", Json::array({clientB})}, {"orders", Json::array({shared1})}});
  // Till a finished its pass before b pushed, so it needs another one to learn of c-b. Neither of
  // these two passes pushes anything, which is why the revisions can be compared as equal below.
  pass(a);
  pass(b);
  EXPECT_EQ(a.records, b.records);
  EXPECT_EQ(a.records["orders/o-3"]["total"], 2);
  EXPECT_TRUE(a.records.count("clients/c-b"));
  EXPECT_EQ(a.rev, b.rev);
}

TEST_F(Sync, paging_stays_stable_while_another_till_writes) {
  // At 100 to a page the 225 seeded records take three pages, leaving two to fetch after the other
  // till's write.
  startService(std::nullopt, 100);
  Till a{ownerToken(), nullptr};
  const std::string other = ownerToken();
  Res first = sync(a.token, nullptr, Json::object());
  ASSERT_EQ(first.body["has_more"], true);
  merge(a, first.body["pull"]);
  // Another till writes between the pages.
  ASSERT_EQ(sync(other, kPushOnly, Json{{"orders", Json::array({order("o-late", "2025-03-08T13:00:00.000Z", 5)})}}).status,
            200);
  Json last = first.body;
  while (last["has_more"] == true) {
    // Paged by hand, not with pass(), because the write has to fall between the first page and the
    // second.
    Res next = sync(a.token, nullptr, Json::object(), last["next"]);
    ASSERT_EQ(next.status, 200);
    merge(a, next.body["pull"]);
    last = next.body;
  }
  // Still the seeded count: the late order neither joins the remaining pages nor pushes a record
  // out of them.
  EXPECT_EQ(a.records.size(), 225u);
  EXPECT_FALSE(a.records.count("orders/o-late"));
  // The late write comes with the next pass from the first page's server time.
  a.since = first.body["server_time"];
  pass(a);
  EXPECT_TRUE(a.records.count("orders/o-late"));
}

TEST_F(Sync, pushed_product_keeps_the_stock_the_operations_made) {
  startService(smallSeed());
  Json login = Json{{"phone", "700000001"}, {"dial_code", "+992"}, {"password", "pw-small"}};
  const std::string token = textOf(post("/auth/password/login", login).body["token"]);
  // This seed has its own shop, 7, and its own login. With since null each answer carries the full
  // state after its push, so the checks can read it straight from the response.
  auto run = [&](const Json& push) {
    Json body = Json{{"since", nullptr}, {"caps", Json::array()}, {"shop", 7}, {"push", push}};
    return post("/sync", body, token);
  };
  // Gives a null Json when the product is not in the answer, so a missing product fails the name
  // or number checks.
  auto find = [](const Res& r, const std::string& uuid) {
    for (const Json& p : r.body["pull"]["products"])
      if (p["uuid"] == uuid) return p;
    return Json();
  };
  // The till renames the tea and sends its own idea of the stock with it.
  Json renamed = Json{{"uuid", "p-1"}, {"updatedAt", "2030-01-01T00:00:00.000Z"}, {"name", "Чай зелёный"}, {"stock", 999}};
  Json ops = Json::array({Json{{"uuid", "s-1"}, {"productId", "p-1"}, {"delta", -3}},
                          Json{{"uuid", "s-2"}, {"productId", "p-2"}, {"variationId", "v-s"}, {"delta", -1.5}},
                          Json{{"uuid", "s-3"}, {"productId", "p-2"}, {"variationId", "v-m"}, {"delta", 2}},
                          Json{{"uuid", "s-4"}, {"productId", "p-3"}, {"delta", 2}},
                          // Arrives before its product: waits and is applied when the product comes.
                          Json{{"uuid", "s-5"}, {"productId", "p-new"}, {"set", 5}, {"kind", "set"}},
                          Json{{"uuid", "s-6"}, {"productId", "p-new"}, {"delta", -1}}});
  // The operations for p-new name a product the server does not have yet, and the request must
  // still succeed.
  ASSERT_EQ(run(Json{{"products", Json::array({renamed})}, {"stockOps", ops}}).status, 200);
  Json fresh = Json{{"uuid", "p-new"}, {"updatedAt", "2030-01-01T00:00:00.000Z"}, {"name", "Новый"}, {"stock", 0}};
  Res r = run(Json{{"products", Json::array({fresh})}});
  ASSERT_EQ(r.status, 200);

  EXPECT_EQ(find(r, "p-1")["name"], "Чай зелёный");
  // The seeded 10 less 3. Had the pushed 999 been taken, it would show here as 999 or 996.
  EXPECT_EQ(find(r, "p-1")["stock"], 7);
  // The half unit matters: 4 less 1.5 is 2.5, so quantities must not be rounded to whole numbers.
  EXPECT_EQ(find(r, "p-2")["variations"][0]["stock"], 2.5);
  EXPECT_TRUE(find(r, "p-2")["variations"][1]["stock"].is_null());  // untracked stays untracked
  EXPECT_TRUE(find(r, "p-3")["stock"].is_null());
  // Set to 5, then less 1. The order of the waiting operations counts, as the reverse would end at
  // 5, and the 0 sent with the product must not replace the result.
  EXPECT_EQ(find(r, "p-new")["stock"], 4);
}

struct RoleCase {
  const char* who;
  int shop;
  int status;
  const char* code;
};

// Adds the parameter to the Sync fixture, so the table test can use the same helpers.
class SyncShop : public Sync, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(SyncShop, other_shop_is_refused_by_role) {
  const RoleCase& c = GetParam();
  // Any who other than "owner" signs in as the cashier by PIN.
  const std::string token = std::string(c.who) == "owner" ? ownerToken() : staffToken(kCashier, "12345");
  Res r = sync(token, nullptr, Json::object(), nullptr, c.shop);
  EXPECT_EQ(r.status, c.status);
  // Only the rows that expect a refusal name an error code to compare.
  if (c.code[0]) {
    EXPECT_EQ(r.code(), c.code);
  }
}

// Both roles get 409 for shop 2, so the code is what tells the two refusals apart.
INSTANTIATE_TEST_SUITE_P(Sync, SyncShop,
                         ::testing::Values(RoleCase{"owner", 1, 200, ""}, RoleCase{"owner", 2, 409, "shop_changed"},
                                           RoleCase{"staff", 1, 200, ""}, RoleCase{"staff", 2, 409, "no_shop"}),
                         CaseIndexName());

TEST_F(Sync, staff_cannot_write_staff_or_expenses) {
  const std::string staff = staffToken(kCashier, "12345");
  Json push = Json{{"expenses", Json::array({Json{{"uuid", "e-1"}, {"updatedAt", "2025-03-08T10:00:00.000Z"}, {"amount", 5}}})},
                   {"employees", Json::array({Json{{"uuid", "emp-x"}, {"updatedAt", "2025-03-08T10:00:00.000Z"}, {"name", "Я"}}})},
                   {"orders", Json::array({order("o-staff", "2025-03-08T10:00:00.000Z", 3)})}};
  // The request as a whole succeeds: the two collections staff may not write are dropped and the
  // order beside them is kept.
  ASSERT_EQ(sync(staff, kPushOnly, push).status, 200);
  // Checked through the owner's full pull, so the result does not depend on what staff are shown.
  Till owner{ownerToken(), nullptr};
  pass(owner);
  EXPECT_TRUE(owner.records.count("orders/o-staff"));
  EXPECT_FALSE(owner.records.count("expenses/e-1"));
  EXPECT_FALSE(owner.records.count("employees/emp-x"));
}

TEST_F(Sync, removed_employee_loses_the_shop) {
  // Signed in before the removal, so the checks below cover a token that was already issued.
  const std::string staff = staffToken(kSeller, "54321");
  const std::string employee = textOf(get("/bootstrap", staff).body["employee_uuid"]);
  Till owner{ownerToken(), nullptr};
  pass(owner);
  Json rec = owner.records["employees/" + employee];
  rec["deleted"] = true;
  // Must be later than the stored version, or the deletion would lose to it as an older copy.
  rec["updatedAt"] = "2030-01-01T00:00:00.000Z";
  pass(owner, Json{{"employees", Json::array({rec})}});

  Res r = sync(staff, nullptr, Json::object());
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.code(), "no_shop");
  EXPECT_EQ(get("/bootstrap", staff).status, 409);
  Json body = phone(kSeller);
  body["pin"] = "54321";
  // A new sign-in with the right PIN fails as well, not just the old token.
  EXPECT_EQ(post("/auth/staff/pin", body).code(), "staff_not_found");
}

TEST_F(Sync, revision_moves_with_changes_only) {
  const std::string token = ownerToken();
  const int64_t before = toI(get("/rev?shop=1", token).body["rev"]);
  // An empty push is still a sync request, but it must leave the revision alone.
  ASSERT_EQ(sync(token, kPushOnly, Json::object()).status, 200);
  EXPECT_EQ(toI(get("/rev?shop=1", token).body["rev"]), before);
  ASSERT_EQ(sync(token, kPushOnly, Json{{"orders", Json::array({order("o-r", "2025-03-08T10:00:00.000Z", 1)})}}).status, 200);
  EXPECT_GT(toI(get("/rev?shop=1", token).body["rev"]), before);
}

TEST_F(Sync, unreadable_since_or_page_is_refused) {
  const std::string token = ownerToken();
  EXPECT_EQ(sync(token, "yesterday", Json::object()).code(), "bad_since");
  // The page is an object, as it should be, but its content cannot be read.
  EXPECT_EQ(sync(token, nullptr, Json::object(), Json{{"after", "x"}}).code(), "bad_page");
}

TEST_F(Sync, server_time_and_date_header_follow_the_service_clock) {
  // A till corrects its clock from both; a shifted service clock is how its tests fake a skew.
  const std::string token = ownerToken();
  // Three days in milliseconds, enough to change the calendar day that the header check compares.
  const int64_t shift = 3LL * 24 * 3600 * 1000;
  service().shiftClock(shift);
  Res r = sync(token, kPushOnly, Json::object());
  ASSERT_EQ(r.status, 200);
  const int64_t serverTime = *parseIsoMs(textOf(r.body["server_time"]));
  // A minute of slack covers the time between the answer and this reading of the clock; an
  // unshifted time would be off by three days.
  EXPECT_NEAR(static_cast<double>(serverTime), static_cast<double>(service().nowMs()), 60000.0);

  auto c = client();
  auto head = c.Get("/sapi/rev?shop=1", httplib::Headers{{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(head);
  // "Sun, 06 Nov 1994": the shifted day, not the machine's.
  EXPECT_EQ(head->get_header_value("Date").substr(0, 16), httpDate(service().nowMs()).substr(0, 16));
}

TEST_F(Sync, pull_since_a_server_time_neither_misses_nor_repeats_a_change) {
  // Back-to-back writes often share a millisecond; the reported server time must still split them.
  const std::string token = ownerToken();
  std::vector<std::string> times;
  for (int i = 0; i < 20; ++i) {
    // All twenty orders carry the same updatedAt, so only the server's own time for each write can
    // separate them.
    Res r = sync(token, kPushOnly, Json{{"orders", Json::array({order("o-" + std::to_string(i), "2025-03-08T10:00:00.000Z", i)})}});
    ASSERT_EQ(r.status, 200);
    times.push_back(textOf(r.body["server_time"]));
  }
  for (int i = 0; i < 20; ++i) {
    Till t(token, times[i]);
    pass(t);
    // The time reported with write i leaves the writes after it: 19 for i = 0, none for i = 19.
    // One more would be a repeat, one fewer a miss.
    EXPECT_EQ(t.records.size(), static_cast<size_t>(19 - i)) << i;
    EXPECT_FALSE(t.records.count("orders/o-" + std::to_string(i))) << i;
  }
}

}  // namespace
}  // namespace svc::test
