#include "engine/ui/Menu.h"

#include "engine/ui/TouchArea.h"

#include "engine/ui/Director.h"
#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"
#include "engine/ui/Touch.h"

#include <algorithm>

namespace engine {

// --- MenuItem -------------------------------------------------------------------------

void MenuItem::activate()
{
    if (!enabled_ || !callback_)
        return;
    // The callback may drop the last other reference to this item, for instance by removing its
    // menu, so the item holds itself until the call returns.
    retain();
    // Running a copy keeps the function object alive if the callback calls setCallback() on this
    // same item.
    auto callback = callback_;
    callback(this);
    release();
}

// --- MenuItemImage --------------------------------------------------------------------

MenuItemImage* MenuItemImage::create(const std::string& normalImage, const std::string& selectedImage,
                                     Callback callback)
{
    auto normal = Image::load(normalImage);
    if (!normal)
        return nullptr;
    auto* item = new (std::nothrow) MenuItemImage();
    if (!item)
        return nullptr;
    item->normal_ = normal;
    item->normalFile_ = normalImage;
    item->selectedFile_ = selectedImage.empty() ? normalImage : selectedImage;
    item->selectedImage_ = selectedImage.empty() ? normal : Image::load(selectedImage);
    if (!item->selectedImage_)
        item->selectedImage_ = normal;
    item->callback_ = std::move(callback);
    item->setContentSize(Size(float(normal->width()), float(normal->height())));
    item->autorelease();
    return item;
}

void MenuItemImage::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    Image* image = isSelected() ? selectedImage_.get() : normal_.get();
    if (image)
        context.drawImage(*image, world, getContentSize().width, getContentSize().height, opacity, getColor());
}

// --- MenuItemToggle -------------------------------------------------------------------

MenuItemToggle* MenuItemToggle::createWithCallback(Callback callback, std::initializer_list<MenuItem*> items)
{
    auto* toggle = new (std::nothrow) MenuItemToggle();
    if (!toggle)
        return nullptr;
    toggle->callback_ = std::move(callback);
    for (MenuItem* item : items)
        toggle->addSubItem(item);
    toggle->setSelectedIndex(0);
    toggle->autorelease();
    return toggle;
}

MenuItemToggle::~MenuItemToggle()
{
    // Drops the references taken in addSubItem(). The selected item has a second one as a child,
    // which ~Node() releases.
    for (MenuItem* item : items_)
        item->release();
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (!item)
        return;
    item->retain();
    items_.push_back(item);
    // The first item is shown at once, which also gives the toggle its content size.
    if (items_.size() == 1)
        setSelectedIndex(0);
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    if (selectedIndex_ < 0 || std::size_t(selectedIndex_) >= items_.size())
        return nullptr;
    return items_[std::size_t(selectedIndex_)];
}

void MenuItemToggle::setSelectedIndex(int index)
{
    if (items_.empty())
        return;
    // An index out of range selects the first item instead of being refused: with two items, both
    // 2 and -1 give 0.
    if (index < 0 || std::size_t(index) >= items_.size())
        index = 0;
    // Must come before selectedIndex_ changes, because getSelectedItem() reads it. Passing false
    // keeps the item's actions and listeners for its next turn, and the reference in items_ keeps
    // it alive meanwhile.
    if (MenuItem* old = getSelectedItem(); old && old->getParent() == this)
        removeChild(old, false);
    selectedIndex_ = index;
    MenuItem* item = items_[std::size_t(index)];
    const Size size = item->getContentSize();
    setContentSize(size);
    // Child coordinates start at the bottom-left corner, so half the size centres an item with the
    // default anchor: an 80 x 60 item goes to (40, 30).
    item->setPosition(size.width / 2, size.height / 2);
    // The incoming item may still hold the pressed state of its last turn, so it takes over the
    // toggle's.
    if (isSelected())
        item->selected();
    else
        item->unselected();
    addChild(item);
    requestRedraw();
}

void MenuItemToggle::activate()
{
    if (!isEnabled() || items_.empty())
        return;
    // The index moves first, so the callback reads the new state from getSelectedIndex(). Two
    // items alternate 0, 1, 0, and the switch happens even with no callback set.
    setSelectedIndex((selectedIndex_ + 1) % int(items_.size()));
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem())
        item->selected();
    requestRedraw();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem())
        item->unselected();
    requestRedraw();
}

// --- Menu -----------------------------------------------------------------------------

Menu* Menu::create(std::initializer_list<MenuItem*> items)
{
    auto* menu = new (std::nothrow) Menu();
    if (!menu)
        return nullptr;
    if (!menu->initMenu(items)) {
        // The menu is not autoreleased yet, so a plain delete is enough.
        delete menu;
        return nullptr;
    }
    menu->autorelease();
    return menu;
}

bool Menu::initMenu(std::initializer_list<MenuItem*> items)
{
    if (!Node::init())
        return false;
    setAnchorPoint(Vec2(0, 0));
    for (MenuItem* item : items)
        if (item)
            addChild(item);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](Touch* touch, Event*) {
        if (!enabled_ || !isRunning())
            return false;
        // The touch is claimed only when it starts on a visible, enabled item; elsewhere the false
        // below declines it.
        MenuItem* item = itemAt(touch->getLocation());
        if (!item)
            return false;
        tracked_ = item;
        item->selected();
        return true;
    };
    listener->onTouchMoved = [this](Touch* touch, Event*) {
        MenuItem* item = itemAt(touch->getLocation());
        // Sliding off the items leaves tracked_ null without ending the touch, so sliding onto an
        // item again presses it.
        if (item == tracked_)
            return;
        if (tracked_)
            tracked_->unselected();
        tracked_ = item;
        if (tracked_)
            tracked_->selected();
    };
    listener->onTouchEnded = [this](Touch* touch, Event*) {
        MenuItem* item = tracked_;
        tracked_ = nullptr;
        if (!item)
            return;
        // Unpressed before activate(), so that a toggle brings in its next item in the normal
        // look.
        item->unselected();
        if (itemAt(touch->getLocation()) == item) {
            // The callback may remove this menu, which must stay alive until the handler returns.
            retain();
            item->activate();
            release();
        }
    };
    listener->onTouchCancelled = [this](Touch*, Event*) {
        if (tracked_)
            tracked_->unselected();
        tracked_ = nullptr;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
    return true;
}

MenuItem* Menu::itemAt(const Vec2& world) const
{
    const auto& kids = getChildren();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled())
            continue;
        const Vec2 local = item->convertToNodeSpace(world);
        if (touchArea(*item, Rect(0, 0, item->getContentSize().width, item->getContentSize().height))
                .containsPoint(local))
            return item;
    }
    return nullptr;
}

} // namespace engine
