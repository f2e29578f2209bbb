// LayoutCheck: what is wrong with the layout of the scene on screen, for the
// screenshot tool's layout figure and its test.
//
// A problem is a control (button, text field, menu item) not wholly inside the
// visible area or under the ad banner, a tap target under engine::kMinTouchPixels on
// screen, two controls whose tap targets overlap, a text not wholly visible, or two
// texts that overlap (a text and its own shadow excepted). Hidden, transparent and
// disabled nodes do not count. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace engine {
class Scene;
}

namespace layoutcheck {

// One line per problem, naming the node by its text or picture.
std::vector<std::string> problems(engine::Scene* scene);

} // namespace layoutcheck
