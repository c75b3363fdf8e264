/*
 * Fills the side panel's info page from the picked army type or the current selection.
 * RefreshInfoPanel decides which case applies, lets one of the Show functions fill the page's
 * records, and selects the page last. The army type and one-unit pages share the InfoPanelTexts
 * buffers, which serve as parameters of the text each page names by its TextId. A page therefore
 * has to empty the buffers it has no value for, or the other page's figures would show.
 */
#include "ui/ingame/info_panel.h"

#include "gui/frame_loop.h"
#include "gui/game_classes.h"
#include "platform/clock_locale.h"
#include "platform/kernel_vectors.h"
#include "resources/string_tables.h"
#include "session/game_session.h"
#include "ui/ingame/game_screen.h"
#include "ui/ingame/selection.h"
#include "world/army_types.h"
#include "world/army_supply.h"
#include "world/factory.h"
#include "world/module_instances.h"
#include "world/module_kinds.h"
#include "world/module_types.h"
#include "world/research.h"
#include "world/type_layouts.h"
#include "world/units.h"

namespace {

constexpr uint32_t NUMBER_DIGITS = 10;
constexpr uint32_t FURTHER_MODULES = 3;

// Only the low 32 bits reach the formatter, so a value has to fit a signed 32-bit number.
void WriteNumber(uint32_t buffer, int64_t value) {
  KernelVectors.FormatNumber(FORMAT_SIGNED | FORMAT_TERMINATE, 0, NUMBER_DIGITS, 1, NumberValue{uint32_t(value)},
                             InfoPanelTexts[buffer]);
}

// A text of the tables expanded into a buffer; empty when it has none.
void WriteText(uint32_t buffer, uint32_t id) {
  // Emptied first, so a missing text leaves no remains of the previous one.
  InfoPanelTexts[buffer][0] = 0;
  const Result<char16_t*> text = GetString(StringId(id));
  if (text.Failed() || text.value == nullptr) return;
  IgnoreFailure(ExpandFormattedText(sizeof(InfoPanelTexts[buffer]), InfoPanelTexts[buffer], text.value));
}

// The root module's name and up to three of its children's, or the filler.
void WriteModuleNames(uint32_t player, const ArmyType* type) {
  const ArmyNode root = type->Root();
  WriteText(INFO_MODULE_FIRST, MODULE_NAME_TEXT_BASE + PickBestResearchedModuleId(player, root));
  uint32_t written = 0;
  for (uint32_t i = 0; i < root.ChildCount() && written < FURTHER_MODULES; ++i) {
    // Gaps among the children use up no buffer: with children 0 and 2 present, their names go to
    // buffers 5 and 6 and the filler to 7.
    if (!root.HasChild(i)) continue;
    WriteText(INFO_MODULE_FIRST + 1 + written++, MODULE_NAME_TEXT_BASE + PickBestResearchedModuleId(player, root.Child(i)));
  }
  for (; written < FURTHER_MODULES; ++written) WriteText(INFO_MODULE_FIRST + 1 + written, INFO_TEXT_NO_MODULE);
}

// An army id that is not found gives null, which IconOf turns into an empty picture.
const ArmyType* TypeOf(const UnitRecord* unit) {
  const Result<const ArmyType*> type = FindArmyType(unit->ArmyId);
  return type.Ok() ? type.value : nullptr;
}

GfxResource* IconOf(const ArmyType* type) {
  return type != nullptr ? static_cast<GfxResource*>(type->SmallIcon) : nullptr;
}

void ShowArmyType(GameScreenRecord* s, const ArmyType* type, uint32_t player) {
  WriteNumber(INFO_HIT_POINTS, ArmyMaxHitPoints(player, type));
  // Costs are kept in sixteenths and build times in units of 1/32: a stored cost of 1600 shows as
  // 100, a stored build time of 640 as 20.
  WriteNumber(INFO_COST, type->Word(AT_COST) / 16);
  WriteNumber(INFO_BUILD_TIME, type->Word(AT_BUILD_TIME) / 32);
  WriteNumber(INFO_POWER, ArmyPowerDemand(player, type) / 16);
  WriteModuleNames(player, type);
  InfoPanelTexts[INFO_RESEARCH][0] = InfoPanelTexts[INFO_PRODUCT][0] = 0;
  s->HeldItemBox.Images = IconOf(type);
  s->HeldItemBox.Frame = 0;
  s->HeldItemText.TextId = INFO_TEXT_ARMY_TYPE;
}

// One technology that the player can research is enough. A root module that another participant
// has in focus is refused before the slots are looked at, and slots holding 0 are empty.
bool MayResearchAt(const ModuleInstance* root, uint32_t player) {
  if (root == nullptr || root->Type == nullptr) return false;
  if (IsFocusedByOtherParticipant(ModuleReference(root), LocalPlayerIndex)) return false;
  for (uint32_t k = 0; k < RESEARCH_SLOT_COUNT; ++k) {
    const uint32_t technology = root->Type->Word(MT_RESEARCHABLE + 4 * k);
    if (technology != 0 && CanResearchTechnology(technology, player)) return true;
  }
  return false;
}

// What a producer (army supply, spawner, hangar) is making: its army's root
// module; for an extractor the amount it takes from its vertex each harvest.
void WriteProduct(const ModuleInstance* root, uint32_t player) {
  InfoPanelTexts[INFO_PRODUCT][0] = 0;
  if (root == nullptr || root->Type == nullptr) return;
  const uint32_t kind = root->Type->Word(MT_KIND);
  if (kind == MODULE_KIND_EXTRACTOR) return WriteNumber(INFO_PRODUCT, root->Type->Word(MT_KIND_PARAMETER_3) & 0xFF);
  uint32_t stateWord;
  // The word that tells idle from busy depends on the module kind, while the army being made is
  // read from PRODUCER_ARMY for all three. Other kinds leave the product text empty.
  if (kind == MODULE_KIND_ARMY_SUPPLY || kind == MODULE_KIND_UNIT_SPAWNER) stateWord = PRODUCER_STATE;
  else if (kind == MODULE_KIND_FACTORY) stateWord = FACTORY_PRODUCTION;
  else return;
  if (root->KindState[stateWord] == PRODUCER_IDLE) return;
  const Result<const ArmyType*> product = FindArmyType(root->KindState[PRODUCER_ARMY]);
  if (product.Failed()) return;
  WriteText(INFO_PRODUCT, MODULE_NAME_TEXT_BASE + PickBestResearchedModuleId(player, product.value->Root()));
}

// The root module may be null here: the button is then disabled, and the research and product
// texts stay empty.
void ShowOneUnit(GameScreenRecord* s, UnitRecord* unit, uint32_t player) {
  const ModuleInstance* root = ModuleAt(unit->RootModule);
  WindowRecord& research = s->ResearchButton.Window;
  if (MayResearchAt(root, player))
    research.Flags &= ~WINDOW_DISABLED;
  else
    research.Flags |= WINDOW_DISABLED;
  const ArmyType* type = TypeOf(unit);
  WriteNumber(INFO_HIT_POINTS, UnitHitPoints(unit));
  WriteNumber(INFO_POWER, UnitPowerDemandValue(unit) / 16);
  InfoPanelTexts[INFO_COST][0] = InfoPanelTexts[INFO_BUILD_TIME][0] = 0;
  if (type != nullptr) WriteModuleNames(player, type);
  InfoPanelTexts[INFO_RESEARCH][0] = 0;
  // Technology names lie two text ids apart, so technology 5 has the text 0x300000 + 10.
  if (root != nullptr && root->ResearchTechnology != 0)
    WriteText(INFO_RESEARCH, TECHNOLOGY_NAME_TEXT_BASE + 2 * root->ResearchTechnology);
  WriteProduct(root, player);
  s->OneUnitSlot.Unit = unit;
  s->OneUnitSlot.Box.Images = IconOf(type);
  s->OneUnitSlot.Box.Frame = 0;
  s->OneUnitText.TextId = INFO_TEXT_ONE_UNIT;
}

void ShowOwnUnits(GameScreenRecord* s) {
  uint32_t shown = 0;
  for (UnitRef reference : CurrentSelection->Units) {
    UnitRecord* unit = UnitAt(reference);
    // Units that no longer resolve or have no world object take up no slot, and units beyond
    // OWN_UNIT_SLOTS are left out.
    if (unit == nullptr || unit->Object == 0 || shown == OWN_UNIT_SLOTS) continue;
    UnitSlotRecord& slot = s->OwnUnitSlots[shown++];
    slot.Unit = unit;
    slot.Box.Images = IconOf(TypeOf(unit));
    slot.Box.Frame = 0;
  }
  // The remaining slots are cleared, or they would keep pointing at units of an earlier selection.
  for (; shown < OWN_UNIT_SLOTS; ++shown) {
    s->OwnUnitSlots[shown].Unit = nullptr;
    s->OwnUnitSlots[shown].Box.Images = nullptr;
  }
}

}  // namespace

void RefreshInfoPanel() {
  GameScreenRecord* s = GameScreen;
  if (s == nullptr) return;
  const uint32_t player = s->MapView.ViewPlayer;
  uint32_t count = 0;
  UnitRecord* reference = nullptr;
  for (UnitRef ref : CurrentSelection->Units) {
    UnitRecord* unit = UnitAt(ref);
    if (unit == nullptr || unit->Object == 0) continue;
    ++count;
    // Ends as the last live unit of the selection. Its owner stands for the whole selection below,
    // and it is set whenever count is above 0.
    reference = unit;
  }
  uint32_t page = INFO_PAGE_NONE;
  const Result<const ArmyType*> picked =
      PickedArmyType != 0 ? FindArmyType(PickedArmyType) : Result<const ArmyType*>{nullptr};
  // A picked army type goes before the selection. If its id is not found, the selection is shown
  // as if nothing were picked.
  if (PickedArmyType != 0 && !picked.Failed() && picked.value != nullptr) {
    ShowArmyType(s, picked.value, player);
    page = INFO_PAGE_HELD_ITEM;
  } else if (count == 1 && reference->Player == player) {
    ShowOneUnit(s, reference, player);
    page = INFO_PAGE_ONE_UNIT;
  } else if (count > 1 && reference->Player == player) {
    ShowOwnUnits(s);
    page = INFO_PAGE_OWN_UNITS;
  }
  // Selected after the page is filled, so it does not come up with old contents. Units of another
  // player end on the empty page.
  SelectPage(reinterpret_cast<WindowRecord*>(&s->SelectionInfoStack), page);
}
