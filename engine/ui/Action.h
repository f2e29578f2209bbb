// Action: timed changes run on a node (delay, call, sequence, fade in, fade out, fade to).
//
// Used by the scenes (game-over delay, countdown numbers) and by the engine itself.
// Node::runAction hands an action to the Director's ActionManager, which steps it with
// each frame's time while the node is running. Sequences carry leftover time into
// their next step, so a delay of 2 s run at 1/60 s frames finishes at frame 120.
// Created autoreleased; runAction retains. Main thread only.
#pragma once

#include "engine/core/Ref.h"

#include <cstdint>

#include <functional>
#include <initializer_list>
#include <vector>

namespace engine {

class Node;

class Action : public Ref {
public:
    // Called once when the action starts on its target.
    virtual void startWithTarget(Node* target)
    {
        target_ = target;
        elapsed_ = 0;
        started_ = true;
        done_ = false;
    }
    bool isStarted() const { return started_; }
    // Advances by dt seconds; returns the time left over after the action finished
    // (0 while it is still running).
    virtual float step(float dt);
    virtual bool isDone() const { return done_; }
    virtual void stop() { target_ = nullptr; }
    float getDuration() const { return duration_; }
    Node* getTarget() const { return target_; }

protected:
    explicit Action(float duration) : duration_(duration < 0 ? 0 : duration) {}
    // progress 0..1 applied to the target.
    virtual void update(float progress) { (void)progress; }
    Node* target_ = nullptr;
    float duration_ = 0;
    double elapsed_ = 0;
    bool started_ = false;
    bool done_ = false;
};

class DelayTime : public Action {
public:
    static DelayTime* create(float seconds);

private:
    explicit DelayTime(float seconds) : Action(seconds) {}
};

class CallFunc : public Action {
public:
    static CallFunc* create(std::function<void()> function);

protected:
    void update(float progress) override;

private:
    explicit CallFunc(std::function<void()> f) : Action(0), function_(std::move(f)) {}
    std::function<void()> function_;
    bool called_ = false;
};

class FadeTo : public Action {
public:
    static FadeTo* create(float seconds, std::uint8_t opacity);
    void startWithTarget(Node* target) override;

protected:
    FadeTo(float seconds, std::uint8_t to) : Action(seconds), to_(to) {}
    void update(float progress) override;

private:
    std::uint8_t from_ = 0, to_;
};

// From opacity 0 to 255.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float seconds);
    void startWithTarget(Node* target) override;

private:
    explicit FadeIn(float seconds) : FadeTo(seconds, 255) {}
};

// From the current opacity to 0.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float seconds);

private:
    explicit FadeOut(float seconds) : FadeTo(seconds, 0) {}
};

class Sequence : public Action {
public:
    // Null entries are skipped. Runs the actions one after the other.
    static Sequence* create(std::initializer_list<Action*> actions);
    template <class... A>
    static Sequence* createWithTwo(A*... actions)
    {
        return create({actions...});
    }
    void startWithTarget(Node* target) override;
    float step(float dt) override;
    void stop() override;
    ~Sequence() override;

private:
    Sequence() : Action(0) {}
    std::vector<Action*> actions_; // retained
    std::size_t current_ = 0;
};

// The Director's registry of running actions, keyed by target (retained while it has
// actions). update() steps the actions of running targets only.
class ActionManager {
public:
    void addAction(Action* action, Node* target);
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    std::size_t numberOfRunningActions(const Node* target) const;
    void update(float dt);
    void clear();
    bool empty() const { return targets_.empty(); }

private:
    struct Entry {
        Node* target;                 // retained
        std::vector<Action*> actions; // retained
    };
    Entry* find(const Node* target);
    const Entry* find(const Node* target) const;
    std::vector<Entry> targets_;
};

} // namespace engine
