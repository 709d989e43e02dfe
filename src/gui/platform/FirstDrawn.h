#pragma once
// What waits for a window to be on the screen and drawn, such as a message that must stand
// over it.

#include <functional>

class QWidget;

namespace kv {

// Calls `drawn` once, from the event loop, after the window's first exposure has been handled
// (the window is drawn then). However a window manager orders it, the call comes exactly once:
// when the window is exposed already, when its exposure comes late or more than once, when an
// exposure event never reaches the watch, and when the window's native window is made anew.
// Nothing is called when the window goes before it was ever exposed.
void whenFirstDrawn(QWidget *window, std::function<void()> drawn);

}  // namespace kv
