// Menu: a touchable holder of menu items; MenuItemImage and MenuItemToggle.
//
// Used for the tick box and the music switch: a menu holding one toggle item that holds
// two image items. A menu's position is where its items' (0, 0) lies, so a single item
// left at its default position (0, 0) is centred on the menu's position. A tap (finger
// down and up on the same item) activates the item: a toggle first switches to its next
// item, then calls its callback with itself as sender. Main thread only.
#pragma once

#include "engine/ui/Node.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace engine {

class Image;
class Touch;

class MenuItem : public Node {
public:
    using Callback = std::function<void(Ref* sender)>;
    void setCallback(Callback callback) { callback_ = std::move(callback); }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    virtual void selected() { selected_ = true; }
    virtual void unselected() { selected_ = false; }
    bool isSelected() const { return selected_; }
    // A tap on the item.
    virtual void activate();

protected:
    MenuItem() = default;
    Callback callback_;
    bool enabled_ = true;
    bool selected_ = false;
};

class MenuItemImage : public MenuItem {
public:
    // Null when the normal image cannot be loaded; an empty selected name reuses normal.
    static MenuItemImage* create(const std::string& normalImage, const std::string& selectedImage = "",
                                 Callback callback = nullptr);
    const std::string& getNormalFile() const { return normalFile_; }
    // The file of the image currently drawn (selected image while pressed).
    const std::string& getShownFile() const { return isSelected() ? selectedFile_ : normalFile_; }
    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override;

protected:
    MenuItemImage() = default;

private:
    std::string normalFile_, selectedFile_;
    std::shared_ptr<Image> normal_, selectedImage_;
};

class MenuItemToggle : public MenuItem {
public:
    // Starts on the first item. Null items are skipped.
    static MenuItemToggle* createWithCallback(Callback callback, std::initializer_list<MenuItem*> items);
    void addSubItem(MenuItem* item);
    int getSelectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);
    MenuItem* getSelectedItem() const;
    const std::vector<MenuItem*>& getSubItems() const { return items_; }
    void activate() override;
    void selected() override;
    void unselected() override;
    ~MenuItemToggle() override;

protected:
    MenuItemToggle() = default;

private:
    std::vector<MenuItem*> items_; // retained
    int selectedIndex_ = 0;
};

class Menu : public Node {
public:
    static Menu* create(std::initializer_list<MenuItem*> items);
    static Menu* createWithItem(MenuItem* item) { return create({item}); }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

protected:
    Menu() = default;
    bool initMenu(std::initializer_list<MenuItem*> items);

private:
    MenuItem* itemAt(const Vec2& world) const;
    bool enabled_ = true;
    MenuItem* tracked_ = nullptr;
};

} // namespace engine
