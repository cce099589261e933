// DrawText: the text is split into lines (at CR, LF or CR LF, unless single-line), prefixes
// and tabs are resolved, lines are wrapped at words when asked, each line that overflows gets
// its ellipsis, and the lines are drawn top-down from the rectangle's top (or one line placed
// by DT_VCENTER / DT_BOTTOM), clipped to the rectangle.
#include "platform/gfx/draw_text.h"

#include <algorithm>
#include <vector>

#include "platform/gfx/canvas.h"
#include "platform/gfx/device_context.h"

namespace pw {
namespace {

// Lays text out as a vector of lines that each stage takes from the one before; the helpers work
// only from their arguments and keep nothing between calls. Order matters because later stages
// measure what earlier ones produced: prefixes go before any width is taken, tabs before words
// wrap, and wrapping before ellipses. The canvas overload puts its font and colours into the
// device context first, then hands over to the context overload.
constexpr int kTabChars = 8;

// A single "&" at the very end is dropped, so "A&B&" gives "AB" while "A&&B" gives "A&B".
AnsiString StripPrefixes(const AnsiString& s) {
  AnsiString out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;  // "&x" shows x underlined, "&&" shows "&"
    else if (s[i] == '&') continue;
    out += s[i];
  }
  return out;
}

// Starts with one line and adds another at each break, so empty text still counts as one empty
// line.
std::vector<AnsiString> SplitLines(const AnsiString& s) {
  std::vector<AnsiString> lines(1);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += s[i];
    }
  }
  return lines;
}

int Width(const DeviceContext& dc, const AnsiString& s) { return s.empty() ? 0 : dc.GetTextExtent(s).cx; }

// Tabs become spaces up to the next stop of kTabChars average characters.
AnsiString ExpandTabs(const DeviceContext& dc, const AnsiString& s) {
  if (s.find('\t') == AnsiString::npos) return s;
  const int stop = std::max(1, kTabChars * dc.GetTextMetrics().AveCharWidth);
  const int space = std::max(1, Width(dc, " "));
  AnsiString out;
  for (char c : s) {
    if (c != '\t') {
      out += c;
      continue;
    }
    const int w = Width(dc, out);
    // With a stop of 56, a space of 4 and 30 already used, next is 56 and (56 - 30 + 3) / 4 gives
    // 7 spaces; rounding up avoids falling short. Text exactly on a stop moves on to the following
    // one.
    const int next = (w / stop + 1) * stop;
    out.append(static_cast<std::size_t>(std::max(1, (next - w + space - 1) / space)), ' ');
  }
  return out;
}

std::vector<AnsiString> WrapWords(const DeviceContext& dc, const AnsiString& line, int width) {
  std::vector<AnsiString> out;
  AnsiString current;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = line.find(' ', i);
    if (j == AnsiString::npos) j = line.size();
    const AnsiString word = line.substr(i, j - i);
    const AnsiString candidate = current.empty() ? word : current + " " + word;
    // A word wider than the rectangle is kept whole on its own line; testing current first avoids
    // an empty line before it.
    if (!current.empty() && Width(dc, candidate) > width) {
      out.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    i = j + 1;
  }
  out.push_back(current);
  return out;
}

AnsiString EndEllipsis(const DeviceContext& dc, const AnsiString& s, int width) {
  if (Width(dc, s) <= width) return s;
  // The test before the decrement lets the unsigned n reach 0 without wrapping round.
  for (std::size_t n = s.size(); n-- > 0;) {
    AnsiString candidate = s.substr(0, n) + "...";
    if (Width(dc, candidate) <= width) return candidate;
  }
  return "...";
}

// Keeps the part after the last path separator when there is one, else both ends.
AnsiString PathEllipsis(const DeviceContext& dc, const AnsiString& s, int width) {
  if (Width(dc, s) <= width) return s;
  const std::size_t sep = s.find_last_of("\\/");
  // The separator stays with the tail: "C:\docs\a.txt" first becomes "C:\doc...\a.txt". One at
  // index 0 leaves no head to shorten, so both ends are kept instead.
  if (sep != AnsiString::npos && sep > 0) {
    const AnsiString head = s.substr(0, sep), tail = s.substr(sep);
    for (std::size_t n = head.size(); n-- > 0;) {
      AnsiString candidate = head.substr(0, n) + "..." + tail;
      if (Width(dc, candidate) <= width) return candidate;
    }
    return "..." + tail;
  }
  for (std::size_t cut = 1; cut <= s.size(); ++cut) {
    const std::size_t keep = s.size() - cut;
    // An odd count favours the left: 7 characters with 2 cut keep 3 and 2, "abcdefg" becoming
    // "abc...fg".
    const std::size_t left = (keep + 1) / 2, right = keep - left;
    AnsiString candidate = s.substr(0, left) + "..." + s.substr(s.size() - right);
    if (Width(dc, candidate) <= width) return candidate;
  }
  return "...";
}

}  // namespace

int DrawText(DeviceContext& dc, const AnsiString& text, TRect& rect, unsigned format) {
  AnsiString source = (format & DT_NOPREFIX) ? text : StripPrefixes(text);
  std::vector<AnsiString> lines;
  if (format & DT_SINGLELINE) {
    // Breaks vanish without a space in their place: "ab\r\ncd" becomes "abcd".
    source.erase(std::remove_if(source.begin(), source.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 source.end());
    lines.push_back(source);
  } else {
    lines = SplitLines(source);
  }
  if (format & DT_EXPANDTABS)
    for (AnsiString& l : lines) l = ExpandTabs(dc, l);
  const int width = rect.Width();
  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    std::vector<AnsiString> wrapped;
    for (const AnsiString& l : lines)
      for (AnsiString& w : WrapWords(dc, l, width)) wrapped.push_back(std::move(w));
    lines.swap(wrapped);
  }
  // The end ellipsis wins when both flags are set.
  if (format & DT_END_ELLIPSIS)
    for (AnsiString& l : lines) l = EndEllipsis(dc, l, width);
  else if (format & DT_PATH_ELLIPSIS)
    for (AnsiString& l : lines) l = PathEllipsis(dc, l, width);

  const int lineHeight = dc.GetTextMetrics().Height;
  const int height = lineHeight * static_cast<int>(lines.size());
  // Measures the lines after wrapping and ellipses, and returns before the context's state is
  // touched.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const AnsiString& l : lines) widest = std::max(widest, Width(dc, l));
    rect.Right = rect.Left + widest;
    rect.Bottom = rect.Top + height;
    return height;
  }

  int y = rect.Top;
  // Centring wins over bottom alignment; a line of 16 in a height of 40 starts 12 below the top.
  if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
    y = rect.Top + (rect.Height() - lineHeight) / 2;
  else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
    y = rect.Bottom - lineHeight;
  // Saved so that the alignment and clip set below do not outlast the call.
  const int saved = dc.SaveDC();
  dc.SetTextAlign(TA_LEFT | TA_TOP);
  if (!(format & DT_NOCLIP)) dc.IntersectClipRect(rect.Left, rect.Top, rect.Right, rect.Bottom);
  for (const AnsiString& l : lines) {
    const int w = Width(dc, l);
    int x = rect.Left;
    if (format & DT_RIGHT)
      x = rect.Right - w;
    else if (format & DT_CENTER)
      x = rect.Left + (width - w) / 2;
    // An empty line draws nothing but still moves y down.
    if (!l.empty()) dc.TextOut(x, y, l);
    y += lineHeight;
  }
  dc.RestoreDC(saved);
  return height;
}

int DrawText(TCanvas& canvas, const AnsiString& text, TRect& rect, unsigned format) {
  DeviceContext* dc = canvas.Handle();
  // Without a context, neither event fires and rect stays as it was.
  if (!dc) return 0;
  if (canvas.OnChanging) canvas.OnChanging();
  // The font must be selected before the layout, which measures with it.
  dc->SelectFont(canvas.Font().Data());
  dc->SetTextColor(canvas.Font().Color());
  dc->SetBkColor(canvas.Brush().Color());
  dc->SetBkMode(canvas.Brush().Style() == TBrushStyle::bsClear ? TRANSPARENT : OPAQUE);
  const int height = DrawText(*dc, text, rect, format);
  if (canvas.OnChange) canvas.OnChange();
  return height;
}

TColor GetNearestColor(const DeviceContext&, TColor color) { return ColorToRGB(color) & 0xFFFFFF; }

}  // namespace pw
