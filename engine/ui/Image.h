// Image: decoded pixels of an image file or of rendered text, and the process-wide
// image cache by file name.
//
// Used by sprites, buttons, menu items and labels. Images are decoded without any view
// (SDL_image into an RGBA surface), so nodes can be made before a window exists; the
// GPU/software texture is made lazily by RenderContext for the renderer that draws it.
// Main thread only.
#pragma once

#include <memory>
#include <string>

struct SDL_Surface;
struct SDL_Texture;
struct SDL_Renderer;
typedef struct _TTF_Font TTF_Font;

namespace engine {

class Image {
public:
    explicit Image(SDL_Surface* surface); // takes ownership
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // The size it is drawn at: its pixels', unless its file is listed with a design
    // size of its own (see Assets).
    int width() const;
    int height() const;
    void setDesignSize(int width, int height);
    SDL_Surface* surface() const { return surface_; }
    // The texture for this renderer (made on first use, remade for another renderer).
    SDL_Texture* texture(SDL_Renderer* renderer);
    // For software renderers: a copy scaled to w x h pixels, kept until another size is
    // asked for, so a sprite drawn at a steady size is a plain blit, not a stretch.
    SDL_Texture* scaledTexture(SDL_Renderer* renderer, int w, int h);
    // True when every pixel is fully opaque (drawn without blending at full opacity).
    bool isOpaque() const { return opaque_; }

    // Cached load of a file relative to the asset root; null when it cannot be loaded
    // (logged once per name).
    static std::shared_ptr<Image> load(const std::string& file);
    // Drops cached images no node uses any more.
    static void trimCache();
    // Drops every texture made for this renderer (before it is destroyed).
    static void forgetRenderer(SDL_Renderer* renderer);

private:
    SDL_Surface* surface_;
    SDL_Texture* texture_ = nullptr;
    SDL_Renderer* owner_ = nullptr;
    SDL_Texture* scaled_ = nullptr;
    SDL_Renderer* scaledOwner_ = nullptr;
    int scaledW_ = 0, scaledH_ = 0;
    int designW_ = 0, designH_ = 0; // 0: the pixel size
    bool opaque_ = false;
};

// Rendered text of a label (one image per text, font, size).
class TextImage : public Image {
public:
    using Image::Image;
};

// Fonts by (file, size), relative to the asset root; null when the file cannot be
// opened (logged once per name).
TTF_Font* openFont(const std::string& file, int pointSize);

} // namespace engine
