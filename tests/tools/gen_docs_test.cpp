// The documentation generator reads the hand-written sections of the manual
// page and the reference from a docs directory: in the order of its index,
// with each construct of the Markdown subset rendered once in roff and once in
// Markdown, and a file outside the subset refused with its file and line.
#include <sys/stat.h>

#include <map>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/run.h"

namespace vorn {
namespace {

using Files = std::map<std::string, std::string>;

// After a failed run `man` and `md` stay empty, so a test of a refusal looks only at `run`. `docs`
// is kept because the generator's messages quote that path, which differs from run to run.
struct Generated {
  support::RunResult run;
  std::string docs;  // the docs directory
  std::string man;   // the manual page from the first generated section on
  std::string md;    // the reference likewise
};

// The text of `doc` from `from` to its end, or "" when `from` is not in it.
std::string tailFrom(const std::string& doc, const std::string& from) {
  // Without the check for npos, substr would throw and hide the real difference; an empty result
  // makes the comparison fail and print the whole expected text. An empty `from` is found at 0 and
  // gives back the whole document.
  const size_t at = doc.find(from);
  return at == std::string::npos ? "" : doc.substr(at);
}

// Writes the files, runs the generator on them and collects what it left. It expects a fresh
// `dir`, one per call, since both directories are made inside it under fixed names.
Generated generate(const support::TempDir& dir, const Files& files, const std::string& manFrom,
                   const std::string& mdFrom) {
  const std::string docs = dir.file("docs"), out = dir.file("out");
  // Both directories must exist before the next steps: the input files are written into the first,
  // and the second is handed to the generator for its output.
  mkdir(docs.c_str(), 0700);
  mkdir(out.c_str(), 0700);
  for (const auto& [name, text] : files) support::writeFile(docs + "/" + name, text);
  Generated g{support::runBinary(VORN_GEN_DOCS, {docs, out}, dir.path()), docs, "", ""};
  // The output files are read only after exit status 0, since a refused run need not have written
  // them.
  if (g.run.status == 0) {
    g.man = tailFrom(support::readFile(out + "/vorn-admin.1"), manFrom);
    g.md = tailFrom(support::readFile(out + "/reference.md"), mdFrom);
  }
  return g;
}

const char* const kIndex =
    "# Sections\n"
    "\n"
    "1. [SECOND](second.md)\n"
    "2. [FIRST](first.md)\n"
    "\n"
    "```\n"
    "1. [NOT AN ENTRY](example.md)\n"
    "```\n";

TEST(GenDocs, RendersTheSectionsInTheOrderOfTheIndex) {
  support::TempDir dir;
  // second.md puts the awkward cases together: blanks at the end and start of wrapped lines, a
  // backslash, a leading dot, a list right under a paragraph, stars and an underscore in an item,
  // and an example with an indented line. first.md is the smallest section, a title and one
  // paragraph.
  const Files files = {
      {"README.md", kIndex},
      {"first.md", "# FIRST\n\nOnly a paragraph.\n"},
      {"second.md",
       "# SECOND, TEST-SECTION\n"
       "\n"
       "A paragraph that wraps   \n"
       "  over two lines, with a \\ and a -flag.\n"
       "\n"
       ".dotfile starts this one.\n"
       "- **VORN_X, VORN_Y**: Text that\n"
       "  wraps; a *star*_.\n"
       "- **0**: Zero.\n"
       "\n"
       "```sh\n"
       "vorn-admin a | b\n"
       "  indented\n"
       "```\n"
       "\n"},
  };
  // The markers cut off what precedes the first listed section. ".SH SECOND" matches the start of
  // the longer title line, and the Markdown marker begins with a newline so that the blank line
  // before the heading is compared too.
  auto g = generate(dir, files, ".SH SECOND", "\n## Second");
  // Stops here on failure, because the comparisons below would only report two empty strings; the
  // generator's own message is printed instead.
  ASSERT_EQ(g.run.status, 0) << g.run.err;
  EXPECT_EQ(g.run.out, "");
  EXPECT_EQ(g.run.err, "");
  // In roff a backslash becomes \e and a hyphen \-, in the example as well. A line starting with a
  // dot would be read as a request, so \& goes before it. The example is set between .nf and .fi
  // to keep its line breaks, and SEE ALSO follows the last listed section.
  EXPECT_EQ(g.man,
            ".SH SECOND, TEST-SECTION\n"
            "A paragraph that wraps over two lines, with a \\e and a \\-flag.\n"
            ".PP\n"
            "\\&.dotfile starts this one.\n"
            ".TP\n"
            ".B VORN_X, VORN_Y\n"
            "Text that wraps; a *star*_.\n"
            ".TP\n"
            ".B 0\n"
            "Zero.\n"
            ".PP\n"
            ".nf\n"
            ".ft CW\n"
            "vorn\\-admin a | b\n"
            "  indented\n"
            ".ft R\n"
            ".fi\n"
            ".SH FIRST\n"
            "Only a paragraph.\n"
            ".SH SEE ALSO\n"
            "The Markdown command reference installed with the program (reference.md).\n");
  // The heading is recased word by word, and a hyphen does not start a new word: "TEST-SECTION"
  // becomes "Test-section". Stars and underscores in text are escaped so that they show as
  // themselves, while the example is copied unchanged.
  EXPECT_EQ(g.md,
            "\n## Second, Test-section\n"
            "\n"
            "A paragraph that wraps over two lines, with a \\ and a -flag.\n"
            "\n"
            ".dotfile starts this one.\n"
            "\n"
            "- **VORN_X, VORN_Y**: Text that wraps; a \\*star\\*\\_.\n"
            "- **0**: Zero.\n"
            "```sh\n"
            "vorn-admin a | b\n"
            "  indented\n"
            "```\n"
            "\n## First\n"
            "\n"
            "Only a paragraph.\n"
            "\n");
}

struct Malformed {
  const char* name;
  Files files;        // beside an index that lists only bad.md, unless it is replaced
  const char* where;  // the file and line named, after the docs directory
  // The message after the location, compared in full.
  const char* what;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Malformed. It prints a failing case by its name rather than as raw bytes.
void PrintTo(const Malformed& c, std::ostream* os) {
  *os << c.name;
}

class GenDocsRefuses : public ::testing::TestWithParam<Malformed> {};

TEST_P(GenDocsRefuses, NamingTheFileAndLine) {
  const Malformed& c = GetParam();
  Files files = {{"README.md", "# Sections\n\n1. [BAD](bad.md)\n"}};
  // Assignment lets a case replace README.md; insert would silently keep the default index.
  for (const auto& [name, text] : c.files) files[name] = text;
  support::TempDir dir;
  auto g = generate(dir, files, "", "");
  EXPECT_EQ(g.run.status, 1);
  EXPECT_EQ(g.run.out, "");
  // Comparing the whole of stderr also shows that the run reports one fault and nothing after it,
  // for example "bad.md:1: nothing follows the title" behind the docs path.
  EXPECT_EQ(g.run.err, "gen_docs: " + g.docs + "/" + c.where + ": " + c.what + "\n");
}

// Shared by two cases: a bullet without a bold term, and a term with nothing after its colon.
const char* const kItemForm = "a list item is \"- **TERM**: description\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, GenDocsRefuses,
    ::testing::Values(
        Malformed{"NoTitle",
                  {{"bad.md", "Text first.\n"}},
                  "bad.md:1",
                  "the first line is the title, \"# TITLE\" in capital letters, digits, blanks, "
                  "commas and hyphens"},
        Malformed{"TitleInLowerCase",
                  {{"bad.md", "# Credentials\n\nText.\n"}},
                  "bad.md:1",
                  "the first line is the title, \"# TITLE\" in capital letters, digits, blanks, "
                  "commas and hyphens"},
        Malformed{"NothingUnderTheTitle",
                  {{"bad.md", "# T\n\n"}},
                  "bad.md:1",
                  "nothing follows the title"},
        Malformed{"SecondHeading",
                  {{"bad.md", "# T\n\nText.\n\n## More\n"}},
                  "bad.md:5",
                  "a file has one heading, its title"},
        Malformed{"BulletItem", {{"bad.md", "# T\n\n- VORN_X: text\n"}}, "bad.md:3", kItemForm},
        Malformed{"ItemWithoutDescription",
                  {{"bad.md", "# T\n\n- **VORN_X**:\n"}},
                  "bad.md:3",
                  kItemForm},
        Malformed{"ParagraphAfterTheList",
                  {{"bad.md", "# T\n\n- **A**: a\n  wrapped\n\nMore.\n"}},
                  "bad.md:6",
                  "the paragraphs come before the list"},
        Malformed{"IndentedParagraph",
                  {{"bad.md", "# T\n\n- **A**: a\n\n  b\n"}},
                  "bad.md:5",
                  "a paragraph starts at the margin"},
        Malformed{"OtherFence",
                  {{"bad.md", "# T\n\n```bash\nls\n```\n"}},
                  "bad.md:3",
                  "an example is fenced by \"```sh\" and \"```\""},
        Malformed{"OpenFence",
                  {{"bad.md", "# T\n\nText:\n\n```sh\nls\n"}},
                  "bad.md:5",
                  "the example is not closed by \"```\""},
        Malformed{"TextAfterTheExample",
                  {{"bad.md", "# T\n\n```sh\nls\n```\n\nMore.\n"}},
                  "bad.md:7",
                  "nothing follows the example"},
        Malformed{"EntryOfAnotherForm",
                  {{"README.md", "# Sections\n\n1. [BAD](../bad.md)\n"}},
                  "README.md:3",
                  "a section is listed as \"N. [TEXT](FILE.md)\", FILE.md beside it"},
        Malformed{"ListedTwice",
                  {{"README.md", "# Sections\n\n1. [BAD](bad.md)\n2. [BAD](bad.md)\n"},
                   {"bad.md", "# T\n\nText.\n"}},
                  "README.md:4",
                  "bad.md is listed twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// The two ways a file and the index disagree name the file, or the entry.
TEST(GenDocs, RefusesAFileTheIndexDoesNotList) {
  support::TempDir dir;
  // Both listed files are present and well formed, which leaves third.md as the only cause for
  // refusal.
  auto g = generate(dir,
                    {{"README.md", kIndex},
                     {"first.md", "# FIRST\n\nText.\n"},
                     {"second.md", "# SECOND\n\nText.\n"},
                     {"third.md", "# THIRD\n\nText.\n"}},
                    "", "");
  EXPECT_EQ(g.run.status, 1);
  // The fault lies in a whole file, so the message gives no line number; it names the index that
  // should list it.
  EXPECT_EQ(g.run.err, "gen_docs: " + g.docs + "/third.md: not in the numbered list of " + g.docs +
                           "/README.md\n");
}

TEST(GenDocs, RefusesAnEntryWithoutItsFile) {
  support::TempDir dir;
  auto g = generate(dir, {{"README.md", kIndex}, {"second.md", "# SECOND\n\nText.\n"}}, "", "");
  EXPECT_EQ(g.run.status, 1);
  EXPECT_EQ(g.run.err, "gen_docs: " + g.docs + "/README.md:4: no file " + g.docs + "/first.md\n");
}

}  // namespace
}  // namespace vorn
