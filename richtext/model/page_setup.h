// TTextHeader: the page header of a document, the page geometry in twips that the model reads
// (page width, left and right margin, default tab interval), with the values a new document
// starts with. Sections and the device-unit copies build on it.
#ifndef RICHTEXT_MODEL_PAGE_SETUP_H
#define RICHTEXT_MODEL_PAGE_SETUP_H

#include <cstdint>

namespace qz {

class TTextHeader {
 public:
  static constexpr std::int32_t kDefaultPageWidth = 12240;  // 8.5 inches
  static constexpr std::int32_t kDefaultSideMargin = 1880;
  static constexpr std::int32_t kDefaultTabstop = 720;

  std::int32_t PageWidth() const { return pageWidth_; }
  void SetPageWidth(std::int32_t twips) { pageWidth_ = twips; }
  std::int32_t LeftMargin() const { return leftMargin_; }
  void SetLeftMargin(std::int32_t twips) { leftMargin_ = twips; }
  std::int32_t RightMargin() const { return rightMargin_; }
  void SetRightMargin(std::int32_t twips) { rightMargin_ = twips; }
  std::int32_t DefaultTabstop() const { return defaultTabstop_; }
  void SetDefaultTabstop(std::int32_t twips) { defaultTabstop_ = twips; }

 private:
  std::int32_t pageWidth_ = kDefaultPageWidth;
  std::int32_t leftMargin_ = kDefaultSideMargin;
  std::int32_t rightMargin_ = kDefaultSideMargin;
  std::int32_t defaultTabstop_ = kDefaultTabstop;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_PAGE_SETUP_H
