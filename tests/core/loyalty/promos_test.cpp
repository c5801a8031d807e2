/*
 * Checks how promo codes are judged, cached for the signed-in shop, and counted once a sale uses
 * them. The code list sits in Prefs under a key that carries the shop id, while uses wait in one
 * shared queue, "promoUses", whose entries name their own shop. A sale raises the local count
 * first and then tries to send the queue; load replaces the list and also starts a flush. The
 * tests script the server's answers, then compare what was sent, what is still queued and what the
 * list says. Flushes run on the Qt event loop, so a test that starts one indirectly must wait for
 * it before reading the results.
 */
#include "core/loyalty/promos.h"

#include "tests/core/docs/docs_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

class PromosTest : public ShopTest {
 protected:
  // Waits (real time) for the flush that markUsed or load started.
  void waitFlush() {
    // The flush moves forward only while events are processed, so this loop pumps them in slices
    // of up to 20 ms. After 10 seconds it gives up and the expectation below fails, instead of the
    // run hanging.
    QElapsedTimer t;
    t.start();
    while (Promos::flushing && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(Promos::flushing);
  }
  // Builds a queue entry with the same fields markUsed writes, so a test can fill the queue
  // without making a sale. Code and discount are fixed; the order id tells entries apart and the
  // shop decides who may send them.
  static Json use(const char* orderId, qint64 shop) {
    Json u = Json::object();
    u["code"] = "SALE";
    u["order_id"] = orderId;
    u["discount"] = 50;
    u["shop"] = shop;
    return u;
  }
  static Json queue() { return Prefs::value(QStringLiteral("promoUses")); }
  static std::vector<std::string> orderIds(const Json& q) {
    std::vector<std::string> out;
    for (const Json& e : q) out.push_back(e["order_id"].get<std::string>());
    return out;
  }
  // Lists the order ids in the order the server received them. Earlier flushes in the same test
  // stay in the record, so a second flush adds to the end.
  std::vector<std::string> sentIds() {
    std::vector<std::string> out;
    for (const auto& s : seen("/pos/promos/use")) out.push_back(J(s.body.c_str())["order_id"].get<std::string>());
    return out;
  }
  // Answers each use by its order id: listed ids get their status, others 200.
  void answerUses(std::map<std::string, int> statuses) {
    // The map is captured by value because the handler runs long after answerUses has returned. A
    // request without an order id, such as a list fetch, looks up "" and gets 200 unless "" is
    // listed.
    server.answerBy([statuses](const ScriptServer::Seen& s) {
      const auto body = parseJson(s.body);
      const std::string id = body && body->contains("order_id") ? (*body)["order_id"].get<std::string>() : "";
      const auto it = statuses.find(id);
      return reply(it == statuses.end() ? 200 : it->second);
    });
  }
};

struct CheckCase {
  const char* name;
  const char* promo;  // "null" for none
  double itemsTotal;
  const char* message;  // "" when the code applies
};

class PromoCheck : public PromosTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(PromoCheck, tests_run_in_order_and_the_first_failure_speaks) {
  const Json p = J(GetParam().promo);
  // A JSON null stands for a code that was not found, so it has to become nullopt; wrapped in an
  // optional it would count as a promo without an active flag.
  const auto got = Promos::check(p.is_null() ? std::nullopt : std::optional<Json>(p), GetParam().itemsTotal);
  EXPECT_EQ(got.value_or(QString()), QString::fromUtf8(GetParam().message));
}

// The shop's date is 2025-03-08.
INSTANTIATE_TEST_SUITE_P(
    Promos, PromoCheck,
    ::testing::Values(
        CheckCase{"missing", "null", 100, "Такого промокода нет"},
        CheckCase{"no_active", R"({"code":"A"})", 100, "Промокод выключен"},
        CheckCase{"off_before_expired", R"({"active":false,"validUntil":"2020-01-01"})", 100, "Промокод выключен"},
        CheckCase{"last_day", R"({"active":true,"validUntil":"2025-03-08"})", 100, ""},
        CheckCase{"expired", R"({"active":true,"validUntil":"2025-03-07"})", 100, "Срок промокода закончился"},
        CheckCase{"used_up", R"({"active":true,"maxUses":5,"uses":5})", 100, "Промокод уже использован"},
        CheckCase{"uses_left", R"({"active":true,"maxUses":5,"uses":4})", 100, ""},
        CheckCase{"no_limit", R"({"active":true,"uses":40})", 100, ""},
        CheckCase{"empty_limit_saved_as_zero", R"({"active":true,"maxUses":0,"uses":3})", 100, ""},
        CheckCase{"negative_limit", R"({"active":true,"maxUses":-1,"uses":3})", 100, ""},
        CheckCase{"text_limit", R"({"active":true,"maxUses":"1","uses":3})", 100, ""},
        CheckCase{"below_min", R"({"active":true,"minTotal":1000})", 999.99, "Промокод действует от 1\u202F000 ₸"},
        CheckCase{"within_a_cent", R"({"active":true,"minTotal":1000})", 999.996, ""},
        CheckCase{"used_up_before_min", R"({"active":true,"maxUses":1,"uses":1,"minTotal":1000})", 10, "Промокод уже использован"}),
    [](const auto& info) { return info.param.name; });

// Typed text loses its inner and outer whitespace and is upper-cased, so "  spr ing\t25 " finds
// SPRING25. Stored codes are compared as they are: typing "lower" looks for LOWER and misses the
// stored "lower". The bare string "junk" is skipped by all(), which leaves 2 of 3 entries.
TEST_F(PromosTest, typed_codes_are_normalised_stored_ones_are_not) {
  Prefs::set(Promos::_key(), J(R"([{"code":"SPRING25","value":5},"junk",{"code":"lower"}])"));
  ASSERT_TRUE(Promos::byCode(QStringLiteral("  spr ing\t25 ")));
  EXPECT_EQ((*Promos::byCode(QStringLiteral("spring25")))["value"], 5);
  EXPECT_FALSE(Promos::byCode(QStringLiteral("lower")));
  EXPECT_EQ(Promos::all().size(), 2u);
  EXPECT_EQ(Promos::label(J(R"({"kind":"amount","value":500})")), QStringLiteral("−500 ₸"));
  EXPECT_EQ(Promos::label(J(R"({"kind":"percent","value":12.5})")), QStringLiteral("−12.5%"));
}

// Only a reply that really holds a list may replace the stored one. Status 418 is returned as an
// error, while a 200 whose promos field is text counts as success, yet both leave OLD in place.
TEST_F(PromosTest, load_keeps_the_list_when_the_fetch_fails_and_replaces_it_when_it_works) {
  Prefs::set(Promos::_key(), J(R"([{"code":"OLD"}])"));
  answer(418, "");
  EXPECT_EQ(runTask(Promos::load()), QStringLiteral("http_418"));
  EXPECT_EQ(Promos::all().size(), 1u);
  answer(200, R"({"promos":"not a list"})");
  EXPECT_EQ(runTask(Promos::load()), std::nullopt);
  EXPECT_EQ(Promos::all()[0]["code"], "OLD");
  answer(200, R"({"promos":[{"code":"NEW"}]})");
  EXPECT_EQ(runTask(Promos::load()), std::nullopt);
  waitFlush();
  EXPECT_EQ(Promos::all()[0]["code"], "NEW");
}

// The request leaves while shop 7 is signed in and its answer arrives 400 ms later, after the
// switch to shop 8. It must be written under neither key, or one shop's codes would show up in the
// other. Dropping it is not an error, so load still returns nullopt.
TEST_F(PromosTest, a_list_for_the_shop_left_meanwhile_changes_nothing) {
  Prefs::set(QStringLiteral("promos:7"), J(R"([{"code":"SEVEN"}])"));
  answer(200, R"({"promos":[{"code":"FROM_SEVEN"}]})", std::chrono::milliseconds(400));
  auto loading = Promos::load();
  signIn(cfg(8));
  EXPECT_EQ(runTask(std::move(loading)), std::nullopt);
  EXPECT_EQ(Prefs::value(QStringLiteral("promos:7"))[0]["code"], "SEVEN");
  EXPECT_TRUE(Prefs::value(QStringLiteral("promos:8")).is_null());
}

// The delayed list still says 1 use of 2, but the sale made meanwhile has raised the local count
// to 2. Taking the server's number as it stands would let the code through once more. The 503
// keeps the use unsent, so the server cannot have counted it.
TEST_F(PromosTest, a_fetch_sent_before_a_sale_does_not_undo_its_use) {
  Prefs::set(Promos::_key(), J(R"([{"code":"SALE","uses":1,"maxUses":2,"active":true}])"));
  server.answerBy([](const ScriptServer::Seen& s) {
    if (s.path == "/sapi/pos/promos") return reply(200, R"({"promos":[{"code":"SALE","uses":1,"maxUses":2,"active":true}]})", std::chrono::milliseconds(400));
    return reply(503);
  });
  auto loading = Promos::load();
  Promos::markUsed(QStringLiteral("SALE"), QStringLiteral("o1"), 50);
  runTask(std::move(loading));
  waitFlush();
  EXPECT_EQ(Promos::all()[0]["uses"], 2);
  EXPECT_EQ(Promos::check(Promos::byCode(QStringLiteral("SALE")), 100), QStringLiteral("Промокод уже использован"));
}

// Counting does not depend on the connection: the text "3" is read as a number and two sales bring
// it to 5, while OTHER stays at 1. The failed sends leave both uses queued, each with its own
// discount and the shop that made the sale.
TEST_F(PromosTest, uses_are_counted_at_once_and_queued_in_order_while_offline) {
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  Prefs::set(Promos::_key(), J(R"([{"code":"SALE","uses":"3"},{"code":"OTHER","uses":1}])"));
  Promos::markUsed(QStringLiteral("SALE"), QStringLiteral("o1"), 50);
  waitFlush();
  Promos::markUsed(QStringLiteral("SALE"), QStringLiteral("o2"), 25.5);
  waitFlush();
  EXPECT_EQ(Promos::all()[0]["uses"], 5);
  EXPECT_EQ(Promos::all()[1]["uses"], 1);
  EXPECT_EQ(orderIds(queue()), (std::vector<std::string>{"o1", "o2"}));
  EXPECT_EQ(queue()[1]["discount"], 25.5);
  EXPECT_EQ(queue()[1]["shop"], kShop);
}

// An entry leaves the queue only after its own answer. Here o1 is accepted and removed, o2 gets a
// 500 and stays, and o3 is not tried, so the order holds for the next flush.
TEST_F(PromosTest, flush_sends_oldest_first_and_stops_at_a_server_error) {
  Prefs::set(QStringLiteral("promoUses"), Json::array({use("o1", kShop), use("o2", kShop), use("o3", kShop)}));
  answerUses({{"o2", 500}});
  runTask(Promos::flush());
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"o1", "o2"}));
  EXPECT_EQ(orderIds(queue()), (std::vector<std::string>{"o2", "o3"}));
  EXPECT_EQ(J(seen("/pos/promos/use")[0].body.c_str()), use("o1", kShop));  // the entry itself is the body
}

struct RefusalCase {
  int status;
  bool kept;
};

class PromoRefusal : public PromosTest, public ::testing::WithParamInterface<RefusalCase> {};

// 401, 408, 429 and 503 may pass, so the use stays at the head and blocks o2 behind it. Other
// refusals, even a 302, would come back the same, so o1 is dropped and the flush goes on to o2,
// which gets 200 and empties the queue.
TEST_P(PromoRefusal, passing_refusals_keep_the_use_final_ones_drop_it) {
  Prefs::set(QStringLiteral("promoUses"), Json::array({use("o1", kShop), use("o2", kShop)}));
  answerUses({{"o1", GetParam().status}});
  runTask(Promos::flush());
  if (GetParam().kept) {
    EXPECT_EQ(orderIds(queue()), (std::vector<std::string>{"o1", "o2"}));
    EXPECT_EQ(sentIds(), (std::vector<std::string>{"o1"}));
  } else {
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(sentIds(), (std::vector<std::string>{"o1", "o2"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Promos, PromoRefusal,
                         ::testing::Values(RefusalCase{401, true}, RefusalCase{408, true}, RefusalCase{429, true},
                                           RefusalCase{503, true}, RefusalCase{400, false}, RefusalCase{404, false},
                                           RefusalCase{409, false}, RefusalCase{302, false}),
                         [](const auto& info) { return "status" + std::to_string(info.param.status); });

// Flush sends only entries of the signed-in shop and steps over the rest without disturbing their
// order. The entry with shop 0 is dropped unsent. After signing in to shop 8, a1 and a2 go out in
// their original order.
TEST_F(PromosTest, another_shops_uses_wait_for_that_shop) {
  Prefs::set(QStringLiteral("promoUses"),
             Json::array({use("a1", 8), use("b1", kShop), use("a2", 8), use("x", 0), use("b2", kShop)}));
  answerUses({});
  runTask(Promos::flush());
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(orderIds(queue()), (std::vector<std::string>{"a1", "a2"}));  // the use without a shop can never go
  signIn(cfg(8));
  runTask(Promos::flush());
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"b1", "b2", "a1", "a2"}));
  EXPECT_TRUE(queue().empty());
}

TEST_F(PromosTest, a_second_flush_while_one_runs_does_nothing) {
  Prefs::set(QStringLiteral("promoUses"), Json::array({use("o1", kShop)}));
  server.answerBy([](const ScriptServer::Seen&) { return reply(200, "{}", std::chrono::milliseconds(300)); });
  auto first = Promos::flush();
  // This call returns while the first is still waiting for its 300 ms answer, which is why
  // flushing is true afterwards. Without the guard o1 would be sent, and counted, twice.
  runTask(Promos::flush());
  EXPECT_TRUE(Promos::flushing);
  runTask(std::move(first));
  EXPECT_EQ(sentIds().size(), 1u);
  EXPECT_TRUE(queue().empty());
}

struct SaveCase {
  const char* name;
  int status;
  const char* body;
  const char* code;  // "" for success
  const char* message;
};

class PromoSave : public PromosTest, public ::testing::WithParamInterface<SaveCase> {};

// The error comes from the reply's "code" field, else its "error" field, else "http_" and the
// status, so an empty 404 gives http_404. One scripted answer serves save, delete and the reload
// after them.
TEST_P(PromoSave, save_and_delete_report_codes_and_reload_on_success) {
  answer(GetParam().status, GetParam().body);
  const Json body = J(R"({"code":"SPRING","kind":"percent","value":10,"min_total":0,"valid_until":"","max_uses":0,"active":true})");
  const auto saved = runTask(Promos::save(body));
  const auto removed = runTask(Promos::remove(QStringLiteral("SPRING")));
  EXPECT_EQ(saved.value_or(QString()), QString::fromUtf8(GetParam().code));
  EXPECT_EQ(removed.value_or(QString()), QString::fromUtf8(GetParam().code));
  if (saved) {
    EXPECT_EQ(Promos::error(*saved), QString::fromUtf8(GetParam().message));
  }
  ASSERT_EQ(seen("/pos/promos/save").size(), 1u);
  EXPECT_EQ(J(seen("/pos/promos/save")[0].body.c_str()), body);  // sent unchanged
  EXPECT_EQ(J(seen("/pos/promos/delete")[0].body.c_str()), J(R"({"code":"SPRING"})"));
  // Success reloads the list once after the save and once after the delete, hence 2 fetches; a
  // refusal fetches nothing.
  EXPECT_EQ(seen("/pos/promos").size(), saved ? 0u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Promos, PromoSave,
    ::testing::Values(SaveCase{"ok", 200, "{}", "", ""},
                      SaveCase{"owner_only", 403, R"({"code":"owner_only"})", "owner_only", "Промокоды создаёт владелец"},
                      SaveCase{"bad_code", 400, R"({"code":"bad_code"})", "bad_code", "Код: от 3 до 32 латинских букв или цифр"},
                      SaveCase{"bad_value", 400, R"({"error":"bad_value"})", "bad_value", "Неверный размер скидки"},
                      SaveCase{"not_on_server", 404, "", "http_404", "Промокоды ещё не включены на сервере"},
                      SaveCase{"other", 418, "", "http_418", "Не удалось сохранить (http_418)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PromosTest, save_without_connection_is_offline) {
  Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  EXPECT_EQ(runTask(Promos::save(J(R"({"code":"X"})"))), QStringLiteral("offline"));
  EXPECT_EQ(Promos::error(QStringLiteral("offline")), QStringLiteral("Нет связи с интернетом"));
}

}  // namespace
