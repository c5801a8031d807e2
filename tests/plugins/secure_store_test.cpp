/*
 * Exercises the store of secrets on real files in a folder below the test's own home. Every test
 * writes, reads or removes values by key and looks at the result both through the store and on
 * disk.
 */
#include "plugins/secure_store.h"

#include "tests/support/home_test.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class SecureStoreTest : public HomeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, since at() builds paths in the home that it prepares.
    HomeTest::SetUp();
    secure_store::setFolder(at("vault"));
  }
};

TEST_F(SecureStoreTest, keeps_a_value_only_the_user_can_read) {
  ASSERT_TRUE(secure_store::write("tarvell_pos_token", "секрет-1"));
  EXPECT_EQ(secure_store::read("tarvell_pos_token"), QStringLiteral("секрет-1"));
  const QFileInfo file(at("vault/tarvell_pos_token.secret"));
  ASSERT_TRUE(file.exists());
  // Masks out the owner's bits; nothing may remain for group and others.
  EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                  QFileDevice::WriteOther),
            QFileDevice::Permissions());
  // A finished write leaves no temporary file behind.
  EXPECT_FALSE(QFileInfo::exists(at("vault/tarvell_pos_token.secret.tmp")));
  ASSERT_TRUE(secure_store::write("tarvell_pos_token", "2"));
  EXPECT_EQ(secure_store::read("tarvell_pos_token"), QStringLiteral("2"));
}

TEST_F(SecureStoreTest, remove_of_a_missing_value_succeeds_and_read_gives_none) {
  EXPECT_TRUE(secure_store::remove("tarvell_pos_token"));
  EXPECT_FALSE(secure_store::read("tarvell_pos_token"));
  ASSERT_TRUE(secure_store::write("tarvell_pos_token", "x"));
  EXPECT_TRUE(secure_store::remove("tarvell_pos_token"));
  EXPECT_FALSE(secure_store::read("tarvell_pos_token"));
}

TEST_F(SecureStoreTest, keys_cannot_name_a_path) {
  // Refused are both kinds of slash, an empty key and a leading dot.
  for (const char* key : {"../escape", "a/b", "", ".hidden", "a\\b"}) {
    EXPECT_FALSE(secure_store::write(key, "x")) << key;
    EXPECT_FALSE(secure_store::read(key)) << key;
  }
  // From the vault folder, "../escape" would land here, one level up.
  EXPECT_FALSE(QFileInfo::exists(at("escape.secret")));
}

}  // namespace
