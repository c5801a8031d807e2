/*
 * Hands configuration JSON straight to the application singleton and checks what its getters work
 * out from it: permissions, shop identity, currency, switches, accent and actor name. No sign-in
 * request is needed, because applying a configuration is enough to set the current shop and, given
 * a shop id, to open its store. Some answers also depend on saved preferences, on store records or
 * on the virtual clock, so tests set those up next to the configuration. The fixture resets the
 * singletons around each test, while inside one test a later configuration takes over from the
 * earlier one.
 */
#include "tests/core/session/session_fixture.h"

namespace {

class ConfigTest : public SessionTest {
 protected:
  // Runs the task to its end, so the getters can be read on the next line.
  void use(const char* cfg) { runTask(App::I()._applyBootstrap(J(cfg))); }
};

struct CanCase {
  const char* name;
  const char* cfg;
  const char* permission;
  bool allowed;
};

class ConfigCan : public ConfigTest, public ::testing::WithParamInterface<CanCase> {};

// The role decides first. An owner passes whatever the flags say; for staff a boolean flag
// decides, and anything else leaves it to the permission's default.
TEST_P(ConfigCan, owners_pass_staff_use_flags_or_defaults) {
  use(GetParam().cfg);
  EXPECT_EQ(App::I().can(GetParam().permission), GetParam().allowed);
}

// Holds the three kinds of flag: true, false, and the text "no", which is not a boolean and so
// must not be read as a refusal.
const char* kStaff = R"({"role":"staff","employee_perms":{"canSeeFinance":true,"canDelete":"no","canSendSms":false}})";

// A configuration without a role counts as the owner's. For staff the default is off for
// canSeeFinance but on for the others here, even for a name nobody defined, such as canFly.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigCan,
    ::testing::Values(CanCase{"owner_sees_finance", R"({"role":"owner"})", "canSeeFinance", true},
                      CanCase{"no_role_is_owner", "{}", "canCloseShift", true},
                      CanCase{"staff_flag_true", kStaff, "canSeeFinance", true},
                      CanCase{"staff_non_bool_falls_back_to_default", kStaff, "canDelete", true},
                      CanCase{"staff_flag_false", kStaff, "canSendSms", false},
                      CanCase{"staff_default_finance_off", R"({"role":"staff"})", "canSeeFinance", false},
                      CanCase{"staff_default_on", R"({"role":"staff"})", "canManageStock", true},
                      CanCase{"staff_unknown_permission", R"({"role":"staff"})", "canFly", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConfigTest, shop_identity_and_currency) {
  use("{}");
  EXPECT_EQ(App::I().shopId(), 0);
  EXPECT_TRUE(App::I().shop().empty());
  EXPECT_EQ(App::I().currency(), QString());
  // The id may come as text. A custom symbol of nothing but blanks counts as absent, so the plain
  // symbol is used, trimmed.
  use(R"({"shop":{"id":"12","currency_symbol":" сом ","currency_symbol_custom":"   "}})");
  EXPECT_EQ(App::I().shopId(), 12);
  EXPECT_EQ(App::I().currency(), QStringLiteral("сом"));
  use(R"({"shop":{"id":12,"currency_symbol":"сом","currency_symbol_custom":" $ "}})");
  EXPECT_EQ(App::I().currency(), QStringLiteral("$"));
  // Thousands are parted by the narrow no-break space U+202F and decimals by a comma, with two
  // digits: 1200.5 becomes 1 200,50 and the symbol follows.
  EXPECT_EQ(App::I().m(1200.5), QStringLiteral("1\u202F200,50 $"));
}

struct SwitchCase {
  const char* name;
  const char* cfg;
  bool shifts;
  bool discount;
};

class ConfigSwitches : public ConfigTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ConfigSwitches, feature_and_preference_switches) {
  use(GetParam().cfg);
  EXPECT_EQ(App::I().shiftsEnabled(), GetParam().shifts);
  EXPECT_EQ(App::I().pref("discount"), GetParam().discount);
}

// Shifts need the shop's own flag, and a feature set to false overrides it. The discount
// preference is on unless app_prefs says false; app_prefs may be an object or JSON text, and text
// that does not parse leaves the default.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigSwitches,
    ::testing::Values(
        SwitchCase{"feature_off_wins", R"({"shop":{"shifts_enabled":true},"features":{"shifts":false}})", false, true},
        SwitchCase{"missing_feature_counts_on", R"({"shop":{"shifts_enabled":true}})", true, true},
        SwitchCase{"prefs_as_json_text", R"({"shop":{"app_prefs":"{\"discount\":false}"}})", false, false},
        SwitchCase{"prefs_unparsable_text", R"({"shop":{"app_prefs":"{oops"}})", false, true},
        SwitchCase{"prefs_object_without_key", R"({"shop":{"app_prefs":{"x":1}}})", false, true},
        SwitchCase{"prefs_object_false", R"({"shop":{"app_prefs":{"discount":false}}})", false, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConfigTest, font_scale_is_clamped_when_read) {
  struct Case {
    Json stored;
    double read;
  };
  // The values go into the preferences directly, so the limits must hold on reading: 2.0 reads as
  // 1.4 and 0.5 as 0.85. Text reads as 1.0, while a whole number is accepted.
  for (const auto& c : {Case{2.0, 1.4}, Case{0.5, 0.85}, Case{"big", 1.0}, Case{1, 1.0}, Case{1.2, 1.2}}) {
    Prefs::set("fontScale", c.stored);
    EXPECT_DOUBLE_EQ(App::I().fontScale(), c.read) << dumpJson(c.stored);
  }
}

TEST_F(ConfigTest, accent_choice_order_own_then_shop_then_first) {
  use(R"({"shop":{"id":5,"app_accent":"sun"}})");
  EXPECT_EQ(App::I().accentId(), QStringLiteral("gold"));
  // An unknown own accent still hides the shop's: the result is tarvell, not the gold that the
  // shop's "sun" stands for.
  Prefs::set("accent:5", "nope");
  EXPECT_EQ(App::I().accentId(), QStringLiteral("tarvell"));
  App::I().setAccent("ocean");
  EXPECT_EQ(Prefs::getText("accent:5"), QStringLiteral("ocean"));
  EXPECT_EQ(App::I().accentId(), QStringLiteral("ocean"));
}

TEST_F(ConfigTest, no_accent_drops_the_tills_own_so_the_shops_shows) {
  use(R"({"shop":{"id":5,"app_accent":"ocean"}})");
  // One chosen before any shop was known, one for this shop.
  Prefs::set("accent", "gold");
  App::I().setAccent("ruby");
  EXPECT_EQ(App::I().accentId(), QStringLiteral("ruby"));
  // Both saved keys have to go. If only accent:5 were removed, the older gold could come back as
  // the till's own choice and hide the shop's ocean.
  App::I().setAccent(std::nullopt);
  EXPECT_TRUE(Prefs::value("accent:5").is_null());
  EXPECT_EQ(App::I().ownAccent(), std::nullopt);
  EXPECT_EQ(App::I().accentId(), QStringLiteral("ocean"));
  App::I().setAccent(QString());
  EXPECT_EQ(App::I().ownAccent(), std::nullopt);
}

TEST_F(ConfigTest, choosing_an_accent_during_a_season_shows_it_at_once) {
  time().setNow(QDateTime(QDate(2026, 12, 30), QTime(12, 0), Qt::UTC));
  use(R"({"shop":{"id":5,"timezone":"UTC"}})");
  EXPECT_EQ(App::I().shownAccentId(), QStringLiteral("ruby"));
  // On 30 December the season's ruby covers the usual accent. Choosing one records a skip for that
  // season and year; without it the new choice would be saved but not shown.
  App::I().setAccent("ocean");
  EXPECT_EQ(Prefs::getText("seasonSkip"), QStringLiteral("newyear:2026"));
  EXPECT_EQ(App::I().shownAccentId(), QStringLiteral("ocean"));
}

TEST_F(ConfigTest, actor_name_for_owner_and_staff) {
  // A merchant name of blanks counts as none, and an owner then gets the general word, not the
  // phone number.
  use(R"({"merchant":{"name":"  ","phone":"+992900"}})");
  EXPECT_EQ(App::I().actorName(), QStringLiteral("Владелец"));
  use(R"({"role":"staff","merchant":{"phone":"+992900"},"shop":{"id":5}})");
  EXPECT_EQ(App::I().actorName(), QStringLiteral("+992900"));
  use(R"({"role":"staff","employee_uuid":"e1","staff_name":"Аня","merchant":{"phone":"+992900"},"shop":{"id":5}})");
  EXPECT_EQ(App::I().actorName(), QStringLiteral("Аня"));
  // The employee record is looked up at each call, so its trimmed name replaces staff_name without
  // applying the configuration again.
  App::I().store()->put("employees", J(R"({"uuid":"e1","name":" Зарина "})"));
  EXPECT_EQ(App::I().actorName(), QStringLiteral("Зарина"));
}

TEST_F(ConfigTest, getters_hand_out_copies) {
  // The 7 in the list is no shop object and is left out, so two of three entries remain.
  use(R"({"shop":{"id":5,"name":"A"},"shops":[{"uuid":"a"},7,{"uuid":"b"}]})");
  Json s = App::I().shop();
  s["name"] = "B";
  EXPECT_EQ(textOf(App::I().shop()["name"]), QStringLiteral("A"));
  EXPECT_EQ(App::I().shops().size(), 2u);
}

}  // namespace
