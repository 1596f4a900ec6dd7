// klipora redact and straighten as a user meets them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "cli/testing/run_klipora.h"
#include "platform/linux/testing/text_images.h"
#include "platform/testing/temp_dir.h"

namespace klipora {
namespace {

using nlohmann::json;
using testing::runKlipora;

class RedactCliTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string terminal() {
    testing::TextImageOptions o;
    o.width = 700;
    o.page = 24;
    o.patches = {testing::TextPatch{"$ cat ~/.aws/credentials\naws_access_key_id = "
                                    "AKIAIOSFODNN7EXAMPLE\n$ whoami\nops@example.com",
                                    20, 20, "DejaVu Sans Mono 12", 220}};
    return write("terminal.png", testing::makeTextImage(o));
  }

  testing::TempDir dir_;
  std::string home_ = dir_.file("home");
};

TEST_F(RedactCliTest, FindsTheKeyAndTheAddressOfATerminal) {
  auto r = runKlipora(home_, {"redact", "--json", terminal()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json out = json::parse(r.out);
  ASSERT_EQ(out["detections"].size(), 2u) << r.out;
  std::set<std::string> snippets;
  for (const json& d : out["detections"]) {
    snippets.insert(d["snippet"].get<std::string>());
    ASSERT_EQ(d["frame"].size(), 2u);
    EXPECT_GT(d["frame"][1][0].get<double>(), 50);   // width
    EXPECT_LT(d["frame"][1][1].get<double>(), 30);   // one line high
  }
  EXPECT_EQ(snippets, (std::set<std::string>{"AKIAIOSFODNN7EXAMPLE", "ops@example.com"}));

  r = runKlipora(home_, {"redact", "--all-text", dir_.file("terminal.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The lines lie close enough to merge into one block holding all of them.
  EXPECT_NE(r.out.find("allText\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$ whoami\nops@example.com"), std::string::npos) << r.out;
}

TEST_F(RedactCliTest, UnreadableImagesAndUprightScreensSaySo) {
  std::string broken = write("broken.png", "\x89PNG\r\n\x1a\n not really");
  auto r = runKlipora(home_, {"redact", broken});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Could not read image pixels for OCR."), std::string::npos) << r.err;
  r = runKlipora(home_, {"redact", "--qr", dir_.file("missing.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.png"), std::string::npos) << r.err;

  r = runKlipora(home_, {"straighten", "--json", terminal()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["straightenDegrees"], 0);
  EXPECT_EQ(runKlipora(home_, {"straighten", broken}).exitCode, 1);
}

}  // namespace
}  // namespace klipora
