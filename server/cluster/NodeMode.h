// NodeMode: cluster mode as the server plugs it in: a ClusterMode that runs a
// ClusterNode over the server's rooms. clusterMode() returns the maker the server
// calls once it listens; the maker reads the cluster options of ServerOptions
// (Redis and its TLS, the advertised address, the node port and its TLS, the
// secret file, the drain time).
//
// Used by main and the cluster tests; the maker and the mode run on the first
// event loop's thread.
#pragma once

#include "server/ClusterMode.h"
#include "server/Server.h"

namespace server::cluster {

// Making the mode throws ServerError when the secret file is missing, too short
// or more than one line.
ClusterModeMaker clusterMode();

} // namespace server::cluster
