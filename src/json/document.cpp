#include "json/document.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <new>

namespace vorn::json {

namespace bj = boost::json;

const Node* Node::find(std::string_view k) const {
  const Node* end = Children + 2 * size_t{Len};
  for (const Node* m = Children; m != end; m += 2) {
    // Length and first byte before the text: most keys differ there.
    if (m->Len != k.size() || (!k.empty() && m->Text[0] != k[0])) continue;
    if (std::memcmp(m->Text, k.data(), k.size()) == 0) return m + 1;
  }
  return nullptr;
}

std::optional<Node> Node::numberOfText(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) return textRef(Kind::Verbatim, text);
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    d = std::strtod(std::string(text).c_str(), nullptr);
    if (std::isinf(d)) return textRef(Kind::Verbatim, text);
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return fromDouble(d);
}

double Node::asDouble() const {
  if (Kind == Kind::Double) return Number;
  if (Kind != Kind::Verbatim) return 0;
  double d = 0;
  auto r = std::from_chars(Text, Text + Len, d);
  if (r.ec == std::errc::result_out_of_range) d = std::strtod(std::string(str()).c_str(), nullptr);
  return d;
}

namespace {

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

// Open containers' children while a text is parsed, in blocks mapped one by
// one: pushing never moves what is there, and blocks that a closing
// container empties go back to the system as they are copied out, so a node
// is held twice only within one block (a growing vector would hold the stack
// two or three times, and the container's copy beside it).
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() {
    for (Node* b : blocks_) release(b);
  }

  void push(const Node& n) {
    if (top_ == end_) nextBlock();
    *top_++ = n;
    ++size_;
  }

  // Copies the top n nodes, bottom first, to dst and pops them.
  void popInto(size_t n, Node* dst) {
    size_t from = size_ - n;
    // Blocks after this one hold popped nodes only; it stays as the spare.
    size_t spare = (from + kBlock - 1) >> kShift;
    for (size_t i = from; i < size_;) {
      size_t b = i >> kShift, in = i & (kBlock - 1);
      size_t k = std::min(kBlock - in, size_ - i);
      std::memcpy(static_cast<void*>(dst), &blocks_[b][in], k * sizeof(Node));
      dst += k;
      i += k;
      if (b > spare) {
        release(blocks_[b]);
        blocks_[b] = nullptr;
      }
    }
    size_ = from;
    // The next push lands in the block of the new top.
    size_t b = size_ >> kShift, in = size_ & (kBlock - 1);
    if (in == 0) {
      top_ = end_ = nullptr;
    } else {
      top_ = blocks_[b] + in;
      end_ = blocks_[b] + kBlock;
    }
  }

  size_t size() const { return size_; }
  const Node& bottom() const { return blocks_[0][0]; }

 private:
  static constexpr size_t kShift = 14;  // 256 KiB blocks
  static constexpr size_t kBlock = size_t{1} << kShift;
  static constexpr size_t kBytes = kBlock * sizeof(Node);

  void nextBlock() {
    size_t b = size_ >> kShift;
    if (b == blocks_.size()) blocks_.push_back(nullptr);
    if (blocks_[b] == nullptr) blocks_[b] = map();
    top_ = blocks_[b];
    end_ = top_ + kBlock;
  }

  static Node* map() {
    void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<Node*>(p);
  }
  static void release(Node* b) {
    if (b != nullptr) ::munmap(b, kBytes);
  }

  std::vector<Node*> blocks_;
  Node* top_ = nullptr;  // where the next node goes, in the block of the top
  Node* end_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// Storage of node runs in blocks that grow to 2 MiB: nothing is moved once
// written, and memory grows only with what the document needs. Full-size
// blocks are 2 MiB aligned and offered for huge pages.
struct Document::NodeBlocks {
  std::vector<void*> Blocks;
  Node* Cur = nullptr;
  size_t Used = 0;
  size_t Capacity = 0;

  ~NodeBlocks() {
    for (void* b : Blocks) std::free(b);
  }

  Node* alloc(size_t n) {
    if (n > kBlockNodes / 8) return newBlock(n);
    if (Cur == nullptr || Capacity - Used < n) {
      size_t next = Capacity == 0 ? 256 : std::min(Capacity * 4, kBlockNodes);
      while (next < n) next *= 2;
      Cur = newBlock(next);
      Capacity = next;
      Used = 0;
    }
    Node* p = Cur + Used;
    Used += n;
    return p;
  }

  static constexpr size_t kBlockNodes = kHugePage / sizeof(Node);

  Node* newBlock(size_t nodes) {
    size_t bytes = nodes * sizeof(Node);
    void* b = nullptr;
    if (bytes >= kHugePage) {
      bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      b = std::aligned_alloc(kHugePage, bytes);
      if (b != nullptr) adviseHugePages(b, bytes);
    } else {
      b = std::malloc(bytes);
    }
    if (b == nullptr) throw std::bad_alloc();
    Blocks.push_back(b);
    return static_cast<Node*>(b);
  }
};

// Bump allocator for texts that are not slices of a parsed text (strings
// with escapes, texts made by code). Long texts get a block of their own.
struct Document::TextBlocks {
  std::vector<std::unique_ptr<char[]>> Blocks;
  std::vector<std::string> Adopted;
  char* Cur = nullptr;
  size_t Used = 0;
  size_t Capacity = 0;

  const char* copy(std::string_view s) {
    if (s.empty()) return "";
    if (s.size() > kBlock / 8) {
      Blocks.push_back(std::make_unique_for_overwrite<char[]>(s.size()));
      std::memcpy(Blocks.back().get(), s.data(), s.size());
      return Blocks.back().get();
    }
    if (Cur == nullptr || Capacity - Used < s.size()) {
      Capacity = std::max(Capacity == 0 ? 1024 : std::min(Capacity * 4, kBlock), s.size());
      Blocks.push_back(std::make_unique_for_overwrite<char[]>(Capacity));
      Cur = Blocks.back().get();
      Used = 0;
    }
    char* p = Cur + Used;
    std::memcpy(p, s.data(), s.size());
    Used += s.size();
    return p;
  }

  // Keeps a long string without copying it (its heap buffer stays where it is).
  std::string_view adopt(std::string&& s) {
    if (s.size() < 4096) {
      std::string_view v{copy(s), s.size()};
      s.clear();
      return v;
    }
    Adopted.push_back(std::move(s));
    s = std::string();
    return Adopted.back();
  }

  static constexpr size_t kBlock = 64 * 1024;
};

Document::Document()
    : nodes_(std::make_unique<NodeBlocks>()), texts_(std::make_unique<TextBlocks>()) {}
Document::~Document() = default;

Node* Document::allocate(size_t n) {
  return nodes_->alloc(n);
}

std::string_view Document::copy(std::string_view s) {
  return {texts_->copy(s), s.size()};
}

Node Document::string(std::string_view s) {
  return Node::textRef(Kind::String, copy(s));
}

Node Document::array(std::span<const Node> elements) {
  Node c{};
  c.Kind = Kind::Array;
  c.Len = static_cast<uint32_t>(elements.size());
  if (!elements.empty()) {
    Node* run = allocate(elements.size());
    std::copy(elements.begin(), elements.end(), run);
    c.Children = run;
  }
  return c;
}

namespace {

// The first 8 bytes of a key as a big-endian number, zero-padded: keys
// that differ there compare as their prefixes do, without touching their
// text again.
uint64_t prefix(std::string_view k) {
  // Built in a register: a short copy into a stack buffer read back as one
  // word would stall on store forwarding, once per key of every object.
  if (k.size() >= 8) {
    uint64_t v = 0;
    std::memcpy(&v, k.data(), 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < k.size(); ++i) v |= uint64_t{static_cast<unsigned char>(k[i])} << (56 - 8 * i);
  return v;
}

constexpr size_t kSmallObject = 16;

// Objects of up to kSmallObject members: their keys' prefixes.
struct Prefixes {
  uint64_t At[kSmallObject];
  void fill(const Node* run, size_t n) {
    for (size_t i = 0; i < n; ++i) At[i] = prefix(run[2 * i].str());
  }
};

bool keysAscending(const Node* run, size_t n, const Prefixes* p) {
  for (size_t i = 1; i < n; ++i) {
    if (p != nullptr && p->At[i - 1] != p->At[i]) {
      if (p->At[i - 1] > p->At[i]) return false;
      continue;
    }
    if (!(run[2 * i - 2].str() < run[2 * i].str())) return false;
  }
  return true;
}

// Folds the members of run (key, value pairs) so that each key is there once,
// at its first place, with its last value; returns the number left. slots is
// scratch for large objects.
size_t foldMembers(Node* run, size_t n, Prefixes* p, std::vector<uint32_t>& slots) {
  size_t m = 0;
  if (p != nullptr) {
    for (size_t i = 0; i < n; ++i) {
      std::string_view k = run[2 * i].str();
      uint64_t g = p->At[i];
      size_t j = 0;
      while (j < m && (p->At[j] != g || run[2 * j].str() != k)) ++j;
      if (j == m) {
        p->At[m] = g;
        run[2 * m++] = run[2 * i];
      }
      run[2 * j + 1] = run[2 * i + 1];
    }
    return m;
  }
  size_t cap = 32;
  while (cap < n + n / 2) cap *= 2;
  constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
  slots.assign(cap, kEmpty);
  std::hash<std::string_view> hash;
  for (size_t i = 0; i < n; ++i) {
    std::string_view k = run[2 * i].str();
    size_t h = hash(k) & (cap - 1);
    while (slots[h] != kEmpty && run[2 * size_t{slots[h]}].str() != k) h = (h + 1) & (cap - 1);
    size_t j = slots[h];
    if (slots[h] == kEmpty) {
      j = m++;
      slots[h] = static_cast<uint32_t>(j);
      run[2 * j] = run[2 * i];
    }
    run[2 * j + 1] = run[2 * i + 1];
  }
  slots.clear();
  if (slots.capacity() > 4096) slots.shrink_to_fit();
  return m;
}

// Makes an object of the n members already copied to run.
Node finishObject(Node* run, size_t n, std::vector<uint32_t>& slots) {
  Node c{};
  c.Kind = Kind::Object;
  if (n == 0) return c;
  c.Children = run;
  // Left uninitialised past n: clearing all of it costs more than the keys.
  Prefixes small;
  Prefixes* p = nullptr;
  if (n <= kSmallObject) {
    small.fill(run, n);
    p = &small;
  }
  if (keysAscending(run, n, p)) {
    c.Len = static_cast<uint32_t>(n);
    c.Flags = Node::kSortedKeys;
    return c;
  }
  size_t m = foldMembers(run, n, p, slots);
  c.Len = static_cast<uint32_t>(m);
  if (m != n && keysAscending(run, m, p)) c.Flags = Node::kSortedKeys;
  return c;
}

}  // namespace

Node Document::object(std::span<const Node> keysAndValues) {
  size_t n = keysAndValues.size() / 2;
  Node* run = n == 0 ? nullptr : allocate(2 * n);
  if (run != nullptr) std::copy(keysAndValues.begin(), keysAndValues.begin() + 2 * n, run);
  members_ += n;
  return finishObject(run, n, slots_);
}

// Handler of boost::json::basic_parser that builds the nodes.
class Document::Builder {
 public:
  // NOLINTBEGIN(readability-identifier-naming): the names boost::json::basic_parser calls
  static constexpr std::size_t max_array_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_object_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_string_size = std::numeric_limits<uint32_t>::max();
  static constexpr std::size_t max_key_size = std::numeric_limits<uint32_t>::max();

  Builder(Document& doc, std::string_view input) : doc_(doc), input_(input) {}

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }

  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t n, bj::error_code&) {
    Node c{};
    c.Kind = Kind::Array;
    c.Len = static_cast<uint32_t>(n);
    if (n != 0) {
      Node* run = doc_.allocate(n);
      stack_.popInto(n, run);
      c.Children = run;
    }
    stack_.push(c);
    return true;
  }

  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t n, bj::error_code&) {
    Node* run = nullptr;
    if (n != 0) {
      run = doc_.allocate(2 * n);
      stack_.popInto(2 * n, run);
    }
    doc_.members_ += n;
    stack_.push(finishObject(run, n, doc_.slots_));
    return true;
  }

  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    stack_.push(Node::textRef(Kind::String, finishText(part_, s)));
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t n, bj::error_code& ec) {
    return on_string_part(s, n, ec);
  }
  bool on_key(bj::string_view s, std::size_t n, bj::error_code& ec) { return on_string(s, n, ec); }

  bool on_number_part(bj::string_view s, bj::error_code&) {
    num_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(int64_t, bj::string_view s, bj::error_code&) {
    stack_.push(Node::textRef(Kind::Verbatim, finishText(num_, s)));
    return true;
  }
  bool on_uint64(uint64_t, bj::string_view s, bj::error_code&) {
    stack_.push(Node::textRef(Kind::Verbatim, finishText(num_, s)));
    return true;
  }
  // An integer too long for 64 bits, or a magnitude beyond the largest
  // double, is still a JSON number: it is written back as it was read.
  bool on_double(double, bj::string_view s, bj::error_code& ec) {
    std::optional<Node> n = Node::numberOfText(finishText(num_, s));
    if (!n) {
      ec = bj::error::syntax;
      return false;
    }
    stack_.push(*n);
    return true;
  }

  bool on_bool(bool b, bj::error_code&) {
    stack_.push(Node::boolean(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    stack_.push(Node::null());
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }
  // NOLINTEND(readability-identifier-naming)

  bool complete() const { return stack_.size() == 1; }
  const Node& root() const { return stack_.bottom(); }

 private:
  // The whole text of a string or number whose last piece is s. A piece
  // that lies inside the input is referenced where it stands.
  std::string_view finishText(std::string& parts, bj::string_view s) {
    if (parts.empty()) {
      std::less_equal<const char*> le;
      const char* begin = input_.data();
      const char* end = begin + input_.size();
      if (le(begin, s.data()) && le(s.data() + s.size(), end)) return {s.data(), s.size()};
      return doc_.copy({s.data(), s.size()});
    }
    parts.append(s.data(), s.size());
    return doc_.texts_->adopt(std::move(parts));
  }

  Document& doc_;
  std::string_view input_;
  NodeStack stack_;
  std::string part_;
  std::string num_;
};

std::optional<Node> Document::parse(std::string_view text, size_t maxDepth) {
  try {
    bj::parse_options o;
    o.max_depth = maxDepth;
    o.allow_invalid_utf8 = true;  // such bytes are written as U+FFFD
    bj::basic_parser<Builder> p(o, *this, text);
    bj::error_code ec;
    size_t n = p.write_some(false, text.data(), text.size(), ec);
    if (ec || n != text.size() || !p.handler().complete()) return std::nullopt;
    return p.handler().root();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vorn::json
