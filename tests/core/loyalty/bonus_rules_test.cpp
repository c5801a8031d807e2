/*
 * Checks how a stored bonus rule is judged against the clock, put into words, and moved between
 * local Prefs and the server. The schedule and wording cases are value tables that feed JSON rules
 * to static functions of Bonuses, while the sync cases use a fixture with a store and a scripted
 * server. A save stores the list, marks it dirty for its shop and pushes it whole; an accepted
 * push clears the mark. A load fetches only when nothing is dirty, so the sync cases set up the
 * list, the mark and the scripted answers before they run a task.
 */
#include "core/loyalty/bonuses.h"

#include "tests/core/docs/docs_fixture.h"
#include "tests/support/cases.h"

namespace {

// Builds the moment in UTC, so a case does not depend on the time zone of the machine. A time text
// that does not fit "HH:mm" becomes an invalid QTime, which QDateTime turns into midnight when the
// date is valid. A typo in a case would therefore move it to 00:00 instead of raising an error.
QDateTime at(const char* date, const char* time) {
  return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate),
                   QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm")), Qt::UTC);
}

struct ActiveCase {
  // Becomes the suffix of the test name through the lambda that closes the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  const char* rule;
  // Passed apart from the rule because activeNow sees no cart. The kinds vip and loyal_nth need a
  // client even when the rule has no clientsOnly key.
  bool hasClient;
  // Weekdays in a rule count from Monday as 1, so [6,7] is on for 2025-03-08 and off for the day
  // before.
  const char* date;
  const char* time;
  bool active;
};

class BonusActive : public ::testing::TestWithParam<ActiveCase> {};

// Both date bounds belong to the rule: until 2025-03-08 still holds at 23:59 that day and ends at
// 00:00 on the next. The hours include their start and exclude their end. A start later than the
// end wraps over midnight, so 22:00 to 06:00 covers 22:00 and 05:59 but neither 06:00 nor 12:00.
TEST_P(BonusActive, rule_applies_only_inside_its_schedule) {
  const ActiveCase c = GetParam();
  // A limit that cannot be read does not limit: days given as text, an hour such as 9h, or only
  // one of the two hours leaves the rule on. Equal hours mean the whole day, and a rule without an
  // active key counts as switched on.
  EXPECT_EQ(Bonuses::activeNow(J(c.rule), c.hasClient, at(c.date, c.time)), c.active);
}

// 2025-03-07 is a Friday, 2025-03-08 a Saturday.
INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusActive,
    ::testing::Values(
        ActiveCase{"no_active_key", R"({"kind":"scope_discount"})", false, "2025-03-08", "12:00", true},
        ActiveCase{"switched_off", R"({"active":false})", true, "2025-03-08", "12:00", false},
        ActiveCase{"clients_only_without_client", R"({"clientsOnly":true})", false, "2025-03-08", "12:00", false},
        ActiveCase{"clients_only_on_a_card", R"({"clientsOnly":true})", true, "2025-03-08", "12:00", true},
        ActiveCase{"vip_without_client", R"({"kind":"vip"})", false, "2025-03-08", "12:00", false},
        ActiveCase{"loyal_nth_without_client", R"({"kind":"loyal_nth"})", false, "2025-03-08", "12:00", false},
        ActiveCase{"before_from", R"({"from":"2025-03-01","until":"2025-03-08"})", false, "2025-02-28", "23:59", false},
        ActiveCase{"first_day", R"({"from":"2025-03-01","until":"2025-03-08"})", false, "2025-03-01", "00:00", true},
        ActiveCase{"last_day", R"({"from":"2025-03-01","until":"2025-03-08"})", false, "2025-03-08", "23:59", true},
        ActiveCase{"after_until", R"({"from":"2025-03-01","until":"2025-03-08"})", false, "2025-03-09", "00:00", false},
        ActiveCase{"weekend_on_saturday", R"({"days":[6,7]})", false, "2025-03-08", "12:00", true},
        ActiveCase{"weekend_on_friday", R"({"days":[6,7]})", false, "2025-03-07", "12:00", false},
        ActiveCase{"days_not_a_list", R"({"days":"6"})", false, "2025-03-07", "12:00", true},
        ActiveCase{"night_start", R"({"hourFrom":"22:00","hourTo":"06:00"})", false, "2025-03-08", "22:00", true},
        ActiveCase{"night_end", R"({"hourFrom":"22:00","hourTo":"06:00"})", false, "2025-03-08", "05:59", true},
        ActiveCase{"night_over", R"({"hourFrom":"22:00","hourTo":"06:00"})", false, "2025-03-08", "06:00", false},
        ActiveCase{"night_midday", R"({"hourFrom":"22:00","hourTo":"06:00"})", false, "2025-03-08", "12:00", false},
        ActiveCase{"equal_hours_all_day", R"({"hourFrom":"10:00","hourTo":"10:00"})", false, "2025-03-08", "03:00", true},
        ActiveCase{"one_hour_missing", R"({"hourFrom":"10:00"})", false, "2025-03-08", "03:00", true},
        ActiveCase{"unpadded_start", R"({"hourFrom":"9:00","hourTo":"18:00"})", false, "2025-03-08", "09:00", true},
        ActiveCase{"before_unpadded_start", R"({"hourFrom":"9:00","hourTo":"18:00"})", false, "2025-03-08", "08:59", false},
        ActiveCase{"bad_time_no_window", R"({"hourFrom":"9h","hourTo":"18:00"})", false, "2025-03-08", "03:00", true}),
    [](const auto& info) { return info.param.name; });

struct MinCase {
  const char* text;
  // Holds no value when the text is refused, which differs from 0, a valid count for midnight.
  std::optional<int> minutes;
};

class BonusMinutes : public ::testing::TestWithParam<MinCase> {};

// Hours times 60 plus minutes: " 09:30 " is 9 * 60 + 30 = 570 once the blanks are dropped. The
// hour may have one digit but the minutes need two, so 9:0 is refused, as are a three-digit hour
// and a third part. 24:00 is accepted as 1440, which lets a window end with the day.
TEST_P(BonusMinutes, time_texts_read_as_minutes) {
  EXPECT_EQ(Bonuses::_min(QString::fromUtf8(GetParam().text)), GetParam().minutes);
}

INSTANTIATE_TEST_SUITE_P(Bonuses, BonusMinutes,
                         ::testing::Values(MinCase{"9:00", 540}, MinCase{" 09:30 ", 570}, MinCase{"24:00", 1440},
                                           MinCase{"9:0", std::nullopt}, MinCase{"123:00", std::nullopt},
                                           MinCase{"", std::nullopt}, MinCase{"12:00:00", std::nullopt}),
                         CaseIndexName());

// Puts two products and one category in the store so that describe can turn ids into names. The
// ids "gone" and "nope" are not stored, and the cases that use them get the general words for a
// product or a category.
class RulesTest : public ShopTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand,
    // before the records are added.
    ShopTest::SetUp();
    putProduct(R"({"uuid":"A","name":"Кофе"})");
    putProduct(R"({"uuid":"B","name":"Круассан"})");
    store().put(QStringLiteral("categories"), J(R"({"uuid":"c1","name":"Выпечка"})"));
  }
  // Keeps the order of the list, so a comparison of ids checks positions too. Each rule must have
  // a string id, because get throws on another type.
  static std::vector<std::string> ids(const std::vector<Json>& rules) {
    std::vector<std::string> out;
    for (const Json& r : rules) out.push_back(r["id"].get<std::string>());
    return out;
  }
  // Reads the mark of a named shop, while Bonuses::pending() takes no shop. A missing or
  // non-boolean value counts as not dirty.
  bool dirty(qint64 shop) {
    const Json& v = Prefs::value(QStringLiteral("bonusesDirty:") + QString::number(shop));
    return v.is_boolean() && v.get<bool>();
  }
};

// Shared by the description and the schedule tables; only the function that receives the rule
// differs.
struct TextCase {
  const char* name;
  const char* rule;
  const char* text;
};

// Adds the parameter through WithParamInterface because TestWithParam would bring in a second
// ::testing::Test base beside the one from RulesTest.
class BonusDescribe : public RulesTest, public ::testing::WithParamInterface<TextCase> {};

// A value is a percentage unless dkind says "amount", except for per_spend, which is worded as
// money even with dkind "pct". A giftQty of 0 reads as 1, and a missing scope reads as all
// products. Money is grouped with a narrow no-break space and shows cents only when there are
// some: 5000 has none, 99.5 becomes 99,50. Quantities keep a decimal point, as in 1.5.
TEST_P(BonusDescribe, rule_is_described_by_its_kind) {
  EXPECT_EQ(Bonuses::describe(J(GetParam().rule)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusDescribe,
    ::testing::Values(
        TextCase{"spend_pct", R"({"kind":"spend_discount","minTotal":5000,"value":10})", "От 5\u202F000 ₸ — скидка 10%"},
        TextCase{"spend_amount", R"({"kind":"spend_discount","minTotal":5000,"dkind":"amount","value":300})", "От 5\u202F000 ₸ — скидка 300 ₸"},
        TextCase{"spend_gift", R"({"kind":"spend_gift","minTotal":1000,"giftId":"A","giftQty":0})", "От 1\u202F000 ₸ — подарок «Кофе» × 1"},
        TextCase{"buy_get", R"({"kind":"buy_get","buyQty":2,"getQty":1})", "2 + 1: все товары, в подарок самые дешёвые"},
        TextCase{"product_gift", R"({"kind":"product_gift","triggerId":"A","triggerQty":1.5,"giftId":"gone","giftQty":2})", "К «Кофе» от 1.5 шт — подарок «товар» × 2"},
        TextCase{"qty", R"({"kind":"qty_discount","scope":"category","scopeId":"c1","minQty":3,"pct":15})", "«Выпечка»: от 3 шт — скидка 15%"},
        TextCase{"nth", R"({"kind":"nth_discount","scope":"product","scopeId":"B","nth":3,"pct":50})", "«Круассан»: каждый 3-й — скидка 50%"},
        TextCase{"multi", R"({"kind":"multi_price","scope":"category","scopeId":"nope","nth":3,"value":100})", "«категория»: 3 шт за 100 ₸"},
        TextCase{"per_spend_always_money", R"({"kind":"per_spend","minTotal":1000,"dkind":"pct","value":50})", "Каждые 1\u202F000 ₸ — скидка 50 ₸"},
        TextCase{"special", R"({"kind":"special_price","scopeId":"A","value":99.5})", "«Кофе» за 99,50 ₸"},
        TextCase{"bundle", R"({"kind":"bundle","items":["A","B"],"value":150})", "«Кофе» + «Круассан» вместе за 150 ₸"},
        TextCase{"cross", R"({"kind":"cross_discount","triggerId":"A","pct":20,"scope":"product","scopeId":"B"})", "К «Кофе» — скидка 20% на «Круассан»"},
        TextCase{"first", R"({"kind":"first_purchase","value":5})", "Первая покупка — скидка 5%"},
        TextCase{"loyal", R"({"kind":"loyal_nth","nth":5,"dkind":"amount","value":500})", "Каждая 5-я покупка клиента — скидка 500 ₸"},
        TextCase{"vip", R"({"kind":"vip","minTotal":100000,"value":3})", "Купил на 100\u202F000 ₸ и больше — скидка 3%"},
        TextCase{"unknown_as_scope", R"({"kind":"mystery","pct":7})", "все товары: скидка 7%"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RulesTest, names_and_titles) {
  EXPECT_EQ(Bonuses::kindName(QStringLiteral("vip")), QStringLiteral("Постоянным клиентам"));
  // An unknown kind borrows the name and the wording of a scope discount, though applying such a
  // rule gives no discount.
  EXPECT_EQ(Bonuses::kindName(QStringLiteral("mystery")), QStringLiteral("Скидка на категорию или товар"));
  const Json blank = J(R"({"kind":"scope_discount","pct":5,"title":"   "})");
  // Three spaces count as no title, so title() falls back to the generated description.
  EXPECT_FALSE(Bonuses::_named(blank));
  EXPECT_EQ(Bonuses::title(blank), QStringLiteral("все товары: скидка 5%"));
  const Json own = J(R"({"kind":"scope_discount","pct":5,"title":" Счастливый час "})");
  EXPECT_TRUE(Bonuses::_named(own));
  // The shop's own title wins over the description and is trimmed for display.
  EXPECT_EQ(Bonuses::title(own), QStringLiteral("Счастливый час"));
}

class BonusSchedule : public ::testing::TestWithParam<TextCase> {};

// Parts appear in a fixed order, joined by a middle dot, and a part that limits nothing is left
// out. Days are sorted, so [7,6] starts with Saturday; all seven days give no text, and a number
// outside the week, such as 9, is skipped. Hours are shown as stored, without padding. A date is
// reformatted only if it parses as ISO, so 2025-3-8 stays as it was typed.
TEST_P(BonusSchedule, schedule_tells_when_the_rule_applies) {
  EXPECT_EQ(Bonuses::schedule(J(GetParam().rule)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusSchedule,
    ::testing::Values(TextCase{"nothing", R"({})", ""},
                      TextCase{"weekend", R"({"days":[7,6]})", "Сб, Вс"},
                      TextCase{"all_days", R"({"days":[1,2,3,4,5,6,7]})", ""},
                      TextCase{"bad_day_skipped", R"({"days":[9,1]})", "Пн"},
                      TextCase{"hours_as_stored", R"({"hourFrom":"9:00","hourTo":"18:00"})", "9:00–18:00"},
                      TextCase{"one_hour", R"({"hourFrom":"10:00"})", ""},
                      TextCase{"everything", R"({"days":[1],"hourFrom":"22:00","hourTo":"06:00","from":"2025-03-01",
                                 "until":"2025-3-8","clientsOnly":true})",
                               "Пн · 22:00–06:00 · с 01.03.2025 · до 2025-3-8 · только с карточкой клиента"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RulesTest, upsert_replaces_in_place_or_appends_and_remove_drops) {
  answer(200, "{}");
  // The stored array has a text entry between two rules. all() passes over it, and since upsert
  // writes back what it read, the entry is absent from the pushed body too.
  Prefs::set(Bonuses::_key(), J(R"([{"id":"a","pct":1},"junk",{"id":"b"}])"));
  // An empty optional means the push was accepted; a failure returns its code as text.
  EXPECT_EQ(runTask(Bonuses::upsert(J(R"({"id":"a","pct":2})"))), std::nullopt);
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Bonuses::all()[0]["pct"], 2);
  // No stored rule has the id "c", so it goes to the end and the positions of the others stay as
  // they were.
  runTask(Bonuses::upsert(J(R"({"id":"c"})")));
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a", "b", "c"}));
  runTask(Bonuses::remove(QStringLiteral("b")));
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a", "c"}));
  const auto pushes = seen("/pos/bonuses/save");
  // One push for each of the three changes. The assertion stops the test here, since back() on an
  // empty list would be undefined.
  ASSERT_EQ(pushes.size(), 3u);
  // The body carries the whole list as it stands after the change, not the difference, so a later
  // accepted push also makes up for an earlier failed one.
  EXPECT_EQ(J(pushes.back().body.c_str()), J(R"({"rules":[{"id":"a","pct":2},{"id":"c"}]})"));
  EXPECT_FALSE(Bonuses::pending());
}

struct PushCase {
  const char* name;
  int status;  // 0: nothing answers
  const char* body;
  // No value stands for success; otherwise this is the code that the save returns.
  std::optional<const char*> result;
  // Expected for 404 alone: a server without the service is told apart from one that refuses or
  // fails.
  bool missing;
};

class BonusPush : public RulesTest, public ::testing::WithParamInterface<PushCase> {};

// Any failure, even a refusal such as 422 that a repeat may not cure, leaves the edit in place and
// marked as unsent.
TEST_P(BonusPush, a_failed_push_keeps_the_list_saved_and_dirty_through_the_next_load) {
  const PushCase& c = GetParam();
  // Has to come before the save, because the push and the later load both go through this base.
  // The scripted handler is then not reached.
  if (c.status == 0) Api::setBase(QStringLiteral("http://127.0.0.1:1/sapi"));
  // The server keeps the handler after this statement, so the handler captures copies of the
  // values.
  const int status = c.status;
  const std::string body = c.body;
  // The server holds another list, which a load would fetch.
  server.answerBy([status, body](const ScriptServer::Seen& s) {
    if (s.method == "GET") return reply(200, R"({"rules":[{"id":"server"}]})");
    return reply(status, body);
  });
  Prefs::set(Bonuses::_key(), J(R"([{"id":"a"}])"));
  // The edit switches the rule off. If a load lost it, the shop would go on giving a discount that
  // its owner had stopped.
  const auto got = runTask(Bonuses::upsert(J(R"({"id":"a","active":false})")));
  EXPECT_EQ(got, c.result ? std::optional<QString>(QString::fromUtf8(*c.result)) : std::nullopt);
  EXPECT_EQ(Bonuses::serverMissing, c.missing);
  EXPECT_EQ(Bonuses::pending(), c.result.has_value());
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a"}));

  // With the mark cleared this load fetches, and the server's list replaces the local one. With
  // the mark still set it pushes again and meets the same failure.
  runTask(Bonuses::load());
  if (!c.result) {
    EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"server"}));
    return;
  }
  // Sent again, never replaced by the server's list: the rule stays off.
  EXPECT_TRUE(seen("/pos/bonuses").empty());
  EXPECT_TRUE(Bonuses::pending());
  ASSERT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Bonuses::all()[0]["active"], false);
}

// A code or error field in the body becomes the result, as with owner_only for 403 and rate for
// 429. An empty object leaves only the status, giving http_408 or http_422. The 404 and 500 rows
// have empty bodies and get fixed words instead.
INSTANTIATE_TEST_SUITE_P(Bonuses, BonusPush,
                         ::testing::Values(PushCase{"ok", 200, "{}", std::nullopt, false},
                                           PushCase{"not_ready", 404, "", "not_ready", true},
                                           PushCase{"unauthorized", 401, R"({"code":"unauthorized"})", "unauthorized", false},
                                           PushCase{"forbidden", 403, R"({"code":"owner_only"})", "owner_only", false},
                                           PushCase{"timed_out", 408, "{}", "http_408", false},
                                           PushCase{"refused_without_code", 422, "{}", "http_422", false},
                                           PushCase{"too_many", 429, R"({"error":"rate"})", "rate", false},
                                           PushCase{"server_fault", 500, "", "server_error", false},
                                           PushCase{"offline", 0, "", "offline", false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RulesTest, load_with_pending_changes_pushes_and_fetches_nothing) {
  Prefs::set(Bonuses::_key(), J(R"([{"id":"local"}])"));
  // Stands in for an earlier save whose push did not get through.
  Prefs::set(Bonuses::_dirty(), true);
  // The push receives this body as well, and the list stays "local", so rules in the answer to a
  // push are not taken over.
  answer(200, R"({"rules":[{"id":"server"}]})");
  runTask(Bonuses::load());
  EXPECT_TRUE(seen("/pos/bonuses").empty());
  // The path is compared whole: the save request is counted here but did not show up under the
  // shorter path above.
  ASSERT_EQ(seen("/pos/bonuses/save").size(), 1u);
  EXPECT_FALSE(Bonuses::pending());
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"local"}));
  runTask(Bonuses::load());  // the next load fetches again
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"server"}));
}

TEST_F(RulesTest, load_takes_only_a_rules_list_and_notes_a_missing_service) {
  Prefs::set(Bonuses::_key(), J(R"([{"id":"local"}])"));
  answer(404, "");
  runTask(Bonuses::load());
  EXPECT_TRUE(Bonuses::serverMissing);
  // The rules value is an object instead of an array. The answer still proves that the service
  // exists, so serverMissing is cleared, but the local list is kept.
  answer(200, R"({"rules":{"id":"x"}})");
  runTask(Bonuses::load());
  EXPECT_FALSE(Bonuses::serverMissing);
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"local"}));
  answer(500, "");
  runTask(Bonuses::load());
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"local"}));
}

TEST_F(RulesTest, an_older_push_never_clears_the_flag_of_a_newer_save) {
  // The first save's push is slow and accepted; the second's fails at once.
  server.answerBy([](const ScriptServer::Seen& s) {
    // Tells the two saves apart by content: only the second list contains the id "b".
    if (s.body.find("\"b\"") != std::string::npos) return reply(503);
    return reply(200, "{}", std::chrono::milliseconds(400));
  });
  auto first = Bonuses::saveAll({J(R"({"id":"a"})")});
  EXPECT_EQ(runTask(Bonuses::saveAll({J(R"({"id":"a"})"), J(R"({"id":"b"})")})), QStringLiteral("http_503"));
  // Awaited last, so the success for the older list is handled after the newer save has failed.
  // Clearing the mark at this point would leave "b" unsent with nothing to trigger another push.
  EXPECT_EQ(runTask(std::move(first)), std::nullopt);
  EXPECT_TRUE(Bonuses::pending());  // the list with "b" never reached the server
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RulesTest, a_list_fetched_before_a_save_does_not_replace_it) {
  server.answerBy([](const ScriptServer::Seen& s) {
    if (s.method == "GET") return reply(200, R"({"rules":[{"id":"old"}]})", std::chrono::milliseconds(400));
    return reply(200);
  });
  // Nothing is dirty yet, so this load fetches, and its slow answer is still on the way while the
  // save below runs from start to end.
  auto loading = Bonuses::load();
  EXPECT_EQ(runTask(Bonuses::saveAll({J(R"({"id":"new"})")})), std::nullopt);
  // The mark is already clear when the old list arrives. A load therefore cannot rely on pending()
  // alone to decide whether its answer is still current; it has to notice that a save happened
  // meanwhile.
  EXPECT_FALSE(Bonuses::pending());
  runTask(std::move(loading));
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"new"}));
}

TEST_F(RulesTest, answers_for_a_shop_left_meanwhile_change_nothing) {
  Prefs::set(QStringLiteral("bonusesDirty:8"), true);  // shop 8 has its own unsent edit
  // The delay keeps both requests unanswered until the session has moved to shop 8.
  answer(200, R"({"rules":[{"id":"seven"}]})", std::chrono::milliseconds(400));
  auto pushing = Bonuses::saveAll({J(R"({"id":"a"})")});
  auto loading = Bonuses::load();  // pending: pushes again
  signIn(cfg(8));
  runTask(std::move(pushing));
  runTask(std::move(loading));
  // The accepted push belonged to the other shop, so it must not clear this shop's mark.
  EXPECT_TRUE(dirty(8));
  EXPECT_TRUE(dirty(kShop));  // not known to have arrived as far as this till can tell
  // Nothing may be written under the key of the shop that happens to be signed in when an answer
  // arrives.
  EXPECT_TRUE(Prefs::value(QStringLiteral("bonuses:8")).is_null());

  // A fetch for shop 8 answered after switching back to shop 7.
  Prefs::set(QStringLiteral("bonusesDirty:8"), Json());
  // The mark of shop 8 has just been removed, so this load fetches instead of pushing. The delayed
  // answer set above still applies.
  auto fetching = Bonuses::load();
  signIn(cfg(kShop));
  runTask(std::move(fetching));
  EXPECT_TRUE(Prefs::value(QStringLiteral("bonuses:8")).is_null());
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"a"}));
}

TEST_F(RulesTest, no_shop_no_load) {
  // Drops the signed-in session, leaving no shop whose rules could be asked for.
  App::I().resetForTests();
  answer(200, R"({"rules":[]})");
  runTask(Bonuses::load());
  EXPECT_TRUE(server.seen().empty());
}

}  // namespace

namespace {

TEST_F(RulesTest, a_staff_session_never_pushes_the_owners_pending_list) {
  // Comes before the Prefs writes, because _key() and _dirty() take no argument and depend on the
  // current session.
  signIn(cfg(7, "staff"));
  Prefs::set(Bonuses::_key(), J(R"([{"id":"owners"}])"));
  Prefs::set(Bonuses::_dirty(), true);
  answer(200, R"({"rules":[{"id":"server"}]})");
  runTask(Bonuses::load());
  EXPECT_TRUE(seen("/pos/bonuses/save").empty());
  // The mark has to survive the staff session so that the owner's next load can still push the
  // edit. Replacing the list with the server's would lose it, which is why it also stays
  // unchanged.
  EXPECT_TRUE(Bonuses::pending());
  EXPECT_EQ(ids(Bonuses::all()), (std::vector<std::string>{"owners"}));
}

}  // namespace
