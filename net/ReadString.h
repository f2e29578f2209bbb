// netsync_readstr: reads the length-prefixed strings of the server's room messages.
//
// Used by Room for the ROOM_JOINED and JOIN_ERROR texts. The wire form is one length
// byte (0 to 127) and that many bytes, with no terminator. Pure; any thread.
#pragma once

// A newly allocated (array new) NUL-terminated copy of the string at data + offset.
// The caller owns it and releases it with delete[]. The caller guarantees that the
// length byte and the bytes it announces lie inside the message (see
// netsync_strfits). A length byte of 128 or more is not a valid length: the result
// is then an empty string.
char* netsync_readstr(const char* data, int offset);

// True when the string at data + offset (its length byte and its text) lies inside a
// message of `length` bytes and its length byte is a valid one (0 to 127).
bool netsync_strfits(const char* data, int offset, int length);
