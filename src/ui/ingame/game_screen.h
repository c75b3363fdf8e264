// The game screen: one widget tree holding the loading picture, the results
// screen and, while the level runs, the map view with its dialogs, bars and
// text line beside the side panel. The level session copies the template,
// builds the copy (images by display size, layout from the frame sizes, info
// texts, click samples) and opens it; code elsewhere addresses its parts by
// their fixed place in the record.
#pragma once

#include <cstdint>

#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/drag_item.h"
#include "gui/edit_fields.h"
#include "gui/game_classes.h"
#include "gui/game_widgets.h"
#include "gui/lists.h"
#include "gui/minimap_view.h"
#include "gui/panels.h"
#include "gui/scroll_view.h"
#include "gui/sprite_frame.h"
#include "gui/text_box.h"
#include "gui/value_bars.h"
#include "platform/result.h"
#include "shared/world_object.h"
#include "ui/ingame/video_messages.h"

struct GfxResource;
struct UnitRecord;

// Every message the game screen's controls post lies in group 0x10.
constexpr uint32_t GAME_SCREEN_GROUP = 0x10;
constexpr uint32_t GAME_SCREEN_GROUP_ENTRIES = 40;
constexpr uint32_t GAME_DIALOG_GROUP = 0x12;
constexpr MessageId GameScreenMessage(uint32_t index) { return MakeMessageId(GAME_SCREEN_GROUP, index); }

constexpr uint32_t LOADING_LINE_COUNT = 8;
constexpr uint32_t LOADING_LINE_UNITS = 64;
constexpr uint32_t INFO_TEXT_COUNT = 10;
constexpr uint32_t INFO_TEXT_UNITS = 64;
constexpr uint32_t CLOCK_TEXT_UNITS = 16;
constexpr uint32_t BUILD_LIST_BUTTONS = 48, SUPPLY_LIST_BUTTONS = 42, PLACEMENT_LIST_BUTTONS = 24;
constexpr uint32_t PLAYERS_PAGE_ROWS = 7;
constexpr uint32_t OWN_UNIT_SLOTS = 12;
constexpr uint32_t CONTROL_GROUP_BUTTONS = 8;
constexpr uint32_t EDITOR_GRID_CELLS = 12;
constexpr uint32_t TECH_TABS = 7;
constexpr uint32_t VIDEO_MESSAGE_QUEUE = 4;
constexpr uint32_t TEXT_LINE_UNITS = 49;  // 48 characters and the terminator
constexpr uint32_t SAVE_NAME_FIELD_UNITS = 33;

// Pages of the stacks that owners select.
enum : uint32_t { SCREEN_MODE_LOADING = 0, SCREEN_MODE_RESULTS = 1, SCREEN_MODE_GAME = 2 };
enum : uint32_t { INFO_PAGE_NONE = 0, INFO_PAGE_ONE_UNIT = 1, INFO_PAGE_OWN_UNITS = 2, INFO_PAGE_HELD_ITEM = 3 };
enum : uint32_t { DIALOG_PAGE_BUILDING = 2 };
// The results page's background in the window image, + its view (0 table, 1 chart).
constexpr uint32_t RESULTS_BACKGROUND_FRAME = 4;


// Editor tool button pages of the button stack: 1 to 5 and 7.
constexpr uint32_t EDITOR_TOOL_PAGES = 6;
constexpr uint32_t EDITOR_TOOLS_PER_PAGE = 5;

struct PlayersPageRow {
  PageStackRecord<2> Stack;
  CaptionLabelRecord Name, State, Third, Fourth;  // Name and State share the first line
  GameAnimButtonRecord Diplomacy;
};

struct DialogBackground {
  ImageBoxRecord Box;
  CaptionLabelRecord Title;
};

struct MessageDialogRecord {
  DialogBackground Back;
  TextEditRecord<TEXT_LINE_UNITS> Field;
  PushButtonRecord Close, SendAndClose, Send;
  CheckBoxRecord BySlot, ByName, All;
  PageStackRecord<2> RecipientStack;
  ScrollViewRecord RecipientView;
  FillPanelRecord RecipientContent;
  TextParamCheckBoxRecord Recipients[7];
};

// A research tab: its tooltip (the technology's name and price) in front of it.
struct ResearchTabRecord {
  TooltipWord Tooltip;
  CheckBoxRecord Box;
};

struct BuildingPageRecord {
  DialogBackground Back;
  ResearchTabRecord Tabs[TECH_TABS];  // radio tab buttons, each holding its icon from the tech image
  ImageBoxRecord TabIcons[TECH_TABS];
  ImageBoxRecord Icon;
  ScrollViewRecord DetailsView;
  TextBoxRecord Details;
  PushButtonRecord Start, Stop;
};

struct OptionsDialogRecord {
  DialogBackground Back;
  PushButtonRecord Save, Quit, Display, Sound, Close;
  CheckBoxRecord HidePanel;
  CaptionLabelRecord ScrollCaption, ScrollLow, ScrollHigh;
  SliderRecord ScrollSpeed;
  GroupBoxRecord MinimapGroup;
  CheckBoxRecord MinimapScale, MinimapRotation;
  GroupBoxRecord MouseGroup;
  CheckBoxRecord YawZooms, YawPitches, SwappedButtons;
};

struct QuitDialogRecord {
  DialogBackground Back;
  PushButtonRecord Leave, GiveUp, EndAll, Back2;
};

struct SaveDialogRecord {
  DialogBackground Back;
  CaptionLabelRecord Column;
  ScrollViewRecord ListView;
  TextListRecord<1> List;
  TextBoxRecord Description;
  PageStackRecord<2> NameStack;
  CaptionLabelRecord NameCaption;
  TextEditRecord<SAVE_NAME_FIELD_UNITS> Name;
  PushButtonRecord Save, Delete, Back2;
};

struct DisplayDialogRecord {
  DialogBackground Back;
  CheckBoxRecord Shadows;
  GroupBoxRecord SizeGroup;
  NumberCheckBoxRecord Sizes[6];
  CaptionLabelRecord LodCaption, LodLow, LodHigh;
  SliderRecord Lod;
  GroupBoxRecord DetailGroup;
  CheckBoxRecord Detail[3];
  PushButtonRecord Back2;
};

struct SoundDialogRecord {
  DialogBackground Back;
  CheckBoxRecord Music, Effects, Swap;
  CaptionLabelRecord SliderCaptions[4], LowLabels[4], HighLabels[4];
  SliderRecord Effect, Movie, MusicVolume, Video;
  PushButtonRecord Back2;
};

struct HelpDialogRecord {
  DialogBackground Back;
  PushButtonRecord Close;
  CheckBoxRecord Tabs[3];
  PageStackRecord<3> TextStack;
  ScrollViewRecord Views[3];
  TextBoxRecord LevelText, KeysLeft, KeysRight, MoreText;  // KeysRight inside KeysLeft: one content per view
};

struct ListButtonPage {
  DragItemRecord Tab;
  SpriteFrameRecord Frame;
};

struct GameScreenRecord {
  ScreenRootRecord Root;
  PageStackRecord<3> ScreenModeStack;

  // The loading picture.
  ImageButtonRecord LoadingPage;
  FrameBoxRecord LoadingBox;

  // The results screen.
  ImageButtonRecord ResultsPage;
  FillPanelRecord ResultsTopStrip, ResultsBottomStrip;
  PageStackRecord<2> ResultsContentStack;
  ImageBoxRecord ResultsContent;
  PageStackRecord<3> StatisticsStack;
  StatPanelRecord StatPanels[3];
  PushButtonRecord ResultsDone, ResultsContinue;
  CheckBoxRecord ResultsTabs[3];
  CheckBoxRecord ResultsViews[2];
  TextBoxRecord ResultsText;

  // The side panel.
  PageStackRecord<2> SidePanelStack;
  ImageBoxRecord PanelFrames[6];
  PageStackRecord<2> PanelMenuStack;
  AnimButtonRecord OptionsButton, HelpButton;
  ImageBoxRecord ClockBox;
  CaptionLabelRecord ClockCaption;
  MinimapViewRecord MinimapWidget;
  PageStackRecord<8> PanelUpperStack;
  ImageButtonRecord VideoWindow;
  ImageBoxRecord UpperEditorBoxes[4];  // pages 1, 2, 3, 7
  FillPanelRecord UpperEditorFills[2];  // pages 4 and 5
  ImageBoxRecord UpperEditorFillBoxes[2];
  VideoMessage VideoMessages[VIDEO_MESSAGE_QUEUE];

  PageStackRecord<8> PanelLowerStack;
  ImageBoxRecord InfoBox;
  PageStackRecord<4> SelectionInfoStack;
  UnitSlotRecord OneUnitSlot;
  TextBoxRecord OneUnitText;
  AnimButtonRecord ResearchButton;
  UnitSlotRecord OwnUnitSlots[OWN_UNIT_SLOTS];
  ImageBoxRecord HeldItemBox;
  TextBoxRecord HeldItemText;
  ImageBoxRecord LowerEditorBoxes[4];  // pages 1, 3, 5, 7
  ImageBoxRecord LowerEditorGridBox;   // page 2
  ImageBoxRecord LowerEditorCells[EDITOR_GRID_CELLS];
  PushButtonRecord LowerEditorCellButtons[EDITOR_GRID_CELLS];
  ImageBoxRecord LowerEditorTextBox;   // page 4
  TextBoxRecord LowerEditorText;

  PageStackRecord<8> PanelButtonStack;
  GameAnimButtonRecord ControlGroupButtons[CONTROL_GROUP_BUTTONS];
  AnimButtonRecord EditorTools[EDITOR_TOOL_PAGES][EDITOR_TOOLS_PER_PAGE];

  // The map view and what lies over it.
  PageStackRecord<1> MapViewStack;
  WorldView MapView;
  CaptionLabelRecord StatusLine, LeftCaption, RightCaption;
  TextBoxRecord InfoTextBox;
  PageStackRecord<9> DialogStack;
  MessageDialogRecord MessageDialog;
  BuildingPageRecord BuildingPage;
  OptionsDialogRecord OptionsDialog;
  QuitDialogRecord QuitDialog;
  SaveDialogRecord SaveDialog;
  DisplayDialogRecord DisplayDialog;
  SoundDialogRecord SoundDialog;
  HelpDialogRecord HelpDialog;
  FrameBoxRecord MessageLogBox;

  PageStackRecord<3> ResourceBarStack;
  ImageBoxRecord ResourceBar;
  DragItemRecord ResourceTabs[2];
  SpriteFrameRecord ResourceTabFrames[2];
  AnimButtonRecord MinimapPlaneButton;
  ValueGaugeRecord Gauges[3];
  CaptionLabelRecord ResourceCaption;
  ImageBoxRecord EditorBarTop;
  AnimButtonRecord EditorBarTopButtons[3];

  PageStackRecord<3> ListBarStack;
  ImageBoxRecord ListBar;
  ListButtonPage ListTabs[4];  // players page, build, supply, placement
  PlayersPageRow PlayerRows[PLAYERS_PAGE_ROWS];
  CommandButtonRecord BuildList[BUILD_LIST_BUTTONS];
  CommandButtonRecord SupplyList[SUPPLY_LIST_BUTTONS];
  GameAnimButtonRecord PlacementList[PLACEMENT_LIST_BUTTONS - 1];
  CommandButtonRecord PlacementLast;
  ImageBoxRecord EditorBarBottom;
  AnimButtonRecord EditorBarBottomButtons[3];

  PageStackRecord<2> TextLineStack;
  TextEditRecord<TEXT_LINE_UNITS> TextLineEdit;
};

// The template (template form: links are offsets) and its window count.
const GameScreenRecord& GameScreenTemplate();
uint32_t CountTemplateWindows(const GameScreenRecord& screen);

// The four images of the screen, in the order they are loaded.
enum : uint32_t { PANEL_IMAGE = 0, DIAGRAM_IMAGE = 1, TECH_IMAGE = 2, WINDOW_IMAGE = 3, GAME_SCREEN_IMAGES = 4 };
extern GfxResource* GameScreenImages[GAME_SCREEN_IMAGES];
void FreeGameScreenImages();

// Panel frames the layout measures.
struct PanelMetricsRecord {
  int32_t W[0x25];
  int32_t H[0x26];
  int32_t TechWidth, TechHeight;
};
extern PanelMetricsRecord PanelMetrics;
extern uint32_t PanelSet;
uint32_t ChoosePanelSet(int32_t width, int32_t height);

// Text buffers the screen's widgets show.
extern char16_t LoadingScreenLines[LOADING_LINE_COUNT][LOADING_LINE_UNITS];
extern char16_t InfoPanelTexts[INFO_TEXT_COUNT][INFO_TEXT_UNITS];
extern char16_t GameClockText[CLOCK_TEXT_UNITS];
extern char16_t ResourceBarText[CLOCK_TEXT_UNITS];
extern char16_t PlayersPageText[INFO_TEXT_UNITS];

// Fills images, edges, text bindings and click samples into a fresh copy of
// the template (still in template form). Fails with the image loader's error.
Status BuildGameScreen(GameScreenRecord* screen, int32_t screenWidth, int32_t screenHeight);

// The live screen, null outside a level.
extern GameScreenRecord* GameScreen;
// The status line's text (the statistics overlay's page, texts 0x112 to
// 0x117), carried from one level to the next.
constexpr uint32_t STATUS_LINE_FIRST_TEXT = 0x112;
extern uint32_t StatusLineTextId;
extern const ScreenCallbacks GameWindowCallbacks;
extern GuiMessageHandler GameScreenEventTable[GAME_SCREEN_GROUP_ENTRIES];
Status RegisterGameScreenGroup();

// Fills the level session's game screen routines.
void InstallGameScreenRoutines();
