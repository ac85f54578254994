#include "json/print.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "json/json.h"

namespace vorn::json {
namespace {

// Output is handed to the stream once the buffer holds this much.
constexpr size_t kChunk = 64 * 1024;
// Strings and numbers longer than this are escaped or written in pieces.
constexpr size_t kPiece = 16 * 1024;
constexpr uint32_t kInOrder = std::numeric_limits<uint32_t>::max();

// Walks a value without recursion: one frame per open container.
class Printer {
 public:
  Printer(std::string& buf, std::ostream* os, bool indent, size_t memberHint)
      : buf_(buf), os_(os), indent_(indent) {
    order_.reserve(memberHint);
    // A printer to a stream takes its memory before the first byte; one into
    // a string (a cell, a batch result, a function's argument) grows as it
    // goes, most of them being small.
    if (os_ != nullptr) {
      frames_.reserve(kMaxDepth + 1);
      buf_.reserve(kChunk + 6 * kPiece + 2 * kMaxDepth + 64);
    }
  }

  void run(const Node& root) {
    if (root.isContainer() && root.Len != 0) {
      open(root);
    } else {
      scalar(root);
    }
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      const Node& c = *f.Node;
      size_t depth = frames_.size();
      if (f.Next == c.Len) {
        newline(depth - 1);
        buf_ += c.Kind == Kind::Array ? ']' : '}';
        if (f.Order != kInOrder) order_.resize(f.Order);
        frames_.pop_back();
        continue;
      }
      uint32_t i = f.Next++;
      if (i != 0) buf_ += ',';
      newline(depth);
      const Node* child = nullptr;
      if (c.Kind == Kind::Array) {
        child = &c.at(i);
      } else {
        uint32_t k = f.Order == kInOrder ? i : order_[f.Order + i];
        string(c.key(k).str());
        buf_ += indent_ ? ": " : ":";
        child = &c.value(k);
      }
      if (child->isContainer() && child->Len != 0) {
        open(*child);
      } else {
        scalar(*child);
      }
    }
    flush();
  }

  void flush() {
    if (os_ == nullptr || buf_.empty()) return;
    os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  struct Frame {
    const json::Node* Node;
    uint32_t Next;
    uint32_t Order;  // first index in order_, or kInOrder
  };

  void open(const Node& c) {
    buf_ += c.Kind == Kind::Array ? '[' : '{';
    Frame f{&c, 0, kInOrder};
    if (c.Kind == Kind::Object && c.Len > 1 && (c.Flags & Node::kSortedKeys) == 0) {
      f.Order = static_cast<uint32_t>(order_.size());
      for (uint32_t i = 0; i < c.Len; ++i) order_.push_back(i);
      auto b = order_.begin() + f.Order;
      auto less = [&c](uint32_t x, uint32_t y) { return c.key(x).str() < c.key(y).str(); };
      if (c.Len <= 16) {
        for (auto i = b + 1; i != order_.end(); ++i) {  // insertion sort
          uint32_t v = *i;
          auto j = i;
          for (; j != b && less(v, *(j - 1)); --j) *j = *(j - 1);
          *j = v;
        }
      } else {
        std::sort(b, order_.end(), less);
      }
    }
    frames_.push_back(f);
  }

  void scalar(const Node& n) {
    switch (n.Kind) {
      case Kind::Null:
        buf_ += "null";
        break;
      case Kind::True:
        buf_ += "true";
        break;
      case Kind::False:
        buf_ += "false";
        break;
      case Kind::Verbatim:
        if (os_ != nullptr && n.Len > kPiece) {
          flush();
          os_->write(n.Text, n.Len);
        } else {
          buf_.append(n.Text, n.Len);
        }
        break;
      case Kind::Double:
        appendDouble(buf_, n.Number);
        break;
      case Kind::String:
        string(n.str());
        break;
      case Kind::Array:
        buf_ += "[]";
        break;
      case Kind::Object:
        buf_ += "{}";
        break;
    }
    spill();
  }

  // A string literal, escaped in pieces cut before a byte that starts a
  // UTF-8 sequence (or is ASCII), so each piece escapes as it would whole.
  void string(std::string_view s) {
    if (os_ == nullptr || s.size() <= kPiece) {
      appendString(buf_, s);
      spill();
      return;
    }
    buf_ += '"';
    while (!s.empty()) {
      size_t cut = std::min(s.size(), kPiece);
      if (cut < s.size()) {
        // A sequence is at most 4 bytes: when s[cut] and the 3 bytes before
        // it all continue one, s[cut] lies in no valid sequence.
        auto continues = [&s](size_t i) {
          return (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
        };
        size_t c = cut;
        while (c > cut - 3 && continues(c)) --c;
        if (!continues(c)) cut = c;
      }
      appendEscaped(buf_, s.substr(0, cut));
      s.remove_prefix(cut);
      spill();
    }
    buf_ += '"';
  }

  void newline(size_t depth) {
    if (!indent_) return;
    buf_ += '\n';
    buf_.append(2 * depth, ' ');
    spill();
  }

  void spill() {
    if (os_ != nullptr && buf_.size() >= kChunk) flush();
  }

  std::string& buf_;
  std::ostream* os_;
  bool indent_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> order_;
};

}  // namespace

bool print(std::ostream& out, const Node& v, PrintOptions o, size_t memberHint) {
  std::string buf;
  Printer p(buf, &out, o.Indent, memberHint);
  p.run(v);
  return static_cast<bool>(out);
}

void print(std::string& out, const Node& v, PrintOptions o) {
  Printer(out, nullptr, o.Indent, 0).run(v);
}

}  // namespace vorn::json
