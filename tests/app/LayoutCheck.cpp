#include "tests/app/LayoutCheck.h"

#include "engine/ui/Ads.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/Menu.h"
#include "engine/ui/Scene.h"
#include "engine/ui/Sprite.h"
#include "engine/ui/TextField.h"
#include "engine/ui/TouchArea.h"
#include "scenes/kit/ConfigUtil.h"

#include <algorithm>
#include <cstdio>

namespace layoutcheck {
namespace {

// Half a design unit of slack for rounding at the edges.
constexpr float kSlack = 0.5f;

struct Item {
    engine::Node* node;
    engine::Rect box;   // design (world) coordinates
    engine::Rect touch; // controls: the tap target, world coordinates
    std::string name;
};

engine::Rect worldBox(const engine::Node& n, const engine::Rect& local)
{
    const engine::Vec2 corners[] = {n.convertToWorldSpace({local.getMinX(), local.getMinY()}),
                                    n.convertToWorldSpace({local.getMaxX(), local.getMinY()}),
                                    n.convertToWorldSpace({local.getMinX(), local.getMaxY()}),
                                    n.convertToWorldSpace({local.getMaxX(), local.getMaxY()})};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto& c : corners) {
        x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
    }
    return engine::Rect(x0, y0, x1 - x0, y1 - y0);
}

bool overlap(const engine::Rect& a, const engine::Rect& b)
{
    return a.getMinX() < b.getMaxX() - kSlack && b.getMinX() < a.getMaxX() - kSlack &&
           a.getMinY() < b.getMaxY() - kSlack && b.getMinY() < a.getMaxY() - kSlack;
}

bool inside(const engine::Rect& a, const engine::Rect& area)
{
    return a.getMinX() >= area.getMinX() - kSlack && a.getMaxX() <= area.getMaxX() + kSlack &&
           a.getMinY() >= area.getMinY() - kSlack && a.getMaxY() <= area.getMaxY() + kSlack;
}

bool shown(const engine::Node* n)
{
    for (; n; n = n->getParent())
        if (!n->isVisible())
            return false;
    return true;
}

std::string nameOf(engine::Node* n)
{
    if (auto* l = dynamic_cast<engine::Label*>(n))
        return "text \"" + l->getString() + "\"";
    if (auto* b = dynamic_cast<engine::Button*>(n))
        return "button " + b->getNormalFile();
    if (dynamic_cast<engine::TextField*>(n))
        return "text field";
    for (engine::Node* c : n->getChildren())
        if (auto* s = dynamic_cast<engine::Sprite*>(c))
            return "toggle " + s->getTextureFile();
    return "control";
}

void collect(engine::Node* n, std::vector<Item>& controls, std::vector<Item>& texts)
{
    for (engine::Node* c : n->getChildren()) {
        if (!shown(c) || c->getDisplayedOpacity() == 0)
            continue;
        const engine::Size size = c->getContentSize();
        const engine::Rect local(0, 0, size.width, size.height);
        if (auto* f = dynamic_cast<engine::TextField*>(c)) {
            const engine::Size t = f->getTouchSize();
            const engine::Rect area(size.width / 2 - t.width / 2, size.height / 2 - t.height / 2, t.width, t.height);
            controls.push_back({c, worldBox(*c, local), worldBox(*c, engine::touchArea(*c, area)), nameOf(c)});
            continue; // its text is its own
        }
        const auto* w = dynamic_cast<engine::Widget*>(c);
        // A toggle's picture items are the toggle's own: the toggle is the control.
        const auto* m = dynamic_cast<engine::MenuItem*>(c);
        if (m && dynamic_cast<engine::MenuItem*>(n))
            m = nullptr;
        if ((w && w->isEnabled()) || (m && m->isEnabled()))
            controls.push_back({c, worldBox(*c, local), worldBox(*c, engine::touchArea(*c, local)), nameOf(c)});
        if (auto* l = dynamic_cast<engine::Label*>(c); l && !l->getString().empty())
            texts.push_back({c, worldBox(*c, local), {}, nameOf(c)});
        collect(c, controls, texts);
    }
}

} // namespace

std::vector<std::string> problems(engine::Scene* scene)
{
    std::vector<std::string> out;
    if (!scene)
        return out;
    std::vector<Item> controls, texts;
    collect(scene, controls, texts);
    const engine::Rect visible(ConfigUtil::origin.x, ConfigUtil::origin.y, ConfigUtil::visibleSize.width,
                               ConfigUtil::visibleSize.height);
    const engine::Rect ad = engine::Ads::bannerArea();
    const bool adShown = ad.size.width > 0;

    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Item& c = controls[i];
        if (!inside(c.box, visible))
            out.push_back(c.name + " is not wholly on screen");
        if (adShown && overlap(c.box, ad))
            out.push_back(c.name + " is under the ad");
        const engine::Vec2 ppu = engine::pixelsPerUnit(*scene);
        const float w = c.touch.size.width * ppu.x, h = c.touch.size.height * ppu.y;
        if (w < engine::kMinTouchPixels - 0.5f || h < engine::kMinTouchPixels - 0.5f) {
            char size[48];
            std::snprintf(size, sizeof size, " is a tap target of %.0f x %.0f px", w, h);
            out.push_back(c.name + size);
        }
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (overlap(c.touch, controls[j].touch))
                out.push_back(c.name + " and " + controls[j].name + " share tap area");
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Item& t = texts[i];
        if (!inside(t.box, visible))
            out.push_back(t.name + " is not wholly on screen");
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            const Item& u = texts[j];
            // A text and its shadow: the same words under the same parent.
            const bool shadow =
                t.node->getParent() == u.node->getParent() &&
                static_cast<engine::Label*>(t.node)->getString() == static_cast<engine::Label*>(u.node)->getString();
            if (!shadow && overlap(t.box, u.box))
                out.push_back(t.name + " and " + u.name + " overlap");
        }
    }
    return out;
}

} // namespace layoutcheck
