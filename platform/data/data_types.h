// The vocabulary of the data-aware layer: dataset states, field types and kinds, the record
// fetch contract (get modes and results), bookmark flags, data events, option sets and the
// event signatures that datasets, fields and data sources share.
#ifndef PLATFORM_DATA_DATA_TYPES_H
#define PLATFORM_DATA_DATA_TYPES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/enum_set.h"

namespace pw {

class TDataSet;
class TField;
class EDatabaseError;

// A record buffer: the bytes a dataset keeps for one buffered record. Its layout belongs to
// the dataset kind that allocates it.
using TRecordBuffer = std::uint8_t*;
// A bookmark's bytes (BookmarkSize of them); empty means no bookmark.
using TBookmark = std::vector<std::uint8_t>;

enum class TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
  dsOldValue, dsBlockRead, dsInternalCalc
};

// The states in which a record's fields take new values: edit, insert and a table's key edit.
inline bool IsEditState(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}

enum class TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD,
  ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic,
  ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftFixedChar, ftLargeint, ftGuid
};
const char* FieldTypeName(TFieldType type);

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum class TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl
};

enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;
enum class TResyncMode { rmExact, rmCenter };
using TResyncModes = TSet<TResyncMode>;
enum class TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;
enum class TIndexOption {
  ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained
};
using TIndexOptions = TSet<TIndexOption>;

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum class TDataAction { daFail, daAbort, daRetry };
enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TFieldNotifyEvent = std::function<void(TField* Sender)>;
using TFieldGetTextEvent =
    std::function<void(TField* Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField* Sender, const std::string& Text)>;

}  // namespace pw

#endif  // PLATFORM_DATA_DATA_TYPES_H
