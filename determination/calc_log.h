#pragma once
// The calculation log's texts. Entries are stamped, and the log keeps its
// last kCalcLogKeepChars characters once it passes kCalcLogMaxChars.
#include <cstddef>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

inline constexpr size_t kCalcLogMaxChars = 262144;
inline constexpr size_t kCalcLogKeepChars = 200000;
// "――― %H:%M:%S ―――\r\n" of the given local time.
std::string FormatCalcLogStamp(const std::tm& local);
// What the log edit shows while the calculation log is empty.
inline constexpr const char* kCalcLogPlaceholder =
    "AI自動改良の経過、要素変化量の自動調整、積分間隔のログなどの計算過程がここに表示されます。";
// Number of characters (code points) of UTF-8 text.
size_t CountCharacters(const std::string& utf8);
// Byte offset at which the last `keep` characters of the UTF-8 text begin.
size_t OffsetOfLastCharacters(const std::string& text, size_t keep);
// Appends the stamped entry (a line end added when text has none) to the
// log and trims it; true when it was trimmed. An empty text adds nothing.
bool AppendCalcLogText(std::string& log, const std::string& stamp, const std::string& text);
// The log edit's copy of log text: its lines broken to the pane's width
// (the log itself, the operation log and the scan's logs keep them whole).
// Lines break one by one, so the copy of two texts joined at a line end is
// the two copies joined.
std::string CalcLogPaneText(std::string_view text);
// A progress text that mostly goes on from the last one: raw (whose pane
// copy is shown) becomes next, the pieces joined, and shown its copy, both
// changed in place. Only the lines from where the texts part are broken
// again, and neither text is built anew: a run's progress grows to tens of
// kilobytes and is shown hundreds of times. Returns the offset in shown
// from which its end changed; oldEnd gets that end as it was.
size_t GoOnCalcLogPaneTail(std::string& raw, std::string& shown, std::span<const std::string_view> next,
                           std::string& oldEnd);
// Bytes at the start of a and b that are the same.
size_t SameStartBytes(std::string_view a, std::string_view b);
