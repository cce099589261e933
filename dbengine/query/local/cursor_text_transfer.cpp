// Import and export of a cursor's rows as text: delimited lines (a header line of names, then
// one line per row, CR LF at each end) or a simple tagged form (<row><Name>value</Name>...
// </row>), in 8-bit ANSI or in UTF-16LE after the mark FF FE. Character values are quoted with
// the quote character doubled inside; the other types are written by the date, time, decimal
// and Boolean forms the caller gives, which the import reads back.
//
// An import is one change of the table: a failure at any row takes back every row it had
// inserted. A quoted empty text is an empty text, not NULL, so that an exported empty value
// comes back as it went; an unquoted empty text leaves the column's initial value.
#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/collation.h"
#include "dbengine/foundation/data_types.h"
#include "dbengine/foundation/engine_error.h"
#include "dbengine/foundation/format_strings.h"
#include "dbengine/foundation/memory_stream.h"
#include "dbengine/foundation/message_format.h"
#include "dbengine/foundation/row_values.h"
#include "dbengine/foundation/stream.h"
#include "dbengine/query/local/local_cursor.h"
#include "dbengine/storage/rows_file.h"
#include "dbengine/storage/table_manager.h"
#include "platform/core/code_page.h"

namespace kvn {

namespace {

// Text is read from the file in pieces of at most this, and written once more has gathered.
constexpr std::int32_t kTextPieceBytes = 65536;

std::int32_t PercentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  return static_cast<std::int32_t>((done * 100 + total / 2) / total);
}

bool IsTextColumn(const TKVNColumnLayout& column) {
  return column.DataType() == kTypeCharacter ||
         (column.DataType() == kTypeLargeObject && column.SubType() == kSubTypeClob);
}

// The text enclosed in the quote character, with that character doubled inside; as it is
// without one.
void AppendQuoted(std::string& out, std::string_view text, char quote) {
  if (quote == 0) {
    out.append(text);
    return;
  }
  out += quote;
  for (char c : text) {
    out += c;
    if (c == quote) out += quote;
  }
  out += quote;
}

// The options of one transfer with the formats parsed.
struct TextForms {
  explicit TextForms(const TKVNTransferSettings& settings) : settings(settings) {
    ParseDateFormat(settings.DateFormat, date);
    ParseTimeFormat(settings.TimeFormat, settings.AMText, settings.PMText, time);
  }
  const TKVNTransferSettings& settings;
  TKVNDateFormat date;
  TKVNTimeFormat time;
};

// The names of the columns joined as SetMappedColumns takes them.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ';';
    joined += name;
  }
  return joined;
}

// The file's text, read in pieces and, for UTF-16, converted to the ANSI code page piece by
// piece. The parser takes it a character at a time where it decides, and as runs of the piece
// at hand where it only gathers or passes over.
class ImportText {
 public:
  ImportText(TKVNStream& source, std::int64_t size,
             const TKVNLocalCursor::TransferProgress& progress,
             const std::function<void()>& truncated)
      : source_(source), size_(size), progress_(progress), truncated_(truncated) {}

  // The encoding from the first bytes, as asked: AUTO looks for the mark or a zero byte. The
  // bytes looked at are kept for the text unless they are the mark: the source is read once,
  // in order.
  void DetectEncoding(std::int32_t encoding) {
    if (encoding == kEncodingANSI || size_ < 2) return;
    head_.resize(2);
    if (source_.ReadBuffer(head_.data(), 2) != 2) truncated_();
    consumed_ = 2;
    const auto first = static_cast<std::uint8_t>(head_[0]);
    const auto second = static_cast<std::uint8_t>(head_[1]);
    if (first == 0xFF && second == 0xFE) {
      utf16_ = true;
      head_.clear();
      return;
    }
    utf16_ = encoding == kEncodingUnicode || first == 0 || second == 0;
  }

  // -1 at the end of the text, or once the progress stopped the import.
  int Peek() {
    if (position_ >= text_.size() && !Fill()) return -1;
    return static_cast<std::uint8_t>(text_[position_]);
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++position_;
    return c;
  }
  // What is left of the piece at hand, the next piece once that is used up: empty at the end.
  // It holds until Skip passes its end.
  std::string_view Run() {
    if (position_ >= text_.size() && !Fill()) return {};
    return std::string_view(text_).substr(position_);
  }
  void Skip(std::size_t count) { position_ += count; }
  bool Stopped() const { return stopped_; }

 private:
  bool Fill() {
    text_.clear();
    position_ = 0;
    while (text_.empty()) {
      if (stopped_ || (consumed_ >= size_ && head_.empty())) return false;
      if (!head_.empty()) {
        piece_.swap(head_);
        head_.clear();
      } else {
        if (consumed_ >= size_) return false;
        const std::int64_t want = std::min<std::int64_t>(kTextPieceBytes, size_ - consumed_);
        piece_.resize(static_cast<std::size_t>(want));
        const std::int32_t read =
            source_.ReadBuffer(piece_.data(), static_cast<std::int32_t>(want));
        if (read != want) truncated_();
        consumed_ += want;
      }
      if (utf16_)
        ConvertPiece();
      else
        text_.swap(piece_);
      if (progress_ && !progress_(PercentOf(consumed_, size_))) stopped_ = true;
    }
    return true;
  }

  // The piece's whole UTF-16 units converted; an odd byte waits for the next piece, and so
  // does the first half of a surrogate pair, which alone would convert to a character of its
  // own.
  void ConvertPiece() {
    carry_.append(piece_.data(), piece_.size());
    std::size_t units = carry_.size() / 2;
    wide_.resize(units);
    for (std::size_t i = 0; i < units; ++i)
      wide_[i] = static_cast<char16_t>(static_cast<std::uint8_t>(carry_[2 * i]) |
                                       (static_cast<std::uint8_t>(carry_[2 * i + 1]) << 8));
    const bool more = consumed_ < size_;
    if (more && units > 0 && wide_[units - 1] >= 0xD800 && wide_[units - 1] <= 0xDBFF) --units;
    carry_.erase(0, units * 2);
    text_ = pw::WideToAnsi(std::u16string_view(wide_).substr(0, units));
  }

  TKVNStream& source_;
  std::int64_t size_;
  const TKVNLocalCursor::TransferProgress& progress_;
  const std::function<void()>& truncated_;
  bool utf16_ = false;
  bool stopped_ = false;
  std::int64_t consumed_ = 0;
  std::string piece_;
  std::string head_;   // the first bytes, read to find the encoding
  std::string carry_;  // UTF-16 bytes left for the next piece
  std::u16string wide_;
  std::string text_;
  std::size_t position_ = 0;
};

// Which bytes end a run the parser gathers or passes over.
class ByteSet {
 public:
  ByteSet(std::initializer_list<char> members) {
    for (char c : members) in_[static_cast<std::uint8_t>(c)] = true;
  }
  // The length of text's start that holds none of the set.
  std::size_t RunWithout(std::string_view text) const {
    std::size_t n = 0;
    while (n < text.size() && !in_[static_cast<std::uint8_t>(text[n])]) ++n;
    return n;
  }

 private:
  std::array<bool, 256> in_{};
};

// The import's parser over the text: line and column kept as the errors give them.
class ImportParser {
 public:
  ImportParser(TKVNLocalCursor& cursor, const TextForms& forms, ImportText& text)
      : cursor_(cursor), forms_(forms), settings_(forms.settings), text_(text),
        stops_(StopsOf(settings_)),
        quoted_stops_{'\r', '\n', settings_.QuoteChar} {}

  void Run() {
    values_ = &cursor_.InitializeBulkRow();
    if (settings_.Format == kTransferXML)
      RunTagged();
    else
      RunDelimited();
  }
  std::int32_t Rows() const { return rows_; }
  bool LimitReached() const { return limit_reached_; }

 private:
  int Get() {
    const int c = text_.Get();
    if (c >= 0) ++column_;
    return c;
  }
  void NewLine() {
    ++line_;
    column_ = 0;
  }
  // A CR with an LF after it, or an LF alone, has been read: consumes the LF.
  void LineEnd(int c) {
    if (c == '\r' && text_.Peek() == '\n') text_.Get();
    NewLine();
  }
  [[noreturn]] void Fail(const std::string& message, std::int32_t column, std::int32_t line) {
    cursor_.RaiseImportError(settings_.FileName, message, column, line);
  }

  bool Stop(int c) const {
    if (c == '\r' || c == '\n') return true;
    if (settings_.Format == kTransferXML) return c == '<' || c == '>';
    return c == static_cast<std::uint8_t>(settings_.DelimiterChar);
  }

  // The stops of the form as a set; for the delimited form that is the delimiter (which may
  // be any byte) and the line ends.
  static ByteSet StopsOf(const TKVNTransferSettings& settings) {
    if (settings.Format == kTransferXML) return ByteSet{'\r', '\n', '<', '>'};
    return ByteSet{'\r', '\n', settings.DelimiterChar};
  }

  // Passes over the text up to the next stop or its end, taking the run into value when given.
  void PassToStop(std::string* value) {
    for (std::string_view run = text_.Run(); !run.empty(); run = text_.Run()) {
      const std::size_t n = stops_.RunWithout(run);
      if (value != nullptr) value->append(run.data(), n);
      Skip(n);
      if (n < run.size()) return;
    }
  }
  void Skip(std::size_t count) {
    text_.Skip(count);
    column_ += static_cast<std::int32_t>(count);
  }

  // One value: blanks and control characters before it passed over (never a line end or a
  // stop), then quoted or plain text. quoted tells which; value_column where it began.
  void ReadValue(std::string& value, bool& quoted) {
    value.clear();
    quoted = false;
    for (int c = text_.Peek(); c >= 0 && c <= 32 && !Stop(c); c = text_.Peek()) Get();
    value_line_ = line_;
    value_column_ = column_ + 1;
    const char quote = settings_.QuoteChar;
    if (quote == 0 || text_.Peek() != static_cast<std::uint8_t>(quote)) {
      PassToStop(&value);
      return;
    }
    quoted = true;
    Get();
    for (std::string_view run = text_.Run(); !run.empty(); run = text_.Run()) {
      const std::size_t n = quoted_stops_.RunWithout(run);
      value.append(run.data(), n);
      Skip(n);
      if (n == run.size()) continue;
      const int c = Get();
      if (c == static_cast<std::uint8_t>(quote)) {
        if (text_.Peek() != c) break;
        Get();
      } else {
        // Line ends inside the value are kept as they stand and counted.
        if (c == '\r' && text_.Peek() == '\n') {
          value += '\r';
          text_.Get();
          value += '\n';
        } else {
          value += static_cast<char>(c);
        }
        NewLine();
        continue;
      }
      value += static_cast<char>(c);
    }
    // Anything after the closing quote up to the next stop is not part of the value.
    PassToStop(nullptr);
  }

  void Store(std::int32_t mapped, std::string_view text, bool quoted) {
    if (mapped < 0 || mapped >= static_cast<std::int32_t>(positions_.size())) return;
    const std::int32_t position = positions_[static_cast<std::size_t>(mapped)];
    if (position < 0) return;
    TKVNColumnLayout& column = *cursor_.TableColumns().GetColumn(position);
    if (text.empty() && !(quoted && IsTextColumn(column))) return;
    TKVNValue& value = *values_->Value(position);
    auto refuse = [&](const char* message) { Fail(message, value_column_, value_line_); };
    switch (column.DataType()) {
      case kTypeBoolean: {
        bool flag = false;
        if (!ParseBooleanWithLiterals(text, settings_.TrueText, settings_.FalseText, flag))
          refuse("Improperly-formatted boolean value");
        value.SetAsBoolean(flag);
        return;
      }
      case kTypeFloat: {
        double number = 0;
        if (!ParseFloatWithDecimalChar(text, settings_.DecimalChar, number))
          refuse("Improperly-formatted float value");
        value.SetAsFloat(number);
        return;
      }
      case kTypeDecimal: {
        pw::Currency number = 0;
        if (!ParseDecimalWithDecimalChar(text, settings_.DecimalChar, number))
          refuse("Improperly-formatted decimal value");
        value.SetAsDecimal(number);
        return;
      }
      case kTypeDate: {
        std::int32_t date = 0;
        if (!ParseDateWithFormat(text, forms_.date, date))
          refuse("Improperly-formatted date value");
        value.SetAsDate(date);
        return;
      }
      case kTypeTime: {
        std::int32_t time = 0;
        if (!ParseTimeWithFormat(text, forms_.time, time))
          refuse("Improperly-formatted time value");
        value.SetAsTime(time);
        return;
      }
      case kTypeTimestamp: {
        std::int64_t timestamp = 0;
        if (!ParseTimestampWithFormat(text, forms_.date, forms_.time, timestamp))
          refuse("Improperly-formatted date/time value");
        value.SetAsTimestamp(timestamp);
        return;
      }
      default:
        try {
          value.SetAsString(text);
        } catch (const EKVNException& error) {
          Fail(error.ErrorMsg(), value_column_, value_line_);
        }
        return;
    }
  }

  // The row goes in; line is where its failure is reported. False once the row limit is met.
  bool Insert(std::int32_t line) {
    try {
      cursor_.InsertBulkRow(*values_);
    } catch (const EKVNException& error) {
      Fail(error.ErrorMsg(), 0, line);
    }
    ++rows_;
    if (settings_.MaxRows >= 0 && rows_ >= settings_.MaxRows) {
      limit_reached_ = true;
      return false;
    }
    values_ = &cursor_.InitializeBulkRow();
    return true;
  }

  std::int32_t FindColumn(const std::string& name) const {
    const auto& columns = cursor_.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (EqualsIgnoreCase(columns[i].Name, name))
        return cursor_.TableColumnOf(columns[i]);
    return -1;
  }

  void MapFromCursor() {
    positions_.clear();
    for (std::int32_t mapped : cursor_.MappedColumns().Positions)
      positions_.push_back(
          cursor_.TableColumnOf(cursor_.Columns()[static_cast<std::size_t>(mapped)]));
    for (std::int32_t position : positions_)
      names_.push_back(cursor_.TableColumns().GetColumn(position)->Name());
  }

  void RunDelimited() {
    const bool headers = settings_.UseHeaders;
    if (!headers) MapFromCursor();
    std::int32_t field = 0;
    bool line_used = false;  // something since the last line end
    std::string value;
    bool quoted = false;
    for (int c = text_.Peek(); c >= 0; c = text_.Peek()) {
      if (c == '\r' || c == '\n') {
        Get();
        LineEnd(c);
        const bool header_line = headers && line_ == 2;
        field = 0;
        line_used = false;
        if (!header_line && !Insert(line_ - 1)) return;
      } else if (c == static_cast<std::uint8_t>(settings_.DelimiterChar)) {
        Get();
        ++field;
        line_used = true;
      } else {
        line_used = true;
        ReadValue(value, quoted);
        if (headers && line_ == 1 && value_line_ == 1) {
          positions_.resize(static_cast<std::size_t>(field) + 1, -1);
          positions_[static_cast<std::size_t>(field)] = FindColumn(value);
        } else {
          Store(field, value, quoted);
        }
      }
    }
    // A last line without its line end is a row all the same.
    if (line_used && !(headers && line_ == 1) && !text_.Stopped()) Insert(line_);
  }

  void RunTagged() {
    const bool headers = settings_.UseHeaders;
    if (!headers) MapFromCursor();
    bool in_row = false;
    bool in_columns = false;
    bool element_open = false;
    std::string element;
    std::string value;
    bool quoted = false;
    for (int c = text_.Peek(); c >= 0; c = text_.Peek()) {
      if (c == '\r' || c == '\n') {
        Get();
        LineEnd(c);
      } else if (c == '<') {
        Get();
        const std::int32_t tag_column = column_;
        const bool end_tag = text_.Peek() == '/';
        if (end_tag) Get();
        std::string name;
        for (c = text_.Peek(); c >= 0 && c != '>' && c != '<' && c != '\r' && c != '\n';
             c = text_.Peek()) {
          name += static_cast<char>(c);
          Get();
        }
        if (Get() != '>') Fail("Invalid tag character", column_, line_);
        if (end_tag) {
          if (!in_row && !in_columns) Fail("Invalid ending row tag", tag_column, line_);
          if (element_open) {
            if (!EqualsIgnoreCase(name, element))
              Fail("Invalid ending column tag", tag_column, line_);
            element_open = false;
          } else if (in_columns) {
            if (!EqualsIgnoreCase(name, "columns"))
              Fail("Invalid ending row tag", tag_column, line_);
            in_columns = false;
          } else {
            if (!EqualsIgnoreCase(name, "row")) Fail("Invalid ending row tag", tag_column, line_);
            in_row = false;
            if (!Insert(line_)) return;
          }
        } else if (in_row || in_columns) {
          if (element_open) Fail("Invalid starting column tag", tag_column, line_);
          if (in_columns && !EqualsIgnoreCase(name, "column"))
            Fail("Invalid starting columns tag", tag_column, line_);
          element = name;
          element_open = true;
        } else if (headers && EqualsIgnoreCase(name, "columns")) {
          positions_.clear();
          names_.clear();
          in_columns = true;
        } else if (EqualsIgnoreCase(name, "row")) {
          values_ = &cursor_.InitializeBulkRow();
          in_row = true;
        } else {
          Fail("Invalid starting row tag", tag_column, line_);
        }
      } else if (c == '>') {
        // A stray end of a tag carries nothing.
        Get();
      } else {
        ReadValue(value, quoted);
        if (!element_open) continue;
        if (in_columns) {
          const std::int32_t position = FindColumn(value);
          if (position >= 0) {
            positions_.push_back(position);
            names_.push_back(value);
          }
        } else if (in_row) {
          std::int32_t mapped = -1;
          for (std::size_t i = 0; i < names_.size() && mapped < 0; ++i)
            if (EqualsIgnoreCase(names_[i], element)) mapped = static_cast<std::int32_t>(i);
          Store(mapped, value, quoted);
        }
      }
    }
  }

  TKVNLocalCursor& cursor_;
  const TextForms& forms_;
  const TKVNTransferSettings& settings_;
  ImportText& text_;
  TKVNRowsetRowValues* values_ = nullptr;  // the row being read, in the table's row buffer
  const ByteSet stops_;
  const ByteSet quoted_stops_;
  std::vector<std::int32_t> positions_;  // table column of each mapped column, -1 for none
  std::vector<std::string> names_;        // the mapped columns' names, for the tagged form
  std::int32_t line_ = 1;
  std::int32_t column_ = 0;
  std::int32_t value_line_ = 1;
  std::int32_t value_column_ = 1;
  std::int32_t rows_ = 0;
  bool limit_reached_ = false;
};

// The export's text, written out in pieces in the file's encoding.
class ExportText {
 public:
  ExportText(TKVNStream& target, bool utf16, const std::function<void()>& failed)
      : target_(target), utf16_(utf16), failed_(failed) {}

  std::string& Buffer() { return text_; }
  void WriteMark() {
    static constexpr std::uint8_t kMark[2] = {0xFF, 0xFE};
    if (target_.WriteBuffer(kMark, 2) != 2) failed_();
  }
  void FlushIfFull() {
    if (text_.size() >= kTextPieceBytes) Flush();
  }
  void Flush() {
    if (text_.empty()) return;
    if (utf16_) {
      const std::u16string wide = pw::AnsiToWide(text_);
      bytes_.resize(wide.size() * 2);
      for (std::size_t i = 0; i < wide.size(); ++i) {
        bytes_[2 * i] = static_cast<char>(wide[i] & 0xFF);
        bytes_[2 * i + 1] = static_cast<char>(wide[i] >> 8);
      }
      Write(bytes_);
    } else {
      Write(text_);
    }
    text_.clear();
  }

 private:
  void Write(const std::string& bytes) {
    const auto count = static_cast<std::int32_t>(bytes.size());
    if (target_.WriteBuffer(bytes.data(), count) != count) failed_();
  }

  TKVNStream& target_;
  bool utf16_;
  const std::function<void()>& failed_;
  std::string text_;
  std::string bytes_;
};

void AppendValue(std::string& out, TKVNValue& value, const TKVNColumnLayout& column,
                 const TextForms& forms) {
  if (value.IsNull()) return;
  const TKVNTransferSettings& settings = forms.settings;
  switch (column.DataType()) {
    case kTypeBoolean:
      out += value.AsBoolean() ? settings.TrueText : settings.FalseText;
      return;
    case kTypeFloat:
      out += FormatFloatWithDecimalChar(settings.DecimalChar, value.AsFloat());
      return;
    case kTypeDecimal:
      out += FormatDecimalWithDecimalChar(settings.DecimalChar, value.AsDecimal());
      return;
    case kTypeDate:
      out += FormatDateWithFormat(value.AsDate(), forms.date);
      return;
    case kTypeTime:
      out += FormatTimeWithFormat(value.AsTime(), forms.time);
      return;
    case kTypeTimestamp:
      out += FormatTimestampWithFormat(value.AsTimestamp(), forms.date, forms.time);
      return;
    default:
      if (IsTextColumn(column))
        AppendQuoted(out, value.AsString(), settings.QuoteChar);
      else
        out += value.AsString();
      return;
  }
}

}  // namespace

bool TKVNLocalCursor::ParseImport(TKVNStream& source, const TKVNTransferSettings& settings,
                                  const TransferProgress& progress) {
  if (settings.UseHeaders)
    mapped_columns_.Positions.clear();
  else
    SetMappedColumns(JoinNames(settings.Columns));
  const TextForms forms(settings);
  const std::int64_t size = std::max<std::int64_t>(0, source.GetSize() - source.GetPosition());
  const std::function<void()> truncated = [&] {
    RaiseImportError(settings.FileName, "The import file is truncated or incomplete", 0, 0);
  };
  ImportText text(source, size, progress, truncated);
  bool completed = false;
  RunBulkChange([&] {
    text.DetectEncoding(settings.Encoding);
    ImportParser parser(*this, forms, text);
    if (settings.MaxRows != 0) parser.Run();
    completed = !text.Stopped() || parser.LimitReached();
    ReadScope scope(*this);
    SyncWithTable(true);
    Resynchronise();
  });
  SkipRejectedRows(1);
  return completed;
}

bool TKVNLocalCursor::WriteExport(TKVNStream& target, const TKVNTransferSettings& settings,
                                  const TransferProgress& progress) {
  SetMappedColumns(JoinNames(settings.Columns));
  const TextForms forms(settings);
  const std::function<void()> failed = [&] {
    RaiseExportError(settings.FileName, "Error writing to the file");
  };
  ExportText text(target, settings.Encoding == kEncodingUnicode, failed);
  if (settings.Encoding == kEncodingUnicode) text.WriteMark();
  std::vector<std::int32_t> positions;
  for (std::int32_t mapped : mapped_columns_.Positions)
    positions.push_back(TableColumnOf(Columns()[static_cast<std::size_t>(mapped)]));
  TKVNRowLayout& columns = TableColumns();
  const bool tagged = settings.Format == kTransferXML;
  std::string& out = text.Buffer();
  if (settings.UseHeaders) {
    if (tagged) out += "<columns>\r\n";
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const std::string& name = columns.GetColumn(positions[i])->Name();
      if (tagged) {
        out += "<column>";
        AppendQuoted(out, name, settings.QuoteChar);
        out += "</column>\r\n";
      } else {
        if (i > 0) out += settings.DelimiterChar;
        AppendQuoted(out, name, settings.QuoteChar);
      }
    }
    out += tagged ? "</columns>\r\n" : "\r\n";
  }

  bool completed = true;
  {
    // The table's rows hold still for the whole walk.
    ReadScope scope(*this);
    const std::int32_t to_write = settings.MaxRows >= 0 ? settings.MaxRows : GetRowCount();
    std::int32_t written = 0;
    std::unique_ptr<TKVNCursorRow> row = CreateRow();
    FirstRow();
    while (!GetEOF() && written < to_write) {
      GetCurrentRow(*row, false);
      if (tagged) out += "<row>\r\n";
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const TKVNColumnLayout& column = *columns.GetColumn(positions[i]);
        TKVNValue& value = *row->RowValues().Value(positions[i]);
        if (tagged) {
          out += '<';
          out += column.Name();
          out += '>';
          AppendValue(out, value, column, forms);
          out += "</";
          out += column.Name();
          out += ">\r\n";
        } else {
          if (i > 0) out += settings.DelimiterChar;
          AppendValue(out, value, column, forms);
        }
      }
      out += tagged ? "</row>\r\n" : "\r\n";
      text.FlushIfFull();
      ++written;
      if (written >= to_write) break;
      if (progress && !progress(PercentOf(written, to_write))) {
        completed = false;
        break;
      }
      NextAcceptedRow();
    }
  }
  text.Flush();
  return completed;
}

void TKVNLocalCursor::RaiseImportError(const std::string& file_name, const std::string& message,
                                       std::int32_t column, std::int32_t line) {
  throw EKVNException(
      904, FormatText("Error importing the file %s into the %s %s at line %s and column %s (%s)",
                      {file_name, table_.TableKindName(), table_.TableName(),
                       std::to_string(line), std::to_string(column), message}));
}

void TKVNLocalCursor::RaiseExportError(const std::string& file_name, const std::string& message) {
  throw EKVNException(905, FormatText("Error exporting the %s %s to the file %s (%s)",
                                      {table_.TableKindName(), table_.TableName(), file_name,
                                       message}));
}

}  // namespace kvn
