// HeadlessView: the off-screen backend. Draws with SDL's software renderer into an RGBA
// surface in memory; needs no display and no video subsystem. Used by tests, tools, bots
// and `--headless` runs. Main thread only.
#pragma once

#include "engine/ui/View.h"

struct SDL_Surface;

namespace engine {

class HeadlessView : public View {
public:
    HeadlessView(const std::string& title, int width, int height);
    ~HeadlessView() override;
    bool ok() const { return renderer_ != nullptr; }
    bool isHeadless() const override { return true; }
    // Prints "MESSAGE BOX: TEXT" on standard output.
    void showMessageBox(const std::string& title, const std::string& text) override;

private:
    SDL_Surface* surface_ = nullptr;
};

} // namespace engine
