/*
 * Builds rich text by appending runs in order; each add returns the same object, so calls can be
 * chained.
 */
#include "docx/rich_text.h"

namespace tolvane {

RichRun rich_run(const QString &text, bool bold,
                 const std::optional<QString> &color, std::optional<int> size) {
  RichRun run;
  run.text = text;
  run.bold = bold;
  run.color = color;
  run.size = size;
  return run;
}

RichText &RichText::add(const RichRun &run) {
  runs.append(run);
  return *this;
}

RichText &RichText::add_break() {
  runs.append(rich_run(QStringLiteral("\n")));
  return *this;
}

QString RichText::plain_text() const {
  QString text;
  // Breaks need no special case here, since their run's text is already "\n".
  for (const RichRun &run : runs)
    text += run.text;
  return text;
}

} // namespace tolvane
