#include "markup/redact/markup_auto_redactor.h"

#include <gtest/gtest.h>

#include <chrono>

#include "markup/redact/markup_redaction_layers.h"
#include "markup/redact/markup_redaction_patterns.h"
#include "platform/testing/fake_image_codec.h"
#include "platform/testing/fake_image_detector.h"
#include "platform/testing/fake_ocr_engine.h"
#include "platform/testing/log_capture.h"
#include "platform/testing/manual_clock.h"

namespace klipora::markup {
namespace {

using Kind = MarkupAutoRedactor::Kind;
using Detection = MarkupAutoRedactor::Detection;
using processing::OCRLine;
using processing::OCRRect;

constexpr double kW = 1000, kH = 500;
constexpr double kCharWidth = 10, kCharHeight = 16;

// A recognised line whose characters sit kCharWidth apart from pixel (x, y),
// with boxes given as the recogniser gives them: normalised, bottom-left origin.
OCRLine Line(const std::string& text, double x = 20, double y = 100) {
  auto normalised = [](double left, double top, double width, double height) {
    return OCRRect{left / kW, 1.0 - (top + height) / kH, width / kW, height / kH};
  };
  OCRLine line;
  line.text = text;
  line.confidence = 0.9f;
  line.boundingBox = normalised(x, y, kCharWidth * text.size(), kCharHeight);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    line.characterBoxes.push_back(
        {i, 1, normalised(x + kCharWidth * i, y, kCharWidth - 2, kCharHeight)});
  }
  return line;
}

// The frame of characters [begin, end) of a line made by Line(), with the margin.
Rect Chars(size_t begin, size_t end, double x = 20, double y = 100) {
  double m = MarkupAutoRedactor::kTextMargin;
  return Rect::make(x + kCharWidth * begin - m, y - m,
                    kCharWidth * (end - begin) - 2 + 2 * m, kCharHeight + 2 * m);
}

std::vector<Detection> Scan(const std::vector<OCRLine>& lines, bool pii = true,
                            bool allText = false) {
  return MarkupAutoRedactor::mergeOverlapping(
      MarkupAutoRedactor::scanText(lines, {kW, kH}, pii, allText));
}

std::vector<Kind> Kinds(const std::vector<Detection>& detections) {
  std::vector<Kind> kinds;
  for (const Detection& d : detections) kinds.push_back(d.kind);
  return kinds;
}

TEST(RedactionPatternsTest, SixteenEntriesInTableOrderAllCompile) {
  const auto& sources = redactionPatternSources();
  ASSERT_EQ(sources.size(), 16u);
  EXPECT_EQ(sources.front().kind, Kind::email);
  EXPECT_EQ(sources[9].kind, Kind::apiKey);
  EXPECT_EQ(sources.back().kind, Kind::secret);
  EXPECT_EQ(redactionPatterns().size(), 16u);
}

TEST(RedactionPatternsTest, AnExpressionThatDoesNotCompileIsInvalidAndNeverMatches) {
  klipora::testing::ScopedLogCapture log;
  RedactionPattern broken(Kind::secret, "(unclosed");
  EXPECT_FALSE(broken.valid());
  int matches = 0;
  broken.forEachMatch("(unclosed", [&](size_t, size_t) { ++matches; });
  EXPECT_EQ(matches, 0);
}

TEST(MarkupAutoRedactorTest, MixedCaseEmailBetweenWordsIsCoveredAlone) {
  const std::string text = "write to Jane.Doe@Example.COM today";
  auto found = Scan({Line(text)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::email);
  EXPECT_EQ(found[0].snippet, "Jane.Doe@Example.COM");
  size_t at = text.find("Jane");
  EXPECT_EQ(found[0].frame, Chars(at, at + 20));
}

TEST(MarkupAutoRedactorTest, CardNumbersNeedThirteenDigits) {
  auto card = Scan({Line("card 4111 1111 1111 1111 exp")});
  ASSERT_EQ(card.size(), 1u);  // the phone pattern's overlapping match merged in
  EXPECT_EQ(card[0].kind, Kind::creditCard);
  EXPECT_EQ(card[0].frame, Chars(5, 24));

  for (const Detection& d : Scan({Line("ref 1234 5678 9012 end")})) {
    EXPECT_NE(d.kind, Kind::creditCard) << d.snippet;
  }
}

TEST(MarkupAutoRedactorTest, DottedQuadsAboveTwoFiftyFiveAreNoAddress) {
  EXPECT_EQ(Kinds(Scan({Line("host 192.168.10.254 up")})), std::vector<Kind>{Kind::ipv4});
  for (const Detection& d : Scan({Line("host 10.0.0.300 up")})) EXPECT_NE(d.kind, Kind::ipv4);
  EXPECT_EQ(Kinds(Scan({Line("via fe80::1 and 2001:db8:85a3:0:0:8a2e:370:7334")})),
            std::vector<Kind>{Kind::ipv6});
}

TEST(MarkupAutoRedactorTest, SecretsNeedDigitsAndLetters) {
  auto hash = Scan({Line("commit 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b")});
  ASSERT_EQ(hash.size(), 1u);
  EXPECT_EQ(hash[0].kind, Kind::secret);
  EXPECT_EQ(hash[0].snippet, "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b");
  EXPECT_TRUE(Scan({Line("word " + std::string(40, 'q'))}).empty());
}

TEST(MarkupAutoRedactorTest, TokensMatchedTwiceMergeIntoOneOfTheNarrowerKind) {
  const std::string token = "sk_live_4eC39HqLyjWDarjtT1zdp7dc9f86d081884c7d";
  auto raw = MarkupAutoRedactor::scanText({Line(token)}, {kW, kH}, true, false);
  std::vector<Kind> kinds = Kinds(raw);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), Kind::apiKey), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), Kind::secret), kinds.end());
  auto merged = MarkupAutoRedactor::mergeOverlapping(raw);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].kind, Kind::apiKey);
  EXPECT_EQ(merged[0].frame, Chars(0, token.size()));
}

TEST(MarkupAutoRedactorTest, EachTokenFormatHasItsKind) {
  struct Case {
    std::string text;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"AKIAIOSFODNN7EXAMPLE", Kind::awsAccessKey},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N", Kind::jwt},
      {"ghp_abcdefghijklmnopqrstuv", Kind::githubToken},
      {"xoxb-1234567890-abcdefghij", Kind::slackToken},
      {"AIzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe", Kind::apiKey},
      {"glpat-abcdefghijklmnopqrstu", Kind::apiKey},
  };
  for (const Case& c : cases) {
    auto found = Scan({Line("key " + c.text + " here")});
    ASSERT_EQ(found.size(), 1u) << c.text;
    EXPECT_EQ(found[0].kind, c.kind) << c.text;
    EXPECT_EQ(found[0].frame, Chars(4, 4 + c.text.size())) << c.text;
  }
}

TEST(MarkupAutoRedactorTest, ABarReadForALetterInsideATokenStillMatches) {
  auto found = Scan({Line("id AKIA34V6KKMO8L|SDOOW x")});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::awsAccessKey);
  EXPECT_EQ(found[0].snippet, "AKIA34V6KKMO8L|SDOOW");
  EXPECT_EQ(found[0].frame, Chars(3, 23));
}

// Line(text) with the blank at `blank` narrowed: the characters after it
// moved left so that it is 4 px wide, as when the recogniser splits a token.
OCRLine NarrowBlank(const std::string& text, size_t blank) {
  OCRLine line = Line(text);
  for (auto& c : line.characterBoxes) {
    if (c.offset > blank) c.box.x -= 8 / kW;
  }
  return line;
}

TEST(MarkupAutoRedactorTest, TokensTheRecogniserMisreadAreRepairedBeforeMatching) {
  struct Case {
    std::string token;  // as read, between "key " and " here"
    Kind kind;
  };
  const std::vector<Case> cases = {
      // A blank inside a token, between two pieces that look like key parts.
      {"eyJhbGciOiJIUzI1 NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0. dozjgNryP4J3jVmNHl0w5N", Kind::jwt},
      // The underscores of a key prefix read as blanks or dropped.
      {"sk live_4eC39HqLyjWDarjtT1zd", Kind::apiKey},
      {"sk _live_4eC39HqLyjWDarjtT1zd", Kind::apiKey},
      {"ghp MtEzHRwEokTzjhlrdRvGADg1", Kind::githubToken},
      // A capital I read as an l; a J read as a bracket or brace.
      {"AlzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe", Kind::apiKey},
      {"xoxb-1234567890-I6uB]GWolbiD1Xye", Kind::slackToken},
      {"xoxb-1234567890-Eskz}xVqrPBbsONc", Kind::slackToken},
      {"ey}hbGciOi)IUzI1NiJ9.ey)jQDmrdOAFlaj3WHOKE.q3sKinGO4WzQYjEPV1VTMZ", Kind::jwt},
      {"def5b758{83867a82f09201737a8075af67ae9e9", Kind::secret},
      {"glpat-ZovcY1nTIJ1na15KGIO!", Kind::apiKey},
      {"2001:db8:070f:\u00A392d:0:0:bfcO:4cf", Kind::ipv6},
      {"ey|hbGciOi)IUzI1NiJ9.eyJFajtcFtMa73Qf7bD3G.xOkKOMO6rNsYLMGPSmIFZ0Q", Kind::jwt},
      // A last piece that looks like part of the key stays in it.
      {"eyJhbGci0iJIUZI1NiJ9.eyJsf2PsAKEghW1pv2enZ.4CJLROUNWop8 1MzpdqK7 jH", Kind::jwt},
  };
  for (const Case& c : cases) {
    auto found = Scan({Line("key " + c.token + " here")});
    ASSERT_EQ(found.size(), 1u) << c.token;
    EXPECT_EQ(found[0].kind, c.kind) << c.token;
    EXPECT_EQ(found[0].snippet, c.token);
    EXPECT_EQ(found[0].frame, Chars(4, 4 + c.token.size())) << c.token;
  }
  // Words stay apart: no piece of this looks like part of a key, and these
  // do, but form no key of a fixed shape.
  EXPECT_TRUE(Scan({Line("the pilot wrote v2 and ab12 today, not 2024")}).empty());
  EXPECT_TRUE(
      Scan({Line("iPhone14 MacBookPro2023 iPadAir5 GalaxyS23Ultra PixelFold2 ThinkPadX1Carbon")})
          .empty());

  // A hash split where the recogniser's boxes show it split a word: the
  // pieces after the blank got boxes twice the line's height.
  const std::string hash = "key a57dbdbbe8c6094e1 7ba2bfaa97ff5 7ab317d478 here";
  OCRLine split = Line(hash);
  for (auto& c : split.characterBoxes) {
    if (c.offset > 21 && c.offset < 47) c.box.height *= 2;
  }
  auto found = Scan({split});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::secret);
  EXPECT_EQ(found[0].snippet, "a57dbdbbe8c6094e1 7ba2bfaa97ff5 7ab317d478");
  EXPECT_TRUE(Scan({Line(hash)}).empty());  // the same blanks without that mark
}

TEST(MarkupAutoRedactorTest, ANarrowBlankJoinsButALabelIsNotGluedToTheToken) {
  // "2001:" alone does not look like a key part; the blank is narrow.
  const std::string address = "from 2001: db8:85a3:0:0:8a2e:370:7334 ok";
  auto joined = Scan({NarrowBlank(address, 10)});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].kind, Kind::ipv6);
  EXPECT_EQ(joined[0].snippet, "2001: db8:85a3:0:0:8a2e:370:7334");
  auto wide = Scan({Line(address)});
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].snippet, "db8:85a3:0:0:8a2e:370:7334");

  const std::string labelled = "SECRET xoxb-12345678901-abcdefghijklmnop";
  auto token = Scan({NarrowBlank(labelled, 6)});
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].kind, Kind::slackToken);
  EXPECT_EQ(token[0].snippet, "xoxb-12345678901-abcdefghijklmnop");
  EXPECT_GE(token[0].frame.minX(), 20 + 6 * kCharWidth - 8 - MarkupAutoRedactor::kTextMargin);
}

TEST(MarkupAutoRedactorTest, ATokenTheRecogniserEndedOneLineInAndContinuedInAnotherIsFound) {
  const std::string left = "Paid with 2001:db8:0e78:85dc:", right = "0:0:db29:0a7 (updated)";
  // The second line starts 4 px after the first ends, on the same row.
  auto found = Scan({Line(right, 20 + kCharWidth * left.size() + 4, 100), Line(left, 20, 100),
                     Line("other text", 20, 300)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::ipv6);
  EXPECT_EQ(found[0].snippet, "2001:db8:0e78:85dc: 0:0:db29:0a7");
  EXPECT_EQ(found[0].frame.minX(), Chars(10, 11).minX());
  EXPECT_EQ(found[0].frame.maxX(), 20 + kCharWidth * left.size() + 4 + kCharWidth * 12 - 2 + 4);
  // Lines a row apart stay apart.
  auto apart = Scan({Line(left, 20, 100), Line(right, 20 + kCharWidth * left.size() + 4, 140)});
  ASSERT_EQ(apart.size(), 2u);
}

TEST(MarkupAutoRedactorTest, TheMarginStopsAtTheLinesAboveAndBelow) {
  // Lines 18 px apart, 16 px high: 2 px between them.
  auto found = Scan({Line("cat notes.txt", 20, 100), Line("mail x@y.org now", 20, 118),
                     Line("and more text", 20, 136)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].frame.minY(), 116);
  EXPECT_EQ(found[0].frame.maxY(), 136);
  EXPECT_EQ(found[0].frame.minX(), Chars(5, 12).minX());  // across a blank, the margin stays
  // Across, it stops at the characters just before and after the match.
  auto packed = Scan({Line("mail:x@y.org;now")});
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(packed[0].frame.minX(), 20 + 5 * kCharWidth - 2);
  EXPECT_EQ(packed[0].frame.maxX(), 20 + 12 * kCharWidth);
  // A line beside, not above, leaves the margin whole.
  auto alone = Scan({Line("mail x@y.org", 20, 118), Line("far off", 400, 100)});
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].frame, Chars(5, 12, 20, 118));
}

TEST(MarkupAutoRedactorTest, AGlyphBoxTallerThanTheLineCountsOnlyAcross) {
  OCRLine line = Line("mail x@y.org now");
  for (auto& c : line.characterBoxes) {
    if (c.offset == 7) c.box = OCRRect{c.box.x, c.box.y - 20 / kH, c.box.width * 4, 3 * c.box.height};
  }
  auto found = Scan({line});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].frame.minY(), Chars(5, 12).minY());
  EXPECT_EQ(found[0].frame.maxY(), Chars(5, 12).maxY());
}

TEST(MarkupAutoRedactorTest, BoxesTurnFromBottomLeftToTopLeftAndStayInTheImage) {
  // A line touching the top-left corner: its margin is clipped there.
  auto found = Scan({Line("a@b.io", 0, 0)});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].frame, Rect::make(0, 0, 58 + 4, 16 + 4));
  auto bottom = Scan({Line("a@b.io", 20, kH - kCharHeight)});
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_EQ(bottom[0].frame.maxY(), kH);
  EXPECT_EQ(bottom[0].frame.minY(), kH - kCharHeight - 4);
}

TEST(MarkupAutoRedactorTest, AllTextCoversEachLineAndPiiAloneIsTheDefault) {
  std::vector<OCRLine> lines = {Line("hello there", 20, 40), Line("no secrets", 20, 200)};
  EXPECT_TRUE(Scan(lines).empty());
  auto all = Scan(lines, /*pii=*/false, /*allText=*/true);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].kind, Kind::allText);
  EXPECT_EQ(all[0].snippet, "hello there");
  EXPECT_EQ(all[1].frame, Rect::make(16, 196, 100 + 8, 16 + 8));
}

TEST(MarkupAutoRedactorTest, WithoutCharacterBoxesTheMatchTakesItsShareOfTheLine) {
  OCRLine line = Line("mail x@y.org");
  line.characterBoxes.clear();
  auto found = Scan({line});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].frame, Rect::make(20 + 50 - 4, 96, 70 + 8, 24));
}

TEST(MarkupAutoRedactorTest, MergingRepeatsUntilNoTwoOverlap) {
  auto at = [](Kind kind, double x, double y, double w, double h) {
    return Detection{kind, Rect::make(x, y, w, h), std::string(MarkupAutoRedactor::kindName(kind))};
  };
  // c overlaps only the union of a and b; d merely touches it.
  std::vector<Detection> input = {at(Kind::phone, 0, 0, 10, 10), at(Kind::face, 50, 0, 10, 30),
                                  at(Kind::email, 8, 8, 10, 10), at(Kind::secret, 12, 0, 40, 5),
                                  at(Kind::person, 60, 0, 5, 5)};
  auto merged = MarkupAutoRedactor::mergeOverlapping(input);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].frame, Rect::make(0, 0, 60, 30));
  EXPECT_EQ(merged[0].kind, Kind::email);
  EXPECT_EQ(merged[0].snippet, "email");
  EXPECT_EQ(merged[1].kind, Kind::person);
  for (size_t i = 0; i < merged.size(); ++i) {
    for (size_t j = i + 1; j < merged.size(); ++j) {
      EXPECT_FALSE(merged[i].frame.maxX() > merged[j].frame.minX() &&
                   merged[j].frame.maxX() > merged[i].frame.minX() &&
                   merged[i].frame.maxY() > merged[j].frame.minY() &&
                   merged[j].frame.maxY() > merged[i].frame.minY());
    }
  }
}

TEST(MarkupAutoRedactorTest, KindsHaveTheirCaseNamesAsRawValues) {
  EXPECT_EQ(MarkupAutoRedactor::kindName(Kind::creditCard), "creditCard");
  EXPECT_EQ(MarkupAutoRedactor::kindNamed("person"), Kind::person);
  EXPECT_EQ(MarkupAutoRedactor::kindNamed("Person"), std::nullopt);
}

TEST(MarkupAutoRedactorTest, HugeAndManyLinesFinishQuickly) {
  auto start = std::chrono::steady_clock::now();
  std::vector<OCRLine> many;
  for (int i = 0; i < 3000; ++i) many.push_back(Line("ok " + std::to_string(i), 20, i % 480));
  auto all = Scan(many, true, true);
  EXPECT_FALSE(all.empty());
  auto digits = Scan({Line(std::string(10'000, '7'), 0, 0)});
  for (const Detection& d : digits) EXPECT_NE(d.kind, Kind::creditCard);
  // Generous: minutes would mean the matching or merging went quadratic or worse.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

class MarkupAutoRedactorServiceTest : public ::testing::Test {
 protected:
  MarkupAutoRedactorServiceTest() {
    config_.engineWaitSeconds = 0;
    config_.recoverDroppedText = false;
  }
  MarkupAutoRedactor& redactor() {
    if (!ocr_) {
      ocr_ = std::make_unique<processing::OCRService>(engines_, codec_, clock_, config_);
      redactor_ = std::make_unique<MarkupAutoRedactor>(*ocr_, codec_);
    }
    return *redactor_;
  }

  klipora::testing::ManualClock clock_;
  klipora::testing::FakeImageCodec codec_;
  klipora::testing::FakeOcrEngineFactory engines_;
  klipora::testing::ScopedLogCapture log_;
  processing::OCRServiceConfig config_;
  std::unique_ptr<processing::OCRService> ocr_;
  std::unique_ptr<MarkupAutoRedactor> redactor_;
};

TEST_F(MarkupAutoRedactorServiceTest, AnImageWithoutTextHasNothingToRedact) {
  auto found = redactor().detect(klipora::testing::FakeImageCodec::makeImage(400, 300), {});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  ASSERT_FALSE(engines_.requests().empty());
  EXPECT_TRUE(engines_.requests().front().characterBoxes);
}

TEST_F(MarkupAutoRedactorServiceTest, RecognisedCharactersBecomeTightFrames) {
  engines_.respond = [](const OcrRequest& request) -> Result<std::vector<OcrObservation>> {
    // Whatever scale the image was prepared at, the text sits at the same
    // share of it: the e-mail address fills the right half of the line.
    const int w = request.image->width, h = request.image->height;
    OcrObservation line{"to a@b.io", 0.9f, {0, h / 4, w, h / 2}, {}, {}};
    const std::string text = line.text;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ') continue;
      int left = static_cast<int>(w * i / text.size());
      int right = static_cast<int>(w * (i + 1) / text.size());
      line.characters.push_back({text.substr(i, 1), {left, h / 4, right, h / 2}});
    }
    return std::vector<OcrObservation>{line};
  };
  auto found = redactor().detect(
      klipora::testing::FakeImageCodec::makeImage(900, 400, "fill=128"), {});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].kind, Kind::email);
  EXPECT_EQ((*found)[0].snippet, "a@b.io");
  EXPECT_NEAR((*found)[0].frame.minX(), 300 - 4, 2);
  EXPECT_NEAR((*found)[0].frame.maxX(), 900, 1);
  EXPECT_NEAR((*found)[0].frame.minY(), 100 - 4, 2);
  EXPECT_NEAR((*found)[0].frame.maxY(), 200 + 4, 2);
}

TEST_F(MarkupAutoRedactorServiceTest, FailuresCarryTheirTexts) {
  auto unreadable = redactor().detect("not an image", {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().errorDescription(), "Could not read image pixels for OCR.");

  engines_.installed.clear();  // the language pack is missing
  auto unavailable =
      redactor().detect(klipora::testing::FakeImageCodec::makeImage(400, 300, "fill=0"), {});
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().errorDescription(),
            "Couldn't scan for text. Nothing redacted. Try again in a minute.");

  MarkupAutoRedactor::DetectError loading{
      MarkupAutoRedactor::DetectError::Case::textRecognitionStillLoading, {}};
  EXPECT_EQ(loading.errorDescription(),
            "Text scanner still loading. Nothing redacted. Try again shortly.");
  EXPECT_EQ(MarkupAutoRedactor::DetectError::visionFailed("boom").errorDescription(),
            "Auto-redact failed: boom");
}

TEST_F(MarkupAutoRedactorServiceTest, AFailedAutoRedactLeavesTheDocumentUntouched) {
  NoPointerInput pointer;
  MarkupDocument document(UUID::Random(), Size{400, 300}, clock_.now(), clock_, pointer);
  auto untouched = [&] {
    EXPECT_TRUE(document.content().effects.empty());
    EXPECT_FALSE(document.undoManager().canUndo());
    EXPECT_FALSE(document.isDirty());
  };
  auto unreadable = autoRedact(document, redactor(), "not an image", {}, HumanRedactionStyle::blur);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().errorDescription(), "Could not read image pixels for OCR.");
  untouched();

  const std::string image = klipora::testing::FakeImageCodec::makeImage(400, 300, "fill=0");
  engines_.installed.clear();  // the language pack is missing
  auto unavailable = autoRedact(document, redactor(), image, {}, HumanRedactionStyle::blur);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().errorDescription(),
            "Couldn't scan for text. Nothing redacted. Try again in a minute.");
  untouched();

  klipora::testing::FakeImageDetector detector;
  detector.failure = Status::Internal("face detection failed: no memory");
  MarkupAutoRedactor withFaces(*ocr_, codec_, &detector);
  auto failed = autoRedact(document, withFaces, image, {.includePII = false, .includeFaces = true},
                           HumanRedactionStyle::blur);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().errorDescription(),
            "Auto-redact failed: face detection failed: no memory");
  untouched();

  // What works covers the faces found, as one step.
  detector.failure.reset();
  detector.faces = {{10, 10, 50, 50}};
  auto faces = autoRedact(document, withFaces, image, {.includePII = false, .includeFaces = true},
                          HumanRedactionStyle::solid);
  ASSERT_TRUE(faces);
  ASSERT_EQ(document.content().effects.size(), 1u);
  EXPECT_EQ(document.content().effects[0].kind, MarkupEffectRegion::Kind::blackBar);
  EXPECT_EQ(document.undoManager().undoActionName(), "Auto-Redact");
}

TEST_F(MarkupAutoRedactorServiceTest, NothingAskedNothingRecognised) {
  MarkupAutoRedactor::DetectionOptions none{.includePII = false};
  auto found = redactor().detect(klipora::testing::FakeImageCodec::makeImage(40, 30), none);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  EXPECT_TRUE(engines_.requests().empty());
}

}  // namespace
}  // namespace klipora::markup
