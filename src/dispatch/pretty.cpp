#include "dispatch/pretty.h"

#include <sys/mman.h>

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "json/json.h"

namespace vorn::dispatch {
namespace {

namespace bj = boost::json;

// Verbatim: a number written back exactly as it was read (integers, and
// numbers no double can hold).
enum class Kind : uint8_t { Null, True, False, Verbatim, Double, String, Array, Object };

// One value of the document in 16 bytes; trivial, so blocks of nodes are
// never written before use. Containers point at a contiguous run of nodes:
// one per array element, key and value per member.
struct Node {
  Kind kind;
  uint32_t len;  // text bytes (Verbatim, String) or elements / members (Array, Object)
  union {
    const char* text;
    double number;
    const Node* children;
  };
  std::string_view str() const { return {text, len}; }
};
static_assert(sizeof(Node) == 16 && std::is_trivial_v<Node>);

Node textNode(Kind k, std::string_view s) {
  Node n{};
  n.kind = k;
  n.len = static_cast<uint32_t>(s.size());
  n.text = s.data();
  return n;
}

struct Member {
  Node key;
  Node value;
};

constexpr size_t kHugePage = 2 * 1024 * 1024;

// Offers the whole 2 MiB extents of a large buffer to the kernel for huge
// pages: far fewer page faults when it is filled. Advice only.
void adviseHugePages(void* p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Storage of finished container runs in fixed blocks: nothing is moved once
// written, and memory grows only with what the document needs. Blocks are
// 2 MiB aligned and offered to the kernel for huge pages, which spares most
// page faults on large answers.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    for (void* b : blocks_) std::free(b);
  }

  Node* alloc(size_t n) {
    if (n > kBlockNodes / 8) return newBlock(n);
    if (cur_ == nullptr || kBlockNodes - used_ < n) {
      cur_ = newBlock(kBlockNodes);
      used_ = 0;
    }
    Node* p = cur_ + used_;
    used_ += n;
    return p;
  }

 private:
  static constexpr size_t kBlockBytes = kHugePage;
  static constexpr size_t kBlockNodes = kBlockBytes / sizeof(Node);

  Node* newBlock(size_t nodes) {
    size_t bytes = (nodes * sizeof(Node) + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    void* b = std::aligned_alloc(kBlockBytes, bytes);
    if (b == nullptr) throw std::bad_alloc();
    blocks_.push_back(b);
    adviseHugePages(b, bytes);
    return static_cast<Node*>(b);
  }

  std::vector<void*> blocks_;
  Node* cur_ = nullptr;
  size_t used_ = 0;
};

// Bump allocator for texts that are not plain slices of the input (strings
// with escapes, numbers split across parser callbacks).
class Arena {
 public:
  const char* copy(std::string_view s) {
    if (s.empty()) return "";
    if (s.size() > kBlock / 8) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
      std::memcpy(blocks_.back().get(), s.data(), s.size());
      return blocks_.back().get();
    }
    if (cur_ == nullptr || kBlock - used_ < s.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      cur_ = blocks_.back().get();
      used_ = 0;
    }
    char* p = cur_ + used_;
    std::memcpy(p, s.data(), s.size());
    used_ += s.size();
    return p;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  size_t used_ = 0;
};

bool keyLess(const Member& a, const Member& b) {
  return a.key.str() < b.key.str();
}

// Sorts members by key bytes; of equal keys the last one stays, as in a map
// decode. Returns the new end.
Member* sortMembers(Member* b, Member* e) {
  bool strictly = std::adjacent_find(
                      b, e, [](const Member& x, const Member& y) { return !keyLess(x, y); }) == e;
  if (strictly) return e;
  if (e - b <= 24) {
    for (Member* i = b + 1; i < e; ++i) {  // stable insertion sort
      Member m = *i;
      Member* j = i;
      for (; j > b && keyLess(m, *(j - 1)); --j) *j = *(j - 1);
      *j = m;
    }
  } else {
    std::stable_sort(b, e, keyLess);
  }
  Member* w = b;
  for (Member* r = b; r != e;) {
    Member* q = r + 1;
    while (q != e && q->key.str() == r->key.str()) ++q;
    *w++ = *(q - 1);
    r = q;
  }
  return w;
}

// Handler of boost::json::basic_parser that builds the compact tree.
class Builder {
 public:
  static constexpr std::size_t max_array_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<uint32_t>::max();

  explicit Builder(std::string_view input) : input_(input) {}

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code&) { return open(); }
  bool on_array_end(std::size_t n, bj::error_code&) {
    close();
    Node c{};
    c.kind = Kind::Array;
    c.len = static_cast<uint32_t>(n);
    if (n != 0) {
      Node* run = nodes_.alloc(n);
      std::copy(stack_.end() - static_cast<ptrdiff_t>(n), stack_.end(), run);
      c.children = run;
    }
    stack_.resize(stack_.size() - n);
    stack_.push_back(c);
    return true;
  }

  bool on_object_begin(bj::error_code&) { return open(); }
  bool on_object_end(std::size_t n, bj::error_code&) {
    close();
    Node c{};
    c.kind = Kind::Object;
    const Node* src = stack_.data() + (stack_.size() - 2 * n);
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = src[2 * i - 2].str() < src[2 * i].str();
    if (sorted) {
      c.len = static_cast<uint32_t>(n);
      if (n != 0) {
        Node* run = nodes_.alloc(2 * n);
        std::copy(src, src + 2 * n, run);
        c.children = run;
      }
    } else {
      scratch_.resize(n);
      for (size_t i = 0; i < n; ++i) scratch_[i] = Member{src[2 * i], src[2 * i + 1]};
      Member* end = sortMembers(scratch_.data(), scratch_.data() + n);
      c.len = static_cast<uint32_t>(end - scratch_.data());
      Node* run = nodes_.alloc(2 * c.len);
      c.children = run;
      for (Member* m = scratch_.data(); m != end; ++m) {
        *run++ = m->key;
        *run++ = m->value;
      }
    }
    stack_.resize(stack_.size() - 2 * n);
    stack_.push_back(c);
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    std::string_view text = finishText(part_, s);
    push(textNode(Kind::String, text), text.size() + 2);
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return on_string_part(s, n, ec);
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    std::string_view key = finishText(part_, s);
    stack_.push_back(textNode(Kind::String, key));
    estimate_ += 2 * depth_ + 6 + key.size();  // newline, indent, comma, quotes, ": "
    afterKey_ = true;
    return true;
  }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    num_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t, bj::string_view s, bj::error_code&) {
    pushText(Kind::Verbatim, finishText(num_, s));
    return true;
  }
  bool on_uint64(uint64_t, bj::string_view s, bj::error_code&) {
    pushText(Kind::Verbatim, finishText(num_, s));
    return true;
  }
  bool on_double(double, bj::string_view s, bj::error_code& ec) {
    std::string_view text = finishText(num_, s);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      // An integer too long for 64 bits: kept as written.
      pushText(Kind::Verbatim, text);
      return true;
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero or a subnormal. A magnitude beyond the
      // largest double is still a JSON number, and one no double can carry:
      // it is written back as it was read.
      d = std::strtod(std::string(text).c_str(), nullptr);
      if (std::isinf(d)) {
        pushText(Kind::Verbatim, text);
        return true;
      }
    } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
      ec = bj::error::syntax;
      return false;
    }
    Node v{};
    v.kind = Kind::Double;
    v.number = d;
    push(v, 24);  // longest shortest form
    return true;
  }

  bool on_bool(bool b, bj::error_code&) {
    Node v{};
    v.kind = b ? Kind::True : Kind::False;
    push(v, 5);
    return true;
  }
  bool on_null(bj::error_code&) {
    push(Node{}, 4);
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

  const Node& root() const { return stack_.front(); }
  bool complete() const { return stack_.size() == 1; }
  size_t estimate() const { return estimate_; }

 private:
  // The output size is estimated along the way so that it is allocated once.
  void startValue(size_t bytes) {
    estimate_ += bytes + (afterKey_ ? 0 : 2 * depth_ + 2);
    afterKey_ = false;
  }
  bool open() {
    startValue(1);
    ++depth_;
    return true;
  }
  void close() {
    --depth_;
    estimate_ += 2 * depth_ + 2;
  }

  void push(const Node& n, size_t bytes) {
    startValue(bytes);
    stack_.push_back(n);
  }
  void pushText(Kind k, std::string_view text) { push(textNode(k, text), text.size()); }

  // The whole text of a string or number whose last piece is s. A piece
  // that lies inside the input is referenced where it stands.
  std::string_view finishText(std::string& parts, bj::string_view s) {
    if (parts.empty()) {
      std::less_equal<const char*> le;
      const char* begin = input_.data();
      const char* end = begin + input_.size();
      if (le(begin, s.data()) && le(s.data() + s.size(), end)) return {s.data(), s.size()};
      return {arena_.copy({s.data(), s.size()}), s.size()};
    }
    parts.append(s.data(), s.size());
    std::string_view text{arena_.copy(parts), parts.size()};
    parts.clear();
    return text;
  }

  std::string_view input_;
  std::vector<Node> stack_;
  NodeArena nodes_;
  std::vector<Member> scratch_;
  Arena arena_;
  std::string part_;
  std::string num_;
  size_t estimate_ = 0;
  size_t depth_ = 0;
  bool afterKey_ = false;
};

using Parser = bj::basic_parser<Builder>;

// Parses text into the parser's handler; false when it is not one JSON value
// (or nests deeper than kMaxJSONDepth).
bool parseInto(Parser& p, std::string_view text) {
  try {
    bj::error_code ec;
    size_t n = p.write_some(false, text.data(), text.size(), ec);
    return !ec && n == text.size() && p.handler().complete();
  } catch (const std::exception&) {
    return false;
  }
}

bj::parse_options options() {
  bj::parse_options o;
  o.max_depth = kMaxJSONDepth;
  o.allow_invalid_utf8 = true;  // such bytes are written as U+FFFD
  return o;
}

class Writer {
 public:
  Writer(std::string& out, bool indent) : out_(out), indent_(indent) {}

  void value(const Node& n, size_t depth) {
    switch (n.kind) {
      case Kind::Null:
        out_ += "null";
        break;
      case Kind::True:
        out_ += "true";
        break;
      case Kind::False:
        out_ += "false";
        break;
      case Kind::Verbatim:
        out_.append(n.text, n.len);
        break;
      case Kind::Double:
        json::appendDouble(out_, n.number);
        break;
      case Kind::String:
        json::appendString(out_, n.str());
        break;
      case Kind::Array: {
        if (n.len == 0) {
          out_ += "[]";
          break;
        }
        out_ += '[';
        const Node* c = n.children;
        for (uint32_t i = 0; i < n.len; ++i) {
          if (i) out_ += ',';
          newline(depth + 1);
          value(c[i], depth + 1);
        }
        newline(depth);
        out_ += ']';
        break;
      }
      case Kind::Object: {
        if (n.len == 0) {
          out_ += "{}";
          break;
        }
        out_ += '{';
        const Node* c = n.children;
        for (uint32_t i = 0; i < n.len; ++i) {
          member(i != 0, c[2 * i], c[2 * i + 1], depth);
        }
        newline(depth);
        out_ += '}';
        break;
      }
    }
  }

  void member(bool comma, const Node& key, const Node& v, size_t depth) {
    if (comma) out_ += ',';
    newline(depth + 1);
    json::appendString(out_, key.str());
    out_ += indent_ ? ": " : ":";
    value(v, depth + 1);
  }

 private:
  void newline(size_t depth) {
    if (!indent_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  std::string& out_;
  bool indent_;
};

}  // namespace

std::optional<std::string> ReindentJSON(std::string_view bytes) {
  try {
    Parser p(options(), bytes);
    if (!parseInto(p, bytes)) return std::nullopt;
    const Builder& b = p.handler();
    std::string out;
    out.reserve(b.estimate() + b.estimate() / 16 + 64);
    adviseHugePages(out.data(), out.capacity());
    Writer(out, true).value(b.root(), 0);
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string PrettyJSON(std::string_view bytes) {
  std::optional<std::string> out = ReindentJSON(bytes);
  return out ? std::move(*out) : std::string(bytes);
}

bool ValidJSON(std::string_view text) {
  Parser p(options(), text);
  return parseInto(p, text);
}

std::optional<std::string> MergeStringMembers(
    std::string_view body, const std::vector<std::pair<std::string, std::string>>& members) {
  try {
    Parser p(options(), body);
    std::vector<Member> all;
    if (!body.empty()) {
      if (!parseInto(p, body)) return std::nullopt;
      const Node& root = p.handler().root();
      if (root.kind != Kind::Object) return std::nullopt;
      const Node* c = root.children;
      for (uint32_t i = 0; i < root.len; ++i) all.push_back(Member{c[2 * i], c[2 * i + 1]});
    }
    for (const auto& [key, value] : members) {
      all.push_back(Member{textNode(Kind::String, key), textNode(Kind::String, value)});
    }
    Member* end = sortMembers(all.data(), all.data() + all.size());
    std::string out = "{";
    Writer w(out, false);
    for (Member* m = all.data(); m != end; ++m) w.member(m != all.data(), m->key, m->value, 0);
    out += '}';
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorn::dispatch
