// The manual pages and the README tell one story: every command, argument, drop file, exit code
// and keyword with an effect that a table of the README lists has its place in the matching
// page, so a row added to the README and not to the page (or the other way round) fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// ---- The README's tables ----

// The first column of the table whose header row is `header`, each cell as written.
std::vector<std::string> first_column(const std::string& readme, const std::string& header) {
  std::vector<std::string> cells;
  std::vector<std::string> lines = lines_of(readme);
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return trimmed(line) == header; });
  if (at == lines.end()) {
    ADD_FAILURE() << "the README has no table headed " << header;
    return cells;
  }
  for (auto row = at + 2; row != lines.end(); ++row) {  // past the header and its rule
    std::string line = trimmed(*row);
    if (line.empty() || line[0] != '|') break;
    cells.push_back(trimmed(line.substr(1, line.find('|', 1) - 1)));
  }
  EXPECT_FALSE(cells.empty()) << "the README's table headed " << header << " has no rows";
  return cells;
}

// The second column beside each first-column cell.
std::map<std::string, std::string> two_columns(const std::string& readme,
                                               const std::string& header) {
  std::map<std::string, std::string> rows;
  std::vector<std::string> lines = lines_of(readme);
  auto at = std::find_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return trimmed(line) == header; });
  if (at == lines.end()) return rows;
  for (auto row = at + 2; row != lines.end(); ++row) {
    std::string line = trimmed(*row);
    if (line.empty() || line[0] != '|') break;
    std::size_t second = line.find('|', 1);
    std::size_t third = line.find('|', second + 1);
    rows[trimmed(line.substr(1, second - 1))] =
        trimmed(line.substr(second + 1, third - second - 1));
  }
  return rows;
}

// What a cell holds between backquotes.
std::vector<std::string> quoted(const std::string& cell) {
  std::vector<std::string> words;
  std::regex code("`([^`]+)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), code), end; it != end; ++it) {
    words.push_back((*it)[1]);
  }
  return words;
}

// Markdown's emphasis and code marks taken out: `DORINFO*x*.DEF` is DORINFOx.DEF.
std::string unmarked(std::string text) {
  std::erase_if(text, [](char c) { return c == '*' || c == '`' || c == '_'; });
  return text;
}

// ---- The manual pages ----

// One line of a page as the reader sees its words: the macro (empty for running text) and the
// text with the font changes and escapes resolved, the alternating fonts joined as roff joins
// them.
struct RoffLine {
  std::string macro;
  std::string text;
};

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'f' && i + 1 < text.size()) {
      ++i;  // \fB, \fI, \fP, \fR: a font change
    } else if (next == '(' && i + 2 < text.size()) {
      i += 2;  // a special character such as \(bu
    } else if (next == '-' || next == 'e') {
      out += next == '-' ? '-' : '\\';
    } else if (next != '&') {
      out += next;
    }
  }
  return out;
}

// The arguments of a macro line: words, or double-quoted strings.
std::vector<std::string> arguments(const std::string& rest) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      std::size_t close = rest.find('"', i + 1);
      args.push_back(rest.substr(i + 1, close - i - 1));
      i = close == std::string::npos ? rest.size() : close + 1;
    } else {
      std::size_t space = rest.find(' ', i);
      args.push_back(rest.substr(i, space - i));
      i = space == std::string::npos ? rest.size() : space;
    }
  }
  return args;
}

std::vector<RoffLine> roff_lines(const std::string& page) {
  // These alternate fonts between their arguments and join them without a blank.
  static const std::set<std::string> kAlternating = {"BI", "BR", "IB", "IR", "RB", "RI"};
  std::vector<RoffLine> out;
  for (const std::string& line : lines_of(page)) {
    if (line.rfind(".\\\"", 0) == 0) continue;  // a comment
    if (line.empty() || line[0] != '.') {
      out.push_back({"", unescaped(line)});
      continue;
    }
    std::size_t space = line.find(' ');
    std::string macro = line.substr(1, space == std::string::npos ? space : space - 1);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::string text;
    for (const std::string& arg : arguments(rest)) {
      text += kAlternating.count(macro) ? arg : (text.empty() ? "" : " ") + arg;
    }
    out.push_back({macro, unescaped(text)});
  }
  return out;
}

struct Section {
  std::string text;                // its words, one line for each line of the page
  std::vector<std::string> tags;   // the tag of each .TP entry
  std::vector<std::string> forms;  // the text between .br breaks (a synopsis's forms)
};

std::map<std::string, Section> sections(const fs::path& page) {
  std::map<std::string, Section> found;
  Section* current = nullptr;
  bool tag_next = false;
  std::string form;
  auto end_form = [&] {
    if (current && !trimmed(form).empty()) current->forms.push_back(trimmed(form));
    form.clear();
  };
  for (const RoffLine& line : roff_lines(read_text(page))) {
    if (line.macro == "SH") {
      end_form();
      current = &found[line.text];
      continue;
    }
    if (current == nullptr) continue;
    if (line.macro == "TP") {
      tag_next = true;
      continue;
    }
    if (line.macro == "br" || line.macro == "PP") {
      end_form();
      continue;
    }
    if (line.text.empty()) continue;
    if (tag_next) current->tags.push_back(line.text);
    tag_next = false;
    current->text += line.text + "\n";
    form += " " + line.text;
  }
  end_form();
  EXPECT_FALSE(found.empty()) << page << " has no sections";
  return found;
}

bool has(const std::string& text, const std::string& word) {
  return text.find(word) != std::string::npos;
}

std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

class ManualPages : public testing::Test {
 protected:
  std::string readme = read_text(kSources / "README.md");
  std::map<std::string, Section> quilby = sections(kSources / "docs" / "quilby.6.in");
  std::map<std::string, Section> quilby_data = sections(kSources / "docs" / "quilby-data.6.in");
};

TEST_F(ManualPages, EveryCommandOfQuilbyDataHasItsFormAndItsEntry) {
  for (const std::string& cell : first_column(readme, "| Command | Does |")) {
    for (const std::string& command : quoted(cell)) {
      SCOPED_TRACE(command);
      std::vector<std::string> words = arguments(command);
      ASSERT_GE(words.size(), 2u);
      ASSERT_EQ(words[0], "quilby-data");
      const std::vector<std::string>& forms = quilby_data["SYNOPSIS"].forms;
      auto form = std::find_if(forms.begin(), forms.end(), [&](const std::string& f) {
        if (f.rfind("quilby-data " + words[1], 0) != 0) return false;
        // The options the README's form takes, such as --all, are in the page's form.
        return std::all_of(words.begin() + 2, words.end(),
                           [&](const std::string& w) { return w[0] != '-' || has(f, w); });
      });
      EXPECT_NE(form, forms.end()) << "quilby-data(6) has no synopsis form for it";
      const std::vector<std::string>& tags = quilby_data["DESCRIPTION"].tags;
      EXPECT_TRUE(std::any_of(tags.begin(), tags.end(),
                              [&](const std::string& tag) { return first_word(tag) == words[1]; }))
          << "quilby-data(6) describes no " << words[1];
    }
  }
}

TEST_F(ManualPages, EveryArgumentOfTheDoorIsAnOption) {
  const std::vector<std::string>& tags = quilby["OPTIONS"].tags;
  for (const std::string& cell : first_column(readme, "| Argument | Meaning |")) {
    for (const std::string& argument : quoted(cell)) {
      EXPECT_TRUE(std::any_of(tags.begin(), tags.end(),
                              [&](const std::string& tag) { return has(tag, argument); }))
          << "quilby(6) has no option " << argument;
    }
  }
}

TEST_F(ManualPages, EveryDropFileIsInTheDropFilesSection) {
  int names = 0;
  for (const std::string& cell : first_column(readme, "| Drop file | Name looked for |")) {
    std::string name = unmarked(cell);
    if (!has(name, ".")) continue;  // the custom file and /l are not file names
    ++names;
    EXPECT_TRUE(has(quilby["DROP FILES"].text, name)) << "quilby(6) has no drop file " << name;
  }
  EXPECT_GE(names, 7);
}

TEST_F(ManualPages, TheExitCodesAreTheReadmesBothWays) {
  std::set<std::string> readme_codes, page_codes;
  for (const std::string& cell : first_column(readme, "| Code | Meaning |")) {
    readme_codes.insert(cell);
  }
  for (const std::string& tag : quilby["EXIT STATUS"].tags) page_codes.insert(tag);
  page_codes.erase("0");  // --help and --version, which the README tells beside them
  EXPECT_EQ(page_codes, readme_codes) << "quilby(6) EXIT STATUS, then the README's exit codes";
}

TEST_F(ManualPages, EveryKeywordWithAnEffectHasItsEntryAndNoOtherDoes) {
  std::set<std::string> effective;
  for (const auto& [cell, meaning] : two_columns(readme, "| Keyword | In this door |")) {
    if (meaning.rfind("accepted and ignored", 0) == 0) continue;
    for (const std::string& keyword : quoted(cell)) effective.insert(keyword);
  }
  EXPECT_GE(effective.size(), 10u);
  std::set<std::string> entries;
  for (const std::string& tag : quilby["CONFIGURATION"].tags) entries.insert(first_word(tag));
  EXPECT_EQ(entries, effective) << "quilby(6) CONFIGURATION, then the README's keywords with an "
                                   "effect";
}

// The parsing above is only as good as what it finds: a table it misreads would pass anything.
TEST_F(ManualPages, TheReadersFindWhatIsPlainlyThere) {
  EXPECT_EQ(
      first_column("x\n| A | B |\n|---|---|\n| `one` | 1 |\n| two | 2 |\n\nafter\n", "| A | B |"),
      (std::vector<std::string>{"`one`", "two"}));
  EXPECT_EQ(unmarked("DORINFO*x*.DEF"), "DORINFOx.DEF");
  std::vector<RoffLine> lines = roff_lines(
      ".BR \\-\\-help \", \" \\-h\n.BI Node \" n\"\nDORINFO\\fIx\\fP.DEF\n"
      ".B quilby\\-data show\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "--help, -h");
  EXPECT_EQ(lines[1].text, "Node n");
  EXPECT_EQ(lines[2].text, "DORINFOx.DEF");
  EXPECT_EQ(lines[3].text, "quilby-data show");
  EXPECT_EQ(quilby_data["SYNOPSIS"].forms.front().rfind("quilby-data create", 0), 0u);
  EXPECT_EQ(quilby["EXIT STATUS"].tags.front(), "0");
}

}  // namespace
