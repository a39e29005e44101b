// A fake machine made current for unit tests that read the clock.
#ifndef LUPOR_TESTS_CLOCK_FIXTURE_H
#define LUPOR_TESTS_CLOCK_FIXTURE_H

#include <gtest/gtest.h>

#include "fake/fake_machine.h"
#include "settings/run_settings.h"

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunSettings();
    fake::SetCurrent(&Machine);
  }
  void TearDown() override { fake::SetCurrent(nullptr); }

  fake::FakeMachine Machine;
};

#endif
