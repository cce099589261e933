// The parameter object that a report band paragraph (kinds group, header, data and footer row)
// carries as its attachment with key TQZParAttachment::kBandParams. The report layer makes and
// fills it; writers ask it for its parameter text, which the paragraph then also keeps as its
// string attribute BANDPAR_STR.
#ifndef RICHTEXT_MODEL_BAND_PARAMS_H
#define RICHTEXT_MODEL_BAND_PARAMS_H

#include "platform/core/ansi_string.h"
#include "richtext/model/paragraph.h"

namespace qz {

class TQZBandParams : public TQZParAttachment {
 public:
  TQZBandParams() { Key = kBandParams; }
  virtual pw::AnsiString GetParamText() const = 0;
};

}  // namespace qz

#endif  // RICHTEXT_MODEL_BAND_PARAMS_H
