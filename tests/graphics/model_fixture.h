// Models written from text in the test, and objects to hang them on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/modelview/model_scene.h"
#include "support/arena.h"

namespace test_support {

class ModelTest : public ArenaTest {
 protected:
  void SetUp() override {
    ArenaTest::SetUp();
    ResetGraphicsVectors();  // display state must not point into an earlier test's arena
    ClearModelList();
    ClearLights();
    ResetSceneState();
    ViewLightCount = ObjectLightCount = 0;
    InstallTerrainQueries();  // as the program's start-up does
  }
  void TearDown() override {
    ResetTerrainQueries();
    ClearModelList();
    ResetGraphicsVectors();
    ArenaTest::TearDown();
  }

  static std::vector<uint8_t> Bytes(const std::string& text) {
    modelwriter::Model model;
    std::string error;
    EXPECT_TRUE(modelwriter::ParseText(text, model, error)) << error;
    return modelwriter::Write(model);
  }

  modelscene::Models models;
  modelscene::Objects objects{32};
};

}  // namespace test_support
