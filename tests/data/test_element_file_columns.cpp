// Element files: how the bytes of a whole file decide the text of its lines.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/element_file.h"
#include "platform/encoding.h"
#include "tests/common/test_data.h"

namespace {

// An AllCometEls.txt line cut before its name (shared data).
const char* const kHaleBoppNoName =
    "    CJ95O010  1997 03 29.6884  0.911359  0.994936  130.5984  283.3688   88.9864  20200707  -2.0  4.0  ";

std::string WriteElementFile(const std::string& name, const std::string& bytes) {
  const std::string path = MakeTempDir("element_file_bytes") + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The file is decoded as a whole: strict UTF-8, else code page 932, else the
// bytes as they are. A byte 0x80 (a euro sign saved in code page 1252) is
// text of neither, so a line holding it, even as its only byte above 0x7F,
// keeps the whole file's bytes as they are, code page 932 names included.
TEST(ReadElementFileBytes, AByteOf0x80KeepsTheFileAsBytes) {
  std::string cp932Name;
  ASSERT_TRUE(Utf8ToCp932("ヘール・ボップ彗星", cp932Name));
  const std::string comet = std::string(kHaleBoppNoName) + cp932Name + "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"code page 932 only", "Comets\r\n" + comet, "ヘール・ボップ彗星"},
      {"with a line of 0x80", "Comets, 5 \x80\r\n" + comet, cp932Name},
      {"with a line of 0x81", "Comets, 5 \x81\r\n" + comet, cp932Name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ElementRecord> records;
    int count = 0;
    ASSERT_EQ(ReadElementFile(WriteElementFile("comets.txt", c.bytes), &records, &count, nullptr), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].m_szName, c.expected);
  }
}

}  // namespace
