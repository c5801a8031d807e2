/*
 * Exercises the engine from its two ends: the host's C interface and the bridge the application
 * uses, with messages passing between them on named channels. Replies and outcomes arrive through
 * the event loop, so a test sends, calls drainEvents() and then looks at what was recorded. One
 * engine can run at a time, which is why tests that lose theirs create another before they end.
 * The last test loads a small application library to follow a view up to its first frame.
 */
#include "engine/bridge.h"
#include "engine/codec.h"
#include "engine/engine.h"
#include "tests/support/fake_time.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Gives each test a running engine without an application library and destroys it afterwards. A
// test that ends the engine itself must leave a new one in the field for TearDown().
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TarvellEngineProject project{};
    project.structSize = sizeof project;
    engine = TarvellEngineCreate(&project);
    ASSERT_NE(engine, nullptr);
    messenger = TarvellEngineGetMessenger(engine);
  }
  void TearDown() override { TarvellEngineDestroy(engine); }
  TarvellEngineRef engine = nullptr;
  TarvellMessengerRef messenger = nullptr;
};

TEST_F(EngineTest, only_one_engine_runs_at_a_time) {
  TarvellEngineProject project{};
  project.structSize = sizeof project;
  // The fixture's engine is still running, so a second one is refused with a null result.
  EXPECT_EQ(TarvellEngineCreate(&project), nullptr);
}

TEST_F(EngineTest, a_view_without_an_application_library_fails_and_frees_the_engine) {
  EXPECT_EQ(TarvellViewControllerCreate(100, 100, engine), nullptr);
  // The failed call has already freed the engine, so the old pointer must not be used again.
  // Creating another succeeds only because the first is really gone.
  engine = nullptr;
  TarvellEngineProject project{};
  project.structSize = sizeof project;
  engine = TarvellEngineCreate(&project);
  EXPECT_NE(engine, nullptr);
}

TEST_F(EngineTest, the_host_cannot_send_on_a_channel_the_application_does_not_listen_to) {
  const codec::Bytes m = codec::encodeMethodCall({"quitRequested", nullptr});
  EXPECT_FALSE(TarvellMessengerSend(messenger, "tarvell/window", m.data(), m.size(), nullptr, nullptr));
}

TEST_F(EngineTest, an_application_reply_reaches_the_host_once) {
  bridge::setHandler("tarvell/window", [](const bridge::Bytes&, bridge::Respond respond) {
    respond(codec::encodeSuccess(true));
    // A second answer to the same message must be ignored; the checks below expect one reply, and
    // the value of the first.
    respond(codec::encodeSuccess(false));
  });
  int replies = 0;
  std::optional<codec::Reply> last;
  // The C callback cannot capture variables, so it reaches the counter and the reply through this
  // box. The box lives on the stack and must stay in scope until the events have been drained.
  struct Box {
    int* n;
    std::optional<codec::Reply>* r;
  } box{&replies, &last};
  const codec::Bytes m = codec::encodeMethodCall({"quitRequested", nullptr});
  ASSERT_TRUE(TarvellMessengerSend(
      messenger, "tarvell/window", m.data(), m.size(),
      [](const uint8_t* r, size_t n, void* user) {
        auto* b = static_cast<Box*>(user);
        ++*b->n;
        *b->r = codec::decodeReply({r, n});
      },
      &box));
  EXPECT_EQ(replies, 0);  // never inside the send itself
  drainEvents();
  EXPECT_EQ(replies, 1);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->value, codec::Value(true));
}

// Plays the host's side of a channel: counts the messages and answers each with an empty success.
// The function is static to fit the C callback type, and the object comes back through the user
// pointer given at registration.
struct HostEnd {
  static void answer(TarvellMessengerRef m, const TarvellChannelMessage* msg, void* self) {
    ++static_cast<HostEnd*>(self)->calls;
    const codec::Bytes reply = codec::encodeSuccess(nullptr);
    TarvellMessengerSendResponse(m, msg->response, reply.data(), reply.size());
  }
  int calls = 0;
};

TEST_F(EngineTest, an_application_message_finds_the_host_handler_or_says_there_is_none) {
  std::vector<bridge::Failure> outcomes;
  // Records None whenever a reply came and the reported failure otherwise, so one list tells the
  // story of the three sends.
  auto record = [&outcomes](std::optional<bridge::Bytes> reply, bridge::Failure f) {
    outcomes.push_back(reply ? bridge::Failure::None : f);
  };
  bridge::send("tarvell/window", codec::encodeMethodCall({"minimize", nullptr}), record);
  // Events are drained after each send, so its outcome is settled before the handler is set or
  // removed.
  drainEvents();
  HostEnd host;
  TarvellMessengerSetCallback(messenger, "tarvell/window", &HostEnd::answer, &host);
  bridge::send("tarvell/window", codec::encodeMethodCall({"minimize", nullptr}), record);
  drainEvents();
  TarvellMessengerSetCallback(messenger, "tarvell/window", nullptr, nullptr);
  bridge::send("tarvell/window", codec::encodeMethodCall({"minimize", nullptr}), record);
  drainEvents();
  EXPECT_EQ(outcomes, (std::vector<bridge::Failure>{bridge::Failure::NoHandler, bridge::Failure::None,
                                                    bridge::Failure::NoHandler}));
  EXPECT_EQ(host.calls, 1);
}

TEST_F(EngineTest, a_message_sent_after_the_engine_went_reports_no_engine) {
  std::optional<bridge::Failure> outcome;
  TarvellEngineDestroy(engine);
  engine = nullptr;
  bridge::send("tarvell/window", {}, [&outcome](std::optional<bridge::Bytes>, bridge::Failure f) { outcome = f; });
  drainEvents();
  EXPECT_EQ(outcome, bridge::Failure::NoEngine);
  // Puts a new engine in place of the destroyed one, so that TearDown() has one to destroy.
  TarvellEngineProject project{};
  project.structSize = sizeof project;
  engine = TarvellEngineCreate(&project);
}

}  // namespace

namespace {

TEST(EngineView, the_first_frame_is_reported_once_the_application_put_its_root_in) {
  // Kept in a variable of its own because the project holds just a pointer to its characters.
  const std::wstring app = QStringLiteral(TARVELL_TEST_APP).toStdWString();
  TarvellEngineProject project{};
  project.structSize = sizeof project;
  project.appLibraryPath = app.c_str();
  TarvellEngineRef engine = TarvellEngineCreate(&project);
  ASSERT_NE(engine, nullptr);
  int frames = 0;
  // Registered before the view exists, so the first frame cannot slip by uncounted.
  TarvellEngineSetNextFrameCallback(engine, [](void* n) { ++*static_cast<int*>(n); }, &frames);
  TarvellViewControllerRef c = TarvellViewControllerCreate(640, 480, engine);
  ASSERT_NE(c, nullptr);
  auto* view = static_cast<QWidget*>(TarvellViewGetWindowHandle(TarvellViewControllerGetView(c)));
  ASSERT_NE(view, nullptr);
  // The test library puts its root in from a zero timer, so there is nothing to report until the
  // event loop has run.
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(view->isVisible());
  // The view is not on screen: the frame is drawn off screen, and counts once.
  drainEvents();
  EXPECT_EQ(frames, 1);
  EXPECT_NE(view->findChild<QLabel*>(), nullptr);
  TarvellViewControllerForceRedraw(c);
  drainEvents();
  // The callback is good for one frame: the forced redraw draws again but does not raise the
  // count.
  EXPECT_EQ(frames, 1);
  TarvellViewControllerDestroy(c);
}

}  // namespace
