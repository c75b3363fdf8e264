// Type files compiled from text in the test, models written into the test's
// game folder, and every type table emptied before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../../tools/modeltool/model_writer.h"
#include "../../tools/typetool/type_writer.h"
#include "graphics/models.h"
#include "platform/error_vectors.h"
#include "support/start_folder.h"
#include "world/army_types.h"
#include "world/module_instances.h"
#include "world/module_types.h"
#include "world/player_records.h"

namespace test_support {

// Empties every type table, the model list and the player records.
inline void ClearTypeTables() {
  FreeModulePool();
  ClearArmyTypeTable();
  FreeShotTypes();
  FreeEffectTypes();
  ClearModelList();
  std::memset(static_cast<void*>(&PlayerRecordsStore), 0, sizeof(PlayerRecordsStore));
}

class TypeFileTest : public StartFolderTest {
 protected:
  void SetUp() override {
    StartFolderTest::SetUp();
    ClearAll();
  }
  void TearDown() override {
    ClearAll();
    StartFolderTest::TearDown();
  }
  static void ClearAll() { ClearTypeTables(); }

  // A box model with the given extra lines (points), as gfx/modelle/<name>.spr.
  void WriteModel(const std::string& name, uint32_t id, const std::string& points = "") {
    modelwriter::Model model;
    std::string error;
    const std::string text = "id " + std::to_string(id) + "\nlod\npart\nbox -100 -100 0 100 100 100\n" + points;
    ASSERT_TRUE(modelwriter::ParseText(text, model, error)) << error;
    const std::vector<uint8_t> bytes = modelwriter::Write(model);
    folder_.Write("gfx/modelle/" + name + ".spr", std::string(bytes.begin(), bytes.end()));
  }

  static std::vector<uint8_t> Compile(const std::string& text) {
    typewriter::Source source;
    std::string error;
    EXPECT_TRUE(typewriter::ParseText(text, source, error)) << error;
    return typewriter::Write(source);
  }

  // Keeps the image for the test's life, as the level keeps its type files.
  TypeFileImage Keep(std::vector<uint8_t> bytes) {
    images_.push_back(std::move(bytes));
    return {images_.back().data(), uint32_t(images_.back().size())};
  }
  Status Load(TypeFileKind kind, const std::string& text) { return LoadBytes(kind, Compile(text)); }
  Status LoadBytes(TypeFileKind kind, std::vector<uint8_t> bytes) {
    const TypeFileImage image = Keep(std::move(bytes));
    switch (kind) {
      case TypeFileKind::Army: return LoadArmyTypes(image, u"test.arm");
      case TypeFileKind::Module: return LoadModuleTypes(image, u"test.mdl");
      case TypeFileKind::Effect: return LoadEffectTypes(image, u"test.eff");
      case TypeFileKind::Shot: break;
    }
    return LoadShotTypes(image, u"test.sht");
  }

  // One effect and one shot that every module can name.
  void LoadBasics() {
    WriteModel("blast", 900);
    WriteModel("bullet", 901);
    ASSERT_TRUE(Load(TypeFileKind::Effect, "effect 1\n  model gfx\\modelle\\blast\n  frames 10\n").Ok());
    ASSERT_TRUE(Load(TypeFileKind::Shot, "shot 1\n  model gfx\\modelle\\bullet\n  hit-effects all 1\n").Ok());
  }

  static std::u16string Parameter0() { return std::u16string(ErrorParameterTexts[0]); }
  static void Research(uint32_t player, uint32_t technology) {
    PlayerRecords[player].TechnologyBits[technology >> 5] |= 1u << (technology & 31);
  }

  std::deque<std::vector<uint8_t>> images_;
};

}  // namespace test_support
