#pragma once
// The calculation log's texts. Entries are stamped, and the log keeps its
// last kCalcLogKeepChars characters once it passes kCalcLogMaxChars.
#include <cstddef>
#include <ctime>
#include <string>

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
