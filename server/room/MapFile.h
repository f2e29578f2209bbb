// Map files: reads maps/*.json into the rules' fields (rules/GameMap.h) for the
// server, which runs the match on them. The server's names for the rules' geometry
// are declared here too.
//
// Called once at start by main (and by tests and benches); the maps are then only
// read. Any thread.
#pragma once

#include "rules/GameMap.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace server {

using rules::Dir;
using rules::GameMap;
using rules::MapError;
using rules::MapSet;
using rules::Rect;
using rules::Vec2;

// One map from its JSON document; `source` names it in errors.
GameMap mapFromJson(const nlohmann::json& doc, const std::string& source);
GameMap loadMap(const std::string& path);
// The four maps of a folder: maze.json, map01..map03.json.
MapSet loadMaps(const std::string& dir);

} // namespace server
