// A parsed JSON document in a compact form: 16-byte trivial nodes in arenas
// that the document owns. Objects keep their members in the order of the
// text; of a key given twice the last value wins, at the key's first place.
// Nodes can also be made by code (arrays, objects, strings, numbers), in the
// same arenas, so that values computed from a document live beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn::json {

// Deepest nesting of arrays and objects a document is parsed to by default.
// Parsing recurses per level, so the limit also keeps the stack safe.
inline constexpr size_t kMaxDepth = 1000;

// Verbatim: a number written back exactly as it was read (integers, and
// numbers no double can hold).
enum class Kind : uint8_t { Null, True, False, Verbatim, Double, String, Array, Object };

// One value. Containers point at a contiguous run of nodes: one per array
// element, key and value per object member.
struct Node {
  json::Kind Kind;
  uint8_t Flags;  // kSortedKeys
  uint32_t Len;   // text bytes (Verbatim, String) or elements / members (Array, Object)
  union {
    const char* Text;
    double Number;
    const Node* Children;
  };

  // An object whose keys are already in ascending byte order.
  static constexpr uint8_t kSortedKeys = 1;

  std::string_view str() const { return {Text, Len}; }
  size_t size() const { return Len; }
  bool isNumber() const { return Kind == json::Kind::Verbatim || Kind == json::Kind::Double; }
  bool isContainer() const { return Kind == json::Kind::Array || Kind == json::Kind::Object; }
  // Array element i.
  const Node& at(size_t i) const { return Children[i]; }
  // Object member i.
  const Node& key(size_t i) const { return Children[2 * i]; }
  const Node& value(size_t i) const { return Children[2 * i + 1]; }
  // The member named k, or null.
  const Node* find(std::string_view k) const;
  // The value of a number (a verbatim number beyond the double range is an
  // infinity of its sign).
  double asDouble() const;
  // A number kept as written that has no fraction or exponent: exact,
  // whatever its length.
  bool isIntegerText() const {
    return Kind == json::Kind::Verbatim && str().find_first_of(".eE") == std::string_view::npos;
  }

  static Node null() { return Node{}; }
  static Node boolean(bool b) {
    Node n{};
    n.Kind = b ? json::Kind::True : json::Kind::False;
    return n;
  }
  static Node fromDouble(double d) {
    Node n{};
    n.Kind = json::Kind::Double;
    n.Number = d;
    return n;
  }
  // A node that refers to s, which must outlive it.
  static Node textRef(json::Kind k, std::string_view s) {
    Node n{};
    n.Kind = k;
    n.Len = static_cast<uint32_t>(s.size());
    n.Text = s.data();
    return n;
  }
  // The number whose JSON text is `text`, by the printer's rule: an integer,
  // or a magnitude beyond the largest double, is kept as written (a node
  // referring to text); any other number is a double (underflow reads as
  // zero or a subnormal). Nothing when text is not a number from_chars
  // reads whole.
  static std::optional<Node> numberOfText(std::string_view text);
};
static_assert(sizeof(Node) == 16 && std::is_trivial_v<Node>);

// The arenas of a document and the nodes made in them. Unescaped strings and
// numbers of a parsed text are referenced where they stand: the text must
// outlive the document.
class Document {
 public:
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Parses text as one JSON value (invalid UTF-8 inside strings allowed).
  // Nothing when it is not one, or nests deeper than maxDepth.
  std::optional<Node> parse(std::string_view text, size_t maxDepth = kMaxDepth);

  // A string node holding a copy of s.
  Node string(std::string_view s);
  // An array of the given elements (copied).
  Node array(std::span<const Node> elements);
  // An object of key, value, key, value, ... (copied); of a key given twice
  // the last value wins, at the key's first place.
  Node object(std::span<const Node> keysAndValues);

  // Room for n nodes that stays valid as long as the document.
  Node* allocate(size_t n);
  std::string_view copy(std::string_view s);

  // Members of all objects made so far: enough scratch for a printer.
  size_t members() const { return members_; }

 private:
  class Builder;
  struct NodeBlocks;
  struct TextBlocks;
  std::unique_ptr<NodeBlocks> nodes_;
  std::unique_ptr<TextBlocks> texts_;
  std::vector<uint32_t> slots_;  // scratch of object(): a hash table of member slots
  size_t members_ = 0;
  friend class Builder;
};

}  // namespace vorn::json
