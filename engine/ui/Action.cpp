/*
 * Applies timed changes to nodes and keeps the registry of those in progress.
 * ActionManager::addAction starts an action on its target, and ActionManager::update then passes
 * frame time to step, which turns elapsed time into a progress value and returns the time it did
 * not use. Sequence feeds that leftover to its next child. The registry holds references to its
 * targets and actions, and a sequence to its children. A step may remove actions, its own
 * included, so both stepping loops check again before they go on.
 */
#include "engine/ui/Action.h"

#include "engine/ui/Node.h"

#include <algorithm>

namespace engine {

namespace {
// Frame times are summed in double; this absorbs the rounding of 1/60 s steps so that
// 120 steps finish a 2 s action.
constexpr double kTimeEpsilon = 1e-6;
} // namespace

float Action::step(float dt)
{
    if (done_)
        return dt;
    // A zero-length action uses no time: the whole dt goes back, so a sequence can spend it on the
    // next child.
    if (duration_ <= 0) {
        update(1);
        done_ = true;
        return dt;
    }
    elapsed_ += dt;
    if (elapsed_ + kTimeEpsilon >= duration_) {
        // Negative when the epsilon ended the action slightly early, hence the clamp to 0 below.
        // With duration 0.1, 0.08 elapsed and dt 0.05, 0.03 is left over.
        const double left = elapsed_ - duration_;
        update(1);
        done_ = true;
        return left > 0 ? float(left) : 0.f;
    }
    update(float(elapsed_ / duration_));
    return 0;
}

DelayTime* DelayTime::create(float seconds) { return autoreleased(new DelayTime(seconds)); }

CallFunc* CallFunc::create(std::function<void()> function) { return autoreleased(new CallFunc(std::move(function))); }

void CallFunc::update(float)
{
    if (called_)
        return;
    // Set before the call, so a function that leads back here cannot run twice. Starting the
    // action again does not reset it.
    called_ = true;
    if (function_)
        function_();
}

FadeTo* FadeTo::create(float seconds, std::uint8_t opacity) { return autoreleased(new FadeTo(seconds, opacity)); }

void FadeTo::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    from_ = target ? target->getOpacity() : 0;
}

void FadeTo::update(float progress)
{
    if (!target_)
        return;
    const float value = float(from_) + (float(to_) - float(from_)) * progress;
    // Adding 0.5 makes the truncating cast round to nearest: 0 to 255 at half progress gives
    // 127.5, stored as 128. The clamp keeps 255.5 at 255.
    target_->setOpacity(static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.f, 255.f)));
}

FadeIn* FadeIn::create(float seconds) { return autoreleased(new FadeIn(seconds)); }

void FadeIn::startWithTarget(Node* target)
{
    // Must precede the base call, which reads the current opacity as the starting value.
    if (target)
        target->setOpacity(0);
    FadeTo::startWithTarget(target);
}

FadeOut* FadeOut::create(float seconds) { return autoreleased(new FadeOut(seconds)); }

Sequence* Sequence::create(std::initializer_list<Action*> actions)
{
    auto* sequence = new Sequence();
    float total = 0;
    for (Action* a : actions) {
        if (!a)
            continue;
        a->retain();
        sequence->actions_.push_back(a);
        total += a->getDuration();
    }
    // An enclosing sequence reads this sum: a child sequence made only of calls totals 0 and so
    // still runs in the frame its predecessor ended.
    sequence->duration_ = total;
    return autoreleased(sequence);
}

Sequence::~Sequence()
{
    for (Action* a : actions_)
        a->release();
}

void Sequence::startWithTarget(Node* target)
{
    Action::startWithTarget(target);
    current_ = 0;
    // The first step starts at once, so a fade-in hides its node before the next draw.
    if (!actions_.empty() && target)
        actions_[0]->startWithTarget(target);
}

float Sequence::step(float dt)
{
    if (done_)
        return dt;
    float remaining = dt;
    retain(); // a step may stop this sequence (a CallFunc removing its node)
    // stop() clears target_, which ends this loop when a child's step stopped the sequence.
    while (current_ < actions_.size() && target_) {
        Action* a = actions_[current_];
        if (!a->isStarted())
            a->startWithTarget(target_);
        const float left = a->step(remaining);
        if (!a->isDone()) {
            remaining = 0;
            break;
        }
        ++current_;
        remaining = left;
        // Zero-length steps (calls) right after a finished one run in the same frame.
        if (remaining <= 0 && current_ < actions_.size() && actions_[current_]->getDuration() > 0)
            break;
    }
    if (current_ >= actions_.size())
        done_ = true;
    release();
    return done_ ? remaining : 0;
}

void Sequence::stop()
{
    // Children that have not started or are already done are stopped too, so none keeps a pointer
    // to the target.
    for (Action* a : actions_)
        a->stop();
    Action::stop();
}

// --- ActionManager --------------------------------------------------------------------

ActionManager::Entry* ActionManager::find(const Node* target)
{
    for (auto& e : targets_)
        if (e.target == target)
            return &e;
    return nullptr;
}

const ActionManager::Entry* ActionManager::find(const Node* target) const
{
    for (const auto& e : targets_)
        if (e.target == target)
            return &e;
    return nullptr;
}

void ActionManager::addAction(Action* action, Node* target)
{
    if (!action || !target)
        return;
    // The pointer is valid only until targets_ changes, so it is taken again after the push_back.
    Entry* e = find(target);
    if (!e) {
        target->retain();
        targets_.push_back(Entry{target, {}});
        e = &targets_.back();
    }
    if (std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end())
        return;
    action->retain();
    e->actions.push_back(action);
    action->startWithTarget(target);
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    auto it = std::find_if(targets_.begin(), targets_.end(), [&](const Entry& e) { return e.target == target; });
    if (it == targets_.end())
        return;
    // The entry leaves the registry before its actions are stopped and released, so code reached
    // from there no longer finds the target registered.
    Entry entry = std::move(*it);
    targets_.erase(it);
    for (Action* a : entry.actions) {
        a->stop();
        a->release();
    }
    // Deferred: the caller may be the node itself.
    entry.target->autorelease();
}

void ActionManager::removeAction(Action* action)
{
    for (auto it = targets_.begin(); it != targets_.end(); ++it) {
        auto pos = std::find(it->actions.begin(), it->actions.end(), action);
        if (pos == it->actions.end())
            continue;
        it->actions.erase(pos);
        action->stop();
        action->release();
        if (it->actions.empty()) {
            Node* target = it->target;
            targets_.erase(it);
            target->autorelease();
        }
        return;
    }
}

std::size_t ActionManager::numberOfRunningActions(const Node* target) const
{
    const Entry* e = find(target);
    return e ? e->actions.size() : 0;
}

void ActionManager::update(float dt)
{
    // Works on a retained snapshot, because a step may add or remove actions and so change
    // targets_. Actions added during this pass are first stepped by the next update.
    std::vector<std::pair<Node*, Action*>> work;
    for (auto& e : targets_) {
        if (!e.target->isRunning())
            continue;
        for (Action* a : e.actions) {
            e.target->retain();
            a->retain();
            work.emplace_back(e.target, a);
        }
    }
    for (auto& [target, action] : work) {
        // Looked up afresh for each item, since an earlier step may have removed this action or
        // its whole target.
        const Entry* e = find(target);
        const bool registered = e && std::find(e->actions.begin(), e->actions.end(), action) != e->actions.end();
        if (registered && target->isRunning()) {
            action->step(dt);
            // Does nothing if the action already removed itself during its step.
            if (action->isDone())
                removeAction(action);
        }
    }
    for (auto& [target, action] : work) {
        action->release();
        target->release();
    }
}

void ActionManager::clear()
{
    while (!targets_.empty())
        removeAllActionsFromTarget(targets_.back().target);
}

} // namespace engine
