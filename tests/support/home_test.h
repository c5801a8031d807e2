#pragma once
// Gives each test its own empty home folder through TARVELL_POS_HOME, and a
// clean preference map and shop clock.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString home() const { return dir_.path(); }
  // A path under the home folder.
  QString at(const QString& name) const;
  // Runs Prefs::load for this home and expects it to succeed.
  void loadPrefs();

 private:
  QTemporaryDir dir_;
  QByteArray savedHome_;
  bool hadHome_ = false;
};
