// MatchHud: the game scene's layer of messages over the field: banners that name the
// player's role and what happened to them, the short pop and caption where an item
// was picked up, and the "YOU" tag that marks the player's own animal.
//
// The layer is a node the game scene keeps as its last child (raise() after adding a
// sprite), so nothing on the field covers it; the scene also puts its lion caption
// and countdown numbers in it. Effects run on the scene's frame clock through
// update(dt). Main thread only.
#pragma once

#include "engine/ui/Label.h"
#include "engine/ui/Node.h"
#include "engine/ui/Sprite.h"

#include <string>
#include <vector>

class MatchHud : public engine::Node {
public:
    static MatchHud* create();

    // How long a banner stays, fades included.
    static constexpr float kBannerSeconds = 2.6f;
    static constexpr float kPopSeconds = 0.9f;

    // Where banners stand unless setBannerY moved them, and half their height.
    static constexpr float kBannerY = 1720;
    static constexpr float kBannerHalfHeight = 90;
    void setBannerY(float y) { bannerY_ = y; }
    // Half the width of the plate a banner with `text` gets.
    static float plateHalfWidth(const std::string& text);

    // A banner across the upper part of the screen; replaces the one showing.
    void showBanner(const std::string& text);
    engine::Label* banner() const { return banner_; }
    // The text of the banner showing now ("" when none).
    std::string bannerText() const;

    // A pop of the item's picture and a caption rising from where it was picked up.
    void popAt(const engine::Vec2& where, const std::string& image, const std::string& caption);
    // The captions showing now.
    std::vector<std::string> captions() const;

    // Puts this layer back on top of its parent's children.
    void raise();

    // Advances the banner and the pops by dt seconds.
    void update(float dt);

    // The "YOU" tag (and the "SAFE" line under it while a pill protects) as a child of
    // an animal sprite, above its head, or `below` units under its feet. White on a
    // dark shadow for the field; on a pale ground (paleGround) dark ink on a light one.
    static engine::Node* addOwnTag(engine::Sprite* animal, float below = 0, bool paleGround = false);
    static void setProtected(engine::Node* tag, bool on);

private:
    struct Effect {
        engine::Node* node; // one reference
        float age = 0;
        float duration = 0;
        engine::Vec2 from;
        bool pop = false; // grows as it fades; otherwise rises as it fades
    };
    ~MatchHud() override;
    // Takes the banner and its plate off the layer, if one shows.
    void removeBanner();
    engine::Label* banner_ = nullptr; // one reference while shown
    engine::Node* bannerPlate_ = nullptr;
    float bannerAge_ = 0;
    float bannerY_ = kBannerY;
    std::vector<Effect> effects_;
};
