#include "scenes/match/MatchHud.h"

#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/SceneKit.h"

#include <algorithm>

namespace {

constexpr float kFade = 0.25f;
constexpr float kBannerSize = 84;
constexpr float kCaptionRise = 180;
constexpr float kPlateMargin = 120; // the plate's width beyond its text
constexpr float kPlateWidth = 860;  // field.png unstretched
const engine::Color3B kTagInk(255, 255, 255);
const engine::Color3B kTagShadow(60, 40, 30);
const engine::Color3B kTagLight(255, 250, 235);
const engine::Color3B kSafe(120, 230, 255);

// Opacity ramps up over the first kFade seconds and down over the last. With a duration of 2.6,
// age 0.125 gives 0.125 / 0.25 = 0.5, so 127, and so does 0.125 before the end. The clamp keeps
// the cast within 0 to 255 when age runs past the duration.
std::uint8_t fadeOpacity(float age, float duration)
{
    float a = 1;
    if (age < kFade)
        a = age / kFade;
    else if (age > duration - kFade)
        a = std::max(0.0f, (duration - age) / kFade);
    return static_cast<std::uint8_t>(255 * std::clamp(a, 0.0f, 1.0f));
}

} // namespace

MatchHud* MatchHud::create()
{
    auto* hud = new MatchHud();
    hud->autorelease();
    return hud;
}

MatchHud::~MatchHud()
{
    if (banner_)
        banner_->release();
    if (bannerPlate_)
        bannerPlate_->release();
    for (auto& e : effects_)
        e.node->release();
}

void MatchHud::removeBanner()
{
    // Detach first, while our reference still keeps the node alive, then release. The null tells
    // update() and bannerText() that no banner shows.
    if (banner_) {
        banner_->removeFromParent();
        banner_->release();
        banner_ = nullptr;
    }
    if (bannerPlate_) {
        bannerPlate_->removeFromParent();
        bannerPlate_->release();
        bannerPlate_ = nullptr;
    }
}

void MatchHud::showBanner(const std::string& text)
{
    removeBanner();
    const float cx = ConfigUtil::centerX;
    // The text field's plate, stretched to the text, keeps the banner readable on every map.
    bannerPlate_ = scenekit::addPicture(this, "field.png", {cx, bannerY_});
    banner_ = scenekit::addLabel(this, text, kBannerSize, {cx, bannerY_});
    if (bannerPlate_) {
        bannerPlate_->retain();
        const float w = banner_ ? banner_->getContentSize().width + kPlateMargin : 0;
        const float pw = bannerPlate_->getContentSize().width;
        if (pw > 0 && w > pw)
            bannerPlate_->setScaleX(w / pw);
        bannerPlate_->setOpacity(0);
    }
    if (banner_) {
        banner_->retain();
        banner_->setOpacity(0);
    }
    bannerAge_ = 0;
}

float MatchHud::plateHalfWidth(const std::string& text)
{
    auto* probe = engine::Label::createWithTTF(text, ConfigUtil::font1 ? ConfigUtil::font1 : "", kBannerSize);
    const float w = probe ? probe->getContentSize().width + kPlateMargin : 0;
    return std::max(w, kPlateWidth) / 2;
}

std::string MatchHud::bannerText() const { return banner_ ? banner_->getString() : std::string(); }

void MatchHud::popAt(const engine::Vec2& where, const std::string& image, const std::string& caption)
{
    if (auto* pop = scenekit::addPicture(this, image.c_str(), where)) {
        pop->retain();
        effects_.push_back({pop, 0, kPopSeconds * 0.6f, where, true});
    }
    // The caption rises from above the eater's head and its "YOU" tag.
    if (auto* label = scenekit::addLabel(this, caption, 64, {where.x, where.y + kCaptionRise})) {
        label->retain();
        effects_.push_back({label, 0, kPopSeconds * 1.4f, {where.x, where.y + kCaptionRise}, false});
    }
}

std::vector<std::string> MatchHud::captions() const
{
    std::vector<std::string> out;
    for (const auto& e : effects_)
        if (auto* l = dynamic_cast<engine::Label*>(e.node))
            out.push_back(l->getString());
    return out;
}

void MatchHud::raise()
{
    engine::Node* parent = getParent();
    if (!parent || parent->getChildren().back() == this)
        return;
    // The parent's reference may be the only one, so hold our own while the layer has no parent.
    retain();
    parent->removeChild(this, false);
    parent->addChild(this);
    release();
}

void MatchHud::update(float dt)
{
    if (banner_) {
        bannerAge_ += dt;
        const std::uint8_t o = fadeOpacity(bannerAge_, kBannerSeconds);
        banner_->setOpacity(o);
        if (bannerPlate_)
            bannerPlate_->setOpacity(o);
        if (bannerAge_ >= kBannerSeconds)
            removeBanner();
    }
    for (auto it = effects_.begin(); it != effects_.end();) {
        Effect& e = *it;
        e.age += dt;
        // Capped at 1 so that a long frame can't make 1 - t negative before the opacity cast
        // below.
        const float t = std::min(1.0f, e.age / e.duration);
        if (e.pop) {
            e.node->setScale(1.0f + 0.9f * t);
            e.node->setOpacity(static_cast<std::uint8_t>(255 * (1 - t)));
        } else {
            // Computed from the start point and the age, not added up per frame, so the path
            // doesn't depend on the frame rate.
            e.node->setPosition(e.from.x, e.from.y + 70 * t);
            e.node->setOpacity(fadeOpacity(e.age, e.duration));
        }
        if (e.age >= e.duration) {
            e.node->removeFromParent();
            e.node->release();
            // erase() already yields the next effect, so the iterator advances only in the other
            // branch.
            it = effects_.erase(it);
        } else {
            ++it;
        }
    }
}

engine::Node* MatchHud::addOwnTag(engine::Sprite* animal, float below, bool paleGround)
{
    if (!animal)
        return nullptr;
    const engine::Size size = animal->getContentSize();
    auto* tag = engine::Node::create();
    tag->setName("own-tag");
    tag->setPosition(size.width / 2, below > 0 ? -below : size.height + 34);
    animal->addChild(tag);
    // White letters on a dark shadow read on grass, sand, water and hedges alike; a
    // pale ground takes the game's dark ink on a light shadow.
    for (int i = 0; i < 2; ++i) {
        auto* l = scenekit::addLabel(tag, "YOU", 46, {i == 0 ? 3.0f : 0.0f, i == 0 ? -3.0f : 0.0f});
        if (l)
            l->setColor(i == 0 ? (paleGround ? kTagLight : kTagShadow)
                               : (paleGround ? ConfigUtil::color1_3B : kTagInk));
    }
    auto* safe = scenekit::addLabel(tag, "SAFE", 40, {0, -size.height - 60});
    if (safe) {
        safe->setName("safe");
        safe->setColor(kSafe);
        safe->setVisible(false);
    }
    return tag;
}

void MatchHud::setProtected(engine::Node* tag, bool on)
{
    if (!tag)
        return;
    if (auto* safe = tag->getChildByName("safe"))
        safe->setVisible(on);
}
