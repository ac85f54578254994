#include "dispatch/output.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/json.h"
#include "json/print.h"
#include "text/text.h"

namespace vorn::dispatch {
namespace {

using json::Kind;
using json::Node;

// Output is handed to the stream once the buffer holds this much.
constexpr size_t kChunk = 64 * 1024;

class Sink {
 public:
  explicit Sink(std::ostream& os) : os_(os) { buf_.reserve(kChunk + 1024); }

  std::string& buf() { return buf_; }
  // Call after appending to buf().
  void spill() {
    if (buf_.size() >= kChunk) flush();
  }
  void write(std::string_view s) {
    if (s.size() < kChunk) {
      buf_ += s;
      spill();
      return;
    }
    flush();
    os_.write(s.data(), static_cast<std::streamsize>(s.size()));
  }
  void flush() {
    if (buf_.empty()) return;
    os_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  std::ostream& os_;
  std::string buf_;
};

// The text of v: a string as it is, a number as its JSON text, true or false,
// nothing for null, a container as compact JSON (rendered into scratch, which
// the result may then point into).
std::string_view valueText(const Node& v, std::string& scratch) {
  switch (v.Kind) {
    case Kind::Null:
      return {};
    case Kind::True:
      return "true";
    case Kind::False:
      return "false";
    case Kind::Verbatim:
    case Kind::String:
      return v.str();
    case Kind::Double:
      scratch.clear();
      json::appendDouble(scratch, v.Number);
      return scratch;
    case Kind::Array:
    case Kind::Object:
      scratch.clear();
      json::print(scratch, v, {.Indent = false});
      return scratch;
  }
  return {};
}

// Appends the field of v: its text, a string's with tab, newline and
// backslash written \t, \n and \\. Compact JSON holds no tab or newline, and
// its backslashes are JSON's own escapes, so it is left as it is.
void appendField(std::string& out, const Node& v, std::string& scratch) {
  if (v.Kind != Kind::String) {
    out += valueText(v, scratch);
    return;
  }
  std::string_view s = v.str();
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\t' && c != '\n' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    out += '\\';
    out += c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

// ---- text ---------------------------------------------------------------------

void writeTextRow(Sink& sink, const Node& row, std::string& scratch) {
  if (!row.isContainer()) {
    sink.write(valueText(row, scratch));
  } else {
    bool array = row.Kind == Kind::Array;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i != 0) sink.buf() += '\t';
      appendField(sink.buf(), array ? row.at(i) : row.value(i), scratch);
      sink.spill();
    }
  }
  sink.buf() += '\n';
  sink.spill();
}

void writeText(Sink& sink, const Node& v) {
  std::string scratch;
  if (v.Kind != Kind::Array) {
    writeTextRow(sink, v, scratch);
    return;
  }
  for (size_t i = 0; i < v.size(); ++i) writeTextRow(sink, v.at(i), scratch);
}

// ---- table --------------------------------------------------------------------

// True when s holds a byte other than printable ASCII: only then can it hold
// a control character.
bool mayHoldControls(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) return true;
  }
  return false;
}

// The cell of v, as a text field with every control character made visible.
class CellWriter {
 public:
  std::string_view operator()(const Node& v) {
    cell_.clear();
    appendField(cell_, v, scratch_);
    if (mayHoldControls(cell_)) cell_ = text::escapeControls(cell_);
    return cell_;
  }

 private:
  std::string scratch_;
  std::string cell_;
};

class Table {
 public:
  explicit Table(const Node& v) {
    if (v.Kind == Kind::Object) {
      keyValue_ = true;
      rows_ = v.Children;
      count_ = v.size();
      names_ = {"key", "value"};
    } else {
      // A value other than an array is a one-row table.
      rows_ = v.Kind == Kind::Array ? v.Children : &v;
      count_ = v.Kind == Kind::Array ? v.size() : 1;
    }
  }

  void write(Sink& sink) {
    measure();
    if (names_.empty()) return;
    std::string border = "+";
    for (size_t w : widths_) {
      border.append(w + 2, '-');
      border += '+';
    }
    border += '\n';
    std::vector<Node> header;
    for (std::string_view name : names_) header.push_back(Node::textRef(Kind::String, name));
    std::vector<const Node*> cells(names_.size());
    for (size_t c = 0; c < names_.size(); ++c) cells[c] = &header[c];
    sink.write(border);
    line(sink, cells);
    sink.write(border);
    for (size_t i = 0; i < count_; ++i) {
      std::fill(cells.begin(), cells.end(), nullptr);
      forEachCell(i, [&](size_t c, const Node& n) { cells[c] = &n; });
      line(sink, cells);
    }
    if (count_ != 0) sink.write(border);
  }

 private:
  // The columns and their widths.
  void measure() {
    for (size_t i = 0; i < count_; ++i) {
      forEachCell(i, [&](size_t c, const Node& n) { widen(c, cell_(n)); });
    }
    for (size_t c = 0; c < names_.size(); ++c) {
      widen(c, cell_(Node::textRef(Kind::String, names_[c])));
    }
  }

  void widen(size_t c, std::string_view cell) {
    if (widths_.size() <= c) widths_.resize(c + 1);
    widths_[c] = std::max(widths_[c], text::displayWidth(cell));
  }

  // Calls f(column, value) for each cell row i has; adds the columns it
  // names first.
  template <class F>
  void forEachCell(size_t i, F&& f) {
    if (keyValue_) {
      f(0, rows_[2 * i]);
      f(1, rows_[2 * i + 1]);
      return;
    }
    const Node& row = rows_[i];
    if (row.Kind != Kind::Object) {
      f(column(names_.size(), "value"), row);
      return;
    }
    for (size_t m = 0; m < row.size(); ++m) f(column(m, row.key(m).str()), row.value(m));
  }

  // The column of name; most rows repeat the keys of the first, so the
  // column at the member's own place is tried before the map.
  size_t column(size_t guess, std::string_view name) {
    if (guess < names_.size() && names_[guess] == name) return guess;
    auto [it, added] = index_.try_emplace(name, names_.size());
    if (added) names_.push_back(name);
    return it->second;
  }

  void line(Sink& sink, const std::vector<const Node*>& cells) {
    std::string& out = sink.buf();
    for (size_t c = 0; c < cells.size(); ++c) {
      out += "| ";
      size_t width = 0;
      if (cells[c] != nullptr) {
        std::string_view cell = cell_(*cells[c]);
        width = text::displayWidth(cell);
        sink.write(cell);
      }
      out.append(widths_[c] - width + 1, ' ');
      sink.spill();
    }
    out += "|\n";
    sink.spill();
  }

  bool keyValue_ = false;
  const Node* rows_ = nullptr;
  size_t count_ = 0;
  std::vector<std::string_view> names_;
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<size_t> widths_;
  CellWriter cell_;
};

}  // namespace

std::optional<OutputFormat> parseOutputFormat(std::string_view name) {
  if (name == "json") return OutputFormat::Json;
  if (name == "text") return OutputFormat::Text;
  if (name == "table") return OutputFormat::Table;
  return std::nullopt;
}

bool writeOutput(std::ostream& out, const json::Node& value, OutputFormat format,
                 const json::Document& doc) {
  try {
    if (format == OutputFormat::Json) {
      json::print(out, value, {}, doc.members());
      out << '\n';
      return static_cast<bool>(out);
    }
    Sink sink(out);
    if (format == OutputFormat::Text) {
      writeText(sink, value);
    } else {
      Table(value).write(sink);
    }
    sink.flush();
    return static_cast<bool>(out);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vorn::dispatch
