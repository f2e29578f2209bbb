// Room ids as the server makes them: of the alphabet, and a check, by rendering the
// game's font, that no two letters of the alphabet are drawn nearly alike.
#include "server/matchmaking/Ids.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace server;

TEST(RoomIds, NewIdsAreOfTheAlphabetAndStayAsTheyAreWhenTyped)
{
    for (int i = 0; i < 50; ++i) {
        const std::string id = newRoomId();
        EXPECT_EQ(id.size(), protocol::kRoomIdLength);
        EXPECT_EQ(id.find_first_not_of(protocol::kRoomIdAlphabet), std::string::npos) << id;
        EXPECT_EQ(normaliseRoomId(id), id);
    }
    const std::string token = newSeatToken();
    EXPECT_TRUE(protocol::isSeatTokenForm(token)) << token;
    EXPECT_NE(newSeatToken(), token);
}

namespace {

// One character drawn in the game font, its ink scaled to a common height (what a
// reader compares is the shape, not the size), as ink points centred on x = 0.
struct Glyph {
    std::vector<std::pair<float, float>> ink;
};

Glyph render(TTF_Font* font, char c)
{
    constexpr int kHeight = 48;
    const char text[2] = {c, 0};
    SDL_Surface* s = TTF_RenderText_Shaded(font, text, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255});
    Glyph g;
    if (!s)
        return g;
    auto at = [&](int x, int y) { return static_cast<const Uint8*>(s->pixels)[y * s->pitch + x]; };
    // Shaded text is 8-bit with a palette from background (0) to foreground (255).
    auto level = [&](int x, int y) { return s->format->palette->colors[at(x, y)].r; };
    int x1 = s->w, y1 = s->h, x2 = -1, y2 = -1;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (level(x, y) > 127) {
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
            }
    if (x2 >= 0) {
        const float scale = static_cast<float>(kHeight) / static_cast<float>(y2 - y1 + 1);
        const int w = std::max(1, static_cast<int>(std::lround((x2 - x1 + 1) * scale)));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < w; ++x) {
                // Nearest source pixel of the ink box.
                const int sx = std::min(x2, x1 + static_cast<int>((static_cast<float>(x) + 0.5f) / scale));
                const int sy = std::min(y2, y1 + static_cast<int>((static_cast<float>(y) + 0.5f) / scale));
                if (level(sx, sy) > 127)
                    g.ink.emplace_back(static_cast<float>(x) - static_cast<float>(w) / 2, static_cast<float>(y));
            }
    }
    SDL_FreeSurface(s);
    return g;
}

// Mean distance, in pixels of the 48-pixel height, from each ink point of a to the
// nearest ink of b.
float meanDistance(const Glyph& a, const Glyph& b)
{
    double total = 0;
    for (const auto& p : a.ink) {
        float best = 1e9f;
        for (const auto& q : b.ink)
            best = std::min(best,
                            (p.first - q.first) * (p.first - q.first) + (p.second - q.second) * (p.second - q.second));
        total += std::sqrt(best);
    }
    return a.ink.empty() ? 0.0f : static_cast<float>(total / static_cast<double>(a.ink.size()));
}

float unlikeness(const Glyph& a, const Glyph& b) { return std::max(meanDistance(a, b), meanDistance(b, a)); }

} // namespace

TEST(RoomIds, NoTwoLettersOfTheAlphabetLookAlikeInTheGameFont)
{
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    TTF_Font* font = TTF_OpenFont(BURROW_GAME_FONT, 96);
    ASSERT_NE(font, nullptr) << TTF_GetError();

    // Measured: the closest pairs left out of the alphabet (O and 0, S and 5, B and 8)
    // lie below this; every pair of letters kept lies well above it.
    constexpr float kLookAlike = 1.25f;
    auto glyph = [&](char c) { return render(font, c); };
    for (auto [a, b] : {std::pair{'O', '0'}, {'S', '5'}, {'B', '8'}})
        EXPECT_LT(unlikeness(glyph(a), glyph(b)), kLookAlike) << a << b << ": the measure sees known look-alikes";

    const std::string alphabet(protocol::kRoomIdAlphabet);
    std::vector<Glyph> glyphs;
    for (char c : alphabet) {
        glyphs.push_back(glyph(c));
        ASSERT_FALSE(glyphs.back().ink.empty()) << c;
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        for (std::size_t j = i + 1; j < glyphs.size(); ++j)
            EXPECT_GT(unlikeness(glyphs[i], glyphs[j]), kLookAlike) << alphabet[i] << " and " << alphabet[j];
    TTF_CloseFont(font);
    TTF_Quit();
}
