// SceneKit: the building blocks every scene of the game is made of.
//
// Pictures, buttons, labels, toggles and text fields made the one way the game makes
// them (images through ConfigUtil::getImagePath, text in ConfigUtil::font1), the
// scene-wide touch listener, and the scene switches. A switch whose target scene
// could not be created is logged and skipped. Used by every scene. Main thread only.
#pragma once

#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Menu.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/TextField.h"
#include "engine/ui/Touch.h"

#include <functional>
#include <string>

namespace scenekit {

using ButtonHandler = std::function<void(engine::Ref*, engine::Widget::TouchEventType)>;

// A picture from "images/<image>" at `position`, added to `parent`. Null (logged) when
// the image cannot be loaded.
engine::Sprite* addPicture(engine::Node* parent, const char* image, const engine::Vec2& position);

// A scene's background picture at the design centre. Where the screen shows margins
// around the design area, an enlarged, dimmed copy behind it fills them.
engine::Sprite* addBackground(engine::Node* parent, const char* image);

// A button from one normal image, added to `parent` at `position`. Its taps click
// (GameSound) before `handler` runs.
engine::Button* addButton(engine::Node* parent, const char* image, const engine::Vec2& position, ButtonHandler handler);

// A label in the game's font at `size`, coloured ConfigUtil::color1_3B, added to `parent`.
engine::Label* addLabel(engine::Node* parent, const std::string& text, float size, const engine::Vec2& position);

// `text` as it fits in `maxWidth` design units at `size`: whole when it fits, else
// cut at a character boundary and ended with "...".
std::string fitText(const std::string& text, float size, float maxWidth);
// addLabel with the text fitted to `maxWidth` (fitText).
engine::Label* addFittedLabel(engine::Node* parent, const std::string& text, float size, const engine::Vec2& position,
                              float maxWidth);

// A menu holding one toggle of two pictures; starts on the first, each tap moves to the
// other, then calls `callback` and clicks.
engine::MenuItemToggle* addToggle(engine::Node* parent, const char* firstImage, const char* secondImage,
                                  const engine::Vec2& position, engine::MenuItem::Callback callback);

// The text field of the name and room-id inputs: a "field.png" picture at `position`
// with an 812 x 141 input of at most 29 characters centred on it.
engine::TextField* addTextField(engine::Node* parent, const engine::Vec2& position, const std::string& text);

// Where the back and home buttons sit: 148 right of the visible left edge, 100 below
// the visible top edge.
engine::Vec2 topLeftButtonPosition();
// The same in the top right corner (the home menu's settings button).
engine::Vec2 topRightButtonPosition();

// The one-by-one, swallowing scene-wide touch listener tied to `scene`.
void installTouchListener(engine::Scene* scene, std::function<bool(engine::Touch*, engine::Event*)> began,
                          std::function<void(engine::Touch*, engine::Event*)> moved,
                          std::function<void(engine::Touch*, engine::Event*)> ended);

// The same, bound to the scene's own onTouchBegan / onTouchMoved / onTouchEnded.
template <class S>
void installOwnTouchListener(S* scene)
{
    installTouchListener(
        scene, [scene](engine::Touch* t, engine::Event* e) { return scene->onTouchBegan(t, e); },
        [scene](engine::Touch* t, engine::Event* e) { scene->onTouchMoved(t, e); },
        [scene](engine::Touch* t, engine::Event* e) { scene->onTouchEnded(t, e); });
}

// Scene switches. `target` may be null (its createScene failed): logged, nothing happens.
void replaceFade(float seconds, engine::Scene* target, const char* what);
void replaceFlip(float seconds, engine::Scene* target, const char* what);
void pushMoveIn(float seconds, engine::Scene* target, const char* what);
// A fade to `target` that also releases every scene covered by the running one (a scene
// pushed over a match): `target` is then the only scene on the stack.
void replaceAllFade(float seconds, engine::Scene* target, const char* what);

// The browser's asset parts after the home menu's (scripts/web-site makes them, in
// this order): the other menus' and the match's pictures and sounds, then the
// how-to-play pages.
inline constexpr int kMatchAssets = 1;
inline constexpr int kGuideAssets = 2;

// Runs `then` now when asset part `part` is in, else once it is, polling on `owner`'s
// actions with the page's small progress bar shown meanwhile. A later call replaces
// a waiting one, so taps while waiting lead to one switch.
void whenAssetsReady(engine::Node* owner, std::function<void()> then, int part = kMatchAssets);

// True for the touch-ended event (the finger lifted inside the button).
inline bool isTap(engine::Widget::TouchEventType type) { return type == engine::Widget::TouchEventType::ENDED; }

} // namespace scenekit
