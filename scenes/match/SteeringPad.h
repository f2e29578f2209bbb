// SteeringPad: the match scene's drag steering.
//
// A finger that goes down while the own animal is shown places the arrows around it; a
// drag of kSteerThreshold design units or more from there picks one of four directions
// (the maze) or eight (open maps, diagonalMoves), lights its arrow and hands the move
// to steer(), which the scene implements (the move message and the own animal's
// prediction). Part of HelloWorld: the scene derives from it and adds the arrows to
// itself. Main thread only.
#pragma once

#include "engine/ui/Node.h"
#include "engine/ui/Sprite.h"

#include <optional>

class SteeringPad {
public:
    // The steering value of one move message: the float nearest to 0.2.
    static constexpr float kStep = 0.2f;
    // Design units a finger must move from where it went down before the animal steers.
    static constexpr float kSteerThreshold = 10;

    void moveLeft();
    void moveRight();
    void moveTop();
    void moveBottom();
    void moveLeftTop();
    void moveLeftBottom();
    void moveRightTop();
    void moveRightBottom();
    // Every arrow back to half opacity.
    void transparentArrowBtn();

    engine::Sprite* arrowLeft = nullptr;
    engine::Sprite* arrowRight = nullptr;
    engine::Sprite* arrowUp = nullptr;
    engine::Sprite* arrowDown = nullptr;
    engine::Sprite* arrowUpLeft = nullptr;
    engine::Sprite* arrowUpRight = nullptr;
    engine::Sprite* arrowDownLeft = nullptr;
    engine::Sprite* arrowDownRight = nullptr;
    bool diagonalMoves = false;
    bool steering = false; // the finger down now went down while the own animal was shown
    engine::Vec2 touchStart;
    engine::Vec2 touchCurrent;

protected:
    SteeringPad() = default;
    ~SteeringPad() = default;
    SteeringPad(const SteeringPad&) = delete;
    SteeringPad& operator=(const SteeringPad&) = delete;

    // Adds the eight arrows to `stage`; they wait at its origin until the first touch
    // places them.
    void addArrows(engine::Node* stage);
    // A finger went down at `p`; it steers only when `canSteer` (the own animal is
    // shown). Every drag is measured from its own start.
    void beginDrag(const engine::Vec2& p, bool canSteer);
    // The finger of the drag now at `p`.
    void drag(const engine::Vec2& p);
    void endDrag() { steering = false; }

    // One move: the x and y steering values it carries.
    virtual void steer(std::optional<float> x, std::optional<float> y) = 0;

private:
    void move(float x, float y, bool hasX, bool hasY, engine::Sprite* lit);
};
