// klipora redact and straighten as a user meets them.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <nlohmann/json.hpp>

#include "cli/testing/daemon_process.h"
#include "cli/testing/run_klipora.h"
#include "platform/linux/testing/text_images.h"
#include "platform/linux/vips_image_codec.h"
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
  // `user` names the file and is the address's name.
  std::string terminal(const std::string& user = "ops") {
    testing::TextImageOptions o;
    o.width = 700;
    o.page = 24;
    o.patches = {testing::TextPatch{"$ cat ~/.aws/credentials\naws_access_key_id = "
                                    "AKIAIOSFODNN7EXAMPLE\n$ whoami\n" + user + "@example.com",
                                    20, 20, "DejaVu Sans Mono 12", 220}};
    return write(user == "ops" ? "terminal.png" : user + ".png", testing::makeTextImage(o));
  }

  // Imports terminal(user); returns the new item's id.
  std::string importedItem(const std::string& user = "ops") {
    std::set<std::string> before;
    for (const json& item : json::parse(runKlipora(home_, {"list", "--json"}).out)) {
      before.insert(item["id"].get<std::string>());
    }
    EXPECT_EQ(runKlipora(home_, {"import", terminal(user)}).exitCode, 0);
    for (const json& item : json::parse(runKlipora(home_, {"list", "--json"}).out)) {
      if (!before.count(item["id"])) return item["id"];
    }
    ADD_FAILURE() << "nothing imported";
    return "";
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

TEST_F(RedactCliTest, ApplyCoversTheKeyAndTheAddressAndNothingElse) {
  std::string input = terminal(), output = dir_.file("redacted.png");
  auto r = runKlipora(home_, {"redact", "--apply", "-o", output, input});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Covered 2 places in " + output + "\n");
  json found = json::parse(runKlipora(home_, {"redact", "--json", input}).out)["detections"];
  ASSERT_EQ(found.size(), 2u);

  VipsImageCodec codec;
  std::ifstream a(input, std::ios::binary), b(output, std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(a)), {});
  std::string after((std::istreambuf_iterator<char>(b)), {});
  auto original = codec.decodePixels(before, {});
  auto redacted = codec.decodePixels(after, {});
  ASSERT_TRUE(original && redacted);
  ASSERT_EQ(redacted->width, original->width);
  ASSERT_EQ(redacted->height, original->height);
  auto covered = [&](int x, int y) {
    for (const json& d : found) {
      double fx = d["frame"][0][0], fy = d["frame"][0][1], fw = d["frame"][1][0],
             fh = d["frame"][1][1];
      if (x >= fx && x < fx + fw && y >= fy && y < fy + fh) return true;
    }
    return false;
  };
  int changedOutside = 0, litInside = 0;
  for (int y = 0; y < original->height; ++y) {
    for (int x = 0; x < original->width; ++x) {
      uint8_t now = redacted->row(y)[x];
      if (covered(x, y)) {
        litInside += now != 0;
      } else {
        changedOutside += now != original->row(y)[x];
      }
    }
  }
  EXPECT_EQ(litInside, 0);
  EXPECT_EQ(changedOutside, 0);
  r = runKlipora(home_, {"ocr", output});
  EXPECT_EQ(r.out.find("AKIA"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("@example"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("whoami"), std::string::npos) << r.out;

  EXPECT_EQ(runKlipora(home_, {"redact", "--apply", input}).exitCode, 2);  // no -o
}

TEST_F(RedactCliTest, CommitCoversAnItemInPlaceAndKeepsItsOriginal) {
  std::string id = importedItem();

  auto r = runKlipora(home_, {"redact", "--item", id, "--commit", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json out = json::parse(r.out);
  EXPECT_EQ(out["detections"].size(), 2u);
  EXPECT_EQ(out["itemID"], id);
  EXPECT_TRUE(out["committed"]);

  // The item shows the redacted image; the original and the layers are kept.
  json shown = json::parse(runKlipora(home_, {"markup", "show", id, "--json"}).out);
  ASSERT_TRUE(shown["hasEdits"]);
  EXPECT_EQ(shown["snapshot"]["effects"].size(), 2u) << shown.dump();
  std::string original = shown["original"];
  json item = json::parse(runKlipora(home_, {"show", id, "--json"}).out);
  std::string live = item["libraryPath"];
  EXPECT_NE(live, original);
  r = runKlipora(home_, {"ocr", live});
  EXPECT_EQ(r.out.find("AKIA"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("@example"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("whoami"), std::string::npos) << r.out;
  r = runKlipora(home_, {"ocr", original});
  EXPECT_NE(r.out.find("AKIAIOSFODNN7EXAMPLE"), std::string::npos) << r.out;

  // Again: the places are covered already, and nothing of the item changes.
  r = runKlipora(home_, {"redact", "--item", id, "--commit"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Nothing new to redact: item " + id + " is unchanged.\n");
  EXPECT_EQ(json::parse(runKlipora(home_, {"show", id, "--json"}).out)["libraryPath"], live);

  r = runKlipora(home_, {"redact", "--item", "10000000-0000-4000-8000-0000000000AA", "--commit"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no item with id"), std::string::npos) << r.err;
  EXPECT_EQ(runKlipora(home_, {"redact", "--item", "nonsense"}).exitCode, 2);
  EXPECT_EQ(runKlipora(home_, {"redact", "--commit", terminal()}).exitCode, 2);
  EXPECT_EQ(runKlipora(home_, {"redact", "--item", id, terminal()}).exitCode, 2);
  EXPECT_EQ(runKlipora(home_, {"redact"}).exitCode, 2);
}

TEST_F(RedactCliTest, ARunningDaemonCommitsTheEditAndAnUnreadableItemStaysAsItIs) {
  std::string id = importedItem();
  const std::string runtime = dir_.file("runtime");
  std::filesystem::create_directories(runtime);
  testing::DaemonProcess daemon(home_, runtime);
  ASSERT_TRUE(daemon.waitForOutput("Press Ctrl-C to stop.")) << daemon.errors();
  auto r = runKlipora(home_, {"redact", "--item", id, "--commit", "--json"},
                      "XDG_RUNTIME_DIR=" + runtime);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json out = json::parse(r.out);
  EXPECT_TRUE(out["committed"]);
  EXPECT_TRUE(out["queued"]);  // the daemon committed it and reads the item again
  json shown = json::parse(runKlipora(home_, {"markup", "show", id, "--json"}).out);
  EXPECT_TRUE(shown["hasEdits"]);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait(), 0);

  // An item whose file no longer decodes: the description's text, no edit.
  std::string other = importedItem("dev");
  ASSERT_NE(other, id);
  std::string file = json::parse(runKlipora(home_, {"show", other, "--json"}).out)["libraryPath"];
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "\x89PNG\r\n\x1a\n not really";
  r = runKlipora(home_, {"redact", "--item", other, "--commit"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Could not read image pixels for OCR."), std::string::npos) << r.err;
  EXPECT_FALSE(json::parse(runKlipora(home_, {"markup", "show", other, "--json"}).out)["hasEdits"]);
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
