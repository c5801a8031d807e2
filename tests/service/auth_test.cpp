// Sign-in by phone code, owner password and staff PIN, and the life of a session.
#include "tests/service/service_fixture.h"
#include "tests/support/cases.h"

namespace svc::test {
namespace {

// Held as 64-bit because the clock shifts built from it grow large: 31 days is 2,678,400,000 ms,
// more than a 32-bit int can hold.
constexpr int64_t kMinute = 60 * 1000;

class Auth : public ServiceTest {
 protected:
  Res requestCode(const char* number) { return post("/auth/request-code", phone(number)); }
  // Sends the same number that asked for the code, since the service looks the code up by phone.
  // The whole answer is returned, so a caller can read the token on success or the error code on
  // refusal.
  Res verify(const char* number, const std::string& code) {
    Json body = phone(number);
    body["code"] = code;
    body["device"] = "tarvell-pos-windows";
    return post("/auth/verify", body);
  }
  // Takes the code straight from the running service instead of from a message. The key joins dial
  // code and number, and the result is empty when the service holds no code for that number.
  std::string sentCode(const char* number) {
    return service().lastCode(phoneKey(kDial, number)).value_or("");
  }
  // A code of the same length that is surely not the right one.
  static std::string otherThan(const std::string& code) {
    // Changing the first digit alone keeps the length and the digits valid: "4821" becomes "5821",
    // and "9300" wraps round to "0300". The code must not be empty, because its first character is
    // read and replaced.
    std::string out = code;
    out[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
    return out;
  }
};

// One number and the answer expected for it. The last three fields are compared only when status
// is 200, so a refused row may leave them blank.
struct MethodCase {
  const char* number;
  int status;
  const char* method;
  bool exists;
  bool passwordAvailable;
};

class AuthMethod : public ServiceTest, public ::testing::WithParamInterface<MethodCase> {};

// Names are picked by position, so this list must keep the order and the length of the rows given
// to the suite. A fifth row without a fifth name would read past the array.
std::string MethodName(const ::testing::TestParamInfo<MethodCase>& info) {
  static const char* kNames[] = {"owner", "staff", "unknown", "too_short"};
  return kNames[info.index];
}

TEST_P(AuthMethod, tells_how_a_number_signs_in) {
  const MethodCase& c = GetParam();
  Res r = post("/auth/method", phone(c.number));
  ASSERT_EQ(r.status, c.status) << r.raw;
  // A refused number ends the test here, since the fields below belong to a successful answer.
  if (c.status != 200) {
    EXPECT_EQ(r.code(), "bad_phone");
    return;
  }
  EXPECT_EQ(r.body["method"], c.method);
  EXPECT_EQ(r.body["exists"], c.exists);
  EXPECT_EQ(r.body["password_available"], c.passwordAvailable);
}

// A well-formed number without an account still gets 200, with method "none"; a number that is too
// short is what earns 400. The cashier differs from the owner in having a PIN and no password.
INSTANTIATE_TEST_SUITE_P(Auth, AuthMethod,
                         ::testing::Values(MethodCase{kOwner, 200, "otp", true, true},
                                           MethodCase{kCashier, 200, "staff_pin", true, false},
                                           MethodCase{"911222333", 200, "none", false, false},
                                           MethodCase{"12345", 400, "", false, false}),
                         MethodName);

TEST_F(Auth, code_signs_in_once_and_the_token_opens_the_shop) {
  ASSERT_EQ(requestCode(kOwner).status, 200);
  const std::string code = sentCode(kOwner);
  // The length is checked before the code is used, because otherThan needs at least one character.
  ASSERT_EQ(code.size(), 4u);

  // The miss comes first on purpose: it shows that one wrong guess leaves the code usable for the
  // next line.
  EXPECT_EQ(verify(kOwner, otherThan(code)).code(), "wrong");
  Res ok = verify(kOwner, code);
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["is_new"], false);
  const std::string token = textOf(ok.body["token"]);
  ASSERT_EQ(token.size(), 64u);

  Res boot = get("/bootstrap", token);
  ASSERT_EQ(boot.status, 200);
  EXPECT_EQ(boot.body["role"], "owner");
  EXPECT_EQ(boot.body["shop"]["id"], 1);

  // A used code is gone: replaying it must not open a second session.
  EXPECT_EQ(verify(kOwner, code).code(), "expired");
}

TEST_F(Auth, code_expires_after_five_minutes) {
  ASSERT_EQ(requestCode(kOwner).status, 200);
  const std::string code = sentCode(kOwner);
  // Moves the service's clock 301,000 ms instead of waiting, one second beyond the limit.
  service().shiftClock(5 * kMinute + 1000);
  Res r = verify(kOwner, code);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.code(), "expired");
}

TEST_F(Auth, fifth_wrong_code_burns_the_code) {
  ASSERT_EQ(requestCode(kOwner).status, 200);
  const std::string code = sentCode(kOwner);
  // Misses one to four answer "wrong" and the fifth answers "attempts". After that the right code
  // is refused too, with the same "expired" as a code that was used or has run out.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(verify(kOwner, otherThan(code)).code(), "wrong") << i;
  EXPECT_EQ(verify(kOwner, otherThan(code)).code(), "attempts");
  EXPECT_EQ(verify(kOwner, code).code(), "expired");
}

TEST_F(Auth, new_code_waits_a_minute_and_at_most_five_an_hour) {
  ASSERT_EQ(requestCode(kOwner).status, 200);
  Res again = requestCode(kOwner);
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.code(), "rate");
  // The wait is in seconds, so a second request made at once must be told between 1 and 60.
  EXPECT_GE(toI(again.body["retry_after"]), 1);
  EXPECT_LE(toI(again.body["retry_after"]), 60);

  // Sends requests two to five, each 61 seconds after the one before, so the minute's limit never
  // refuses them. The sixth comes 305 seconds after the first: past the minute's wait again, but
  // well inside the hour.
  for (int i = 1; i < 5; ++i) {
    service().shiftClock(kMinute + 1000);
    ASSERT_EQ(requestCode(kOwner).status, 200) << i;
  }
  service().shiftClock(kMinute + 1000);
  Res sixth = requestCode(kOwner);
  EXPECT_EQ(sixth.code(), "rate");
  EXPECT_GT(toI(sixth.body["retry_after"]), 60);  // the hour's limit, not the minute's
}

// A verified code proves the number, not an account. The token is issued all the same, and the
// shop configuration then answers 401 with "no_merchant" rather than "unauthorized".
TEST_F(Auth, unknown_number_verifies_as_new_and_has_no_account) {
  ASSERT_EQ(requestCode("911222333").status, 200);
  Res r = verify("911222333", sentCode("911222333"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["is_new"], true);
  Res boot = get("/bootstrap", textOf(r.body["token"]));
  EXPECT_EQ(boot.status, 401);
  EXPECT_EQ(boot.code(), "no_merchant");
}

TEST_F(Auth, password_refuses_after_five_misses_until_the_window_passes) {
  Json wrong = phone(kOwner);
  wrong["password"] = "not-it";
  // The five misses still answer "wrong_password"; the refusal starts with the sixth attempt.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/auth/password/login", wrong).code(), "wrong_password") << i;

  Json right = phone(kOwner);
  right["password"] = kOwnerPassword;
  // The right password is sent here to show that the count of misses decides, whatever the
  // password.
  Res refused = post("/auth/password/login", right);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.code(), "rate");
  EXPECT_GE(toI(refused.body["retry_after"]), 1);

  // 901 seconds, one more than the 15-minute window. The same body that was just refused must now
  // sign in.
  service().shiftClock(15 * kMinute + 1000);
  Res ok = post("/auth/password/login", right);
  EXPECT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(textOf(ok.body["token"]).size(), 64u);
}

// The session carries the employee's own rights and identity, which the till reads from the
// configuration answer rather than from the sign-in.
TEST_F(Auth, staff_pin_gives_a_staff_session_of_its_shop) {
  Json body = phone(kSeller);
  body["pin"] = "54321";
  Res r = post("/auth/staff/pin", body);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["staff_name"], "Сино Продавец");

  Res boot = get("/bootstrap", textOf(r.body["token"]));
  ASSERT_EQ(boot.status, 200);
  EXPECT_EQ(boot.body["role"], "staff");
  EXPECT_EQ(boot.body["employee_can_see_others"], false);
  EXPECT_EQ(boot.body["employee_perms"]["canDelete"], false);
  EXPECT_EQ(boot.body["shops"].size(), 1u);  // staff see only their own shop
  EXPECT_FALSE(textOf(boot.body["employee_uuid"]).empty());
}

// The expected code also serves as the test's name, so each row needs a different one.
struct PinCase {
  const char* number;
  const char* pin;
  const char* code;
};

class StaffPinRefused : public ServiceTest, public ::testing::WithParamInterface<PinCase> {};

TEST_P(StaffPinRefused, answers_the_reason) {
  // Replaces the demo service that SetUp has already started, because the numbers in the rows
  // belong to the small shop.
  startService(smallSeed());
  Json body = Json{{"phone", GetParam().number}, {"dial_code", "+992"}, {"pin", GetParam().pin}};
  EXPECT_EQ(post("/auth/staff/pin", body).code(), GetParam().code);
}

// The first employee's PIN is 11111, so 22222 misses; 700000009 is nobody's number; 700000003 is
// an employee whose seed entry has no PIN at all.
INSTANTIATE_TEST_SUITE_P(Auth, StaffPinRefused,
                         ::testing::Values(PinCase{"700000002", "22222", "wrong_pin"},
                                           PinCase{"700000009", "11111", "staff_not_found"},
                                           PinCase{"700000003", "11111", "pin_not_synced"}),
                         [](const auto& info) { return std::string(info.param.code); });

TEST_F(Auth, staff_pin_refuses_after_five_misses) {
  Json body = phone(kCashier);
  body["pin"] = "00000";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post("/auth/staff/pin", body).code(), "wrong_pin") << i;
  // This is the cashier's real PIN, and after five misses it is refused like the wrong one.
  body["pin"] = "12345";
  EXPECT_EQ(post("/auth/staff/pin", body).code(), "rate");
}

// The small shop's owner is seeded with the method "password_login". The service reports that
// method and also declines to send a code to the number.
TEST_F(Auth, password_number_is_told_to_use_the_password) {
  startService(smallSeed());
  EXPECT_EQ(post("/auth/method", Json{{"phone", "700000001"}, {"dial_code", "+992"}}).body["method"], "password_login");
  EXPECT_EQ(post("/auth/request-code", Json{{"phone", "700000001"}, {"dial_code", "+992"}}).code(), "use_password");
}

TEST_F(Auth, session_ends_with_unauthorized) {
  const std::string token = ownerToken();
  EXPECT_EQ(get("/bootstrap", token).status, 200);

  // A missing token and an unknown one get the same answer.
  EXPECT_EQ(get("/bootstrap").code(), "unauthorized");
  EXPECT_EQ(get("/bootstrap", "f00d").code(), "unauthorized");

  // A second sign-in of the same owner opens a separate session, which the logout with "all" set
  // to 0 must leave alone.
  const std::string other = ownerToken();
  ASSERT_EQ(post("/auth/logout", Json{{"all", 0}}, token).status, 200);
  Res out = get("/bootstrap", token);
  EXPECT_EQ(out.status, 401);
  EXPECT_EQ(out.code(), "unauthorized");
  EXPECT_EQ(get("/bootstrap", other).status, 200);  // signing out one till leaves the others

  // 31 days in milliseconds. The session that survived the logout now ends by age.
  service().shiftClock(31LL * 24 * 60 * kMinute);
  EXPECT_EQ(get("/bootstrap", other).code(), "unauthorized");
}

TEST_F(Auth, logout_of_all_ends_every_session_of_the_number) {
  // Two sessions of one number: the logout is sent with the first, and the check is made on the
  // second.
  const std::string a = ownerToken(), b = ownerToken();
  ASSERT_EQ(post("/auth/logout", Json{{"all", 1}}, a).status, 200);
  EXPECT_EQ(get("/bootstrap", b).code(), "unauthorized");
}

struct AccountStateCase {
  const char* status;
  const char* path;
  const char* code;
};

class AccountState : public ServiceTest, public ::testing::WithParamInterface<AccountStateCase> {};

TEST_P(AccountState, closed_accounts_cannot_sign_in) {
  Json seed = smallSeed();
  seed["merchants"][0]["status"] = GetParam().status;
  // With the seed's own "password_login" a code request is answered "use_password". Switching to
  // "otp" takes that answer out of the way, so the account's status is what refuses.
  seed["merchants"][0]["method"] = "otp";
  startService(seed);
  // One body serves both paths. The password is the seeded one, so a refused login cannot be
  // blamed on a wrong password.
  Json body = Json{{"phone", "700000001"}, {"dial_code", "+992"}, {"password", "pw-small"}};
  EXPECT_EQ(post(GetParam().path, body).code(), GetParam().code);
}

// A blocked account is named as such, while one that is gone answers "not_found", on both ways in.
INSTANTIATE_TEST_SUITE_P(Auth, AccountState,
                         ::testing::Values(AccountStateCase{"blocked", "/auth/password/login", "blocked"},
                                           AccountStateCase{"blocked", "/auth/request-code", "blocked"},
                                           AccountStateCase{"gone", "/auth/password/login", "not_found"},
                                           AccountStateCase{"gone", "/auth/request-code", "not_found"}),
                         CaseIndexName());

}  // namespace
}  // namespace svc::test
