// The handshake's accept key. (The frames after the handshake are tested with their
// codec, tests/protocol/WsFramesTest.cpp.)
#include "server/transport/WsHandshake.h"

#include <gtest/gtest.h>

TEST(WsHandshake, TheAcceptKeyOfTheDefinitionsExample)
{
    // The example key and answer of the WebSocket handshake's definition.
    EXPECT_EQ(server::wsAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}
