// Redaction and the image detectors with the real recogniser and OpenCV, on
// images rendered at test time.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "markup/redact/markup_auto_redactor.h"
#include "markup/redact/markup_image_detectors.h"
#include "platform/linux/opencv_image_detector.h"
#include "platform/linux/tesseract_ocr_engine.h"
#include "platform/linux/testing/text_images.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/main_loop.h"

namespace klipora::markup {
namespace {

using Kind = MarkupAutoRedactor::Kind;

PixelImage FromMat(const cv::Mat& grey) {
  PixelImage image{grey.cols, grey.rows, 1, {}};
  image.pixels.assign(grey.datastart, grey.dataend);
  return image;
}

// A QR code of `text`, `module` pixels per module, on a white page.
cv::Mat QrPage(const std::string& text, int module, cv::Size page, cv::Point at) {
  cv::Mat code;
  cv::QRCodeEncoder::create()->encode(text, code);
  cv::Mat big;
  cv::resize(code, big, cv::Size(), module, module, cv::INTER_NEAREST);
  cv::Mat out(page, CV_8UC1, cv::Scalar(255));
  big.copyTo(out(cv::Rect(at, big.size())));
  return out;
}

class MarkupRedactIntegrationTest : public ::testing::Test {
 protected:
  MarkupRedactIntegrationTest() : ocr_(engines_, codec_, clock_, Config()) {}
  static processing::OCRServiceConfig Config() {
    processing::OCRServiceConfig config;
    config.engineCount = 1;
    return config;
  }

  SystemClock clock_;
  VipsImageCodec codec_;
  TesseractOcrEngineFactory engines_;
  OpenCvImageDetector detector_;
  processing::OCRService ocr_;
  MarkupAutoRedactor redactor_{ocr_, codec_, &detector_};
};

TEST_F(MarkupRedactIntegrationTest, ATerminalsKeyAndAddressAreFoundAndNothingElse) {
  testing::TextImageOptions o;
  o.width = 760;
  o.page = 24;
  o.patches = {testing::TextPatch{"$ aws configure list\naccess_key AKIAIOSFODNN7EXAMPLE\n"
                                  "$ git log -1\nAuthor: Jane Doe, Jane.Doe@example.com",
                                  20, 20, "DejaVu Sans Mono 12", 220}};
  auto found = redactor_.detect(testing::makeTextImage(o), {.includeFaces = true});
  ASSERT_TRUE(found) << found.error().errorDescription();
  ASSERT_EQ(found->size(), 2u);
  const auto& key = (*found)[0].kind == Kind::awsAccessKey ? (*found)[0] : (*found)[1];
  const auto& mail = (*found)[0].kind == Kind::awsAccessKey ? (*found)[1] : (*found)[0];
  EXPECT_EQ(key.kind, Kind::awsAccessKey);
  EXPECT_EQ(key.snippet, "AKIAIOSFODNN7EXAMPLE");
  EXPECT_EQ(mail.kind, Kind::email);
  EXPECT_EQ(mail.snippet, "Jane.Doe@example.com");
  // The key is 20 of the line's 31 characters, on the right: its frame starts
  // well inside the line and is about 20 monospaced cells wide.
  EXPECT_GT(key.frame.minX(), 100);
  EXPECT_LT(key.frame.maxX(), 400);
  EXPECT_GT(key.frame.size.width, 150);
  EXPECT_LT(key.frame.size.height, 30);
  EXPECT_GT(mail.frame.minY(), key.frame.maxY());
}

TEST_F(MarkupRedactIntegrationTest, AnImageWithoutTextOrFacesHasNothingToRedact) {
  auto found = redactor_.detect(FromMat(cv::Mat(300, 400, CV_8UC1, cv::Scalar(240))), "",
                                {.includeFaces = true, .includePeople = true});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST_F(MarkupRedactIntegrationTest, QrCodesAreFoundWithTheirTextOrWithout) {
  MarkupQRDetector qr(detector_);
  auto found = qr.detect(FromMat(QrPage("https://klipora.example/r/42", 6, {600, 400}, {100, 80})));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].payload, "https://klipora.example/r/42");
  // The encoder leaves a quiet zone of two modules around the code.
  EXPECT_NEAR((*found)[0].frame.minX(), 100 + 12, 3);
  EXPECT_NEAR((*found)[0].frame.minY(), 80 + 12, 3);
  EXPECT_NEAR((*found)[0].frame.size.width, 25 * 6, 6);

  // Two codes on one page each keep their own text.
  cv::Mat two = QrPage("first code", 6, {900, 400}, {60, 80});
  QrPage("second code", 6, {300, 300}, {40, 40}).copyTo(two(cv::Rect(560, 60, 300, 300)));
  auto both = qr.detect(FromMat(two));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  const bool firstLeft = (*both)[0].frame.minX() < (*both)[1].frame.minX();
  EXPECT_EQ((*both)[firstLeft ? 0 : 1].payload, "first code");
  EXPECT_EQ((*both)[firstLeft ? 1 : 0].payload, "second code");

  // A code whose data modules are painted over (its three finder squares
  // left whole) does not decode: still a region, with no text.
  cv::Mat damaged = QrPage("https://klipora.example/r/42", 6, {600, 400}, {100, 80});
  cv::rectangle(damaged, cv::Rect(112 + 8 * 6, 92 + 8 * 6, 9 * 6, 9 * 6), cv::Scalar(0), cv::FILLED);
  auto unread = qr.detect(FromMat(damaged));
  ASSERT_TRUE(unread);
  ASSERT_EQ(unread->size(), 1u);
  EXPECT_EQ((*unread)[0].payload, "");
  EXPECT_NEAR((*unread)[0].frame.minX(), 100 + 12, 3);
}

TEST_F(MarkupRedactIntegrationTest, TiltedWindowEdgesAreLevelledAndUprightOnesLeftAlone) {
  auto page = [](double degrees) {
    cv::Mat out(900, 1400, CV_8UC1, cv::Scalar(250));
    const double a = degrees * CV_PI / 180;
    for (int i = 0; i < 6; ++i) {
      cv::Point2d from(150, 150 + i * 110);
      cv::Point2d to = from + cv::Point2d(1000 * std::cos(a), 1000 * std::sin(a));
      cv::line(out, from, to, cv::Scalar(30), 3, cv::LINE_AA);
    }
    return FromMat(out);
  };
  MarkupSmartStraightenDetector straighten(detector_);
  auto tilted = straighten.detect(page(2.5));
  ASSERT_TRUE(tilted);
  EXPECT_NEAR(*tilted, -2.5, 0.3);
  auto upright = straighten.detect(page(0));
  ASSERT_TRUE(upright);
  EXPECT_EQ(*upright, 0);
  auto blank = straighten.detect(FromMat(cv::Mat(200, 200, CV_8UC1, cv::Scalar(255))));
  ASSERT_TRUE(blank);
  EXPECT_EQ(*blank, 0);
}

TEST_F(MarkupRedactIntegrationTest, MissingFaceModelsNameTheirPackage) {
  OpenCvImageDetector missing("/nonexistent");
  MarkupAutoRedactor redactor(ocr_, codec_, &missing);
  auto found = redactor.detect(FromMat(cv::Mat(200, 200, CV_8UC1, cv::Scalar(255))), "",
                               {.includePII = false, .includeFaces = true});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind, MarkupAutoRedactor::DetectError::Case::visionFailed);
  EXPECT_NE(found.error().errorDescription().find("opencv-data"), std::string::npos);
}

}  // namespace
}  // namespace klipora::markup
