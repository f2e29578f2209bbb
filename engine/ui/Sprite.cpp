/*
 * Loads an image through Image::load, at creation or on a later swap, keeps it by shared pointer
 * together with its file name, sizes the node to the image's width and height, and draws it at the
 * current content size.
 */
#include "engine/ui/Sprite.h"

#include "engine/ui/Image.h"
#include "engine/ui/Redraw.h"
#include "engine/ui/RenderContext.h"

namespace engine {

Sprite::Sprite() = default;

Sprite* Sprite::create(const std::string& file)
{
    Sprite* sprite = new (std::nothrow) Sprite();
    if (!sprite)
        return nullptr;
    if (!sprite->initWithFile(file)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

bool Sprite::initWithFile(const std::string& file)
{
    if (!Node::init())
        return false;
    auto image = Image::load(file);
    if (!image)
        return false;
    image_ = std::move(image);
    file_ = file;
    setContentSize(Size(float(image_->width()), float(image_->height())));
    return true;
}

bool Sprite::setTexture(const std::string& file)
{
    auto image = Image::load(file);
    file_ = file;
    image_ = image;
    // Requested before the null check, because losing the image changes the picture too; the
    // content size then stays as it was.
    requestRedraw();
    if (!image)
        return false;
    setContentSize(Size(float(image->width()), float(image->height())));
    return true;
}

void Sprite::draw(RenderContext& context, const Transform2D& world, std::uint8_t opacity)
{
    if (image_)
        context.drawImage(*image_, world, getContentSize().width, getContentSize().height, opacity, getColor());
}

} // namespace engine
