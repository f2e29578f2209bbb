/*
 * Counts destructor runs to show that an autoreleased object dies at the pool's drain unless
 * someone else retained it.
 */
#include "engine/core/Ref.h"

#include <gtest/gtest.h>

namespace {
struct Probe : engine::Ref {
    explicit Probe(int* deaths) : deaths(deaths) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
};
} // namespace

TEST(Ref, AutoreleasedObjectLivesUntilTheDrain)
{
    int deaths = 0;
    auto* a = engine::autoreleased(new Probe(&deaths));
    auto* b = engine::autoreleased(new Probe(&deaths));
    // The count goes from 1 to 2 here, and the drain takes it back to 1.
    b->retain(); // someone keeps b
    EXPECT_EQ(deaths, 0);
    engine::AutoreleasePool::instance().clear();
    EXPECT_EQ(deaths, 1); // a gone, b kept
    EXPECT_EQ(b->getReferenceCount(), 1u);
    b->release();
    EXPECT_EQ(deaths, 2);
    (void)a;
}
