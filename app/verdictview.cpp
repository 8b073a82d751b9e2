/*
 * Shows the run's verdict under the log. On the left is a bold coloured label with the verdict's
 * name; on the right is wrapped plain text with the components summary and, for a failed run, the
 * failure. Show places both labels from the widget's size at that moment, so it must be called
 * once the view has its final geometry. Clear hides the view until the next Show.
 */
#include "app/verdictview.h"

#include <QFontMetrics>
#include <QLabel>

#include "app/runendtext.h"
#include "record/runverdict.h"

namespace {

constexpr int kVerdictWidth = 150;
constexpr int kGap = 8;

// Dark enough for white text to stand out at more than 4.5:1, whatever the theme around it.
QColor Background(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed: return QColor(0x1B, 0x7F, 0x3B);
    case Verdict::Failed: return QColor(0xB4, 0x23, 0x18);
    case Verdict::NothingWritten: return QColor(0x5F, 0x6B, 0x7A);
  }
  // Reached only for a verdict value the switch does not name.
  return Qt::black;
}

QString LocalText(const std::string& text) {
  return QString::fromLocal8Bit(text);
}

}  // namespace

VerdictView::VerdictView(QWidget* parent) : QWidget(parent) {
  verdict_ = new QLabel(this);
  verdict_->setObjectName("Verdict");
  verdict_->setAlignment(Qt::AlignCenter);
  verdict_->setAutoFillBackground(true);
  QFont big = verdict_->font();
  big.setPixelSize(18);
  big.setBold(true);
  verdict_->setFont(big);

  detail_ = new QLabel(this);
  detail_->setObjectName("VerdictDetail");
  detail_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  detail_->setWordWrap(true);
  // Plain text, so characters such as "<" in an error message show as written.
  detail_->setTextFormat(Qt::PlainText);
  QFont small = detail_->font();
  small.setPixelSize(12);
  detail_->setFont(small);
  // The view stays hidden until Show.
  setVisible(false);
}

void VerdictView::Show(const RunFacts& facts) {
  // Placed by hand on every Show: the verdict takes 150 px and the detail the rest after an 8 px
  // gap, so a 600 px wide view gives the detail 442 px.
  verdict_->setGeometry(0, 0, kVerdictWidth, height());
  detail_->setGeometry(kVerdictWidth + kGap, 0, width() - kVerdictWidth - kGap, height());

  const Verdict verdict = VerdictOf(facts);
  verdict_->setText(LocalText(std::string(VerdictName(verdict))));
  QPalette colours = verdict_->palette();
  colours.setColor(QPalette::Window, Background(verdict));
  colours.setColor(QPalette::WindowText, Qt::white);
  verdict_->setPalette(colours);

  QString detail = LocalText(ComponentsSummary(facts));
  if (verdict == Verdict::Failed) {
    // The error in short: one line of the label, the whole message in the log and the tooltip.
    const QString failure = LocalText(FailureText(facts));
    detail +=
        '\n' + QFontMetrics(detail_->font()).elidedText(failure, Qt::ElideRight, detail_->width());
    detail_->setToolTip(failure);
  } else {
    // Cleared so that a passing run does not keep an earlier failure's tooltip.
    detail_->setToolTip(QString());
  }
  detail_->setText(detail);
  setVisible(true);
}

void VerdictView::Clear() {
  setVisible(false);
  verdict_->clear();
  detail_->clear();
  detail_->setToolTip(QString());
}
