/*
 * Checks how an older JSON shop file is taken into the store. Each test writes the file at the
 * legacy path, reopens the store, since opening is what reads it, and then looks at records,
 * tables and the files left on disk. A good file is imported and renamed with ".migrated", a
 * top-level value of another kind is left untouched, and a file that fails leaves the tables empty
 * and gains a ".broken-" copy. The last suite holds uuids pulled from a server and uuids found in
 * a file to the same limits.
 */
#include "core/base/files.h"
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"

namespace {

class LegacyImport : public StoreTest {
 protected:
  QString legacyPath() const { return QDir(dataDir()).filePath(Store::legacyFileName(kShop)); }
  // ASSERT_TRUE needs a void function and ends only this helper, so a test goes on after a failed
  // write.
  void writeLegacy(const QByteArray& text) { ASSERT_TRUE(files::writeAtomic(legacyPath(), text)); }
  QStringList brokenCopies() const {
    // entryList gives bare file names, not paths, so results are compared with names alone.
    return QDir(dataDir()).entryList({Store::legacyFileName(kShop) + ".broken-*"}, QDir::Files);
  }
};

TEST_F(LegacyImport, brings_records_dirty_marks_operations_and_sync_values) {
  // Good and bad entries are mixed on purpose: k1 has no uuid and takes its map key, while "skip",
  // the text under dirty orders and "junk" have the wrong type and must be passed over without
  // failing the import.
  writeLegacy(R"({
    "data": {
      "products": {"k1": {"name":"no uuid","stock":3}, "p2": {"uuid":"p2","name":"with uuid"}, "skip": 5},
      "orders": {"o1": {"code":12,"createdAt":"2025-03-01T10:00:00Z"}},
      "elsewhere": {"x": {"uuid":"x"}}
    },
    "dirty": {"products": ["k1"], "orders": "not a list"},
    "stockOps": [{"productId":"k1","delta":-1,"kind":"order"}, {"productId":"k1","delta":-2,"kind":"order"},
                 {"uuid":"u3","productId":"p2","set":4}, "junk"],
    "since": "2025-03-01T00:00:00.000Z", "clockOffsetMs": "1500", "rev": 17
  })");
  reopen();
  Rec k1 = store->rawGet("products", "k1");
  ASSERT_TRUE(k1);
  EXPECT_EQ(textOf((*k1)["uuid"]), "k1");
  EXPECT_FALSE(k1->contains("updatedAt"));  // as it stood: nothing stamped
  EXPECT_TRUE(store->rawGet("products", "p2"));
  EXPECT_EQ(store->raw("products").size(), 2u);
  EXPECT_EQ(store->maxOrderCode(), 12);

  // Every uuid-less operation survives, each with an identity of its own.
  ASSERT_EQ(store->ops().size(), 3u);
  EXPECT_FALSE(textOf(store->ops()[0]["uuid"]).isEmpty());
  EXPECT_NE(store->ops()[0]["uuid"], store->ops()[1]["uuid"]);
  EXPECT_EQ(textOf(store->ops()[2]["uuid"]), "u3");

  EXPECT_EQ(store->dirty("products"), QSet<QString>{"k1"});
  // One dirty product plus three operations; the dirty orders entry, being text, adds nothing.
  EXPECT_EQ(store->pendingCount(), 1 + 3);
  EXPECT_EQ(store->since(), QStringLiteral("2025-03-01T00:00:00.000Z"));
  // The file holds the offset as the text "1500", and it must still arrive as a number.
  EXPECT_EQ(store->clockOffsetMs(), 1500);
  EXPECT_EQ(store->rev(), 17);
  EXPECT_EQ(column("SELECT v FROM meta WHERE k='migrated'"), QStringList{"2025-03-08T12:00:00.000Z"});
  EXPECT_FALSE(QFile::exists(legacyPath()));
  EXPECT_TRUE(QFile::exists(legacyPath() + ".migrated"));

  // Once migrated, a file of that name is never read again.
  writeLegacy(R"({"data":{"clients":{"c":{"name":"late"}}}})");
  reopen();
  EXPECT_TRUE(store->raw("clients").empty());
  // The late file keeps its name too: it is neither imported nor renamed.
  EXPECT_TRUE(QFile::exists(legacyPath()));
}

TEST_F(LegacyImport, a_file_that_is_not_an_object_is_left_alone) {
  writeLegacy("[1, 2]");
  reopen();
  EXPECT_TRUE(QFile::exists(legacyPath()));
  EXPECT_FALSE(QFile::exists(legacyPath() + ".migrated"));
  EXPECT_TRUE(brokenCopies().isEmpty());
  EXPECT_TRUE(column("SELECT v FROM meta WHERE k='migrated'").isEmpty());
}

TEST_F(LegacyImport, a_file_nested_100000_deep_is_set_aside_like_an_unreadable_one) {
  // The brackets balance, so the text is well-formed JSON and only its depth can make it fail.
  writeLegacy("{\"data\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}");
  reopen();
  EXPECT_EQ(column("SELECT COUNT(*) FROM rec"), QStringList{"0"});
  EXPECT_TRUE(QFile::exists(legacyPath()));
  EXPECT_EQ(brokenCopies().size(), 1);
}

struct BrokenFile {
  const char* text;
};

class LegacyImportFails : public LegacyImport, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(LegacyImportFails, rolls_back_and_keeps_a_copy) {
  writeLegacy(GetParam().text);
  reopen();
  EXPECT_EQ(column("SELECT COUNT(*) FROM rec"), QStringList{"0"});
  EXPECT_EQ(column("SELECT COUNT(*) FROM ops"), QStringList{"0"});
  // Here '3' is the rev of the first broken file, so this also catches a sync value left behind
  // without the migrated mark.
  EXPECT_EQ(column("SELECT COUNT(*) FROM meta WHERE k='migrated' OR v='3'"), QStringList{"0"});
  EXPECT_TRUE(QFile::exists(legacyPath()));
  // The suffix is the test clock in milliseconds: 1741435200000 is 2025-03-08T12:00:00Z.
  EXPECT_EQ(brokenCopies(), QStringList{Store::legacyFileName(kShop) + ".broken-1741435200000"});
  EXPECT_EQ(store->pendingCount(), 0);

  // The next opening tries again and leaves one more copy.
  time().advance(async::ms(5));
  // The clock had to move first, because an unchanged time would give the second copy the name of
  // the first.
  reopen();
  EXPECT_EQ(brokenCopies().size(), 2);
}

// The first text parses and fails only on a numeric "since", after usable records; the second
// breaks off in the middle. Names go by index, so a third case would need a name of its own here,
// as test names must be unique.
INSTANTIATE_TEST_SUITE_P(
    StoreImport, LegacyImportFails,
    ::testing::Values(
        BrokenFile{R"({"data":{"clients":{"c":{"name":"x"}}},"dirty":{"clients":["c"]},"stockOps":[{"uuid":"a"}],)"
                   R"("rev":3,"since":5})"},
        BrokenFile{R"({"data":{"clients":{"c":{"name":"x"}}}, "since": )"}),
    [](const auto& info) { return info.index == 0 ? std::string("since_not_text") : std::string("not_json"); });

struct UuidCase {
  const char* name;
  int length;  // of the uuid; 36 is a real one
  bool kept;
};

class IncomingUuid : public LegacyImport, public ::testing::WithParamInterface<UuidCase> {};

// Whether it is pulled or found in an older shop file, a record is kept only
// under a uuid a record can really have.
TEST_P(IncomingUuid, only_a_usable_uuid_brings_a_record_in) {
  const UuidCase& c = GetParam();
  const std::string uuid = c.length == 36 ? util::uuid4().toStdString() : std::string(size_t(c.length), 'u');
  // A refused record is not an error: applyRemote returns true even when the uuid is unusable, and
  // only hasRow tells the difference.
  ASSERT_TRUE(store->applyRemote("orders", Json{{"uuid", uuid}, {"code", 1}, {"total", 5},
                                                 {"createdAt", "2025-03-08T10:00:00.000Z"}}));
  EXPECT_EQ(store->hasRow("orders", QString::fromStdString(uuid)), c.kept);
  const auto ids = store->orderIds(std::nullopt, "all", std::nullopt, 10, {});
  const auto summary = store->ordersSummary(std::nullopt, "all", std::nullopt, {});
  ASSERT_TRUE(ids && summary);
  EXPECT_EQ(int64_t(ids->size()), summary->first) << "the list and its count agree";

  // The uuid is only the map key here, not a field of the record, so the import has to judge the
  // key.
  Json file{{"data", {{"clients", Json::object()}}}};
  file["data"]["clients"][uuid] = Json{{"name", "Вера"}};
  writeLegacy(QByteArray::fromStdString(dumpJson(file)));
  reopen();
  EXPECT_EQ(store->hasRow("clients", QString::fromStdString(uuid)), c.kept);
}

// A length of 70000 cut to 16 bits would read as 4464, so this case shows whether the full length
// is judged.
INSTANTIATE_TEST_SUITE_P(Store, IncomingUuid,
                         ::testing::Values(UuidCase{"real", 36, true}, UuidCase{"empty", 0, false},
                                           UuidCase{"longer_than_any_id", int(records::kUuidMaxChars) + 1, false},
                                           UuidCase{"past_16_bits", 70000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
