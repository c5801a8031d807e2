// The web site's release controls: the offered release changed at run time,
// faults on the installer download, and the log line of each feed request.
#include "service/crypto.h"
#include "tests/service/service_fixture.h"

#include <mutex>
#include <vector>

namespace svc::test {
namespace {

const char* kFeed = "/assets/downloads/pos-release.json";

class Release : public ServiceTest {
 protected:
  // Reads the feed without the till's headers or the "/sapi" prefix. Status stays 0 when no answer
  // came, and the body stays null when the answer was not JSON, so callers can tell these apart
  // from a 404.
  Res feed() {
    auto c = client();
    auto r = c.Get(kFeed);
    Res out;
    if (!r) return out;
    out.status = r->status;
    out.raw = r->body;
    if (auto j = parseJson(r->body)) out.body = *j;
    return out;
  }
  Res control(const Json& body) { return postRaw("/_test/release", body); }
  // The fields describe the release itself, while "shape" says how its feed entry is to be bent. A
  // size_kb of 4 gives an installer of 4 * 1024 = 4096 bytes, the number the download tests rely
  // on.
  static Json release(Json shape = Json::object()) {
    return Json{{"version", "1.1.4"}, {"build", 16}, {"size_kb", 4}, {"notes", {{"ru", "Новое"}}}, {"shape", shape}};
  }
  // Returns an empty string for anything but a 200, so a failed download shows up as a wrong size.
  std::string installer() {
    auto c = client();
    auto r = c.Get("/assets/downloads/TarvellPOS-Setup-1.1.4.exe");
    return r && r->status == 200 ? r->body : std::string();
  }
};

TEST_F(Release, none_answers_not_found_and_a_new_release_comes_back) {
  // A null release withdraws the one on offer. A body without the "release" key is a different
  // thing and is refused at the end of the test.
  ASSERT_EQ(control(Json{{"release", nullptr}}).status, 200);
  EXPECT_EQ(feed().status, 404);
  ASSERT_EQ(control(Json{{"release", release()}}).status, 200);
  Res r = feed();
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["windows"]["build"], 16);
  EXPECT_EQ(r.body["windows"]["version"], "1.1.4");
  EXPECT_EQ(control(Json{{"nothing", 1}}).code(), "bad_release");
}

struct ShapeCase {
  const char* name;
  const char* shape;
  // What the entry must show; each check reads the entry and the real installer.
  bool (*holds)(const Json& top, const std::string& bytes);
};

// Needs an entry that has "windows": operator[] on a const value does not add a missing key. The
// result is a reference into top and lives no longer than it.
const Json& win(const Json& top) { return top["windows"]; }

// Each row bends one property and checks that property. The checks capture nothing, so they
// convert to the plain function pointer in ShapeCase.
const ShapeCase kShapes[] = {
    {"plain", "{}",
     [](const Json& t, const std::string& b) {
       // The unbent entry is the measure for the other rows: digest in lower-case hex, size equal
       // to the bytes served, and build as a number rather than text.
       return win(t)["sha256"] == crypto::sha256Hex(b) && toI(win(t)["size"]) == int64_t(b.size()) &&
              win(t)["build"].is_number();
     }},
    {"wrong_digest", R"({"digest":"wrong"})",
     [](const Json& t, const std::string& b) { return win(t)["sha256"].is_string() && win(t)["sha256"] != crypto::sha256Hex(b); }},
    {"upper_digest", R"({"digest":"upper"})",
     [](const Json& t, const std::string& b) {
       std::string up = crypto::sha256Hex(b);
       for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       // The second comparison makes sure the digest contains a letter; one made of digits alone
       // would look the same in both cases and prove nothing.
       return win(t)["sha256"] == up && up != crypto::sha256Hex(b);
     }},
    {"no_digest", R"({"digest":"none"})", [](const Json& t, const std::string&) { return !win(t).contains("sha256"); }},
    {"wrong_size", R"({"size":"wrong"})",
     [](const Json& t, const std::string& b) { return toI(win(t)["size"]) == int64_t(b.size()) + 1; }},
    {"build_as_text", R"({"build_as_text":true})", [](const Json& t, const std::string&) { return win(t)["build"] == "16"; }},
    {"url_instead_of_setup", R"({"address_key":"url"})",
     [](const Json& t, const std::string&) { return win(t).contains("url") && !win(t).contains("setup"); }},
    {"no_windows", R"({"windows":false})",
     [](const Json& t, const std::string&) { return !t.contains("windows") && t["build"] == 16 && t.contains("setup"); }},
};

class ReleaseShape : public Release, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ReleaseShape, bends_the_feed_entry_only) {
  ASSERT_EQ(control(Json{{"release", release(*parseJson(GetParam().shape))}}).status, 200);
  Res r = feed();
  ASSERT_EQ(r.status, 200);
  const std::string bytes = installer();
  // The installer keeps its 4096 bytes whatever the shape, so a wrong digest or size is wrong in
  // the feed alone.
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_TRUE(GetParam().holds(r.body, bytes)) << r.raw;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReleaseShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The fault is kept as JSON text and sent to the test endpoint with the path added by the test.
struct InstallerFaultCase {
  const char* name;
  const char* fault;
  int status;       // 0: no answer at all
  size_t received;  // bytes of the body that arrive
};

// An error status delivers no bytes. The cut stops after half of the 4096 bytes, and the stall of
// 300 ms stays far below the client's 10-second wait, so the whole file still arrives.
const InstallerFaultCase kInstallerFaults[] = {
    {"not_found", R"({"mode":"status","status":404})", 404, 0},
    {"server_error", R"({"mode":"status","status":500})", 500, 0},
    {"cut_body", R"({"mode":"cut"})", 0, 2048},
    {"stall_then_rest", R"({"mode":"stall","delay_ms":300})", 200, 4096},
};

class InstallerFault : public Release, public ::testing::WithParamInterface<InstallerFaultCase> {};

TEST_P(InstallerFault, hits_the_next_download) {
  ASSERT_EQ(control(Json{{"release", release()}}).status, 200);
  Json f = *parseJson(GetParam().fault);
  // The fault is aimed at this fixed path, although the download asks for a file name with the
  // version in it.
  f["path"] = "/assets/downloads/installer";
  ASSERT_EQ(postRaw("/_test/fault", f).status, 200);
  auto c = client();
  std::string body;
  // The receiver collects bytes as they arrive, so those that came before a cut can still be
  // counted when the request as a whole fails.
  auto r = c.Get("/assets/downloads/TarvellPOS-Setup-1.1.4.exe", [&](const char* data, size_t n) {
    body.append(data, n);
    return true;
  });
  if (GetParam().status == 0) {
    // A cut may surface as a failed request or as a short body, so this rules out just a complete
    // good answer. The byte count below is exact.
    EXPECT_FALSE(r && r->status == 200 && body.size() == 4096u);
  } else {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, GetParam().status);
  }
  EXPECT_EQ(body.size(), GetParam().received);
  // The fault was used once: the next download is whole.
  EXPECT_EQ(installer().size(), 4096u);
}

INSTANTIATE_TEST_SUITE_P(Faults, InstallerFault, ::testing::ValuesIn(kInstallerFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Release, logs_each_feed_request_with_its_query_and_headers) {
  std::mutex mu;
  std::vector<std::string> lines;
  // The service calls this from its own thread while the test waits for the answer, so the lines
  // are shared and written under the mutex.
  service().log = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mu);
    lines.push_back(line);
  };
  auto c = client();
  auto r = c.Get("/assets/downloads/pos-release.json?b=14", httplib::Headers{{"Cache-Control", "no-cache"}});
  ASSERT_TRUE(r);
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("query b=14"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("[Cache-Control: no-cache]"), std::string::npos) << lines[0];
  // The callback refers to mu and lines, which end with this test, while the service runs on until
  // TearDown.
  service().log = nullptr;
}

}  // namespace
}  // namespace svc::test
