#include "data/error_page_text.h"

#include <cctype>

#include "data/text_bytes.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word)
{
  if (at > text.size() || text.size() - at < word.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
      return false;
  return true;
}

// Whether the name of the element `name` starts a tag at `at` (just after
// its "<" or "</"): "<head>" and "<head lang=…>", not "<header>".
bool TagAt(std::string_view page, std::size_t at, std::string_view name)
{
  if (!StartsWithNoCase(page, at, name))
    return false;
  const std::size_t after = at + name.size();
  return after == page.size() || page[after] == '>' || page[after] == '/' ||
         static_cast<unsigned char>(page[after]) <= ' ';
}

// Where the element that opens at `at` ends: after its closing tag, or at
// the page's end.
std::size_t SkipElement(std::string_view page, std::size_t at, std::string_view name)
{
  for (std::size_t i = at + 1; i + 1 < page.size(); ++i)
    if (page[i] == '<' && page[i + 1] == '/' && TagAt(page, i + 2, name)) {
      const std::size_t end = page.find('>', i);
      return end == std::string_view::npos ? page.size() : end + 1;
    }
  return page.size();
}

struct Entity {
  const char* name;
  const char* text;
};
constexpr Entity kEntities[] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "},
};

// Blanks, line ends and control bytes as one blank between words.
void AppendFolded(std::string& out, std::string_view piece)
{
  for (const char c : piece) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7F') {
      if (!out.empty() && out.back() != ' ')
        out += ' ';
    } else {
      out += c;
    }
  }
}

std::string TrimmedEnd(std::string text)
{
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// The text between the tags (a tag separates words), without the page's
// head, scripts and styles.
std::string VisibleText(std::string_view page)
{
  std::string out;
  std::size_t i = 0;
  while (i < page.size()) {
    if (page[i] == '<') {
      std::size_t next = std::string_view::npos;
      for (const char* name : {"script", "style", "head"})
        if (TagAt(page, i + 1, name))
          next = SkipElement(page, i, name);
      if (next == std::string_view::npos) {
        const std::size_t end = page.find('>', i);
        next = end == std::string_view::npos ? page.size() : end + 1;
      }
      i = next;
      AppendFolded(out, " ");
      continue;
    }
    const Entity* entity = nullptr;
    if (page[i] == '&')
      for (const Entity& e : kEntities)
        if (StartsWithNoCase(page, i, e.name))
          entity = &e;
    if (entity) {
      AppendFolded(out, entity->text);
      i += std::string_view(entity->name).size();
    } else {
      AppendFolded(out, page.substr(i++, 1));
    }
  }
  return TrimmedEnd(std::move(out));
}

// The text of the page's title.
std::string TitleText(std::string_view page)
{
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    if (page[i] != '<' || !TagAt(page, i + 1, "title"))
      continue;
    const std::size_t open = page.find('>', i);
    if (open == std::string_view::npos)
      return {};
    std::size_t close = open + 1;
    while (close + 1 < page.size() && !(page[close] == '<' && page[close + 1] == '/' && TagAt(page, close + 2, "title")))
      ++close;
    return VisibleText(page.substr(open + 1, close + 1 < page.size() ? close - open - 1 : std::string_view::npos));
  }
  return {};
}

} // namespace

std::string ErrorPageText(std::string_view page, std::size_t maxBytes)
{
  const std::string utf8 = BytesToUtf8(page);
  const std::size_t first = utf8.find_first_not_of(" \t\r\n");
  std::string text;
  // A page of markup begins with a tag (its doctype, <html>); a plain
  // reason may hold a "<" of its own.
  if (first != std::string::npos && utf8[first] == '<') {
    text = VisibleText(utf8);
    if (text.empty())
      text = TitleText(utf8);
  } else {
    AppendFolded(text, utf8);
    text = TrimmedEnd(std::move(text));
  }
  return text.size() > maxBytes ? std::string() : text;
}
