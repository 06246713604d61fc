#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

// One run of rich text. A '\n' in the text becomes a line break and a '\t' a
// tab, both carrying the run's properties.
struct RichRun {
  QString text;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  std::optional<QString> color;     // six hexadecimal digits, no '#'
  std::optional<int> size;          // half-points
  std::optional<QString> font;      // font family
  std::optional<QString> highlight; // a Word highlight name such as "yellow"
  std::optional<QString> style;     // a character style id of the template

  bool operator==(const RichRun &) const = default;
};

// The common run: text, bold, colour and size; the other properties off.
RichRun rich_run(const QString &text, bool bold = false,
                 const std::optional<QString> &color = std::nullopt,
                 std::optional<int> size = std::nullopt);

// Rich text for a `{{r value }}` tag: one Word run per part, inserted as ready
// markup.
struct RichText {
  QList<RichRun> runs;

  bool is_empty() const { return runs.isEmpty(); }
  RichText &add(const RichRun &run);
  // A run holding only a line break: what separates lines of a rich cell.
  RichText &add_break();
  // The text without properties, as a plain cell would show it.
  QString plain_text() const;

  bool operator==(const RichText &) const = default;
};

} // namespace tolvane
