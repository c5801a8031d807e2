#pragma once
// The window the screen benchmarks draw in: the till's fonts and look, a
// 1366 x 820 window holding a palette scope and the layer stack screens sit in.

class Layers;
class QWidget;

namespace bench {

// The till's fonts and its light look, before anything is built.
void loadLook();

struct Window {
  QWidget* window;  // not shown yet: a bench may place its page first
  Layers* layers;
};
Window openWindow();

}  // namespace bench
