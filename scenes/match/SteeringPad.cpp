#include "scenes/match/SteeringPad.h"

#include "scenes/kit/SceneKit.h"

#include <algorithm>
#include <cmath>

void SteeringPad::addArrows(engine::Node* stage)
{
    auto arrow = [stage](const char* image) {
        auto* sprite = scenekit::addPicture(stage, image, {0, 0});
        if (sprite) {
            sprite->setScale(1.5f);
            sprite->setOpacity(127);
        }
        return sprite;
    };
    arrowLeft = arrow("arrow-left.png");
    arrowRight = arrow("arrow-right.png");
    arrowUp = arrow("arrow-up.png");
    arrowDown = arrow("arrow-down.png");
    arrowUpLeft = arrow("arrow1.png");
    arrowUpRight = arrow("arrow2.png");
    arrowDownLeft = arrow("arrow3.png");
    arrowDownRight = arrow("arrow4.png");
}

void SteeringPad::beginDrag(const engine::Vec2& p, bool canSteer)
{
    steering = canSteer;
    if (!steering)
        return;
    touchStart = p;
    touchCurrent = p;
    auto place = [](engine::Sprite* s, float x, float y) {
        if (s)
            s->setPosition(x, y);
    };
    place(arrowLeft, p.x - 150, p.y);
    place(arrowRight, p.x + 150, p.y);
    place(arrowUp, p.x, p.y + 150);
    place(arrowDown, p.x, p.y - 150);
    if (diagonalMoves) {
        place(arrowUpLeft, p.x - 150, p.y + 150);
        place(arrowUpRight, p.x + 150, p.y + 150);
        place(arrowDownLeft, p.x - 150, p.y - 150);
        place(arrowDownRight, p.x + 150, p.y - 150);
    }
}

void SteeringPad::drag(const engine::Vec2& p)
{
    if (!steering)
        return;
    touchCurrent = p;
    const float dx = touchStart.x - touchCurrent.x; // > 0: the finger is left of the start
    const float dy = touchStart.y - touchCurrent.y; // > 0: below it
    // A drag of kSteerThreshold units or more steers on every map. On the open maps a
    // component counts only when it is at least half the larger one, so a drag
    // mostly sideways with a little upward wobble stays a straight move.
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    const float floor = diagonalMoves ? std::max(kSteerThreshold, 0.5f * std::max(ax, ay)) : kSteerThreshold;
    const bool left = dx >= floor, right = dx <= -floor, down = dy >= floor, up = dy <= -floor;

    if (diagonalMoves) {
        if (left && down)
            moveLeftBottom();
        else if (left && up)
            moveLeftTop();
        else if (right && down)
            moveRightBottom();
        else if (right && up)
            moveRightTop();
        else if (left)
            moveLeft();
        else if (right)
            moveRight();
        else if (down)
            moveBottom();
        else if (up)
            moveTop();
        return;
    }
    // Four directions: the larger displacement wins, a tie goes to the vertical.
    if (left && down)
        dx > dy ? moveLeft() : moveBottom();
    else if (left && up)
        dx > std::fabs(dy) ? moveLeft() : moveTop();
    else if (right && down)
        std::fabs(dx) > dy ? moveRight() : moveBottom();
    else if (right && up)
        std::fabs(dx) > std::fabs(dy) ? moveRight() : moveTop();
    else if (left)
        moveLeft();
    else if (right)
        moveRight();
    else if (down)
        moveBottom();
    else if (up)
        moveTop();
}

void SteeringPad::move(float x, float y, bool hasX, bool hasY, engine::Sprite* lit)
{
    steer(hasX ? std::optional<float>(x) : std::nullopt, hasY ? std::optional<float>(y) : std::nullopt);
    transparentArrowBtn();
    if (lit)
        lit->setOpacity(255);
}

void SteeringPad::moveLeft() { move(-kStep, 0, true, false, arrowLeft); }
void SteeringPad::moveRight() { move(kStep, 0, true, false, arrowRight); }
void SteeringPad::moveTop() { move(0, kStep, false, true, arrowUp); }
void SteeringPad::moveBottom() { move(0, -kStep, false, true, arrowDown); }
void SteeringPad::moveLeftTop() { move(-kStep, kStep, true, true, arrowUpLeft); }
void SteeringPad::moveLeftBottom() { move(-kStep, -kStep, true, true, arrowDownLeft); }
void SteeringPad::moveRightTop() { move(kStep, kStep, true, true, arrowUpRight); }
void SteeringPad::moveRightBottom() { move(kStep, -kStep, true, true, arrowDownRight); }

void SteeringPad::transparentArrowBtn()
{
    for (auto* s : {arrowLeft, arrowRight, arrowUp, arrowDown})
        if (s)
            s->setOpacity(127);
    if (diagonalMoves)
        for (auto* s : {arrowUpLeft, arrowUpRight, arrowDownLeft, arrowDownRight})
            if (s)
                s->setOpacity(127);
}
