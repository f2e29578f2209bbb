// Refusal bodies: JSON that any client parses, whatever text a refusal quotes (a
// room id or method from the request path may hold quotes, control characters or
// bytes that are not UTF-8).
#include "protocol/ErrorCodes.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(ErrorCodes, RefusalBodiesAreJsonWhateverTheyQuote)
{
    struct Case {
        std::string text, body;
    } cases[] = {
        {"the room is full", R"({"code":4213,"error":"the room is full"})"},
        {"room \"A\\B\" not found", R"({"code":4213,"error":"room \"A\\B\" not found"})"},
        {"tab\there\x01", R"({"code":4213,"error":"tab\u0009here\u0001"})"},
        {"caf\xc3\xa9", "{\"code\":4213,\"error\":\"caf\xc3\xa9\"}"},
        {"bad \xff\xc3 end", "{\"code\":4213,\"error\":\"bad \xef\xbf\xbd\xef\xbf\xbd end\"}"},
        {"\xed\xa0\x80", "{\"code\":4213,\"error\":\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"}"}, // a surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalBody(kRoomFull, c.text), c.body) << c.text;
}

TEST(ErrorCodes, EachCodeHasOneStatusAndOwner)
{
    EXPECT_EQ(httpStatus(kRoomNotFound), 404);
    EXPECT_EQ(httpStatus(kRoomsFull), 503);
    EXPECT_EQ(httpStatus(kDraining), 503);
    EXPECT_NE(kRoomsFull, kDraining); // a full server and a draining node are told apart
    EXPECT_EQ(httpStatus(kProxyTimeout), 504);
    EXPECT_EQ(findError(4999), nullptr);
    EXPECT_EQ(rangeOf(kProxyNoNode)->owner, Owner::Proxy);
    EXPECT_EQ(rangeOf(kBadUpgrade)->owner, Owner::Transport);
}
