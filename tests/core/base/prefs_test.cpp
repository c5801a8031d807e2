/*
 * Exercises the preferences store through its file: typed reads, delayed writes, damaged files and
 * the choice of home folder. A change goes to memory at once and starts a save timer, and later
 * changes join that pending save until it fires or flush writes it early. The tests load first,
 * then create a FakeTime and advance it to trigger the write, so the file can be checked just
 * before and after. Prefs holds its state statically, so a test must unload it to read the file
 * afresh.
 */
#include "core/base/prefs.h"

#include "core/base/files.h"
#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

class PrefsTest : public HomeTest {
 protected:
  // A missing file reads as "<missing>", which keeps it apart from a file that exists but is
  // empty.
  QByteArray fileText() { return files::readAll(at("prefs.json")).value_or("<missing>"); }
  // Puts a file in place as if left by an earlier run, so it has to be called before loadPrefs.
  // QFile closes and flushes when it goes out of scope.
  void writeFile(const QByteArray& text) {
    QFile f(at("prefs.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

// getInt and getReal accept only their own kind, while getNum takes both: 80 gives 80, nothing and
// 80.0. A value of another type reads as absent and is not converted.
TEST_F(PrefsTest, typed_get_keeps_integers_and_reals_apart) {
  writeFile(R"({"i":80,"r":1.0,"t":"x","b":true,"m":{"a":1},"l":[1]})");
  loadPrefs();
  EXPECT_EQ(Prefs::getInt("i"), 80);
  EXPECT_EQ(Prefs::getReal("i"), std::nullopt);
  EXPECT_EQ(Prefs::getNum("i"), 80.0);
  EXPECT_EQ(Prefs::getReal("r"), 1.0);
  EXPECT_EQ(Prefs::getInt("r"), std::nullopt);
  EXPECT_EQ(Prefs::getNum("r"), 1.0);
  EXPECT_EQ(Prefs::getText("t"), QStringLiteral("x"));
  EXPECT_EQ(Prefs::getText("i"), std::nullopt);
  EXPECT_EQ(Prefs::getBool("b"), true);
  EXPECT_EQ(Prefs::getBool("t"), std::nullopt);
  EXPECT_TRUE(Prefs::getMap("m"));
  EXPECT_FALSE(Prefs::getMap("l"));
  EXPECT_TRUE(Prefs::getList("l"));
  EXPECT_FALSE(Prefs::getText("absent"));
}

TEST_F(PrefsTest, debounce_joins_two_changes_into_one_write) {
  loadPrefs();
  FakeTime time;
  Prefs::set("a", 1);
  time.advance(async::ms(10));
  Prefs::set("b", 0.85);
  EXPECT_TRUE(Prefs::savePending());
  // The delay runs from the first change and the second does not restart it: 10 + 139 = 149 ms is
  // still too early, and one more makes the 150 at which both are written. A restarted timer would
  // not write until 160.
  time.advance(async::ms(139));
  EXPECT_FALSE(QFile::exists(at("prefs.json")));  // 149 ms after the first change
  time.advance(async::ms(1));
  EXPECT_FALSE(Prefs::savePending());
  EXPECT_EQ(fileText(), QByteArray(R"({"a":1,"b":0.85})"));
  // No timer is left, so the second change did not queue a write of its own.
  EXPECT_EQ(time.pending(), 0u);
}

TEST_F(PrefsTest, file_keeps_number_types_and_key_order) {
  loadPrefs();
  FakeTime time;
  Prefs::set("z", 1.0);
  Prefs::set("a", 80);
  Prefs::set("z", 2.5);  // an existing key keeps its place
  Prefs::set("s", "текст");
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(fileText(), QByteArray(R"({"z":2.5,"a":80,"s":"текст"})"));

  // Unloading drops the values in memory, so the reads below come from the file just written.
  Prefs::unload();
  loadPrefs();
  EXPECT_EQ(Prefs::getReal("z"), 2.5);
  EXPECT_EQ(Prefs::getInt("a"), 80);
  // The first key is still "z", so the order of insertion survives the file and the keys are not
  // sorted.
  EXPECT_EQ(Prefs::map().begin().key(), "z");
}

TEST_F(PrefsTest, null_removes_the_key_at_the_next_write) {
  writeFile(R"({"a":1,"b":2})");
  loadPrefs();
  FakeTime time;
  Prefs::set("a", Json());
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(fileText(), QByteArray(R"({"b":2})"));
}

TEST_F(PrefsTest, change_after_a_write_started_schedules_another) {
  loadPrefs();
  FakeTime time;
  Prefs::set("a", 1);
  time.advance(Prefs::kSaveDelay);
  // The first timer is spent by now, so this change has to start a new one or it would never reach
  // the disk.
  Prefs::set("b", 2);
  EXPECT_TRUE(Prefs::savePending());
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(fileText(), QByteArray(R"({"a":1,"b":2})"));
}

TEST_F(PrefsTest, write_replaces_the_file_whole_and_leaves_no_temp_file) {
  writeFile(R"({"old":true})");
  loadPrefs();
  FakeTime time;
  Prefs::set("new", true);
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(fileText(), QByteArray(R"({"old":true,"new":true})"));
  EXPECT_FALSE(QFile::exists(at("prefs.json.tmp")));
}

TEST_F(PrefsTest, failed_write_keeps_the_old_file) {
  writeFile(R"({"old":true})");
  loadPrefs();
  // A folder where the temporary file must go makes the write fail.
  ASSERT_TRUE(QDir(home()).mkdir("prefs.json.tmp"));
  FakeTime time;
  Prefs::set("new", true);
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(fileText(), QByteArray(R"({"old":true})"));
  // A failed write is not left pending for another try. The old file stays whole because the new
  // text goes to the temporary file first.
  EXPECT_FALSE(Prefs::savePending());
}

struct BrokenCase {
  const char* name;
  const char* content;
};

// The damaged content must survive byte for byte in "prefs.json.bad", since the next save
// overwrites "prefs.json" with a fresh object.
class PrefsBroken : public HomeTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(PrefsBroken, loads_empty_keeps_the_bad_file_and_next_change_writes_an_object) {
  {
    // The inner block closes the file, so its content is on disk before loadPrefs reads it.
    QFile f(at("prefs.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content);
  }
  loadPrefs();
  EXPECT_TRUE(Prefs::map().empty());
  EXPECT_EQ(files::readAll(at("prefs.json.bad")).value_or("<missing>"), QByteArray(GetParam().content));
  FakeTime time;
  Prefs::set("lang", "en");
  time.advance(Prefs::kSaveDelay);
  EXPECT_EQ(files::readAll(at("prefs.json")).value_or(""), QByteArray(R"({"lang":"en"})"));
}

TEST_F(PrefsTest, a_file_nested_60000_deep_is_set_aside_and_the_defaults_start) {
  // The root is an object and the brackets all match, so depth alone is the reason to refuse this
  // text.
  const QByteArray deep = QByteArray("{\"a\":") + QByteArray(60000, '[') + QByteArray(60000, ']') + "}";
  {
    QFile f(at("prefs.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(deep);
  }
  loadPrefs();
  EXPECT_TRUE(Prefs::map().empty());
  EXPECT_EQ(files::readAll(at("prefs.json.bad")).value_or("<missing>"), deep);
}

// "list" and "number" parse well but are not objects, so a check for valid JSON alone would let
// them through. The empty file is also treated as damaged and set aside, unlike a missing one.
INSTANTIATE_TEST_SUITE_P(Prefs, PrefsBroken,
                         ::testing::Values(BrokenCase{"list", "[1,2]"}, BrokenCase{"number", "42"},
                                           BrokenCase{"truncated", "{\"lang\":\"e"}, BrokenCase{"empty", ""},
                                           BrokenCase{"binary", "\xff\xfe\x00garbage"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PrefsTest, home_folder_is_created_with_its_parents) {
  const QString nested = at("a/b/c");
  // The variable has to be set before loading, because load is what settles the home folder.
  qputenv("TARVELL_POS_HOME", nested.toUtf8());
  loadPrefs();
  EXPECT_TRUE(QFileInfo(nested).isDir());
  EXPECT_EQ(Prefs::home(), nested);
  EXPECT_EQ(Prefs::file(), QDir(nested).filePath("prefs.json"));
  EXPECT_FALSE(Prefs::file().contains(QLatin1Char('\\')));
}

TEST_F(PrefsTest, empty_home_variable_means_the_application_support_folder) {
  qputenv("TARVELL_POS_HOME", "");
  // Test mode moves Qt's standard paths to separate folders, so the user's own settings are not
  // touched.
  QStandardPaths::setTestModeEnabled(true);
  const bool ok = runTask(Prefs::load());
  // Switched off before the ASSERT, which would leave the function early and keep test mode on for
  // the tests that follow.
  QStandardPaths::setTestModeEnabled(false);
  ASSERT_TRUE(ok);
  EXPECT_NE(Prefs::home(), home());
  EXPECT_FALSE(Prefs::home().isEmpty());
}

TEST_F(PrefsTest, uncreatable_home_folder_is_reported_not_a_crash) {
  {
    // A plain file stands where a folder is needed, so "blocker/home" cannot be created under it.
    QFile blocker(at("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  qputenv("TARVELL_POS_HOME", at("blocker/home").toUtf8());
  EXPECT_FALSE(runTask(Prefs::load()));
  EXPECT_FALSE(Prefs::loadError().isEmpty());
  EXPECT_TRUE(Prefs::home().isEmpty());
  Prefs::set("a", 1);  // memory only; nothing to write to
  EXPECT_EQ(Prefs::getInt("a"), 1);
}

TEST_F(PrefsTest, flush_writes_a_pending_change_at_once) {
  loadPrefs();
  FakeTime time;
  Prefs::set("kiosk", false);
  Prefs::flush();
  EXPECT_EQ(fileText(), QByteArray(R"({"kiosk":false})"));
  EXPECT_FALSE(Prefs::savePending());
  // Flush has already written the change. Moving past the delay shows that the old timer does no
  // harm to the file.
  time.advance(Prefs::kSaveDelay);  // the cancelled timer writes nothing more
  EXPECT_EQ(fileText(), QByteArray(R"({"kiosk":false})"));
}

TEST_F(PrefsTest, set_before_load_changes_only_memory) {
  // Without a load there is no home folder to write to, so the change must stay readable in memory
  // while the delay passes and no file appears.
  FakeTime time;
  Prefs::set("a", 1);
  time.advance(Prefs::kSaveDelay);
  EXPECT_FALSE(QFile::exists(at("prefs.json")));
  EXPECT_EQ(Prefs::getInt("a"), 1);
}

}  // namespace
