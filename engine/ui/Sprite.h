// Sprite: a node that draws one image file (PNG or JPEG).
//
// Used by every scene for pictures and by the game's animal and item sprites (which
// derive from it and call initWithFile). The file name is relative to the asset root
// (engine/ui/Assets.h); decoded images are cached by file name for the whole process.
// The sprite's content size is the image's size. Main thread only.
#pragma once

#include "engine/ui/Node.h"

#include <memory>
#include <string>

namespace engine {

class Image;

class Sprite : public Node {
public:
    // Null when the file cannot be loaded (missing, unreadable, empty name).
    static Sprite* create(const std::string& file);
    // For subclasses: loads the image; false when it cannot be loaded.
    virtual bool initWithFile(const std::string& file);

    // Changes the image; position, scale and opacity stay, the content size follows the
    // new image. A file that cannot be loaded logs once per name, leaves the sprite with
    // no image (it draws nothing) and returns false.
    bool setTexture(const std::string& file);
    // The file name of the image shown ("" when none).
    const std::string& getTextureFile() const { return file_; }

    void draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity) override;

protected:
    Sprite();

private:
    std::string file_;
    std::shared_ptr<Image> image_;
};

} // namespace engine
