#pragma once
// The program-wide state over a private copy of the fixture bank, connected
// and bound as after a good start, with the in-memory controls.
#include <gtest/gtest.h>

#include <memory>

#include "app/Program.h"
#include "support/Banks.h"
#include "support/MemoryControls.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

class FixtureProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir_ / "study.mdb");
    program_.bank.ResultPagePath = dir_ / "index.html";
    program_.bank.DatabasePath = dir_ / "study.mdb";
    ASSERT_TRUE(Connect(program_.bank.数据库连接1, program_.bank.DatabasePath));
    BindRecordSet(program_.bank.记录集1, program_.bank.数据库连接1);
  }

  // Starts zhilan-server over a bank of its own, the fixture bank's questions
  // 1 to 25 and the numbered questions 26 to `last`, and points the program
  // at it. Called within ASSERT_NO_FATAL_FAILURE.
  void ServeQuestionsUpTo(int last) {
    ASSERT_TRUE(MakeBank(dir_ / "server.mdb"));
    ASSERT_TRUE(AddNumberedRows(dir_ / "server.mdb", 26, last));
    bankServer_ = std::make_unique<ServerProcess>(dir_ / "server.mdb");
    ASSERT_NE(bankServer_->port(), 0);
    program_.online.ServerBase = bankServer_->base();
  }

  TempDir dir_;
  MemoryControls ui_;
  Program program_{ui_};
  std::unique_ptr<ServerProcess> bankServer_;  // ServeQuestionsUpTo's
};
