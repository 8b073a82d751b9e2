#pragma once
// The verdict on the last run, under the status log: "PASSED" on green, "FAILED" on red or
// "NOTHING WRITTEN" on slate grey (white text on each, readable in light and dark themes alike),
// with what each component holds beside it and, for a failure, the error in short. Hidden until
// a run has ended, and again while the next one runs. GUI thread only.

#include <QWidget>

#include "record/runfacts.h"

class QLabel;

class VerdictView : public QWidget {
  Q_OBJECT

 public:
  explicit VerdictView(QWidget* parent);

  // Shows the verdict on a run that has ended (`facts.ended`).
  void Show(const RunFacts& facts);
  // Hides it: a run has started.
  void Clear();

 private:
  QLabel* verdict_;  // "Verdict"
  QLabel* detail_;   // "VerdictDetail": the components' states, then the error
};
