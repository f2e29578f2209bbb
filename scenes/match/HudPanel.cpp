#include "scenes/match/HudPanel.h"

#include "protocol/GameValues.h"
#include "scenes/kit/ConfigUtil.h"
#include "scenes/kit/GameSound.h"
#include "scenes/match/HudPlacement.h"
#include "scenes/match/MatchHud.h"
#include "scenes/match/MatchLayout.h"
#include "schema/State.h"
#include "schema/Truncate.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// The lion's caption and its plate, low enough to fit between the rows of spawns.
constexpr float kLionCaptionSize = 70;
constexpr float kLionPlateHeight = 130;

} // namespace

std::string HudPanel::clockText(int seconds)
{
    const int r = seconds % 3600;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", r / 60, r % 60);
    return text;
}

std::string HudPanel::lionCaption(int seconds) { return "The lion hunts in " + std::to_string(seconds); }

void HudPanel::addHud(engine::Node* stage, int mapType, const State* state, scenekit::ButtonHandler onSetting,
                      scenekit::ButtonHandler onPill)
{
    const float cx = ConfigUtil::centerX, cy = ConfigUtil::centerY;
    const MatchLayout layout = MatchLayout::current();
    scenekit::addButton(stage, "btn-setting.png", layout.settings, std::move(onSetting));
    auto* plate = scenekit::addPicture(stage, "time.png", layout.clock);
    const float plateHalf = plate ? plate->getContentSize().height / 2 : 0;
    timeLabel = scenekit::addLabel(plate ? static_cast<engine::Node*>(plate) : stage, "00:00", 40, {217, plateHalf});
    // Messages over the field: the lion caption and countdown, banners, item pops.
    hud = MatchHud::create();
    stage->addChild(hud);
    // The banner and the lion's caption stand where no animal starts on this map; the
    // caption on a plate reads on hedge, water and grass alike.
    // The role banner is the one shown while the animals still stand on their spawns.
    const float bannerHalfWidth = MatchHud::plateHalfWidth("Run! The lion hunts in 5");
    const float bannerY =
        hudplacement::clearY(mapType, MatchHud::kBannerY, MatchHud::kBannerHalfHeight, bannerHalfWidth);
    hud->setBannerY(bannerY);
    const int lionIn = state ? netsync::schema::truncateToInt(state->lionCatchCountdownTime) : 0;
    lionPlate = scenekit::addPicture(hud, "field.png", {cx, 0});
    lionLabel = scenekit::addLabel(hud, lionCaption(lionIn > 0 ? lionIn : 5), kLionCaptionSize, {cx, 0});
    fitLionPlate();
    const float plateHalfHeight = lionPlate ? lionPlate->getBoundingBox().size.height / 2 : 60;
    const float plateHalfWidth = lionPlate ? lionPlate->getBoundingBox().size.width / 2 : 450;
    const float captionY = hudplacement::clearY(mapType, cy + 200, plateHalfHeight, plateHalfWidth,
                                                {{bannerY, MatchHud::kBannerHalfHeight}});
    for (engine::Node* n : {static_cast<engine::Node*>(lionPlate), static_cast<engine::Node*>(lionLabel)})
        if (n)
            n->setPositionY(captionY);
    // Above the row of player icons, so it covers none of them.
    pillButton = scenekit::addButton(stage, "btn-pill.png", layout.pill, std::move(onPill));
    showPillOffer(false);
}

void HudPanel::showClock(const State& state)
{
    if (state.countdownTime != static_cast<float>(shownCountdown)) {
        shownCountdown = netsync::schema::truncateToInt(state.countdownTime);
        if (timeLabel)
            timeLabel->setString(clockText(shownCountdown));
    }
}

void HudPanel::showLionCountdown(const State& state)
{
    showLionCaption(&state);
    if (state.lionCatchCountdownTime > -1 && state.lionCatchCountdownTime != static_cast<float>(shownLionCountdown)) {
        const int n = netsync::schema::truncateToInt(state.lionCatchCountdownTime);
        if (n != shownLionCountdown) // a beep per number, and the start at zero
            sound::play(n != 0 ? sound::Effect::Countdown : sound::Effect::Start);
        shownLionCountdown = n;
        if (lionLabel && n > 0)
            lionLabel->setString(lionCaption(n));
        fitLionPlate();
    }
}

void HudPanel::showLionCaption(const State* state)
{
    if (!state)
        return;
    const std::uint8_t opacity = state->lionCatchCountdownTime == 0 ? 0 : 255;
    if (lionLabel)
        lionLabel->setOpacity(opacity);
    if (lionPlate)
        lionPlate->setOpacity(opacity);
}

void HudPanel::showRoleBanner(const Player* ownPlayer, const State* state)
{
    if (roleBannerShown || !ownPlayer || !hud)
        return;
    roleBannerShown = true;
    if (netsync::schema::truncateToInt(ownPlayer->cha) == protocol::kLionCharacter) {
        hud->showBanner("Catch them all!");
        return;
    }
    const int n = state ? netsync::schema::truncateToInt(state->lionCatchCountdownTime) : 0;
    if (n > 0)
        hud->showBanner("Run! The lion hunts in " + std::to_string(n));
    else
        hud->showBanner(n == 0 ? "Run! The lion is hunting" : "Run from the lion!");
}

void HudPanel::showPillOffer(bool havePill)
{
    if (!pillButton)
        return;
    pillButton->setOpacity(havePill ? 255 : 0);
    pillButton->setEnabled(havePill);
}

void HudPanel::fitLionPlate()
{
    if (!lionPlate || !lionLabel)
        return;
    const engine::Size plate = lionPlate->getContentSize();
    const float w = lionLabel->getContentSize().width + 80;
    if (plate.width > 0 && plate.height > 0) {
        lionPlate->setScaleX(w / plate.width);
        lionPlate->setScaleY(kLionPlateHeight / plate.height);
    }
}
