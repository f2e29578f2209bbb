// The schema serializer applies full states and patches to the State it owns.
#include "net/SchemaSerializer.h"
#include "schema/State.h"

#include <gtest/gtest.h>

#include <memory>

TEST(SchemaSerializer, AppliesStatesAndPatchesToItsState)
{
    auto serializer = std::make_unique<SchemaSerializer<State>>();
    Serializer<State>* base = serializer.get();
    State* state = base->getState();
    // Callers may keep this pointer: full states and patches are applied in place, and the checks
    // below read through it.
    ASSERT_EQ(state, serializer->state);

    const unsigned char full[] = {0x02, 0x0A, 0x00, 0x01, 0xA2, 0x70, 0x31, 0x00, 0xCA, 0x00, 0x00, 0xC0,
                                  0x3F, 0x03, 0xA3, 0x42, 0x6F, 0x62, 0x05, 0x01, 0xC1, 0x05, 0x01};
    base->setState(reinterpret_cast<const char*>(full), sizeof full);
    EXPECT_EQ(state->players->items.at("p1")->name, "Bob");

    // Floats are little-endian here, unlike in msgpack: 00 00 00 40 after CA is 2.0.
    const unsigned char patch[] = {0x00, 0x01, 0x00, 0x00, 0xCA, 0x00, 0x00, 0x00, 0x40, 0xC1};
    base->patch(reinterpret_cast<const char*>(patch), sizeof patch);
    EXPECT_EQ(state->players->items.at("p1")->x, 2.0f);

    const unsigned char bad[] = {0x09};
    // The decoder's exception passes through patch, so the caller has to catch it.
    EXPECT_THROW(base->patch(reinterpret_cast<const char*>(bad), sizeof bad), std::out_of_range);
    // Neither teardown nor handshake replaces or releases the state, so the pointer is still the
    // same afterwards.
    base->teardown();
    base->handshake(reinterpret_cast<const char*>(bad), 0);
    EXPECT_EQ(base->getState(), state);
}
