// A scope that sets one byte field of the validator (FilterMode, NewParameterCode) and puts
// the old value back on every way out, errors included.
#ifndef DBENGINE_SQL_BYTE_SCOPE_H
#define DBENGINE_SQL_BYTE_SCOPE_H

#include <cstdint>

namespace kvn {

class TKVNByteScope {
 public:
  TKVNByteScope(std::uint8_t& field, std::uint8_t value) : field_(field), saved_(field) {
    field_ = value;
  }
  ~TKVNByteScope() { field_ = saved_; }
  TKVNByteScope(const TKVNByteScope&) = delete;
  TKVNByteScope& operator=(const TKVNByteScope&) = delete;

 private:
  std::uint8_t& field_;
  std::uint8_t saved_;
};

}  // namespace kvn

#endif  // DBENGINE_SQL_BYTE_SCOPE_H
