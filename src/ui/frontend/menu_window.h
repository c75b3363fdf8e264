// The menu window: the front end's one screen with the room view, the stack
// of menu pages over it, the chat line and the status bar. The pages each
// show a frame of "gfx\panel\menue.gfx" with their controls laid out around
// the screen centre; the option pages (game options, display, controls,
// sound) and the information page are here, the network, catalogue, slots
// and briefing pages' controls belong to those pages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/buttons.h"
#include "gui/caption_label.h"
#include "gui/edit_fields.h"
#include "gui/game_classes.h"
#include "gui/game_widgets.h"
#include "gui/gui_messages.h"
#include "gui/panels.h"
#include "gui/value_bars.h"

struct GfxResource;

enum : uint32_t {
  MENU_PAGE_NONE = 0,  // only the room shows
  MENU_PAGE_NETWORK = 1,
  MENU_PAGE_HOST_SETUP = 2,
  MENU_PAGE_HOST_LOBBY = 3,
  MENU_PAGE_CLIENT_LOBBY = 4,
  MENU_PAGE_GAME_OPTIONS = 5,
  MENU_PAGE_DISPLAY = 6,
  MENU_PAGE_CONTROLS = 7,
  MENU_PAGE_SOUND = 8,
  MENU_PAGE_INFORMATION = 9,
  MENU_PAGE_CATALOGUE = 10,
  MENU_PAGE_SLOTS = 11,
  MENU_PAGE_BRIEFING = 12,
  MENU_PAGE_COUNT = 13,
};

constexpr uint32_t MENU_WINDOW_GROUP = 0x20;
// Frames of "gfx\panel\menue.gfx": the catalogue's, slots' and briefing's
// page, and the tile behind the lists and those pages.
constexpr uint32_t MENU_LIST_PAGE_FRAME = 8;
constexpr uint32_t MENU_TILE_FRAME = 9;
constexpr uint32_t DISPLAY_DEVICE_BOXES = 5, DISPLAY_RESOLUTION_BOXES = 10, DISPLAY_DEPTH_BOXES = 4;
constexpr uint32_t SHADOW_SIZE_BOXES = 6, TEXTURE_DETAIL_BOXES = 3;
constexpr uint32_t CHAT_LINE_UNITS = 49;  // 48 characters and the end

struct GameOptionsPageRecord {
  ImageBoxRecord Page;
  CaptionLabelRecord Title;
  PushButtonRecord Back, Display, Controls, Sound;
  CheckBoxRecord TickerBox;
  SliderRecord ScrollSpeed;
  CaptionLabelRecord ScrollLabels[3];
  GroupBoxRecord PanelGroup;
  CheckBoxRecord PanelBoxes[2];  // 0x203c, 0x203d
  GroupBoxRecord ViewGroup;
  CheckBoxRecord ViewBoxes[3];  // 0x203e, 0x203f, 0x2051
};

struct DisplayPageRecord {
  ImageBoxRecord Page;
  CaptionLabelRecord Title;
  PushButtonRecord Back, Apply;
  GroupBoxRecord DeviceGroup;
  TextParamCheckBoxRecord Devices[DISPLAY_DEVICE_BOXES];
  GroupBoxRecord ResolutionGroup;
  NumberCheckBoxRecord Resolutions[DISPLAY_RESOLUTION_BOXES];
  GroupBoxRecord DepthGroup;
  NumberCheckBoxRecord Depths[DISPLAY_DEPTH_BOXES];
};

struct ControlsPageRecord {
  ImageBoxRecord Page;
  CaptionLabelRecord Title;
  PushButtonRecord Back;
  CheckBoxRecord Shadows;
  GroupBoxRecord SizeGroup;
  NumberCheckBoxRecord Sizes[SHADOW_SIZE_BOXES];
  CaptionLabelRecord LodCaption;
  SliderRecord Lod;
  CaptionLabelRecord LodLabels[2];
  GroupBoxRecord DetailGroup;
  CheckBoxRecord Detail[TEXTURE_DETAIL_BOXES];
};

struct SoundPageRecord {
  ImageBoxRecord Page;
  CaptionLabelRecord Title;
  PushButtonRecord Back;
  CheckBoxRecord Sounds, Music, Swapped;
  CaptionLabelRecord EffectsCaption;
  SliderRecord Effects;
  CaptionLabelRecord EffectsLabels[2];
  CaptionLabelRecord MovieCaption;
  SliderRecord Movie;
  CaptionLabelRecord MusicCaption;
  SliderRecord MusicVolume;
  CaptionLabelRecord VideoCaption;
  SliderRecord Video;
};

struct InformationPageRecord {
  ImageBoxRecord Page;
  CaptionLabelRecord Title;
  PushButtonRecord Back, Other;
};

// The credits: the blended picture between the top and bottom eighths of the
// screen, black bands over both eighths.
struct CreditsPageRecord {
  WindowRecord Page;
  MaskBlendPictureRecord Picture;
  FillPanelRecord Top, Bottom;
};

// The part of the menu window this file builds: the page stack with its
// pages, the chat line's stack, the credits over everything and the ticker
// box. It lives inside the screen's record; the screen's builder links them
// in as children of its root.
struct MenuWindowRecord {
  PageStackRecord<MENU_PAGE_COUNT> MenuStack;
  WindowRecord EmptyPage;
  ImageBoxRecord OtherPages[MENU_PAGE_COUNT];  // the pages without controls of their own here
  GameOptionsPageRecord GameOptions;
  DisplayPageRecord Display;
  ControlsPageRecord Controls;
  SoundPageRecord Sound;
  InformationPageRecord Information;
  PageStackRecord<2> ChatStack;
  WindowRecord NoChat;
  TextEditRecord<CHAT_LINE_UNITS> ChatLine;
  PageStackRecord<2> TopStack;  // page 0 nothing over the room, page 1 the credits
  WindowRecord NoCredits;
  CreditsPageRecord Credits;
  FrameBoxRecord TickerBox;
};

// Writes the template form of `menu`, which lies `offset` bytes into the
// screen template at `base` (links are offsets from `base`); the two stacks
// and the ticker box get `parent` as their parent and `next` as the last one's sibling.
void BuildMenuWindowTemplate(uint8_t* base, MenuWindowRecord& menu, size_t parent, size_t next);
// The live window once the screen is open, and its images and click sounds
// (the twelve page backgrounds get `images`); null forgets it.
void BindMenuWindow(MenuWindowRecord* menu, GfxResource* images);
MenuWindowRecord* LiveMenuWindow();
void SetMenuPageImages(MenuWindowRecord& menu, GfxResource* images);
// The group-0x20 handlers of this window into the group's table.
void FillMenuWindowHandlers(GuiMessageHandler* table, uint32_t entries);

// Page `page` of the menu page stack; any page but 0 hides the room view on
// a screen 640 pixels wide or less, page 0 shows it again.
void ShowMenuStackPage(uint32_t page);
uint32_t ShownMenuPage();
// Whether the room view is hidden (the pages cover it).
bool MenuRoomHidden();
// What the room stand-in hides and shows again; set by the screen's builder.
extern void (*MenuRoomShown)(bool shown);

// Front-end actions 3, 4 and 9.
void ShowGameOptionsPage();
void ShowInformationPage();
void ShowCreditsPage();
// 0x2048, a click or a key on the credits: back to the room, whose hotspot 0
// flies home.
void CloseCreditsPage(uintptr_t picture);
bool CreditsShown();
// Once per tick of the menu screen: the credits' transition steps on.
void StepCreditsPicture();
// The chat line's Enter (0x204c) from `line`.
void SendChatLine(uintptr_t line);
// The ticker box shows the newest five ticker messages, the newest last.
void RefreshTickerBox();
