#pragma once
// The state of a progress bar as the run sees it. Stepping past the maximum starts again from
// the minimum, as the operator's bars always did; widgets only show this state.

struct ProgressBar {
  int min = 0;
  int max = 100;
  int position = 0;
  int step = 1;

  void Step() {
    position += step;
    if (position > max) position = min;
  }
  void SetMax(int value) {
    max = value;
    if (position > max) position = max;  // a shown bar never stands past its end
  }
  void SetPosition(int value) { position = value < min ? min : (value > max ? max : value); }
};
