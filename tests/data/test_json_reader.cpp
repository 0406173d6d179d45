/*
 * Checks JsonGetString and JsonGetNumber against a table of JSON fragments, each read by one key.
 * The text is the value as it stands; the number is that value only when it is a whole number, and
 * kJsonMissingNumber otherwise, or when the key is absent.
 */
#include <gtest/gtest.h>

#include "data/json_reader.h"

namespace {

TEST(JsonReader, ValuesByKey)
{
  struct Case {
    const char* name;
    const char* json;
    const char* key;
    // The value's text, quoted or not, with trailing blanks trimmed and escapes kept; "" when the
    // key, its colon or its value is missing.
    const char* text;  // JsonGetString
    double number;     // JsonGetNumber
  };
  // Only a quoted name followed by a colon is the key. In "HV" or the value "H" the name does not
  // count, so those cases read 2, not 1.
  const Case cases[] = {
      {"number", "{\"V\": 20.3, \"H\": 29.6}", "V", "20.3", 20.3},
      {"last member before brace", "{\"V\": 20.3, \"H\": 29.6}", "H", "29.6", 29.6},
      {"negative with exponent", "{\"Decl.\":-1.5e1\r\n}", "Decl.", "-1.5e1", -15.0},
      {"leading point", "{\"Arc\": .25}", "Arc", ".25", 0.25},
      {"quoted number", "{\"Score\": \"87\"}", "Score", "87", 87.0},
      {"string", "{\"Temp_Desig\" :\n\t \"ZTF109e\",}", "Temp_Desig", "ZTF109e", kJsonMissingNumber},
      {"null", "{\"H\": null}", "H", "null", kJsonMissingNumber},
      {"empty string", "{\"H\": \"\"}", "H", "", kJsonMissingNumber},
      {"word", "{\"H\": unknown}", "H", "unknown", kJsonMissingNumber},
      // Only a whole number is one: its leading number would be another value.
      {"sexagesimal", "{\"R.A.\": \"05:30:12\"}", "R.A.", "05:30:12", kJsonMissingNumber},
      {"number and a letter", "{\"V\": 20.3x}", "V", "20.3x", kJsonMissingNumber},
      {"missing key", "{\"V\": 1}", "H", "", kJsonMissingNumber},
      {"key without colon", "{\"H\"}", "H", "", kJsonMissingNumber},
      {"text ends after colon", "{\"H\": \r\n", "H", "", kJsonMissingNumber},
      {"unterminated string", "{\"Updated\": \"Added Dec", "Updated", "Added Dec", kJsonMissingNumber},
      {"backslash kept", "{\"N\": \"a\\\\b\"}", "N", "a\\\\b", kJsonMissingNumber},
      {"first occurrence counts", "{\"V\": 1}, {\"V\": 2}", "V", "1", 1.0},
      {"trailing blanks trimmed", "{\"NObs\": 4   ,", "NObs", "4", 4.0},
      {"name in a longer key and a value", "{\"HV\": 1, \"x\": \"H\", \"H\": 2}", "H", "2", 2.0},
      {"name unquoted at the start", "H\": 1, \"H\": 2}", "H", "2", 2.0},
      {"name cut at the end", "{\"V\": 1, \"H", "H", "", kJsonMissingNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JsonGetString(c.json, c.key), c.text);
    // Exact comparison, so -1.5e1 must give -15.0 exactly and kJsonMissingNumber must equal
    // itself.
    EXPECT_EQ(JsonGetNumber(c.json, c.key), c.number);
  }
}

} // namespace
