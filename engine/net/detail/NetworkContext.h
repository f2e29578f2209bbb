// NetworkContext: the io_context of the network thread, for the engine's socket code.
//
// Private to engine/net: only the .cpp files of the WebSocket and HTTP clients include
// it, so asio stays out of every header the rest of the program includes.
// The returned context is already being run by the network thread.
#pragma once

#include <boost/asio/io_context.hpp>

namespace engine::detail {

boost::asio::io_context& networkContext();

} // namespace engine::detail
