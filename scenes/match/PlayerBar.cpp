#include "scenes/match/PlayerBar.h"

#include "scenes/kit/SceneKit.h"
#include "scenes/match/AnimalSprite.h"
#include "scenes/match/MatchLayout.h"
#include "schema/Player.h"
#include "schema/Truncate.h"

PlayerBar::~PlayerBar()
{
    for (auto& entry : barEntries) {
        if (entry.second.icon)
            entry.second.icon->release();
        if (entry.second.name)
            entry.second.name->release();
    }
}

PlayerBar::BarEntry PlayerBar::addBarEntry(engine::Node* stage, const Player& player, const std::string& key)
{
    removeBarEntry(key);
    BarEntry bar;
    const MatchLayout layout = MatchLayout::current();
    const int seat = netsync::schema::truncateToInt(player.idx);
    if ((bar.icon = AnimalSprite::create(netsync::schema::truncateToInt(player.cha), 2))) {
        bar.icon->setPosition(layout.barIcon(seat));
        stage->addChild(bar.icon);
        bar.icon->retain();
        if (player.isLionHelper)
            showHelperIcon(bar.icon);
    }
    if ((bar.name = scenekit::addFittedLabel(stage, player.name, 50, layout.barName(seat), layout.nameWidth)))
        bar.name->retain();
    if (!key.empty()) {
        barEntries[key] = bar;
        return bar;
    }
    if (bar.icon)
        bar.icon->release();
    if (bar.name)
        bar.name->release();
    return bar;
}

void PlayerBar::removeBarEntry(const std::string& key)
{
    auto it = barEntries.find(key);
    if (it == barEntries.end())
        return;
    for (engine::Node* n : {static_cast<engine::Node*>(it->second.icon), static_cast<engine::Node*>(it->second.name)}) {
        if (!n)
            continue;
        if (n->getParent())
            n->removeFromParent();
        n->release();
    }
    barEntries.erase(it);
}

void PlayerBar::clearBar()
{
    while (!barEntries.empty())
        removeBarEntry(barEntries.begin()->first);
}

void PlayerBar::showHelperIcon(AnimalSprite* icon)
{
    const float before = icon->getContentSize().width;
    icon->changeToLionHelper();
    const float after = icon->getContentSize().width;
    if (after > 0 && before > after)
        icon->setScale(before / after);
}
